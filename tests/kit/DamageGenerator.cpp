/*
 * Builds one intact SQLite file per table shape, filled with tagged rows of which some are then
 * deleted, and records where each row's bytes lie in that file. It can then corrupt a copy of
 * those bytes in one of several named ways. Recipes supplies each shape's schema writer, table,
 * tag column, page size and row count. build inserts and deletes rows through SQLite, reads the
 * live rows back, then walks the b-tree in the raw file to find interior pages, leaves, overflow
 * chains and each record's byte spans. Intact caches one built table per shape, and Apply damages
 * caller-owned bytes deterministically from a seed, reporting what it changed in an AppliedDamage.
 */
#include "tests/kit/DamageGenerator.h"

#include "tests/kit/BackupBuilder.h"
#include "tests/kit/ChatStorageDb.h"
#include "tests/kit/FixtureDb.h"
#include "tests/kit/SystemSchemas.h"
#include "tests/kit/WeChatAccountBuilder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string_view>

namespace fs = std::filesystem;

namespace kit {

namespace {

// One entry per shape. tagColumn must name a text column of table, because build writes the tags
// there and deletes by its prefix. pageSize sets how long the padded rows grow.
struct ShapeRecipe {
    TableShape shape;
    const char* name;
    const char* table;
    const char* tagColumn;
    int pageSize;
    int rows;
    std::function<void(const fs::path&)> create; // writes the empty schema
};

// The FixtureDb is destroyed on return, before build reopens the same path with sqlite3_open.
void createWith(const fs::path& path, int pageSize, const std::function<void(FixtureDb&)>& schema) {
    FixtureDb db(path, pageSize);
    schema(db);
}

const std::vector<ShapeRecipe>& Recipes() {
    // Built once, on first use, as a function-local static. ShapeName and Intact use the first
    // entry whose shape matches.
    static const std::vector<ShapeRecipe> recipes = [] {
        auto sql = [](int pageSize, std::string schema) {
            // The schema string is captured by value, so the returned writer stays usable after
            // the temporary passed to sql is gone.
            return [pageSize, schema](const fs::path& p) {
                createWith(p, pageSize, [&](FixtureDb& db) { db.exec(schema); });
            };
        };
        std::vector<ShapeRecipe> s;
        s.push_back({TableShape::Sms, "sms", "message", "text", 512, 220, sql(512, kSmsSchema)});
        s.push_back({TableShape::Calls, "calls", "ZCALLRECORD", "ZADDRESS", 1024, 200,
                     sql(1024, kCallHistorySchema)});
        s.push_back(
            {TableShape::Contacts, "contacts", "ABPerson", "Note", 1024, 160, sql(1024, kAddressBookSchema)});
        s.push_back({TableShape::Notes, "notes", "ZICCLOUDSYNCINGOBJECT", "ZSNIPPET", 1024, 200,
                     sql(1024, kNoteStoreSchema)});
        s.push_back(
            {TableShape::Calendar, "calendar", "CalendarItem", "summary", 1024, 160, [](const fs::path& p) {
                 createWith(p, 1024, [](FixtureDb& db) { createCalendarSchema(db); });
             }});
        s.push_back(
            {TableShape::Reminders, "reminders", "ZREMCDOBJECT", "ZTITLE1", 1024, 180,
             [](const fs::path& p) { createWith(p, 1024, [](FixtureDb& db) { createStoreSchema(db); }); }});
        s.push_back({TableShape::Bookmarks, "bookmarks", "bookmarks", "title", 1024, 200,
                     sql(1024, kBookmarksSchema)});
        // The table name here must be the same string as in the CREATE statement below, since
        // build looks it up in sqlite_master and table_info.
        s.push_back({TableShape::WeChatChat, "wechat chat", "Chat_5f1e5e2a7c0b6b1e0f9d8c7b6a594837",
                     "Message", 512, 260,
                     sql(512, std::string("CREATE TABLE Chat_5f1e5e2a7c0b6b1e0f9d8c7b6a594837") +
                                  kWeChatChatColumns + ";")});
        s.push_back({TableShape::WhatsApp, "whatsapp", "ZWAMESSAGE", "ZTEXT", 512, 220,
                     [](const fs::path& p) { ChatStorageDb db(p, 512); }});
        s.push_back({TableShape::Manifest, "manifest", "Files", "relativePath", 1024, 200,
                     sql(1024, kManifestFilesSchema)});
        return s;
    }();
    return recipes;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened yields an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t be16(const std::string& b, size_t at) {
    // Reads past the end give 0 rather than an out-of-range access, so damaged or cut bytes can be
    // parsed without checks at each call.
    if (at + 2 > b.size()) return 0;
    return (uint32_t(uint8_t(b[at])) << 8) | uint8_t(b[at + 1]);
}

uint32_t be32(const std::string& b, size_t at) {
    if (at + 4 > b.size()) return 0;
    return (be16(b, at) << 16) | be16(b, at + 2);
}

// A varint at `at`: its value and length (0 when it runs past `end`).
int varint(const std::string& b, size_t at, size_t end, uint64_t* out) {
    uint64_t v = 0;
    // SQLite varint: up to eight bytes add 7 bits each while the high bit is set, and a ninth byte
    // adds all 8 bits. For example, 0x82 0x2C gives (2 << 7) | 44 = 300 with length 2. The
    // function returns 0 when the bytes stop first.
    for (int i = 0; i < 9; ++i) {
        if (at + size_t(i) >= end || at + size_t(i) >= b.size()) return 0;
        const uint8_t c = uint8_t(b[at + size_t(i)]);
        if (i == 8) {
            *out = (v << 8) | c;
            return 9;
        }
        v = (v << 7) | (c & 0x7f);
        if (!(c & 0x80)) {
            *out = v;
            return i + 1;
        }
    }
    return 0;
}

uint8_t get(const std::string& b, size_t at) {
    return at < b.size() ? uint8_t(b[at]) : 0;
}

void put(std::string& b, size_t at, uint8_t v) {
    // Writes past the end are dropped, which matters after CutAtPage has shortened the bytes.
    if (at < b.size()) b[at] = char(v);
}

void put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        put(b, at + size_t(i), uint8_t(v >> (24 - 8 * i)));
}

// Bytes of a page's b-tree header: 8 for a leaf, 12 for an interior page.
size_t headerBytes(uint8_t type) {
    // Types 2 and 5 are the interior index and table pages. Any other value, including a garbled
    // one, is measured as a leaf.
    return type == 2 || type == 5 ? 12 : 8;
}

// Local payload bytes of a table leaf cell of `payload` bytes.
uint64_t localBytes(uint64_t payload, uint64_t usable) {
    // SQLite's rule for a table leaf, where usable must exceed 35. Take usable 512 and payload
    // 1300: x = 477 and m = 500*32/255 - 23 = 39. Then k = 39 + 1261 % 508 = 284, which is at most
    // 477, so 284 bytes stay on the leaf.
    const uint64_t x = usable - 35;
    if (payload <= x) return payload;
    const uint64_t m = (usable - 12) * 32 / 255 - 23;
    const uint64_t k = m + (payload - m) % (usable - 4);
    return k <= x ? k : m;
}

// Values of a column of a declared type, for row n.
Value columnValue(const std::string& declared, int n, int column) {
    // Substrings are tested in order, so a declared type containing INT wins and TIMESTAMP counts
    // as a double. For example, an INT column with n = 3 and column = 2 gives (3+2) % 4 = 1, so
    // the value is 3 % 7 + 1 = 4.
    std::string t = declared;
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (t.find("INT") != std::string::npos) {
        // The cycle mixes 0, small numbers, values in the thousands and values over a billion, so
        // stored integers take several SQLite record encodings.
        switch ((n + column) % 4) {
        case 0:
            return int64_t(0);
        case 1:
            return int64_t(n % 7 + 1);
        case 2:
            return int64_t(n * 131 + column);
        default:
            return int64_t(1600000000) + n * 977;
        }
    }
    if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos ||
        t.find("DOUB") != std::string::npos || t.find("TIMESTAMP") != std::string::npos)
        return 600000000.25 + n * 3600 + column;
    if (t.find("BLOB") != std::string::npos)
        return Blob{std::string("\x01\x02", 2) + char(n & 0xff) + char(column)};
    if (t.find("CHAR") != std::string::npos || t.find("TEXT") != std::string::npos ||
        t.find("CLOB") != std::string::npos)
        return "v" + std::to_string(column) + "-" + std::to_string(n);
    // A column with no declared type, or one matching none of the tests above, gets a plain
    // integer.
    return int64_t(n + column);
}

bool isDeleted(int n) {
    // Every fifth row is deleted, and so is the run 61..78, so that whole leaves empty out. With
    // 220 rows that is 44 multiples of five plus 15 others in the run, 59 in all.
    return n % 5 == 0 || (n >= 61 && n <= 78);
}

bool isLong(int n) {
    // Rows 4, 13, 22 and so on, one in nine, get text long enough to overflow.
    return n % 9 == 4;
}

// Where a live row lies: its leaf, its overflow pages and its record's bytes in order.
struct RowPlace {
    // leaf is 0 when the rowid was never found in the tree. spans holds file offset and length
    // pairs: the local part first, then the content of each overflow page.
    uint32_t leaf = 0;
    std::set<uint32_t> pages;
    std::vector<std::pair<size_t, size_t>> spans;
};

// Walks the table's tree from `root`: its interior pages with their children, its
// leaves, and per rowid where the row lies.
void walk(GeneratedTable& t, uint32_t root, std::map<int64_t, RowPlace>& where) {
    const std::string& b = t.bytes;
    // The byte at offset 20 of the file header is the reserved space at the end of each page, so
    // usable is the page size less that.
    const uint64_t usable = t.pageSize - uint8_t(b[20]);
    std::set<uint32_t> seen;
    std::function<void(uint32_t, int)> visit = [&](uint32_t page, int depth) {
        // seen and the depth cap stop cycles, and page 1 is excluded. A bad root or child
        // therefore ends the walk instead of looping.
        if (page < 2 || page > t.pageCount || depth > 20 || !seen.insert(page).second) return;
        t.levels = std::max(t.levels, depth + 1);
        const size_t base = size_t(page - 1) * t.pageSize;
        const uint8_t type = uint8_t(b[base]);
        const uint32_t cells = be16(b, base + 3);
        const size_t pointers = base + headerBytes(type);
        // Each interior table cell begins with its left child's 4-byte page number, and the
        // right-most child sits at header offset 8. The children are kept in that order.
        if (type == 5) {
            t.interior.push_back(page);
            std::vector<uint32_t>& kids = t.children[page];
            for (uint32_t i = 0; i < cells; ++i)
                kids.push_back(be32(b, base + be16(b, pointers + 2 * i)));
            kids.push_back(be32(b, base + 8));
            for (uint32_t kid : kids)
                visit(kid, depth + 1);
            return;
        }
        // Only table leaves (13) hold rows. Any other type is neither recorded nor descended into.
        if (type != 13) return;
        t.leaves.push_back(page);
        for (uint32_t i = 0; i < cells; ++i) {
            size_t at = base + be16(b, pointers + 2 * i);
            uint64_t payload = 0, rowid = 0;
            // A leaf cell is a payload-size varint, a rowid varint, then the record.
            const int a = varint(b, at, base + t.pageSize, &payload);
            const int r = varint(b, at + size_t(a), base + t.pageSize, &rowid);
            at += size_t(a + r);
            RowPlace& entry = where[int64_t(rowid)];
            entry.leaf = page;
            const uint64_t local = localBytes(payload, usable);
            entry.spans.emplace_back(at, size_t(local));
            // When the record spills, a 4-byte first-overflow page number follows the local bytes.
            if (local == payload) continue;
            uint32_t next = be32(b, at + local);
            // Each overflow page starts with the 4-byte next page, followed by up to usable-4
            // bytes. With usable 512, payload 1300 and local 284, the remaining 1016 bytes fill
            // two pages of 508. The cap of 1000 pages bounds a looping chain.
            for (uint64_t left = payload - local; next && left > 0 && entry.pages.size() < 1000;) {
                entry.pages.insert(next);
                t.overflow.push_back(next);
                const size_t start = size_t(next - 1) * t.pageSize;
                entry.spans.emplace_back(start + 4, size_t(std::min<uint64_t>(left, usable - 4)));
                const uint32_t following = be32(b, start);
                left = left > usable - 4 ? left - (usable - 4) : 0;
                next = left ? following : 0;
            }
        }
    };
    visit(root, 0);
}

void exec(sqlite3* db, const std::string& sql) {
    // Throws with the failing SQL and SQLite's message, so a fixture that cannot be built stops
    // the test.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
}

std::unique_ptr<GeneratedTable> build(const ShapeRecipe& recipe, const fs::path& folder) {
    auto t = std::make_unique<GeneratedTable>();
    t->shape = recipe.shape;
    t->table = recipe.table;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Each shape gets its own file name from its enum value in the same folder.
    const fs::path path = folder / (std::string("intact-") + std::to_string(int(recipe.shape)) + ".db");
    recipe.create(path);

    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path.string());
    // The handle closes on any throw below as well as at hold.reset().
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> hold(db, sqlite3_close);
    // With secure_delete off, deleted records stay in the file's bytes. The DELETE journal keeps
    // every page in the main file, which is then read raw.
    exec(db, "PRAGMA secure_delete=OFF; PRAGMA journal_mode=DELETE");
    // The columns to fill: all but an INTEGER PRIMARY KEY (the rowid).
    struct Column {
        std::string name, type;
        bool rowidAlias;
    };
    std::vector<Column> cols;
    {
        sqlite3_stmt* st = nullptr;
        // table_info gives the name in column 1, the declared type in column 2 and the primary-key
        // position in column 5. Only a sole INTEGER key aliases the rowid and is left for SQLite
        // to assign.
        sqlite3_prepare_v2(db, ("PRAGMA table_info(\"" + t->table + "\")").c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            const unsigned char* type = sqlite3_column_text(st, 2);
            std::string declared = type ? reinterpret_cast<const char*>(type) : "";
            std::string upper = declared;
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](unsigned char c) { return char(std::toupper(c)); });
            cols.push_back({name, declared, sqlite3_column_int(st, 5) == 1 && upper == "INTEGER"});
        }
        sqlite3_finalize(st);
    }
    std::string names, marks;
    for (const Column& c : cols) {
        if (c.rowidAlias) continue;
        t->columns.push_back(c.name);
        // tagColumn indexes t->columns, which skips the rowid alias, so it matches the positions
        // in GeneratedRow::values.
        if (c.name == recipe.tagColumn) t->tagColumn = int(t->columns.size()) - 1;
        names += (names.empty() ? "\"" : ",\"") + c.name + "\"";
        marks += marks.empty() ? "?" : ",?";
    }
    exec(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    if (sqlite3_prepare_v2(db,
                           ("INSERT INTO \"" + t->table + "\"(" + names + ") VALUES(" + marks + ")").c_str(),
                           -1, &ins, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    std::map<int, std::string> tagOf;
    std::map<int, int64_t> rowidOf;
    for (int n = 1; n <= recipe.rows; ++n) {
        // For a shape value of 2, row 7 is tagged "<2:7>". The closing '>' keeps "<2:7>" from
        // being a prefix of "<2:70>", both for the deleting prefix match and for the page search.
        const std::string tag = "<" + std::to_string(int(recipe.shape)) + ":" + std::to_string(n) + ">";
        tagOf[n] = tag;
        int bind = 1, column = 0;
        for (const Column& c : cols) {
            if (c.rowidAlias) continue;
            if (c.name == recipe.tagColumn) {
                std::string text = tag + " row " + std::to_string(n);
                // A long row's text runs over overflow pages; every piece of it holds the tag.
                if (isLong(n))
                    while (text.size() < size_t(recipe.pageSize) * 5 / 2)
                        text += " " + tag;
                sqlite3_bind_text(ins, bind, text.data(), int(text.size()), SQLITE_TRANSIENT);
            } else {
                const Value v = columnValue(c.type, n, column);
                // Only one alternative matches. A NULL Value binds nothing, and after
                // sqlite3_clear_bindings that parameter inserts NULL.
                if (auto* i = std::get_if<int64_t>(&v)) sqlite3_bind_int64(ins, bind, *i);
                if (auto* d = std::get_if<double>(&v)) sqlite3_bind_double(ins, bind, *d);
                if (auto* s = std::get_if<std::string>(&v))
                    sqlite3_bind_text(ins, bind, s->data(), int(s->size()), SQLITE_TRANSIENT);
                if (auto* bl = std::get_if<Blob>(&v))
                    sqlite3_bind_blob(ins, bind, bl->bytes.data(), int(bl->bytes.size()), SQLITE_TRANSIENT);
            }
            ++bind;
            ++column;
        }
        if (sqlite3_step(ins) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        // The rowid is kept now because a deleted row can no longer be queried for it.
        rowidOf[n] = sqlite3_last_insert_rowid(db);
        sqlite3_reset(ins);
        // Without clearing, a parameter left unbound for the next row would reuse this row's
        // value.
        sqlite3_clear_bindings(ins);
    }
    sqlite3_finalize(ins);
    exec(db, "COMMIT");
    // Deleted rows, found by their tag; some in one run, so that whole leaves go to the
    // freelist.
    exec(db, "BEGIN");
    // Deleting row by row within one transaction leaves the run 61..78 to free whole leaves, which
    // then go to the freelist.
    for (int n = 1; n <= recipe.rows; ++n)
        if (isDeleted(n)) {
            sqlite3_stmt* del = nullptr;
            sqlite3_prepare_v2(
                db,
                ("DELETE FROM \"" + t->table + "\" WHERE substr(\"" + recipe.tagColumn + "\",1,?2)=?1")
                    .c_str(),
                -1, &del, nullptr);
            sqlite3_bind_text(del, 1, tagOf[n].c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(del, 2, int(tagOf[n].size()));
            sqlite3_step(del);
            sqlite3_finalize(del);
        }
    exec(db, "COMMIT");

    uint32_t root = 0;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name=?1", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, t->table.c_str(), -1, SQLITE_TRANSIENT);
        // root stays 0 if the table is missing, and walk then records nothing.
        if (sqlite3_step(st) == SQLITE_ROW) root = uint32_t(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
    }
    // The live rows with their values.
    std::string select = "SELECT rowid";
    for (const std::string& c : t->columns)
        select += ",\"" + c + "\"";
    select += " FROM \"" + t->table + "\"";
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, select.c_str(), -1, &st, nullptr);
        // Live rows are keyed by the tag read from their tag column. Values use EncodeColumn's
        // prefixed form, so stored types stay comparable.
        while (sqlite3_step(st) == SQLITE_ROW) {
            GeneratedRow row;
            row.rowid = sqlite3_column_int64(st, 0);
            row.live = true;
            for (size_t c = 0; c < t->columns.size(); ++c)
                row.values.push_back(EncodeColumn(st, int(c) + 1));
            row.tag = DamageGenerator::TagIn(row.values[size_t(t->tagColumn)]);
            t->rows[row.tag] = row;
        }
        sqlite3_finalize(st);
    }
    // Closing first ensures the file on disk holds every committed page before it is read.
    hold.reset();

    t->bytes = readAll(path);
    // A stored page size of 1 stands for 65536. pageCount ignores any trailing partial page.
    t->pageSize = be16(t->bytes, 16) == 1 ? 65536 : be16(t->bytes, 16);
    t->pageCount = uint32_t(t->bytes.size() / t->pageSize);
    std::map<int64_t, RowPlace> where;
    walk(*t, root, where);
    for (auto& [tag, row] : t->rows) {
        // operator[] adds an empty RowPlace for a rowid the walk missed, so such a row gets leaf
        // 0.
        row.leaf = where[row.rowid].leaf;
        row.pages = where[row.rowid].pages;
        row.pages.insert(row.leaf);
        row.spans = std::move(where[row.rowid].spans);
        ++t->live;
        t->longRows += row.pages.size() > 1;
    }
    // The deleted rows: the pages where their tag still lies.
    for (int n = 1; n <= recipe.rows; ++n) {
        if (!isDeleted(n)) continue;
        GeneratedRow row;
        row.tag = tagOf[n];
        row.rowid = rowidOf[n];
        // A deleted row's bytes are found by searching every page for its tag, leaves and freed
        // overflow pages alike. A row whose bytes were overwritten ends up with no pages.
        for (uint32_t page = 1; page <= t->pageCount; ++page) {
            const std::string_view bytes(t->bytes.data() + size_t(page - 1) * t->pageSize, t->pageSize);
            if (bytes.find(row.tag) != std::string_view::npos) row.pages.insert(page);
        }
        ++t->deleted;
        t->rows[row.tag] = row;
    }
    return t;
}

// The cells of a b-tree page: the offsets of its cell pointers.
struct PageCells {
    // base is the page's offset in the file, pointers the offset of its cell pointer array, and
    // count the cell count read from header offset 3.
    size_t base = 0;
    uint8_t type = 0;
    size_t pointers = 0;
    uint32_t count = 0;
};

PageCells cellsOf(const GeneratedTable& t, const std::string& b, uint32_t page) {
    // Reads the current bytes b, not t.bytes, so when TwoAtOnce applies a second damage it sees
    // the first one's changes.
    PageCells c;
    c.base = size_t(page - 1) * t.pageSize;
    c.type = get(b, c.base);
    c.pointers = c.base + headerBytes(c.type);
    c.count = be16(b, c.base + 3);
    return c;
}

} // namespace

const char* ShapeName(TableShape shape) {
    // Returns "?" for a shape with no recipe.
    for (const ShapeRecipe& s : Recipes())
        if (s.shape == shape) return s.name;
    return "?";
}

const char* DamageName(DamageKind kind) {
    // Indexed by the enum's numeric value, so the names must follow DamageKind's order.
    // Out-of-range kinds give "?".
    static const char* const names[] = {
        "bit flip",           "type byte",         "page header garbled",  "page zeroed",
        "page random",        "rowid larger",      "rowid smaller",        "cell pointer moved",
        "overflow zeroed",    "overflow random",   "overflow next broken", "child pointer moved",
        "header page size",   "header page count", "header reserved",      "cut at a page",
        "two damages at once"};
    return size_t(kind) < std::size(names) ? names[size_t(kind)] : "?";
}

bool AppliedDamage::Touches(uint32_t page) const {
    // A keptPages of 0 means no cut. With keptPages 5, pages 6 and up count as touched.
    return everyPage || pages.count(page) != 0 || (keptPages != 0 && page > keptPages);
}

std::string EncodeColumn(sqlite3_stmt* st, int column) {
    // One letter gives the storage class, so the integer 5 ("i5") and the text "5" ("t5") differ.
    // %.17g prints enough digits for a double to read back exactly.
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER:
        return "i" + std::to_string(sqlite3_column_int64(st, column));
    case SQLITE_FLOAT: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "f%.17g", sqlite3_column_double(st, column));
        return buf;
    }
    case SQLITE_TEXT: {
        const unsigned char* s = sqlite3_column_text(st, column);
        return "t" + std::string(reinterpret_cast<const char*>(s), size_t(sqlite3_column_bytes(st, column)));
    }
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(st, column);
        return "b" + std::string(static_cast<const char*>(p), size_t(sqlite3_column_bytes(st, column)));
    }
    default:
        return "n";
    }
}

std::string DamageGenerator::TagIn(const std::string& text) {
    // Returns the first "<digits:digits>" in the text, or an empty string if there is none. For
    // "t<3:12> row 12" it returns "<3:12>", while "<3:>" or "<x:1>" are skipped and the search
    // resumes after that '<'.
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        size_t i = at + 1, digits = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, ++digits;
        if (!digits || i >= text.size() || text[i] != ':') continue;
        size_t j = i + 1, more = 0;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
            ++j, ++more;
        if (more && j < text.size() && text[j] == '>') return text.substr(at, j + 1 - at);
    }
    return {};
}

const GeneratedTable& DamageGenerator::Intact(TableShape shape, const fs::path& folder) {
    // The cache lives for the whole run, so folder is used only the first time a shape is built.
    // The returned reference stays valid because each table is held by a unique_ptr in the map.
    static std::map<TableShape, std::unique_ptr<GeneratedTable>> built;
    std::unique_ptr<GeneratedTable>& t = built[shape];
    if (!t)
        for (const ShapeRecipe& s : Recipes())
            if (s.shape == shape) t = build(s, folder);
    return *t;
}

AppliedDamage DamageGenerator::Apply(const GeneratedTable& t, DamageKind kind, uint64_t seed,
                                     std::string& b) {
    // The same table, kind, seed and input bytes always produce the same damage. pick(0) returns
    // 0, which avoids a modulo by zero.
    std::mt19937_64 rng(seed);
    auto pick = [&](uint64_t n) { return n ? rng() % n : 0; };
    auto any = [&](const std::vector<uint32_t>& pages) { return pages[pick(pages.size())]; };
    std::vector<uint32_t> tree = t.interior;
    tree.insert(tree.end(), t.leaves.begin(), t.leaves.end());
    // tree holds the table's b-tree pages. treeOrOverflow adds its overflow pages, so most damage
    // lands where this table's rows lie.
    std::vector<uint32_t> treeOrOverflow = tree;
    treeOrOverflow.insert(treeOrOverflow.end(), t.overflow.begin(), t.overflow.end());
    const size_t size = t.pageSize;

    AppliedDamage d;
    d.kind = kind;
    auto note = [&](const std::string& what, uint32_t page) {
        // A page of 0 marks a header-level note and adds nothing to d.pages.
        d.what += (d.what.empty() ? "" : "; ") + what + (page ? " on page " + std::to_string(page) : "");
        if (page) d.pages.insert(page);
    };
    auto fill = [&](uint32_t page, bool zero) {
        for (size_t i = 0; i < size; ++i)
            put(b, size_t(page - 1) * size + i, zero ? 0 : uint8_t(rng()));
    };

    switch (kind) {
    case DamageKind::BitFlip: {
        // Three times in four the page belongs to the table. Otherwise it may be any page,
        // including page 1 or a freelist page.
        const uint32_t page = pick(4) ? any(treeOrOverflow) : uint32_t(1 + pick(t.pageCount));
        const size_t at = pick(size);
        const int bit = int(pick(8));
        put(b, size_t(page - 1) * size + at, uint8_t(get(b, size_t(page - 1) * size + at) ^ (1 << bit)));
        note("bit " + std::to_string(bit) + " of byte " + std::to_string(at), page);
        // The first 100 bytes of page 1 are the database header, so the flip counts as header
        // damage that reaches every page.
        if (page == 1 && at < 100) d.header = d.everyPage = true;
        break;
    }
    case DamageKind::TypeByte: {
        // Interior pages a third of the time (a table has few of them); half the values
        // valid ones, the other kind of the same tree first (one bit: leaf <-> interior).
        const uint32_t page = !t.interior.empty() && !pick(3) ? any(t.interior) : any(tree);
        const uint8_t old = get(b, size_t(page - 1) * size);
        static const uint8_t valid[] = {2, 5, 10, 13};
        // In three cases of four, v = old ^ 8 flips leaf and interior (13 and 5, 10 and 2).
        // Otherwise v starts equal to old and the loop picks a valid type or a random byte until
        // it differs.
        uint8_t v = pick(4) ? uint8_t(old ^ 8) : old;
        while (v == old)
            v = pick(2) ? valid[pick(4)] : uint8_t(rng());
        put(b, size_t(page - 1) * size, v);
        note("type byte " + std::to_string(old) + " -> " + std::to_string(v), page);
        break;
    }
    case DamageKind::PageHeader: {
        const uint32_t page = any(tree);
        // The length comes from the current type byte, so a garbled type gets the 8-byte leaf
        // header.
        const size_t n = headerBytes(get(b, size_t(page - 1) * size));
        for (size_t i = 0; i < n; ++i)
            put(b, size_t(page - 1) * size + i, uint8_t(rng()));
        note("header garbled", page);
        break;
    }
    case DamageKind::PageZeroed:
    case DamageKind::PageRandom: {
        const uint32_t page = any(treeOrOverflow);
        fill(page, kind == DamageKind::PageZeroed);
        note(kind == DamageKind::PageZeroed ? "zeroed" : "random bytes", page);
        break;
    }
    case DamageKind::RowidLarger:
    case DamageKind::RowidSmaller: {
        // Only rowid varints of one byte (0..127) or two bytes (128..16383) are changed, so the
        // new value fits in the same bytes. If 50 tries find none, nothing is damaged and what
        // stays empty.
        for (int attempt = 0; attempt < 50; ++attempt) {
            const uint32_t page = any(t.leaves);
            const PageCells c = cellsOf(t, b, page);
            if (c.type != 13 || !c.count) continue;
            const size_t at = c.base + be16(b, c.pointers + 2 * pick(c.count));
            uint64_t payload = 0, rowid = 0;
            const int a = varint(b, at, c.base + size, &payload);
            const int r = varint(b, at + size_t(a), c.base + size, &rowid);
            if (!a || (r != 1 && r != 2)) continue;
            const uint64_t lo = r == 1 ? 0 : 128, hi = r == 1 ? 127 : 16383;
            uint64_t v = rowid;
            // pick yields 0..hi-rowid-1, so v runs from rowid+1 to hi. For example, rowid 100
            // becomes 101..127.
            if (kind == DamageKind::RowidLarger && rowid < hi) v = rowid + 1 + pick(hi - rowid);
            if (kind == DamageKind::RowidSmaller && rowid > lo) v = rowid - 1 - pick(rowid - lo);
            if (v == rowid) continue;
            const size_t key = at + size_t(a);
            if (r == 1) {
                put(b, key, uint8_t(v));
            } else {
                // The two-byte form sets the high bit on the upper 7 bits: 300 becomes 0x82 0x2C.
                put(b, key, uint8_t(0x80 | (v >> 7)));
                put(b, key + 1, uint8_t(v & 0x7f));
            }
            note("rowid " + std::to_string(rowid) + " -> " + std::to_string(v), page);
            break;
        }
        break;
    }
    case DamageKind::CellPointerMoved: {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const uint32_t page = any(tree);
            const PageCells c = cellsOf(t, b, page);
            if (!c.count) continue;
            const size_t at = c.pointers + 2 * pick(c.count);
            const int32_t old = int32_t(be16(b, at));
            const int32_t delta = int32_t(1 + pick(40)) * (pick(2) ? 1 : -1);
            // The shift is ±1..40, clamped between the header length and size-1. A clamp back to
            // the old value retries.
            const int32_t v = std::clamp(old + delta, int32_t(headerBytes(c.type)), int32_t(size) - 1);
            if (v == old) continue;
            put(b, at, uint8_t(v >> 8));
            put(b, at + 1, uint8_t(v));
            note("cell pointer " + std::to_string(old) + " -> " + std::to_string(v), page);
            break;
        }
        break;
    }
    case DamageKind::OverflowZeroed:
    case DamageKind::OverflowRandom:
    case DamageKind::OverflowNextBroken: {
        // A table without overflow pages falls back to PageZeroed with the same seed.
        if (t.overflow.empty()) return Apply(t, DamageKind::PageZeroed, seed, b);
        const uint32_t page = any(t.overflow);
        // Half the time the row's leaf is damaged too (its type byte made invalid), so that
        // the row is read from the file's bytes rather than by SQLite.
        if (pick(2))
            for (const auto& [tag, row] : t.rows)
                if (row.live && row.pages.count(page)) {
                    // Every live row using this overflow page has its leaf's type byte set to 0.
                    put(b, size_t(row.leaf - 1) * size, 0);
                    note("leaf type byte -> 0", row.leaf);
                }
        if (kind == DamageKind::OverflowNextBroken) {
            // The new next pointer ends the chain early, points past the file, points into the
            // tree, or points at the page itself to form a loop.
            const uint32_t choices[] = {0, t.pageCount + 1 + uint32_t(pick(100)), any(tree), page};
            const uint32_t next = choices[pick(4)];
            put32(b, size_t(page - 1) * size, next);
            note("overflow next -> " + std::to_string(next), page);
        } else {
            fill(page, kind == DamageKind::OverflowZeroed);
            note(kind == DamageKind::OverflowZeroed ? "overflow zeroed" : "overflow random", page);
        }
        break;
    }
    case DamageKind::ChildPointerMoved: {
        // A table with no interior pages falls back to moving a cell pointer.
        if (t.interior.empty()) return Apply(t, DamageKind::CellPointerMoved, seed, b);
        const uint32_t page = any(t.interior);
        const PageCells c = cellsOf(t, b, page);
        // i == count picks the right-most child at header offset 8. The new value, from 1 to
        // pageCount+3, may point past the file.
        const uint32_t i = uint32_t(pick(c.count + 1));
        const size_t at = i == c.count ? c.base + 8 : c.base + be16(b, c.pointers + 2 * i);
        const uint32_t old = be32(b, at);
        uint32_t v = old;
        while (v == old)
            v = uint32_t(1 + pick(t.pageCount + 3));
        put32(b, at, v);
        note("child " + std::to_string(old) + " -> " + std::to_string(v), page);
        break;
    }
    case DamageKind::HeaderPageSize: {
        // The candidates are valid sizes, the value 1 (meaning 65536, skipped when that is already
        // the size) and the invalid 1000 and 0.
        const uint32_t sizes[] = {512, 1024, 2048, 4096, 8192, 16384, 32768, 1, 1000, 0};
        uint32_t v = t.pageSize;
        while (v == t.pageSize || (v == 1 && t.pageSize == 65536))
            v = sizes[pick(std::size(sizes))];
        put(b, 16, uint8_t(v >> 8));
        put(b, 17, uint8_t(v));
        d.header = true;
        note("page size " + std::to_string(t.pageSize) + " -> " + std::to_string(v), 0);
        break;
    }
    case DamageKind::HeaderPageCount: {
        // The count at offset 28 becomes 1, half the real count, more than exist, or the maximum.
        const uint32_t counts[] = {1, t.pageCount / 2, t.pageCount + 7, 0xffffffffu};
        const uint32_t v = counts[pick(4)];
        put32(b, 28, v);
        d.header = true;
        note("page count -> " + std::to_string(v), 0);
        break;
    }
    case DamageKind::HeaderReserved: {
        // Reserved bytes shrink the usable size of every page, so each page is affected.
        const uint8_t v = uint8_t(1 + pick(64));
        put(b, 20, v);
        d.header = d.everyPage = true;
        note("reserved bytes -> " + std::to_string(v), 0);
        break;
    }
    case DamageKind::CutAtPage: {
        // Keeps 1..pageCount-1 whole pages. A one-page file keeps its single page.
        const uint32_t keep = uint32_t(1 + pick(t.pageCount - 1));
        b.resize(std::min(b.size(), size_t(keep) * size));
        d.keptPages = keep;
        note("cut after " + std::to_string(keep) + " of " + std::to_string(t.pageCount) + " pages", 0);
        break;
    }
    case DamageKind::TwoAtOnce:
    case DamageKind::Count: {
        for (int i = 0; i < 2; ++i) {
            // Kinds are drawn from below TwoAtOnce, so it never recurses into itself. Each part is
            // reseeded from rng, and when both parts cut, the shorter cut is kept.
            const auto k = DamageKind(pick(size_t(DamageKind::TwoAtOnce)));
            const AppliedDamage one = Apply(t, k, rng(), b);
            d.what += (d.what.empty() ? "" : " + ") + std::string(DamageName(k)) + ": " + one.what;
            d.pages.insert(one.pages.begin(), one.pages.end());
            d.header = d.header || one.header;
            d.everyPage = d.everyPage || one.everyPage;
            if (one.keptPages)
                d.keptPages = d.keptPages ? std::min(d.keptPages, one.keptPages) : one.keptPages;
        }
        break;
    }
    }
    return d;
}

} // namespace kit
