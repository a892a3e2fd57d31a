#include "core/sqlite/SchemaMend.h"

#include "core/sqlite/PageFormat.h"
#include "core/sqlite/SqliteDeleters.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

using F = PageFormat;

// A schema deeper than this is a damaged or crafted file.
constexpr int kMaxDepth = 20;

// Page `page` as SQLite is shown it: the file's bytes under the patches.
bool readPage(int fd, uint64_t page, uint32_t pageSize, const std::vector<DescriptorVfs::Patch>& patches,
              std::vector<uint8_t>& out) {
    out.assign(pageSize, 0);
    const uint64_t at = (page - 1) * uint64_t(pageSize);
    for (const DescriptorVfs::Patch& p : patches)
        if (p.offset == at && p.bytes.size() == pageSize) {
            out = p.bytes;
            return true;
        }
    size_t done = 0;
    while (done < pageSize) {
        const ssize_t r = ::pread(fd, out.data() + done, pageSize - done, off_t(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

// One row of the schema's tree: where its cell pointer lies, and its type and name when
// its record reads.
struct SchemaRow {
    uint64_t page = 0;
    uint32_t index = 0;
    bool read = false;
    std::string type, name;
    uint64_t root = 0; // its root page, when an integer
    // Where its type, name, table name and definition lie in its page, when all four are
    // text lying whole on it.
    bool fields = false;
    std::string tableName, sql;
    uint64_t typeAt = 0, nameAt = 0, tableNameAt = 0, sqlAt = 0;
};

// The text value of serial type `type` at `at`, lying before `end`; false for another kind.
bool textAt(const uint8_t* data, uint64_t at, uint64_t end, uint64_t type, std::string& out) {
    if (type < 13 || (type & 1) == 0) return false;
    const uint64_t size = (type - 13) / 2;
    if (at > end || size > end - at) return false;
    out.assign(reinterpret_cast<const char*>(data + at), size_t(size));
    return true;
}

void collectRows(int fd, uint64_t page, uint32_t pageSize, uint32_t usable,
                 const std::vector<DescriptorVfs::Patch>& patches, int depth, std::vector<bool>& seen,
                 std::vector<SchemaRow>& rows, bool& whole) {
    std::vector<uint8_t> bytes;
    if (depth > kMaxDepth || page < 1 || page >= seen.size() || seen[page] ||
        !readPage(fd, page, pageSize, patches, bytes)) {
        whole = false;
        return;
    }
    seen[page] = true;
    const F::PageHeader h = F::ReadPageHeader(bytes.data(), page);
    if (h.type != F::kTableLeaf && h.type != F::kTableInterior) {
        whole = false;
        return;
    }
    if (F::PointersEnd(h) > usable) {
        whole = false;
        return;
    }
    for (uint32_t i = 0; i < h.cells; ++i) {
        const uint32_t at = F::Be16(bytes.data() + h.pointers + 2 * uint64_t(i));
        if (h.type == F::kTableInterior) {
            if (uint64_t(at) + 4 > usable) {
                whole = false;
                return;
            }
            collectRows(fd, F::Be32(bytes.data() + at), pageSize, usable, patches, depth + 1, seen, rows,
                        whole);
            continue;
        }
        SchemaRow row;
        row.page = page;
        row.index = i;
        F::Cell cell;
        F::RecordHeader header;
        if (at >= F::PointersEnd(h) && F::ReadCell(bytes.data(), at, usable, h.type, usable, cell) &&
            cell.end <= usable && F::ReadRecordHeader(bytes.data() + cell.record, cell.local, header) &&
            header.types.size() >= 2) {
            const uint64_t first = cell.record + header.size;
            const uint64_t end = uint64_t(cell.record) + cell.local;
            row.read = textAt(bytes.data(), first, end, header.types[0], row.type) &&
                       textAt(bytes.data(), first + F::SerialTypeSize(header.types[0]), end, header.types[1],
                              row.name);
            const uint64_t root = first + F::SerialTypeSize(header.types[0]) +
                                  F::SerialTypeSize(header.types[1]) +
                                  (header.types.size() > 3 ? F::SerialTypeSize(header.types[2]) : 0);
            const uint64_t rootType = header.types.size() > 3 ? header.types[3] : 0;
            if (rootType >= 1 && rootType <= 6 && root <= end && F::SerialTypeSize(rootType) <= end - root)
                for (uint64_t i = 0; i < F::SerialTypeSize(rootType); ++i)
                    row.root = (row.root << 8) | bytes[root + i];
            if (rootType == 9) row.root = 1;
            if (row.read && header.types.size() >= 5) {
                row.typeAt = first;
                row.nameAt = row.typeAt + F::SerialTypeSize(header.types[0]);
                row.tableNameAt = row.nameAt + F::SerialTypeSize(header.types[1]);
                row.sqlAt = root + F::SerialTypeSize(rootType);
                row.fields = rootType <= 9 &&
                             textAt(bytes.data(), row.tableNameAt, end, header.types[2], row.tableName) &&
                             textAt(bytes.data(), row.sqlAt, end, header.types[4], row.sql);
            }
        }
        rows.push_back(std::move(row));
    }
    if (h.type == F::kTableInterior)
        collectRows(fd, h.rightChild, pageSize, usable, patches, depth + 1, seen, rows, whole);
}

// Whether the schema `db` reads knows the table, view or index of `row`.
bool known(sqlite3* db, const SchemaRow& row) {
    if (!row.read) return false;
    const char* sql = row.type == "index" ? "SELECT 1 FROM pragma_index_info(?1)"
                                          : "SELECT 1 FROM pragma_table_list WHERE schema='main' AND name=?1";
    if (row.type != "index" && row.type != "table" && row.type != "view") return false;
    const Statement st = PrepareStatement(db, sql);
    if (!st) return false;
    sqlite3_bind_text(st.get(), 1, row.name.c_str(), int(row.name.size()), SQLITE_TRANSIENT);
    return sqlite3_step(st.get()) == SQLITE_ROW;
}

// The rows of the schema's tree in key order; false when it does not read whole.
bool schemaRows(int fd, uint32_t pageSize, uint32_t usable, const std::vector<DescriptorVfs::Patch>& patches,
                std::vector<SchemaRow>& rows) {
    if (fd < 0 || pageSize < 512 || usable < 480 || usable > pageSize) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < off_t(pageSize)) return false;
    std::vector<bool> seen(uint64_t(st.st_size) / pageSize + 1, false);
    bool whole = true;
    collectRows(fd, 1, pageSize, usable, patches, 0, seen, rows, whole);
    return whole;
}

// Lays `bytes`, page `page` of `pageSize` bytes as SQLite is to be shown it, into `patches`.
void putPage(uint64_t page, uint32_t pageSize, std::vector<uint8_t> bytes,
             std::vector<DescriptorVfs::Patch>& patches) {
    const uint64_t offset = (page - 1) * uint64_t(pageSize);
    const auto own = std::find_if(patches.begin(), patches.end(),
                                  [&](const DescriptorVfs::Patch& p) { return p.offset == offset; });
    if (own != patches.end())
        own->bytes = std::move(bytes);
    else
        patches.push_back({offset, std::move(bytes)});
}

// Names compared as SQLite compares them: ASCII letters in either case alike.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// The tokens of a definition that name what it makes, read as SQLite reads them.
class Definition {
  public:
    explicit Definition(const std::string& sql) : s(sql) {}

    // A name the definition gives: its text and where it starts in the definition (after
    // its opening quote; set as soon as the name is reached, even where it does not read).
    struct Name {
        std::string text;
        size_t at = 0;
    };
    // What a definition makes: its kind as the schema's type column gives it ("table",
    // "view" or "index"), its name, and an index's table.
    struct Made {
        std::string kind;
        Name name, table;
    };
    // False for a definition of another kind or one that does not read so far.
    bool Read(Made& out) {
        if (!word("CREATE")) return false;
        if (!word("TEMP")) word("TEMPORARY");
        if (word("UNIQUE")) {
            if (!word("INDEX")) return false;
            out.kind = "index";
        } else if (word("VIRTUAL")) {
            if (!word("TABLE")) return false;
            out.kind = "table";
        } else if (word("TABLE")) {
            out.kind = "table";
        } else if (word("VIEW")) {
            out.kind = "view";
        } else if (word("INDEX")) {
            out.kind = "index";
        } else {
            return false;
        }
        if (word("IF") && !(word("NOT") && word("EXISTS"))) return false;
        if (!qualifiedName(out.name)) return false;
        if (out.kind == "index")
            return word("ON") && name(out.table) && (space(), at < s.size() && s[at] == '(');
        space();
        return (at < s.size() && s[at] == '(') || word("AS") || word("USING");
    }

  private:
    const std::string& s;
    size_t at = 0;

    void space() {
        for (;;) {
            while (at < s.size() &&
                   (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r' || s[at] == '\f'))
                ++at;
            if (s.compare(at, 2, "--") == 0) {
                const size_t end = s.find('\n', at);
                at = end == std::string::npos ? s.size() : end + 1;
            } else if (s.compare(at, 2, "/*") == 0) {
                const size_t end = s.find("*/", at + 2);
                at = end == std::string::npos ? s.size() : end + 2;
            } else {
                return;
            }
        }
    }
    static bool idChar(char c) {
        const auto u = uint8_t(c);
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
               u == '$' || u >= 0x80;
    }
    // The keyword `w`, as a whole word.
    bool word(const char* w) {
        space();
        const size_t n = std::strlen(w);
        if (at + n > s.size() || !sameName(s.substr(at, n), w) || (at + n < s.size() && idChar(s[at + n])))
            return false;
        at += n;
        return true;
    }
    bool name(Name& out) {
        space();
        if (at >= s.size()) return false;
        out = {{}, at};
        const char open = s[at];
        if (open == '"' || open == '`' || open == '\'' || open == '[') {
            const char close = open == '[' ? ']' : open;
            out = {{}, at + 1};
            for (size_t i = at + 1; i < s.size(); ++i) {
                if (s[i] != close) {
                    out.text += s[i];
                    continue;
                }
                if (close != ']' && i + 1 < s.size() && s[i + 1] == close) {
                    out.text += close;
                    ++i;
                    continue;
                }
                at = i + 1;
                return !out.text.empty();
            }
            return false;
        }
        if (open >= '0' && open <= '9') return false;
        const size_t start = at;
        while (at < s.size() && idChar(s[at]))
            ++at;
        out = {s.substr(start, at - start), start};
        return at > start;
    }
    // A name, or a schema's name, a dot and a name.
    bool qualifiedName(Name& out) {
        if (!name(out)) return false;
        space();
        if (at < s.size() && s[at] == '.') {
            ++at;
            return name(out);
        }
        return true;
    }
};

// Whether a name other than row `self`'s in `rows` is `name`.
bool nameTaken(const std::vector<SchemaRow>& rows, size_t self, const std::string& name) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (i != self && rows[i].read && sameName(rows[i].name, name)) return true;
    return false;
}

} // namespace

int SchemaMend::MendNames(int fd, uint32_t pageSize, uint32_t usable,
                          std::vector<DescriptorVfs::Patch>& patches) {
    std::vector<SchemaRow> rows;
    if (!schemaRows(fd, pageSize, usable, patches, rows)) return 0;
    std::vector<uint8_t> first;
    // Names in UTF-8 only: the text of a file in UTF-16 is compared as bytes nowhere here.
    if (!readPage(fd, 1, pageSize, patches, first) || F::Be32(first.data() + 56) != 1) return 0;
    // Whether `sql` with `text` in place of the name lying at `where` reads as a definition
    // of `kind` giving that name there (in `again`).
    auto readsWith = [](const std::string& sql, const Definition::Name& where, const std::string& text,
                        const std::string& kind, bool table, Definition::Made& again) {
        if (where.at == 0 || where.at > sql.size() || text.size() > sql.size() - where.at) return false;
        std::string fixed = sql;
        fixed.replace(where.at, text.size(), text);
        if (!Definition(fixed).Read(again) || again.kind != kind) return false;
        const Definition::Name& read = table ? again.table : again.name;
        return read.at == where.at && read.text == text;
    };
    auto isTable = [&](const std::string& t) {
        for (const SchemaRow& other : rows)
            if (other.read && other.type == "table" && sameName(other.name, t)) return true;
        return false;
    };
    int mended = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        SchemaRow& row = rows[r];
        if (!row.fields) continue;
        Definition::Made made;
        const bool reads = Definition(row.sql).Read(made);
        if (made.kind.empty()) continue;
        // Each field to set to the text it should hold: (where it lies in the page, text).
        std::vector<std::pair<uint64_t, std::string>> set;
        std::string name = row.name;
        // Whether the definition reads, as it is or mended.
        bool sound = reads;
        Definition::Made again;
        if (made.kind == "table" || made.kind == "view") {
            // A table's name stands three times: in its name and table name columns and in
            // its definition. Where one of them differs (its length kept), the two that
            // agree give the name.
            const std::string& defined = made.name.text;
            const bool n = reads && sameName(row.name, defined),
                       t = reads && sameName(row.tableName, defined);
            if (n && t) {
            } else if (n && row.tableName.size() == defined.size()) {
                set.push_back({row.tableNameAt, defined});
            } else if (t && row.name.size() == defined.size()) {
                set.push_back({row.nameAt, defined});
                name = defined;
            } else if (sameName(row.name, row.tableName) &&
                       readsWith(row.sql, made.name, row.name, made.kind, false, again)) {
                // The definition's own copy damaged (so that it may not even read): it is
                // read with the columns' name in its place.
                set.push_back({row.sqlAt + made.name.at, row.name});
                sound = true;
            } else {
                continue; // no two copies to go by
            }
        } else {
            // An index's table stands twice, in its table name column and in its definition:
            // the one that names a table of the schema, when the other names none. (Its own
            // name, twice too, has nothing to tell which copy is sound.)
            if (reads && !sameName(row.name, made.name.text)) continue;
            if (!reads || !sameName(row.tableName, made.table.text)) {
                const bool column = isTable(row.tableName), defined = reads && isTable(made.table.text);
                if (defined && !column && row.tableName.size() == made.table.text.size()) {
                    set.push_back({row.tableNameAt, made.table.text});
                } else if (column && !defined &&
                           readsWith(row.sql, made.table, row.tableName, made.kind, true, again) &&
                           sameName(again.name.text, row.name)) {
                    set.push_back({row.sqlAt + made.table.at, row.tableName});
                    sound = true;
                } else {
                    continue;
                }
            }
        }
        // Its type column, where it differs from what the definition makes.
        if (sound && !sameName(row.type, made.kind) && row.type.size() == made.kind.size())
            set.push_back({row.typeAt, made.kind});
        // Two rows of one name would be refused both: then nothing is set.
        if (set.empty() || nameTaken(rows, r, name)) continue;
        std::vector<uint8_t> bytes;
        if (!readPage(fd, row.page, pageSize, patches, bytes)) continue;
        for (const auto& [at, text] : set)
            if (at <= usable && text.size() <= usable - at)
                std::memcpy(bytes.data() + at, text.data(), text.size());
        putPage(row.page, pageSize, std::move(bytes), patches);
        row.name = name;
        row.type = made.kind;
        ++mended;
    }
    return mended;
}

SchemaMend::Standing SchemaMend::Stand(int fd, uint32_t pageSize, uint32_t usable, sqlite3* db,
                                       const std::vector<DescriptorVfs::Patch>& patches) {
    Standing s;
    std::vector<SchemaRow> rows;
    if (!db || !schemaRows(fd, pageSize, usable, patches, rows)) return s;
    s.read = true;
    struct stat st {};
    const uint64_t pages = ::fstat(fd, &st) == 0 ? uint64_t(st.st_size) / pageSize : 0;
    for (const SchemaRow& row : rows) {
        if (row.read && row.type == "trigger") continue;
        // A root page past the end: SQLite knows the table and refuses the schema for it.
        const bool rootGone = row.read && (row.type == "table" || row.type == "index") && row.root > pages;
        ++(known(db, row) && !rootGone ? s.known : s.unknown);
    }
    return s;
}

bool SchemaMend::LeaveOutRefusedRow(int fd, uint32_t pageSize, uint32_t usable, sqlite3* db,
                                    std::vector<DescriptorVfs::Patch>& patches) {
    std::vector<SchemaRow> rows;
    if (!db || !schemaRows(fd, pageSize, usable, patches, rows)) return false;
    // SQLite stopped at the row after the last one it knows.
    size_t refused = 0;
    for (size_t i = rows.size(); i-- > 0;)
        if (known(db, rows[i])) {
            refused = i + 1;
            break;
        }
    if (refused >= rows.size()) return false;
    const SchemaRow& row = rows[refused];
    // A row that reads SQLite passes by itself when it refuses it (its definition, its
    // root page): the rows after it are not known for another reason.
    if (row.read) return false;
    std::vector<uint8_t> bytes;
    if (!readPage(fd, row.page, pageSize, patches, bytes)) return false;
    const F::PageHeader h = F::ReadPageHeader(bytes.data(), row.page);
    if (row.index >= h.cells) return false;
    uint8_t* pointers = bytes.data() + h.pointers;
    std::memmove(pointers + 2 * uint64_t(row.index), pointers + 2 * uint64_t(row.index) + 2,
                 2 * uint64_t(h.cells - row.index - 1));
    pointers[2 * uint64_t(h.cells - 1)] = pointers[2 * uint64_t(h.cells - 1) + 1] = 0;
    const uint32_t cells = h.cells - 1;
    const uint32_t header = F::HeaderOffset(row.page);
    bytes[header + 3] = uint8_t(cells >> 8);
    bytes[header + 4] = uint8_t(cells & 0xff);
    putPage(row.page, pageSize, std::move(bytes), patches);
    return true;
}
