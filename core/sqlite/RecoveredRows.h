#pragma once
#include "core/sqlite/BtreePage.h"
#include "core/sqlite/SqliteDeleters.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class ConnectionPages;

// Rows read from the bytes of a table's leaf pages, kept in a temporary table of the
// connection shaped as the table (its columns by name, their affinity and collation,
// its rowid), so that a query's own columns and condition read them as they read the
// table. The temporary table lives in the connection's own temporary schema, never in
// the database file, and goes with this object.
class RecoveredRows {
  public:
    // `table` as the schema names it; `key` a name of its rowid that no column takes.
    RecoveredRows(sqlite3* db, std::string table, std::string key);
    ~RecoveredRows();
    RecoveredRows(const RecoveredRows&) = delete;
    RecoveredRows& operator=(const RecoveredRows&) = delete;

    // Creates the temporary table for text in `encoding` (ConnectionPages::TextEncoding).
    // False when the table cannot be copied (a generated column, no column at all).
    bool Create(int encoding);
    // The table's column count.
    int Columns() const { return int(columns.size()); }

    // What SQLite stores for a column in the table's records: anything; NULL alone (the
    // INTEGER PRIMARY KEY, whose value is the key); no number (a column of text affinity,
    // where SQLite stores a number as its text).
    enum class Stored : uint8_t { Any, Null, NoNumber };
    // The same for each column of `table` as the schema of `db` names it, in the record's
    // order; empty where the schema does not say (no such table, a generated column).
    static std::vector<Stored> StoredValues(sqlite3* db, const std::string& table);

    // Tells whether a page is one a tree holds (a leaf or interior page of the file's
    // trees as a map of its pages found them): no overflow chain runs through it.
    using TreePage = std::function<bool(uint64_t page)>;

    // Decodes the record of `cell` on `page` (its overflow pages read from `pages`, a chain
    // ending before a page `treePage` names, where given) and keeps the row. False when it
    // does not decode as a row of the table; true for a key already kept.
    bool Add(const ConnectionPages& pages, const std::vector<uint8_t>& page, const BtreePage::Cell& cell,
             const TreePage* treePage = nullptr);

    // A statement over the kept rows: `select` from the table, under its own name, for the
    // rows whose key lies in [?1, ?2] and that meet `where` (empty: every row), in key
    // order. Null when it does not prepare.
    Statement Select(const std::string& select, const std::string& where) const;

    // The payload of `cell` on `page` (of a table leaf or an index page), its overflow
    // pages read from `pages`: `sound` is how many of its first bytes were read, the rest
    // zero where the chain does not hold together. `treePage`, where given, names the
    // pages of trees: a chain that runs into one ends there (a damaged link; the page's own
    // bytes are no part of the record even where its type byte is gone and its first bytes
    // read as a last page's). False when the cell's lengths do not fit the page or the file.
    static bool ReadPayload(const ConnectionPages& pages, const std::vector<uint8_t>& page,
                            const BtreePage::Cell& cell, std::vector<uint8_t>& payload, uint64_t& sound,
                            const TreePage* treePage = nullptr);

  private:
    struct Column {
        std::string name;
        std::string declaration; // affinity and collation, as written for the copy
        bool rowid = false;      // the INTEGER PRIMARY KEY: stored as NULL, read as the key
        int defaultType = SQLITE_NULL;
        int64_t defaultInteger = 0;
        double defaultReal = 0;
        std::string defaultBytes;
    };
    bool ReadColumns();
    static void ParseDefault(std::string text, Column& column);
    // Binds the record's values; those past its first `sound` bytes (a damaged overflow
    // chain) are cut: a number NULL, a text or blob what was read of it.
    bool BindRecord(const std::vector<uint8_t>& payload, uint64_t sound);
    bool BindValue(int parameter, uint64_t serialType, const uint8_t* content, uint64_t readable);
    void BindDefault(int parameter, const Column& column);

    sqlite3* db = nullptr;
    std::string table;
    std::string key;
    std::string name; // the temporary table, quoted
    int encoding = 1;
    std::vector<Column> columns;
    Statement insert;
    std::set<int64_t> kept;
};
