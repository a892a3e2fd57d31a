/*
 * Rebuilds rows from b-tree cells into a temporary table shaped like a table of the main schema,
 * so they can be queried with SQL. Create reads the table's columns (affinity, NOCASE or RTRIM
 * collation, rowid role, default) and prepares a single insert; each Add then reads one cell's
 * record, following its overflow chain, checks the record header against the columns and binds
 * every value, or a column's default where the record stops short, before stepping that insert.
 * Keys already kept are skipped, Select reads the kept rows between two keys, and the destructor
 * removes the table. Add and Select do nothing useful before Create succeeds.
 */
#include "core/sqlite/RecoveredRows.h"

#include "core/sqlite/ConnectionPages.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The longest record SQLite writes.
constexpr uint64_t kMaxPayload = 1000000000;

// The %w conversion doubles any quote inside the name, so it cannot end the identifier early; an
// empty string when sqlite3_mprintf yields nothing.
std::string quoted(const std::string& identifier) {
    SqlText q(sqlite3_mprintf("\"%w\"", identifier.c_str()));
    return q ? q.get() : std::string();
}

// ASCII letters only: every other byte, including UTF-8 sequences, passes unchanged.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// An all-blank string gives an empty one.
std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// SQLite's rule for the affinity of a declared column type.
const char* affinityOf(const std::string& declared) {
    // The tests run in this order, so a type holding both words takes the first: "FLOATING POINT"
    // contains INT and reads as INTEGER, "CHARBLOB" as TEXT. An empty or blank type is BLOB.
    const std::string t = upper(declared);
    if (t.find("INT") != std::string::npos) return "INTEGER";
    if (t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos ||
        t.find("TEXT") != std::string::npos)
        return "TEXT";
    if (t.find("BLOB") != std::string::npos || trimmed(t).empty()) return "BLOB";
    if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos ||
        t.find("DOUB") != std::string::npos)
        return "REAL";
    return "NUMERIC";
}

// A SQLite varint in data[at, end); advances `at`. False when it does not end there.
bool varint(const uint8_t* data, uint64_t& at, uint64_t end, uint64_t& value) {
    // PageFormat::Varint returns the number of bytes it used, 0 when the varint is cut at `end`.
    const uint32_t n = PageFormat::Varint(data, at, end, value);
    at += n;
    return n > 0;
}

uint64_t contentSize(uint64_t serialType) {
    // Above 11, integer division serves both blobs and texts: type 19 (text) gives (19-12)/2 = 3,
    // the same as (19-13)/2. The reserved types 10 and 11 read as 0 here; callers reject them
    // first.
    static constexpr uint8_t kSizes[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    return serialType < 12 ? kSizes[serialType] : (serialType - 12) / 2;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True when the low byte of the value 1 comes first in memory.
bool hostLittleEndian() {
    const uint16_t one = 1;
    uint8_t first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

} // namespace

RecoveredRows::RecoveredRows(sqlite3* db, std::string table, std::string key)
    : db(db), table(std::move(table)), key(std::move(key)) {}

// The insert is released before the DROP, so this object's own statement does not hold the table
// open.
RecoveredRows::~RecoveredRows() {
    insert.reset();
    if (name.empty()) return;
    // A table cannot be dropped while another statement of the connection runs (a read
    // around this one): its rows go, the empty table stays with the connection.
    if (sqlite3_exec(db, ("DROP TABLE temp." + name).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(db, ("DELETE FROM temp." + name).c_str(), nullptr, nullptr, nullptr);
}

bool RecoveredRows::ReadColumns() {
    // Hidden columns are listed as well; any nonzero `hidden` fails the whole read, so no table
    // gets created.
    Statement st =
        PrepareStatement(db, "select name,type,pk,hidden,dflt_value from pragma_table_xinfo(?1,'main')");
    if (!st) return false;
    sqlite3_bind_text(st.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    int keyColumns = 0;
    std::vector<std::pair<int64_t, std::string>> declared;
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        if (sqlite3_column_int(st.get(), 3) != 0) return false; // a generated column
        const unsigned char* n = sqlite3_column_text(st.get(), 0);
        const unsigned char* t = sqlite3_column_text(st.get(), 1);
        const unsigned char* d = sqlite3_column_text(st.get(), 4);
        Column c;
        c.name = n ? reinterpret_cast<const char*>(n) : "";
        const std::string type = t ? reinterpret_cast<const char*>(t) : "";
        const int64_t pk = sqlite3_column_int64(st.get(), 2);
        // Counts the columns of the primary key; only a key of one column can be the rowid itself.
        keyColumns += pk > 0 ? 1 : 0;
        declared.emplace_back(pk, type);
        c.declaration = affinityOf(type);
        const char* collation = nullptr;
        // Only NOCASE and RTRIM carry over; any other collation, or a failed lookup, leaves the
        // column with the default one.
        if (sqlite3_table_column_metadata(db, "main", table.c_str(), c.name.c_str(), nullptr, &collation,
                                          nullptr, nullptr, nullptr) == SQLITE_OK &&
            collation) {
            for (const char* known : {"NOCASE", "RTRIM"})
                if (sqlite3_stricmp(collation, known) == 0) c.declaration += std::string(" COLLATE ") + known;
        }
        if (d) ParseDefault(reinterpret_cast<const char*>(d), c);
        columns.push_back(std::move(c));
    }
    // The rowid's own column: the single key column declared INTEGER.
    for (size_t i = 0; i < columns.size(); ++i) {
        // The declared type must be exactly INTEGER once trimmed and uppercased: a key declared
        // INT stays an ordinary column.
        if (declared[i].first != 1 || keyColumns != 1 || upper(trimmed(declared[i].second)) != "INTEGER")
            continue;
        columns[i].rowid = true;
        columns[i].declaration = "INTEGER PRIMARY KEY";
    }
    return !columns.empty();
}

void RecoveredRows::ParseDefault(std::string text, Column& c) {
    // A column added to a table after some of its rows were written reads, in those
    // rows, as its default, which is then a literal.
    text = trimmed(text);
    // Balanced outer parentheses are removed layer by layer: "((5))" becomes "5".
    while (text.size() >= 2 && text.front() == '(' && text.back() == ')')
        text = trimmed(text.substr(1, text.size() - 2));
    const std::string word = upper(text);
    if (text.empty() || word == "NULL") return;
    if (word == "TRUE" || word == "FALSE") {
        c.defaultType = SQLITE_INTEGER;
        c.defaultInteger = word == "TRUE" ? 1 : 0;
        return;
    }
    // A quoted literal loses its quotes and its doubled quotes: 'it''s' gives it's.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        for (size_t i = 1; i + 1 < text.size(); ++i) {
            c.defaultBytes += text[i];
            if (text[i] == '\'') ++i; // '' stands for one quote
        }
        c.defaultType = SQLITE_TEXT;
        return;
    }
    // x'0aff' gives the two bytes 0x0a and 0xff; a bad digit or an odd count of digits leaves the
    // column with no default.
    if (text.size() >= 3 && (text[0] == 'x' || text[0] == 'X') && text[1] == '\'' && text.back() == '\'') {
        const std::string hex = text.substr(2, text.size() - 3);
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            const int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
            if (hi < 0 || lo < 0) return;
            bytes += char(hi * 16 + lo);
        }
        if (hex.size() % 2 != 0) return;
        c.defaultType = SQLITE_BLOB;
        c.defaultBytes = std::move(bytes);
        return;
    }
    // The whole text must be a base-10 integer that fits 64 bits: "-3" is taken, while "1e3" or an
    // overflowing number falls through to strtod.
    char* end = nullptr;
    errno = 0;
    const long long integer = std::strtoll(text.c_str(), &end, 10);
    if (end && *end == '\0' && errno == 0) {
        c.defaultType = SQLITE_INTEGER;
        c.defaultInteger = integer;
        return;
    }
    const double real = std::strtod(text.c_str(), &end);
    // Texts holding x or n are refused, which keeps hex floats, inf and nan out; "1e3" gives
    // 1000.0. A default matching none of these forms (an expression, CURRENT_TIME) leaves
    // defaultType as it was.
    if (end && *end == '\0' && text.find_first_of("xXnN") == std::string::npos) {
        c.defaultType = SQLITE_FLOAT;
        c.defaultReal = real;
    }
}

std::vector<RecoveredRows::Stored> RecoveredRows::StoredValues(sqlite3* db, const std::string& table) {
    // This reader never calls Create, so its name stays empty and its destructor removes nothing.
    RecoveredRows read(db, table, {});
    std::vector<Stored> out;
    if (!db || !read.ReadColumns()) return out;
    // The rowid column's record slot holds NULL; a TEXT-affinity column stores numbers as text, so
    // no stored number is expected there.
    for (const Column& c : read.columns)
        out.push_back(c.rowid                                    ? Stored::Null
                      : c.declaration.compare(0, 4, "TEXT") == 0 ? Stored::NoNumber
                                                                 : Stored::Any);
    return out;
}

bool RecoveredRows::Create(int textEncoding) {
    encoding = textEncoding;
    if (!db || !name.empty() || !ReadColumns()) return false;
    // The atomic counter gives each table of the process its own name, e.g. "rows read past damage
    // 3", even across threads.
    static std::atomic<uint64_t> serial{0};
    const std::string temp = quoted("rows read past damage " + std::to_string(++serial));
    std::string sql = "CREATE TEMP TABLE " + temp + "(";
    // `key` takes parameter 1; each non-rowid column then takes the next number in column order,
    // and the rowid column gets its value through `key`.
    std::string insertColumns = key, values = "?1";
    int parameter = 1;
    for (size_t i = 0; i < columns.size(); ++i) {
        sql += (i ? "," : "") + quoted(columns[i].name) + " " + columns[i].declaration;
        if (columns[i].rowid) continue;
        insertColumns += "," + quoted(columns[i].name);
        values += ",?" + std::to_string(++parameter);
    }
    sql += ")";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    // The name is set only once the table exists, so the destructor touches only a table it made.
    name = temp;
    insert =
        PrepareStatement(db, "insert into temp." + name + "(" + insertColumns + ") values(" + values + ")");
    return insert != nullptr;
}

bool RecoveredRows::ReadPayload(const ConnectionPages& pages, const std::vector<uint8_t>& page,
                                const BtreePage::Cell& cell, std::vector<uint8_t>& payload, uint64_t& sound,
                                const TreePage* treePage) {
    const BtreePage::Geometry& g = pages.Geometry();
    // Refused: a payload above SQLite's limit or above the file's whole usable space, a local part
    // longer than the payload, or local bytes running past the page. The resize below zero-fills
    // the tail not yet read.
    if (cell.payload > kMaxPayload || cell.payload > g.pageCount * g.usable || cell.local > cell.payload ||
        uint64_t(cell.record) + cell.local > page.size())
        return false;
    payload.assign(page.begin() + cell.record, page.begin() + cell.record + cell.local);
    payload.resize(size_t(cell.payload));
    // The rest of the record on its chain of overflow pages, each led by the next one's
    // number. Only the bytes of a chain that holds together are the record's: a page out
    // of the file, met twice, of nothing but zeros, a page of a tree, or whose own link
    // does not fit (the last names a next page, another names none or one out of the file)
    // leaves the bytes from that page on unread.
    const uint64_t perPage = g.usable - 4;
    // Each overflow page gives usable-4 bytes after its 4-byte link: for usable 4096, 4092.
    uint64_t have = cell.local, next = cell.overflow;
    std::vector<uint64_t> chain;
    std::vector<uint8_t> bytes;
    // `sound` counts the bytes read from real pages; a broken chain still returns true, with
    // `sound` short of the payload.
    sound = have;
    while (have < cell.payload) {
        if (next < 2 || next > g.pageCount || std::find(chain.begin(), chain.end(), next) != chain.end() ||
            (treePage && (*treePage)(next)) || !pages.Read(next, bytes) || bytes.size() < g.usable)
            return true;
        chain.push_back(next);
        if (std::all_of(bytes.begin(), bytes.begin() + g.usable, [](uint8_t b) { return b == 0; }))
            return true;
        const uint64_t n = std::min<uint64_t>(perPage, cell.payload - have);
        next = PageFormat::OverflowNext(bytes.data());
        // Example: payload 10000, local 1000, usable 4096: the pages carry 4092, 4092 and 816
        // bytes, and only the third may link to 0.
        if (have + n == cell.payload ? next != 0 : next < 2 || next > g.pageCount) return true;
        std::memcpy(payload.data() + have, bytes.data() + 4, size_t(n));
        have += n;
        sound = have;
    }
    return true;
}

bool RecoveredRows::Add(const ConnectionPages& pages, const std::vector<uint8_t>& page,
                        const BtreePage::Cell& cell, const TreePage* treePage) {
    if (!insert) return false;
    // The first cell added for a key wins; later ones with the same key succeed without being
    // read.
    if (kept.count(cell.key)) return true;
    std::vector<uint8_t> payload;
    uint64_t sound = 0;
    if (!ReadPayload(pages, page, cell, payload, sound, treePage)) return false;
    // Bindings are cleared so nothing from the previous row remains in any parameter.
    sqlite3_reset(insert.get());
    sqlite3_clear_bindings(insert.get());
    sqlite3_bind_int64(insert.get(), 1, cell.key);
    // A failed row leaves the statement reset and its key unrecorded, so a later cell with that
    // key may still be added.
    if (!BindRecord(payload, sound) || sqlite3_step(insert.get()) != SQLITE_DONE) {
        sqlite3_reset(insert.get());
        return false;
    }
    sqlite3_reset(insert.get());
    kept.insert(cell.key);
    return true;
}

bool RecoveredRows::BindRecord(const std::vector<uint8_t>& payload, uint64_t sound) {
    // The record: its header's length, a serial type per value, then the values.
    uint64_t at = 0, headerSize = 0;
    // The header must cover at least its own length varint and lie wholly within the sound bytes,
    // so every serial type comes from bytes actually read.
    if (!varint(payload.data(), at, payload.size(), headerSize) || headerSize < at || headerSize > sound)
        return false;
    std::vector<uint64_t> types;
    // Each value's size is held against the bytes left after the ones before it: a
    // damaged header's sizes may add up, modulo 2^64, to any length at all.
    const uint64_t room = payload.size() - headerSize;
    uint64_t content = 0;
    while (at < headerSize) {
        uint64_t type = 0;
        if (!varint(payload.data(), at, headerSize, type) || type == 10 || type == 11) return false;
        const uint64_t size = contentSize(type);
        if (size > room - content) return false;
        types.push_back(type);
        content += size;
    }
    // A record of more values than the table has columns, or whose values do not fill
    // it exactly, is no row of this table.
    if (types.size() > columns.size() || content != room) return false;
    uint64_t offset = headerSize;
    int parameter = 1;
    for (size_t i = 0; i < columns.size(); ++i) {
        // A missing value counts as type 0, of size 0, so the offset stays put; the rowid column's
        // slot still moves the offset by its stored size.
        const uint64_t type = i < types.size() ? types[i] : 0;
        if (!columns[i].rowid) {
            ++parameter;
            if (i >= types.size())
                BindDefault(parameter, columns[i]);
            else if (!BindValue(parameter, type, payload.data() + offset, sound - std::min(sound, offset)))
                return false;
        }
        offset += contentSize(type);
    }
    return true;
}

bool RecoveredRows::BindValue(int parameter, uint64_t type, const uint8_t* content, uint64_t readable) {
    sqlite3_stmt* st = insert.get();
    // A number whose bytes were not read whole is no number; a text or blob keeps what
    // was read of it.
    const uint64_t size = contentSize(type);
    // NULL for type 0, for a number not read whole (type 6 with 5 readable bytes) and for a text
    // or blob of which nothing was read.
    if (type == 0 || (type <= 7 && readable < size) || (size > 0 && readable == 0))
        return sqlite3_bind_null(st, parameter) == SQLITE_OK;
    if (type == 8 || type == 9) return sqlite3_bind_int64(st, parameter, type == 9 ? 1 : 0) == SQLITE_OK;
    if (type <= 7) {
        const uint64_t n = contentSize(type);
        // Signed integers start from all ones when their top bit is set, so their high bits stay
        // set: type 1 with byte 0xFE gives -2. A double's 8 bytes fill all 64 bits anyway.
        uint64_t bits = (content[0] & 0x80) && type != 7 ? ~uint64_t(0) : 0;
        for (uint64_t i = 0; i < n; ++i)
            bits = (bits << 8) | content[i];
        if (type == 7) {
            double real = 0;
            std::memcpy(&real, &bits, sizeof real);
            return sqlite3_bind_double(st, parameter, real) == SQLITE_OK;
        }
        return sqlite3_bind_int64(st, parameter, int64_t(bits)) == SQLITE_OK;
    }
    int n = int(std::min(size, readable));
    if (uint64_t(n) < size && type % 2 == 1) {
        // A text cut where its bytes end keeps its whole characters only.
        if (encoding == 1) {
            // Steps back over at most three continuation bytes to a lead byte; when that character
            // needs more bytes than remain, it is dropped. With n=5 ending E2 82, the lead sits at
            // index 3, two bytes remain of three, so n becomes 3.
            int lead = n;
            while (lead > 0 && n - lead < 3 && (content[lead - 1] & 0xC0) == 0x80)
                --lead;
            if (lead > 0 && content[lead - 1] >= 0xC0) {
                const uint8_t c = content[lead - 1];
                if (n - (lead - 1) < (c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2)) n = lead - 1;
            }
        } else {
            // A cut UTF-16 text drops its odd trailing byte.
            n &= ~1;
        }
    }
    if (type % 2 == 0) return sqlite3_bind_blob(st, parameter, content, n, SQLITE_TRANSIENT) == SQLITE_OK;
    if (encoding == 1)
        return sqlite3_bind_text(st, parameter, reinterpret_cast<const char*>(content), n,
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    // UTF-16 is bound in the host's byte order.
    std::string text(reinterpret_cast<const char*>(content), size_t(n));
    // Encoding 2 is little-endian UTF-16 and 3 big-endian; pairs are swapped when the file's order
    // differs from the host's.
    if ((encoding == 2) != hostLittleEndian())
        for (size_t i = 0; i + 1 < text.size(); i += 2)
            std::swap(text[i], text[i + 1]);
    return sqlite3_bind_text16(st, parameter, text.data(), n, SQLITE_TRANSIENT) == SQLITE_OK;
}

void RecoveredRows::BindDefault(int parameter, const Column& column) {
    sqlite3_stmt* st = insert.get();
    // A column with no default, a NULL default or one ParseDefault could not read falls to NULL.
    switch (column.defaultType) {
    case SQLITE_INTEGER:
        sqlite3_bind_int64(st, parameter, column.defaultInteger);
        break;
    case SQLITE_FLOAT:
        sqlite3_bind_double(st, parameter, column.defaultReal);
        break;
    case SQLITE_TEXT:
        sqlite3_bind_text(st, parameter, column.defaultBytes.data(), int(column.defaultBytes.size()),
                          SQLITE_TRANSIENT);
        break;
    case SQLITE_BLOB:
        sqlite3_bind_blob(st, parameter, column.defaultBytes.data(), int(column.defaultBytes.size()),
                          SQLITE_TRANSIENT);
        break;
    default:
        sqlite3_bind_null(st, parameter);
    }
}

Statement RecoveredRows::Select(const std::string& select, const std::string& where) const {
    // Null before Create succeeded. `select` and `where` are pasted in as given; the temp table is
    // aliased to the quoted table name so they can name it, and ?1 and ?2 bound the key
    // inclusively.
    if (name.empty()) return nullptr;
    std::string sql = "select " + select + " from temp." + name + " AS " + quoted(table) + " where " + key +
                      " between ?1 and ?2";
    if (!where.empty()) sql += " and (" + where + ")";
    return PrepareStatement(db, sql + " order by " + key);
}
