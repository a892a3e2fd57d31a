#include "core/sqlite/TableKeyNames.h"

#include "core/sqlite/SqliteDeleters.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kNames[] = {"rowid", "_rowid_", "oid"};

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
    }
    return Statement(st);
}

// SQLite matches names without regard to the case of ASCII letters.
std::string lowered(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c | 0x20);
    return out;
}

// Whether `sql` holds `name` (lower case) as a word of its own, in any case. A table's
// CREATE TABLE text names each of its columns: a name it never holds is no column of it.
bool mentions(const char* sql, const char* name) {
    // The bytes SQLite takes into a name (ASCII letters and digits, '_', '$', and every
    // byte of a UTF-8 sequence).
    auto inName = [](unsigned char c) {
        return c == '_' || c == '$' || c >= 0x80 || (c >= '0' && c <= '9') ||
               ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    };
    const size_t n = std::strlen(name);
    for (const char* at = sql; *at; ++at) {
        const unsigned char c = static_cast<unsigned char>(*at);
        const char lower = c >= 'A' && c <= 'Z' ? char(c | 0x20) : char(c);
        if (lower != name[0] || sqlite3_strnicmp(at, name, int(n)) != 0) continue;
        if ((at == sql || !inName(static_cast<unsigned char>(at[-1]))) &&
            !inName(static_cast<unsigned char>(at[n])))
            return true;
    }
    return false;
}

} // namespace

std::string TableKeyNames::FromText(const char* sql, bool& ask) {
    ask = false;
    // Only a table of its own has a rowid (the text of a view or of a virtual table
    // begins otherwise; a table without rowid fails the walk's statement).
    if (!sql || sqlite3_strnicmp(sql, "CREATE TABLE", 12) != 0) return {};
    for (const char* name : kNames)
        if (!mentions(sql, name)) return name;
    ask = true;
    return {};
}

std::string TableKeyNames::FromColumns(sqlite3* db, const std::string& table) {
    Statement st = prepare(db, "select name from pragma_table_info(?1)");
    if (!st) return {};
    sqlite3_bind_text(st.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> declared;
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        const unsigned char* n = sqlite3_column_text(st.get(), 0);
        if (n) declared.push_back(lowered(reinterpret_cast<const char*>(n)));
    }
    for (const char* name : kNames)
        if (std::find(declared.begin(), declared.end(), name) == declared.end()) return name;
    return {};
}

std::string TableKeyNames::LookUp(sqlite3* db, const std::string& table) {
    bool ask = false;
    {
        Statement st =
            prepare(db, "select sql from sqlite_master where type='table' and name=?1 collate nocase");
        if (!st) return {};
        sqlite3_bind_text(st.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st.get()) != SQLITE_ROW) return {};
        const std::string key =
            FromText(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)), ask);
        if (!ask) return key;
    }
    return FromColumns(db, table);
}

void TableKeyNames::Load() {
    loaded = true;
    Statement st = prepare(db, "select name, sql, rootpage from sqlite_master where type='table'");
    if (!st) return;
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(st.get(), 0);
        if (!name) continue;
        Entry e;
        e.key = FromText(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1)), e.ask);
        if (sqlite3_column_type(st.get(), 2) == SQLITE_INTEGER) e.root = sqlite3_column_int64(st.get(), 2);
        byName.emplace(lowered(reinterpret_cast<const char*>(name)), std::move(e));
    }
    complete = rc == SQLITE_DONE;
}

std::string TableKeyNames::Of(const std::string& table) {
    if (!db) return {};
    if (!loaded) Load();
    const auto it = byName.find(lowered(table));
    // A schema that could not be read to its end is asked again for a table it did
    // not show.
    if (it == byName.end()) return complete ? std::string() : LookUp(db, table);
    if (it->second.ask) {
        it->second.key = FromColumns(db, table);
        it->second.ask = false;
    }
    return it->second.key;
}

int64_t TableKeyNames::RootOf(const std::string& table) {
    if (!db) return 0;
    if (!loaded) Load();
    const auto it = byName.find(lowered(table));
    if (it != byName.end()) return it->second.root;
    if (complete) return 0;
    int64_t root = 0;
    Statement st =
        prepare(db, "select rootpage from sqlite_master where type='table' and name=?1 collate nocase");
    if (!st) return 0;
    sqlite3_bind_text(st.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st.get()) == SQLITE_ROW) root = sqlite3_column_int64(st.get(), 0);
    return root;
}
