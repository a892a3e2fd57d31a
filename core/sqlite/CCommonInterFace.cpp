#include "core/sqlite/CCommonInterFace.h"
#include "core/sqlite/CarverState.h"

#include "core/backup/IFileParser.h"
#include "core/sqlite/BtreePage.h"
#include "core/sqlite/IParserOwner.h"
#include "core/sqlite/PageFormat.h"
#include "core/sqlite/PageMap.h"
#include "core/sqlite/HeaderMend.h"
#include "core/sqlite/LiveRowReader.h"
#include "core/sqlite/TableKeyNames.h"
#include "core/sqlite/SchemaMend.h"
#include "core/sqlite/SqliteReadOnly.h"
#include "core/sqlite/SqliteDeleters.h"
#include "core/util/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

using F = PageFormat;

Statement prepare(sqlite3* db, const char* sql) {
    if (!db || !sql) return nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
    }
    return Statement(st);
}

// Index of a result column by name, -1 when absent.
int resultColumn(sqlite3_stmt* st, const char* name) {
    int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
        const char* c = sqlite3_column_name(st, i);
        if (c && strcmp(c, name) == 0) return i;
    }
    return -1;
}

// How much of its schema a connection reads: whole, or (a file read through a mended
// header, cut short inside its schema tree) the tables named before the cut, or none.
enum class SchemaRead { Whole, Part, None };

// Most damaged rows of a schema left out for SQLite to read the rest.
constexpr int kMaxSchemaRowsLeftOut = 16;

SchemaRead readSchema(sqlite3* db) {
    if (!db) return SchemaRead::None;
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK)
        return SchemaRead::Whole;
    // SQLite fails the statement that read a schema it could read only in part; the next
    // one is prepared against that part.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Statement st = prepare(db, "SELECT name FROM sqlite_master");
        if (st) return sqlite3_step(st.get()) == SQLITE_ROW ? SchemaRead::Part : SchemaRead::None;
    }
    return SchemaRead::None;
}

std::string columnText(sqlite3_stmt* st, int column) {
    if (column < 0) return {};
    const unsigned char* t = sqlite3_column_text(st, column);
    if (!t) return {};
    return std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(st, column)));
}

bool equalsNoCase(const std::string& a, const char* b) {
    size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Construction and lifetime

CCommonInterFace::CCommonInterFace(IParserOwner* owner, int32_t dataType)
    : owner(owner), dataType(static_cast<uint32_t>(dataType)), carver(std::make_unique<CarverState>()) {}

CCommonInterFace::~CCommonInterFace() {
    Close();
}

bool CCommonInterFace::Cancelled() const {
    return !owner || owner->CancelFlag().load();
}

std::string CCommonInterFace::StoredFilePath(int category, const std::string& devicePath) const {
    if (!owner || !owner->FileParser()) return {};
    std::string stored;
    // Without a stored file nothing is joined: the joined path would be the backup
    // folder itself.
    if (!owner->FileParser()->GetBackupFileName(category, devicePath.c_str(), &stored) || stored.empty())
        return {};
    return owner->BackupFilePath(stored);
}

bool CCommonInterFace::OpenStoredDatabase(int category, const std::string& devicePath, bool follow) {
    const std::string path = StoredFilePath(category, devicePath);
    return !path.empty() && OpenAs(path.c_str(), follow, devicePath);
}

bool CCommonInterFace::OpenBackupFile(const std::string& path, RegularFile& out) const {
    // A stored file is opened relative to the backup folder: no link below it is followed.
    if (owner) {
        const std::string& root = owner->BackupDir();
        if (!root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
            (root.back() == '/' || path[root.size()] == '/'))
            return out.OpenStored(root, path.substr(root.size()));
    }
    return out.OpenStoredPath(path);
}

std::string CCommonInterFace::CountClause(const LiveQuery& query) {
    std::string clause = query.orderBy.empty() ? "" : "NOT INDEXED";
    if (!query.where.empty()) clause += (clause.empty() ? "where (" : " where (") + query.where + ")";
    return clause;
}

bool CCommonInterFace::ReadRows(const LiveQuery& query, const std::function<void(sqlite3_stmt*)>& onRow) {
    if (!db || Cancelled()) return false;
    // The count sizes the progress (and tells a sorted read how many rows to expect): a
    // damaged page makes SQLite fail the count (read as 0) while the other rows can still
    // be read, and are.
    const int n = CountRows(query.table.c_str(), CountClause(query).c_str());
    progressDone = 0;
    progressTotal = n > 0 ? n : 1;
    return StepRows(
        db, query,
        [&](sqlite3_stmt* st) {
            if (progressDone < progressTotal) ReportProgress(2, false);
            onRow(st);
        },
        query.orderBy.empty() ? 0 : n);
}

bool CCommonInterFace::StepRows(sqlite3* connection, const LiveQuery& query,
                                const std::function<void(sqlite3_stmt*)>& onRow, int64_t expected,
                                const std::string& source) {
    if (!connection) connection = db;
    if (!connection || Cancelled()) return false;
    if (connection == db && !keyNames) keyNames = std::make_unique<TableKeyNames>(db);
    uint32_t usable = 0;
    const PageMap* map = connection == db ? LivePages(&usable) : nullptr;
    LiveRowReader reader(connection, query, connection == db ? keyNames.get() : nullptr, map, usable);
    const LiveRowReader::Outcome read = reader.Read([this] { return Cancelled(); }, onRow, expected);
    if ((read.lost > 0 || read.recovered > 0) && owner) {
        // For the log: the stored file and the table (SQLite knows the file only by the
        // descriptor it reads).
        const std::string& path = connection == db || source.empty() ? rawPath : source;
        const std::string what = path.substr(path.find_last_of('/') + 1) + ", table " + query.table;
        if (read.lost > 0)
            owner->NoteLoss({dataType, ScanLoss::Kind::UnreadableRows, read.lost, what, read.lostAtLeast});
        if (read.recovered > 0)
            owner->NoteLoss({dataType, ScanLoss::Kind::ReadPastDamage, read.recovered, what});
    }
    if (connection == db && !read.skippedKeys.empty()) {
        auto at = std::find_if(unreadRowKeys.begin(), unreadRowKeys.end(), [&](const auto& t) {
            return sqlite3_stricmp(t.first.c_str(), query.table.c_str()) == 0;
        });
        if (at == unreadRowKeys.end()) at = unreadRowKeys.insert(at, {query.table, {}});
        at->second.insert(at->second.end(), read.skippedKeys.begin(), read.skippedKeys.end());
    }
    return read.prepared;
}

bool CCommonInterFace::Open(const char* path, bool follow) {
    return OpenAs(path, follow, std::string());
}

bool CCommonInterFace::OpenSameFile(const CCommonInterFace& open) {
    Close();
    if (open.file < 0 || !open.db) return false;
    rawPath = open.rawPath;
    dbPath = open.dbPath;
    followOverflow = false;
    file = ::fcntl(open.file, F_DUPFD_CLOEXEC, 0);
    mendedHeader = open.mendedHeader;
    schemaCut = open.schemaCut;
    if (open.schemaPatches)
        schemaPatches = std::make_unique<std::vector<DescriptorVfs::Patch>>(*open.schemaPatches);
    if (file >= 0)
        db = dbPath != rawPath      ? openReadOnlyDatabaseWithLog(dbPath)
             : mendedHeader.empty() ? openReadOnlyDatabase(file)
                                    : openReadOnlyDatabase(file, mendedHeader, schemaPatches.get());
    if (!db || !ReadHeader()) {
        Close();
        return false;
    }
    return true;
}

bool CCommonInterFace::OpenAs(const char* path, bool follow, const std::string& name) {
    Close();
    if (!path || !*path) return false;
    dbPath = path;
    rawPath = path;
    followOverflow = follow;
    // One descriptor, opened without following a link and without blocking, serves
    // SQLite, the raw pages and the copy: the path is not opened again.
    RegularFile raw;
    if (!OpenBackupFile(rawPath, raw)) {
        Close();
        return false;
    }
    // Rows kept only in the database's write-ahead log are read from a copy of both in
    // the scan's cache folder; the pages carved stay those of the stored file. When the
    // log cannot be applied the database is read without it, and the scan says so.
    std::string why;
    const std::string copy = CopyWithLog(raw, &why);
    if (!copy.empty()) {
        db = openReadOnlyDatabaseWithLog(copy);
        // SQLite reads the log when the schema is first read: a copy it cannot read (its
        // index of the log could not be made, say) gives way to the stored file.
        if (db &&
            sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK) {
            dbPath = copy;
        } else {
            if (db) sqlite3_close_v2(db);
            db = nullptr;
            RemoveLogCopy(logCopy);
            logCopy.clear();
            why = "the copy with its log does not open";
        }
    }
    // For the log: the stored file's name in the backup (or the name given).
    auto what = [&] {
        const std::string root = owner ? owner->BackupDir() : std::string();
        return !name.empty()                                                 ? name
               : !root.empty() && rawPath.compare(0, root.size(), root) == 0 ? rawPath.substr(root.size())
                                                                             : rawPath;
    };
    if (!db) db = openReadOnlyDatabase(raw);
    file = raw.Release();
    // A file SQLite refuses for its header (a damaged page size or page count, or the file
    // cut short) is read from its pages: what its leaves still hold is its live rows.
    if (dbPath == rawPath && (!db || !ReadHeader())) OpenMended();
    // A stored file that is there but is no database SQLite can read (damaged, or cut
    // short while the backup was made) is told: otherwise its app would just look empty.
    if (!db || !ReadHeader()) {
        if (owner) owner->NoteLoss({dataType, ScanLoss::Kind::UnreadableDatabase, 0, what()});
        Close();
        return false;
    }
    if (!schemaCut &&
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK &&
        (dbPath != rawPath || !OpenMended()) && owner)
        owner->NoteLoss({dataType, ScanLoss::Kind::UnreadableDatabase, 0, what()});
    // The tables whose definitions the cut took are lost, how many rows is not known.
    if (schemaCut && owner)
        owner->NoteLoss(
            {dataType, ScanLoss::Kind::UnreadableRows, 1, what() + ", its schema cut short", true});
    // So are those of the damaged rows of the schema SQLite does not read.
    if (schemaRowsRefused > 0 && owner)
        owner->NoteLoss({dataType, ScanLoss::Kind::UnreadableRows, schemaRowsRefused,
                         what() + ", " + std::to_string(schemaRowsRefused) + " damaged rows of its schema",
                         true});
    // A page count that SQLite trusts (written with the current change counter) but that
    // is short of the file's pages hides the pages past it: the header is mended too.
    uint8_t header[F::kFileHeaderSize];
    if (dbPath == rawPath && mendedHeader.empty() && ReadAt(0, header, sizeof header) &&
        std::memcmp(header + 24, header + 92, 4) == 0 && F::Be32(header + 28) != 0 &&
        F::Be32(header + 28) < pageCount)
        OpenMended();
    // So does a reserved-bytes count page 1 does not hold together with (its cells lie in
    // the bytes it reserves) while another count holds: SQLite would read the cells near
    // each page's end as damage and lose their rows. So does a valid page size page 1 does
    // not hold together at while another size holds (page 1 read at twice its size still
    // shows SQLite its schema): every other page would be misread.
    if (dbPath == rawPath && mendedHeader.empty() && ReadAt(0, header, sizeof header) &&
        HeaderMend::LayoutDamaged(file, fileSizeBytes, header))
        OpenMended();
    if (!why.empty() && owner)
        owner->NoteLoss({dataType, ScanLoss::Kind::LogNotApplied, 0, what() + " (" + why + ")"});
    return true;
}

namespace {

// Room the cache must keep beside a copy: SQLite's index of the log, and what else the
// scan writes there.
constexpr uint64_t kCopyMargin = uint64_t(64) << 20;

std::string megabytes(uint64_t bytes) {
    return std::to_string((bytes + (uint64_t(1) << 20) - 1) >> 20) + " MB";
}

} // namespace

std::string CCommonInterFace::CopyWithLog(const RegularFile& raw, std::string* why) {
    if (!owner || !owner->FileParser()) return {};
    const std::string& backupDir = owner->BackupDir();
    const std::string& outputDir = owner->OutputDir();
    if (backupDir.empty() || rawPath.size() <= backupDir.size() ||
        rawPath.compare(0, backupDir.size(), backupDir) != 0)
        return {};
    const std::string stored = rawPath.substr(backupDir.size());
    std::string logStored;
    if (!owner->FileParser()->GetLogFileName(stored, &logStored) || logStored.empty()) return {};
    RegularFile log;
    RegularFile::Kind found = RegularFile::Kind::Missing;
    if (!log.OpenStored(backupDir, logStored, &found)) {
        // A log the backup does not hold was empty; one that is not a file is damage.
        if (found != RegularFile::Kind::Missing) *why = "its log is not a regular file";
        return {};
    }
    if (log.Size() == 0) return {}; // an empty log holds no rows
    // Derived files never go into the backup folder.
    if (outputDir.empty() || outputDir.compare(0, backupDir.size(), backupDir) == 0) {
        *why = "no cache folder outside the backup";
        return {};
    }
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(outputDir) / "logged";
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        *why = "the cache folder cannot be made: " + ec.message();
        return {};
    }
    // Only the data is copied (the holes of a sparse file stay holes), and only when the
    // cache has room for it: a copy never fills the disk.
    const uint64_t rawData = raw.DataBytes(), logData = log.DataBytes();
    const uint64_t need = rawData > UINT64_MAX - logData ? UINT64_MAX : rawData + logData;
    const std::optional<uint64_t> room = owner->CacheFreeBytes(folder.string());
    if (room && (*room < need || *room - need < kCopyMargin + need / 10)) {
        *why = "the cache has " + megabytes(*room) + " free, the copy needs " + megabytes(need) +
               " and room beside it";
        return {};
    }
    static std::atomic<uint64_t> serial{0};
    const std::string copy = (folder / ("db-" + std::to_string(++serial))).string();
    RemoveLogCopy(copy);
    if (!raw.CopyTo(copy, &owner->CancelFlag()) || !log.CopyTo(copy + "-wal", &owner->CancelFlag())) {
        RemoveLogCopy(copy);
        if (!Cancelled()) *why = "the copy into the cache failed";
        return {};
    }
    logCopy = copy;
    return copy;
}

void CCommonInterFace::RemoveLogCopy(const std::string& copy) {
    if (copy.empty()) return;
    for (const char* suffix : {"", "-wal", "-shm"})
        std::remove((copy + suffix).c_str());
}

bool CCommonInterFace::ReadAt(uint64_t offset, void* buffer, size_t length) const {
    if (file < 0 || !buffer) return false;
    if (offset > fileSizeBytes || length > fileSizeBytes - offset) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t r = ::pread(file, out + done, length - done, off_t(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

bool CCommonInterFace::OpenMended() {
    struct stat st {};
    uint8_t header[F::kFileHeaderSize];
    if (file < 0 || fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < off_t(sizeof header))
        return false;
    fileSizeBytes = uint64_t(st.st_size);
    if (!ReadAt(0, header, sizeof header)) return false;
    std::vector<uint8_t> mended = HeaderMend::Mend(file, fileSizeBytes, header);
    // A header SQLite reads as it is, of a file whose schema it refuses (a damaged row of
    // it): the file's own, the schema read as far as it goes.
    const bool ownHeader = mended.empty();
    if (ownHeader) {
        if (!db ||
            sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK)
            return false;
        mended.assign(header, header + sizeof header);
    }
    auto patches = std::make_unique<std::vector<DescriptorVfs::Patch>>();
    sqlite3* reopened = openReadOnlyDatabase(file, mended, patches.get());
    SchemaRead schema = readSchema(reopened);
    if (schema == SchemaRead::None) {
        if (reopened) sqlite3_close_v2(reopened);
        return false;
    }
    // Rows SQLite passes by for a name or type their definitions do not give (a damaged
    // byte of one) are read with the name the row's other copies of it agree on.
    F::FileHeader fields;
    int mendedRows = 0;
    if (F::ReadFileHeader(mended.data(), fields)) {
        auto next = std::make_unique<std::vector<DescriptorVfs::Patch>>(*patches);
        const int n = SchemaMend::MendNames(file, fields.pageSize, fields.usable, *next);
        sqlite3* again = n > 0 ? openReadOnlyDatabase(file, mended, next.get()) : nullptr;
        const SchemaRead read = readSchema(again);
        // Kept only where SQLite reads as much of the schema with the rows mended.
        if (read != SchemaRead::None && (read == SchemaRead::Whole || schema == SchemaRead::Part)) {
            sqlite3_close_v2(reopened);
            reopened = again;
            patches = std::move(next);
            schema = read;
            mendedRows = n;
        } else if (again) {
            sqlite3_close_v2(again);
        }
    }
    // The rows SQLite stopped the schema at (a row it cannot read ends its read of the
    // schema, which it then takes for whole) are left out, one at a time, while it then
    // reads more of it.
    int leftOut = 0;
    for (int round = 0; (ownHeader || schema == SchemaRead::Part) && round < kMaxSchemaRowsLeftOut &&
                        F::ReadFileHeader(mended.data(), fields);
         ++round) {
        auto next = std::make_unique<std::vector<DescriptorVfs::Patch>>(*patches);
        if (!SchemaMend::LeaveOutRefusedRow(file, fields.pageSize, fields.usable, reopened, *next)) break;
        sqlite3* again = openReadOnlyDatabase(file, mended, next.get());
        const SchemaRead read = readSchema(again);
        if (read == SchemaRead::None) {
            if (again) sqlite3_close_v2(again);
            break;
        }
        sqlite3_close_v2(reopened);
        reopened = again;
        patches = std::move(next);
        schema = read;
        ++leftOut;
    }
    // The rows of the schema SQLite passed by (a definition it cannot parse) are refused
    // too, through a mended header as through the file's own: their tables' rows are lost.
    // Read with its own header, the file is taken so only where SQLite refused rows of
    // the schema it still holds while it knows others: the rows it passed by or that were
    // left out. (Damage of another kind, the reserved bytes of each page changed, say,
    // would read as an empty or partial schema.)
    const SchemaMend::Standing stand =
        F::ReadFileHeader(mended.data(), fields)
            ? SchemaMend::Stand(file, fields.pageSize, fields.usable, reopened, *patches)
            : SchemaMend::Standing{};
    int refused = leftOut + (stand.read ? stand.unknown : 0);
    if (ownHeader) {
        if (!stand.read || stand.known == 0 || (refused == 0 && mendedRows == 0)) {
            sqlite3_close_v2(reopened);
            return false;
        }
    }
    schemaCut = schema == SchemaRead::Part;
    keyNames.reset();
    if (db) sqlite3_close_v2(db);
    db = reopened;
    schemaPatches = std::move(patches);
    schemaRowsRefused = refused;
    mendedHeader = std::move(mended);
    return ReadHeader();
}

bool CCommonInterFace::ReadHeader() {
    pageSize = pageCount = usableSize = 0;
    if (file < 0) return false;
    struct stat st {};
    if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 100) return false;
    fileSizeBytes = uint64_t(st.st_size);
    uint8_t header[100];
    if (!ReadAt(0, header, sizeof header)) return false;
    if (mendedHeader.size() == sizeof header) std::memcpy(header, mendedHeader.data(), sizeof header);
    F::FileHeader fields;
    if (!F::ReadFileHeader(header, fields)) return false;
    pageSize = fields.pageSize;
    usableSize = fields.usable;
    pageCount = fileSizeBytes / pageSize;
    return true;
}

void CCommonInterFace::Close() {
    columnCount = 0;
    pageSize = 0;
    pageCount = 0;
    usableSize = 0;
    currentPage = 0;
    fileSizeBytes = 0;
    ClearColumns();
    pageBuffer.clear();
    pageBuffer.shrink_to_fit();
    columnKinds.clear();
    columnSizes.clear();
    acceptedKinds.clear();
    overflowBuffer.clear();
    overflowBuffer.shrink_to_fit();
    if (file >= 0) {
        ::close(file);
        file = -1;
    }
    keyNames.reset();
    if (db) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
    schemaPatches.reset(); // after the connection that reads them
    schemaRowsRefused = 0;
    RemoveLogCopy(logCopy);
    logCopy.clear();
    mendedHeader.clear();
    schemaCut = false;
    liveCells.clear();
    cellStarts.clear();
    unreadRowKeys.clear();
    pageMap.reset();
    pageMapBuilt = false;
    mappedAsHeader = false;
    mappedSize = -1;
    leavesKept = false;
    ClearTableList(skipTables);
    carver->skipPages.clear();
    carver->skipCursorPage = 0;
    carver->skipCursorRanges.clear();
    carver->skipCursorIndex = 0;
    FreeRecord(&carver->scratchRecord);
    carver->columnAccept.clear();
    carver->pairFilter.clear();
    carver->filterColumns = -1;
}

// ---------------------------------------------------------------------------------------
// Page access

bool CCommonInterFace::ReadPage(uint64_t page) {
    currentPage = 0;
    if (file < 0 || pageSize == 0 || page == 0 || page > pageCount) return false;
    if (pageBuffer.size() != pageSize) pageBuffer.assign(pageSize, 0);
    if (!ReadAt((page - 1) * pageSize, pageBuffer.data(), pageSize)) {
        std::fill(pageBuffer.begin(), pageBuffer.end(), 0);
        return false;
    }
    currentPage = page;
    return true;
}

uint8_t CCommonInterFace::ReadPageType(uint64_t page) {
    if (file < 0 || pageSize == 0 || page == 0 || page > pageCount) return 0;
    uint8_t header[12];
    if (!ReadAt((page - 1) * pageSize + F::HeaderOffset(page), header, sizeof header)) return 0;
    return header[0];
}

// ---------------------------------------------------------------------------------------
// Schema and SQL

int CCommonInterFace::LoadColumns(const char* table) {
    ClearColumns();
    if (!db || !table) return -1;
    SqlText sql(sqlite3_mprintf("PRAGMA table_info(%Q)", table));
    Statement st = prepare(db, sql.get());
    if (!st) return -1;
    int cName = resultColumn(st.get(), "name");
    int cType = resultColumn(st.get(), "type");
    int cPk = resultColumn(st.get(), "pk");
    int primaryKeyColumns = 0;
    std::vector<int64_t> pk;
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        ColumnInfo info;
        info.name = columnText(st.get(), cName).substr(0, 127);
        info.type = columnText(st.get(), cType).substr(0, 127);
        int64_t key = (cPk >= 0 && sqlite3_column_type(st.get(), cPk) == SQLITE_INTEGER)
                          ? sqlite3_column_int64(st.get(), cPk)
                          : 0;
        if (key > 0) ++primaryKeyColumns;
        pk.push_back(key);
        columns.push_back(std::move(info));
    }
    // A column is the table's rowid (and then stored as NULL in every record) only when it
    // is the single primary-key column and declared with the type INTEGER exactly.
    for (size_t i = 0; i < columns.size(); ++i) {
        columns[i].isIntegerPrimaryKey =
            pk[i] == 1 && primaryKeyColumns == 1 && equalsNoCase(trimmed(columns[i].type), "INTEGER");
    }
    return int(columns.size());
}

int CCommonInterFace::GetTableRootPage(const char* table) {
    if (!db || !table) return -1;
    Statement st = prepare(db, "SELECT rootpage FROM sqlite_master WHERE type='table' AND name=?1");
    if (!st) return -1;
    sqlite3_bind_text(st.get(), 1, table, -1, SQLITE_TRANSIENT);
    int root = 0;
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        root = sqlite3_column_type(st.get(), 0) == SQLITE_INTEGER ? sqlite3_column_int(st.get(), 0) : 0;
    }
    return root;
}

bool CCommonInterFace::GetAllRootPages(std::vector<int32_t>& roots) {
    Statement st = prepare(db, "SELECT rootpage FROM sqlite_master");
    if (!st) return false;
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        if (sqlite3_column_type(st.get(), 0) != SQLITE_INTEGER) continue;
        int64_t root = sqlite3_column_int64(st.get(), 0);
        if (root > 0 && root <= INT32_MAX) roots.push_back(int32_t(root));
    }
    return true;
}

int CCommonInterFace::LoadTableList(std::vector<TableEntry>& tables) {
    ClearTableList(tables);
    Statement st =
        prepare(db, "SELECT name,rootpage FROM sqlite_master WHERE type='table' ORDER BY rootpage");
    if (!st) return -1;
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        std::string name = columnText(st.get(), 0);
        if (name.empty()) continue;
        TableEntry e;
        e.name = std::move(name);
        e.rootPage =
            sqlite3_column_type(st.get(), 1) == SQLITE_INTEGER ? sqlite3_column_int64(st.get(), 1) : 0;
        tables.push_back(std::move(e));
    }
    return int(tables.size());
}

int CCommonInterFace::CountRows(const char* table, const char* where) {
    return countRows(db, table, where);
}

int CCommonInterFace::countRows(sqlite3* connection, const char* table, const char* where) {
    if (!connection || !table) return 0;
    // The table name is quoted; `where` is a clause written by the calling parser.
    SqlText sql(sqlite3_mprintf("select count(*) from %Q %s", table, where ? where : ""));
    Statement st = prepare(connection, sql.get());
    if (!st) return 0;
    if (sqlite3_step(st.get()) != SQLITE_ROW) return 0;
    if (sqlite3_column_type(st.get(), 0) != SQLITE_INTEGER) return 0;
    return sqlite3_column_int(st.get(), 0);
}

void CCommonInterFace::ClearColumns() {
    columns.clear();
}

void CCommonInterFace::ClearTableList(std::vector<TableEntry>& tables) {
    tables.clear();
}

// ---------------------------------------------------------------------------------------
// Column and field access

int CCommonInterFace::GetColumnIndex(const char* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name == name) return int(i);
    }
    return -1;
}

int CCommonInterFace::CopyColumnText(sqlite3_stmt* statement, int column, std::string* out) {
    if (!out) return -1;
    out->clear();
    if (!statement) return -1;
    int type = sqlite3_column_type(statement, column);
    const void* data = nullptr;
    if (type == SQLITE_TEXT)
        data = sqlite3_column_text(statement, column);
    else if (type == SQLITE_BLOB)
        data = sqlite3_column_blob(statement, column);
    else
        return -1;
    int n = sqlite3_column_bytes(statement, column);
    if (!data || n < 0) {
        // An empty blob has no data pointer but is a value.
        if (type == SQLITE_BLOB && n == 0) return 0;
        return -1;
    }
    out->assign(static_cast<const char*>(data), size_t(n));
    return n;
}

// ---------------------------------------------------------------------------------------
// Live-cell maps

std::vector<uint64_t> CCommonInterFace::MapRootPages() {
    std::vector<int32_t> roots;
    GetAllRootPages(roots);
    return std::vector<uint64_t>(roots.begin(), roots.end());
}

const PageMap&
CCommonInterFace::Pages(const std::function<void(uint64_t, const std::vector<uint8_t>&)>* onLeaf) {
    if (!pageMap) pageMap = std::make_unique<PageMap>();
    if (pageMapBuilt || file < 0 || pageSize == 0) return *pageMap;
    pageMapBuilt = true;
    // Taken before the pages are read: a change while they are shows at the next look.
    struct stat st {};
    mappedSize = fstat(file, &st) == 0 ? int64_t(st.st_size) : -1;
    mappedSeconds = int64_t(st.st_mtim.tv_sec);
    mappedNanoseconds = int64_t(st.st_mtim.tv_nsec);
    const uint64_t headerUsable = usableSize;
    // The file's own header for its freelist and the pages it held before a cut; the
    // layout as it is read (mended where SQLite refused the file's own).
    uint8_t bytes[F::kFileHeaderSize] = {};
    F::FileHeader header;
    if (ReadAt(0, bytes, sizeof bytes)) F::ReadFileHeader(bytes, header);
    header.usable = uint32_t(usableSize);
    const uint64_t counted = F::Be32(bytes + 28);
    const BtreePage::Geometry g{uint32_t(pageSize), uint32_t(usableSize), pageCount,
                                counted > pageCount ? counted : 0};
    pageMap->SetHeaderMended(!mendedHeader.empty());
    pageMap->Build(
        g, header, MapRootPages(),
        [&](uint64_t page, std::vector<uint8_t>& out) {
            out.resize(pageSize);
            return page >= 1 && page <= pageCount && ReadAt((page - 1) * pageSize, out.data(), pageSize);
        },
        onLeaf, db ? PageMap::RowidTableRoots(db) : std::vector<uint64_t>{});
    // The cells of the file's pages are read as far as the map found them to lie.
    if (pageMap->PageCount() != 0) usableSize = pageMap->Usable();
    mappedAsHeader = pageMap->PageCount() != 0 && usableSize == headerUsable;
    return *pageMap;
}

const PageMap* CCommonInterFace::LivePages(uint32_t* usable) {
    if (usable) *usable = 0;
    if (file < 0 || dbPath != rawPath) return nullptr;
    // The first to ask builds it, keeping each leaf's live cells for the carving to come.
    if (!pageMapBuilt) {
        liveCells.clear();
        const std::function<void(uint64_t, const std::vector<uint8_t>&)> onLeaf =
            [&](uint64_t page, const std::vector<uint8_t>& bytes) { AddLiveRanges(page, bytes.data()); };
        Pages(&onLeaf);
        leavesKept = true;
    }
    const PageMap& map = Pages();
    struct stat now {};
    if (fstat(file, &now) != 0 || int64_t(now.st_size) != mappedSize ||
        int64_t(now.st_mtim.tv_sec) != mappedSeconds || int64_t(now.st_mtim.tv_nsec) != mappedNanoseconds)
        return nullptr;
    if (!mappedAsHeader) {
        if (usable && map.PageCount() != 0) *usable = map.Usable();
        return nullptr;
    }
    return &map;
}

bool CCommonInterFace::CollectLeafPages(uint64_t page, std::vector<uint64_t>& leaves) {
    if (file < 0 || page == 0 || page > pageCount) return false;
    // A root's leaves left to right; below it, those within the page's keys.
    const PageMap& map = Pages();
    const PageMap::Page& at = map.At(page);
    if (PageMap::IsLeaf(at.kind)) {
        leaves.push_back(page);
    } else if (at.owner == page) {
        const std::vector<uint64_t>& all = map.Leaves(page);
        leaves.insert(leaves.end(), all.begin(), all.end());
    } else if (at.kind == PageMap::Kind::TableInterior) {
        for (uint64_t leaf : map.Leaves(at.owner))
            if (map.At(leaf).low >= at.low && map.At(leaf).high <= at.high) leaves.push_back(leaf);
    }
    return true;
}

bool CCommonInterFace::LooksLikeLeafPage() const {
    // The page in pageBuffer: a leaf header whose cell pointers all lie in the page's
    // content area, as SQLite itself would demand of it.
    if (pageBuffer.size() != pageSize || currentPage == 0) return false;
    const F::PageHeader h = F::ReadPageHeader(pageBuffer.data(), currentPage);
    if (h.type != F::kIndexLeaf && h.type != F::kTableLeaf) return false;
    const uint64_t pointersEnd = F::PointersEnd(h);
    if (h.cells == 0 || pointersEnd > usableSize) return false;
    const uint64_t contentStart = h.contentStart ? h.contentStart : 65536;
    if (contentStart < pointersEnd || contentStart > usableSize) return false;
    for (uint64_t i = 0; i < h.cells; ++i) {
        const uint64_t p = F::Be16(pageBuffer.data() + h.pointers + 2 * i);
        if (p < contentStart || p >= usableSize) return false;
    }
    return true;
}

bool CCommonInterFace::CollectLiveCellRanges(std::vector<CellRange>& ranges) {
    if (pageSize == 0 || pageBuffer.size() != pageSize || currentPage == 0) return false;
    return LiveRangesOf(pageBuffer.data(), currentPage, ranges);
}

bool CCommonInterFace::LiveRangesOf(const uint8_t* data, uint64_t page, std::vector<CellRange>& ranges,
                                    uint8_t type) const {
    // A page of a tree is read as the kind the page map gives it, whatever its type byte.
    const PageMap::Page at = pageMap ? pageMap->At(page) : PageMap::Page();
    const uint8_t mapped = PageMap::TypeByte(at.kind);
    const F::PageHeader h = F::ReadPageHeader(data, page, mapped ? mapped : type);
    if (h.cells == 0) return false;
    const uint32_t cells = std::min<uint32_t>(h.cells, uint32_t((pageSize - h.pointers) / 2));
    ranges.reserve(ranges.size() + cells + 1);
    ranges.push_back({0, uint64_t(h.pointers) + 2ull * cells});
    F::Cell cell;
    for (uint32_t i = 0; i < cells; ++i) {
        const uint32_t p = F::Be16(data + h.pointers + 2 * i);
        if (p >= pageSize) continue;
        // A cell's end past the page is cut at the page's end: its bytes are the cell's.
        if (!F::ReadCell(data, p, uint32_t(pageSize), h.type, uint32_t(usableSize), cell) && cell.end == 0)
            break;
        ranges.push_back({p, std::min<uint64_t>(pageSize, cell.end)});
    }
    // Cells whose pointers were moved still lie on the page: live, never free space. A
    // table leaf the map read whole (its cells and free space tile its content) has none.
    if (at.kind == PageMap::Kind::TableLeaf && at.sound) return true;
    const BtreePage::CellLayout layout =
        BtreePage::DecideCells(data, page, {uint32_t(pageSize), uint32_t(usableSize), pageCount}, h.type);
    for (const auto& [from, to] : layout.lost)
        ranges.push_back({from, to});
    return true;
}

void CCommonInterFace::AddLiveRanges(uint64_t page, const uint8_t* data, uint8_t type) {
    std::vector<CellRange>& ranges = leafRanges;
    ranges.clear();
    LiveRangesOf(data, page, ranges, type);
    // The header first, then the cells in the order of their pointers: SQLite writes them
    // from the page's end down, so read back to front they mostly lie in order already.
    const auto byStart = [](const CellRange& a, const CellRange& b) { return a.start < b.start; };
    if (!std::is_sorted(ranges.begin(), ranges.end(), byStart)) {
        if (ranges.size() > 1) std::reverse(ranges.begin() + 1, ranges.end());
        if (!std::is_sorted(ranges.begin(), ranges.end(), byStart))
            std::sort(ranges.begin(), ranges.end(), byStart);
    }
    // Overlapping and touching ranges merged in place.
    size_t merged = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        const CellRange r = ranges[i];
        if (merged != 0 && r.start <= ranges[merged - 1].end)
            ranges[merged - 1].end = std::max(ranges[merged - 1].end, r.end);
        else
            ranges[merged++] = r;
    }
    // Kept at its merged size: a leaf's cells mostly merge into a few ranges.
    liveCells[page].assign(ranges.begin(), ranges.begin() + std::ptrdiff_t(merged));
}

bool CCommonInterFace::BuildLiveCellMap() {
    if (file < 0 || Cancelled()) return false;
    // A map built now hands each leaf's bytes over as it reads them, so that no leaf is
    // read twice (so did one a live read had built); one built before (or read past the
    // header's reserved bytes, where the cells lie otherwise) has its leaves read again.
    const bool fresh = !pageMapBuilt || leavesKept;
    if (!leavesKept) liveCells.clear();
    leavesKept = false;
    carver->skipCursorPage = 0;
    cutOffLeafPages = 0;
    const std::function<void(uint64_t, const std::vector<uint8_t>&)> onLeaf =
        [&](uint64_t page, const std::vector<uint8_t>& bytes) { AddLiveRanges(page, bytes.data()); };
    const PageMap& map = Pages(&onLeaf);
    // Read past the header's reserved bytes, the trees are damaged to SQLite as well
    // (whoever had the map built).
    const bool mended = map.PageCount() != 0 && !mappedAsHeader;
    treeDamaged = map.Damaged() || mended;
    if (!fresh || mended) liveCells.clear();
    progressDone = 0;
    progressTotal = int32_t(std::min<uint64_t>(pageCount, INT32_MAX));
    // The live cells of every leaf of a tree; a page a tree names that reads as no page
    // of it holds nothing but the tree's, never a deleted record.
    for (uint64_t page = 1; page <= pageCount; ++page) {
        if ((page & 63) == 0 && owner->CancelFlag().load()) break;
        const PageMap::Kind kind = map.KindOf(page);
        if (kind == PageMap::Kind::Unreadable) {
            liveCells[page] = {{0, pageSize}};
        } else if ((!fresh || mended) && PageMap::IsLeaf(kind) && ReadPage(page)) {
            AddLiveRanges(page, pageBuffer.data());
        }
    }
    ReportProgress(2, false);
    if (treeDamaged && !owner->CancelFlag().load()) AddCutOffLeaves();
    return true;
}

void CCommonInterFace::AddCutOffLeaves() {
    // A damaged interior page cuts its subtree off the walk: those leaf pages still hold
    // live rows (SQLite stopped at the damage and could not return them), which must not
    // come back as deleted records. Such a page is a well-formed leaf page that no tree
    // reaches and the freelist does not hold; freed leaf pages keep their old header
    // too, so only the freelist tells them apart.
    // A damaged freelist leaves freed leaf pages (whose deleted rows are what the carver
    // is for) indistinguishable from cut-off ones: then no page is added.
    const PageMap& map = Pages();
    // A file read with its header mended may be cut short, its freelist with it: its
    // cut-off leaves may be live, and are not offered as deleted.
    if (!map.FreelistComplete() && mendedHeader.empty()) return;
    const BtreePage::Geometry geometry{uint32_t(pageSize), map.Usable(), map.PageCount(), 0};
    for (uint64_t page = 2; page <= pageCount; ++page) {
        if (map.At(page).kind != PageMap::Kind::Unreached) continue;
        if (owner->CancelFlag().load()) break;
        const uint8_t type = ReadPageType(page);
        if (type == F::kIndexInterior) continue;
        if (!ReadPage(page)) continue;
        if (type != F::kIndexLeaf && type != F::kTableLeaf) {
            // A leaf whose type byte says interior (the one bit between them flipped), or
            // no kind of page at all, is a leaf where its header and cells hold together
            // only as one, as strictly as SQLite reads a leaf: cut off as well, its cells
            // live (one typed interior the readers place as a leaf, see
            // TableLeafMap::PlaceCutOffLeaves).
            const BtreePage read = BtreePage::Read(pageBuffer.data(), page, geometry);
            if (read.kind != BtreePage::Kind::Leaf || !read.sound || read.cells.empty()) continue;
            AddLiveRanges(page, pageBuffer.data(), F::kTableLeaf);
        } else {
            if (!LooksLikeLeafPage()) continue;
            AddLiveRanges(page, pageBuffer.data());
        }
        ++cutOffLeafPages;
    }
}

void CCommonInterFace::BuildLiveCellMapFromPointers() {
    if (!db || file < 0 || Cancelled()) return;
    cellStarts.clear();
    const PageMap& map = Pages();
    for (uint64_t page = 1; page <= pageCount; ++page) {
        if ((page & 63) == 0 && owner->CancelFlag().load()) break;
        if (!PageMap::IsLeaf(map.At(page).kind)) continue;
        std::vector<uint64_t> pointers;
        ReadCellPointers(page, pointers);
        std::sort(pointers.begin(), pointers.end());
        cellStarts[page] = std::move(pointers);
    }
}

bool CCommonInterFace::ReadCellPointers(uint64_t page, std::vector<uint64_t>& pointers) {
    pointers.clear();
    if (file < 0 || pageSize == 0 || page == 0 || page > pageCount) return false;
    const uint64_t start = (page - 1) * pageSize;
    const uint32_t hdr = F::HeaderOffset(page);
    uint8_t header[8];
    if (!ReadAt(start + hdr, header, sizeof header)) return false;
    uint32_t cells = F::Be16(header + 3);
    uint32_t maxCells = uint32_t((pageSize - hdr - 8) / 2);
    if (cells > maxCells) cells = maxCells;
    if (cells == 0) return true;
    std::vector<uint8_t> raw(2 * size_t(cells));
    if (!ReadAt(start + hdr + 8, raw.data(), raw.size())) return false;
    pointers.reserve(cells);
    for (uint32_t i = 0; i < cells; ++i)
        pointers.push_back(F::Be16(raw.data() + 2 * i));
    return true;
}

// ---------------------------------------------------------------------------------------
// Progress

void CCommonInterFace::ReportProgress(int stage, bool finished) {
    if (!owner) return;
    if (finished) {
        owner->ReportProgress(int(dataType), stage, 1000, 1000, true);
        return;
    }
    int32_t done = progressDone;
    owner->ReportProgress(int(dataType), stage, done, progressTotal, false);
    if (progressDone < INT32_MAX) ++progressDone;
}

void CCommonInterFace::ReportProgressAt(int stage, int done) {
    progressDone = done;
    if (!owner) return;
    owner->ReportProgress(int(dataType), stage, done, progressTotal, false);
}

void CCommonInterFace::SetProgressSteps(int n) {
    if (!owner) return;
    owner->SetProgressSteps(n);
}

void CCommonInterFace::AddProgressStep(int n) {
    if (!owner) return;
    owner->AddProgressStep(n);
}
