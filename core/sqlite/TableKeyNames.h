#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <unordered_map>

// The name under which SQL reaches the rowid of each table of one database, for the
// live-row reader's walk by key. The rowid goes by three names ("rowid", "_rowid_",
// "oid"), and a table may name columns after any of them; only a table of its own has
// one (a view, a virtual table or a table without rowid is read as written).
//
// The schema is read once for all tables of a connection, at the first question (a
// read-only database's schema does not change): a database of many tables, each read
// once, then costs one pass over its schema instead of one per table.
class TableKeyNames {
  public:
    // `db` must outlive this.
    explicit TableKeyNames(sqlite3* db) : db(db) {}

    // The key's name for `table` (its name in any case); empty where it has none to use.
    std::string Of(const std::string& table);

    // The same, read for the one table (for a connection that reads one table or two).
    static std::string LookUp(sqlite3* db, const std::string& table);

    // The root page the schema gives `table` (its name in any case); 0 where it gives
    // none.
    int64_t RootOf(const std::string& table);

  private:
    // The key's name a table's CREATE TABLE text tells; `ask` where the text names all
    // three, so that only its declared columns can tell.
    static std::string FromText(const char* sql, bool& ask);
    // The first of the three names that no declared column of `table` has.
    static std::string FromColumns(sqlite3* db, const std::string& table);
    void Load();

    struct Entry {
        std::string key;
        bool ask = false; // the declared columns must be asked (at the first question)
        int64_t root = 0;
    };
    sqlite3* db;
    bool loaded = false;
    bool complete = false;                         // every table of the schema was read
    std::unordered_map<std::string, Entry> byName; // by the table's name in lower case
};
