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
        SchemaRow row{page, i, false, {}, {}};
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

} // namespace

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
    const uint64_t offset = (row.page - 1) * uint64_t(pageSize);
    const auto own = std::find_if(patches.begin(), patches.end(),
                                  [&](const DescriptorVfs::Patch& p) { return p.offset == offset; });
    if (own != patches.end())
        own->bytes = std::move(bytes);
    else
        patches.push_back({offset, std::move(bytes)});
    return true;
}
