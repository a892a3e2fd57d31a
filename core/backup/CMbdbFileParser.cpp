#include "core/backup/CMbdbFileParser.h"

#include "core/util/RegularFile.h"

#include "core/backup/CWxAccountDiscovery.h"
#include "core/backup/FilesRowReader.h"
#include "core/backup/ManifestFileBlob.h"
#include "core/sqlite/ConnectionPages.h"
#include "core/sqlite/HeaderMend.h"
#include "core/sqlite/IndexTree.h"
#include "core/sqlite/LiveRowReader.h"
#include "core/sqlite/RecoveredRows.h"
#include "core/sqlite/RowSalvage.h"
#include "core/sqlite/SqliteDeleters.h"
#include "core/sqlite/SqliteReadOnly.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int kCategoryCount = 10;

bool startsWith(const std::string& s, const char* prefix, size_t prefixLength) {
    return s.size() >= prefixLength && std::memcmp(s.data(), prefix, prefixLength) == 0;
}

// Device-path prefixes in the order they are tried; the first match decides.
struct CategoryPrefix {
    const char* prefix;
    size_t length;
    int category; // 0: the Reminders store list
};

#define PREFIX(text, category)                                                                               \
    { text, sizeof(text) - 1, category }
const CategoryPrefix kPrefixes[] = {
    PREFIX("/var/mobile/Library/SMS/", CategorySms),
    PREFIX("/var/mobile/Library/AddressBook/", CategoryAddressBook),
    PREFIX("/var/mobile/Library/CallHistoryDB/", CategoryCallHistory),
    PREFIX("/var/wireless/Library/CallHistory/", CategoryCallHistory),
    PREFIX("/var/mobile/Library/Notes/", CategoryNotes),
    PREFIX("/var/mobile/Applications/group.com.apple.notes/", CategoryNotes),
    PREFIX("/var/mobile/Library/Safari/", CategorySafari),
    PREFIX("/var/mobile/Library/Calendar/", CategoryCalendar), // also CategoryCalendarReminders
    PREFIX("/var/mobile/Media/", CategoryMedia),
    PREFIX("/var/mobile/Applications/com.tencent.xin/", CategoryWeChat),
    PREFIX("/var/mobile/Applications/group.net.whatsapp.WhatsApp.shared/", CategoryWhatsApp),
    PREFIX("/var/mobile/Library/Reminders/Container_v1/Stores", 0),
};
#undef PREFIX

// Bounded reader over the bytes of a "Manifest.mbdb".
struct MbdbCursor {
    const uint8_t* data;
    size_t length;
    size_t pos;

    // A string is a 16-bit big-endian length and that many bytes; 0xFFFF is absent.
    // A length whose bytes do not fit gives an empty string and moves past the length
    // only; length bytes that do not fit leave the cursor where it is.
    std::string ReadString() {
        if (pos > length || length - pos < 2) return std::string();
        uint16_t n = static_cast<uint16_t>((data[pos] << 8) | data[pos + 1]);
        pos += 2;
        if (n == 0xFFFF || n == 0 || length - pos < n) return std::string();
        std::string s(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return s;
    }

    uint64_t BigEndian(size_t at, int bytes) const {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | data[at + size_t(i)];
        return v;
    }
};

// Fixed block after the five strings of a record.
constexpr size_t kFixedBlock = 40;
constexpr size_t kMtimeAt = 18, kAtimeAt = 22, kCtimeAt = 26, kSizeAt = 30, kPropertyCountAt = 39;

// Percentage done, reported only when it grows (so never 0 and never twice the same).
struct ProgressReporter {
    const CMbdbFileParser::ProgressCallback& callback;
    int maximum = 0;

    void Report(double done, double total) {
        if (total <= 0) return;
        int percent = static_cast<int>(static_cast<float>(done) / static_cast<float>(total) * 100.0f);
        if (percent > maximum) {
            maximum = percent;
            if (callback) callback(percent);
        }
    }
};

using FilesValue = FilesRowReader::Value;
using FilesRow = FilesRowReader::Row;
constexpr int kFileId = FilesRowReader::kFileId, kDomain = FilesRowReader::kDomain,
              kRowid = FilesRowReader::kRowid, kFilesColumns = FilesRowReader::kColumns;

// The names of rows whose record came back without them, read from the indexes over
// "Files" that hold them (an index entry holds its columns and the row's rowid, or the
// fileID of a table without rowid): the index entries of a damaged record are apart
// from it and usually intact.
struct RowNames {
    std::string fileId, domain, relativePath;
    bool hasFileId = false, hasDomain = false, hasPath = false, hasFlags = false;
    int64_t flags = 0;
};

class IndexedNames {
  public:
    using Locator = FilesRowReader::Locator;

    // Rows to look for; call before Read.
    void Want(const Locator& at) {
        if (at.byRowid)
            byRowid.emplace(at.rowid, RowNames());
        else if (!at.fileId.empty())
            byFileId.emplace(at.fileId, RowNames());
    }
    bool Empty() const { return byRowid.empty() && byFileId.empty(); }

    // One covering walk per index that holds one of the wanted columns. An index that
    // cannot be read to its end gives what was read before the damage.
    void Read(sqlite3* db) {
        if (Empty()) return;
        const bool withRowid = !byRowid.empty();
        std::vector<std::string> indexes;
        sqlite3_stmt* list = nullptr;
        if (sqlite3_prepare_v2(db, "select name from pragma_index_list('Files')", -1, &list, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(list) == SQLITE_ROW) {
                if (const unsigned char* name = sqlite3_column_text(list, 0))
                    indexes.emplace_back(reinterpret_cast<const char*>(name));
            }
        }
        sqlite3_finalize(list);
        static const char* const kColumns[] = {"fileID", "domain", "relativePath", "flags"};
        for (const std::string& index : indexes) {
            // The wanted columns this index holds, in the fixed spelling.
            std::vector<int> held;
            sqlite3_stmt* info = nullptr;
            if (sqlite3_prepare_v2(db, "select name from pragma_index_info(?1)", -1, &info, nullptr) ==
                SQLITE_OK) {
                sqlite3_bind_text(info, 1, index.c_str(), -1, SQLITE_TRANSIENT);
                while (sqlite3_step(info) == SQLITE_ROW) {
                    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(info, 0));
                    for (int c = 0; c < 4 && name; ++c) {
                        if (sqlite3_stricmp(name, kColumns[c]) == 0 &&
                            std::find(held.begin(), held.end(), c) == held.end())
                            held.push_back(c);
                    }
                }
            }
            sqlite3_finalize(info);
            if (held.empty()) continue;
            std::string sql = withRowid ? "select rowid" : "select fileID";
            for (int c : held)
                sql += std::string(",") + kColumns[c];
            sql += " from 'Files' indexed by \"";
            for (char ch : index)
                sql += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            sql += "\"";
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
                while (sqlite3_step(st) == SQLITE_ROW) {
                    RowNames* names = Find(st, withRowid);
                    if (!names) continue;
                    for (size_t k = 0; k < held.size(); ++k)
                        Take(st, int(k) + 1, held[k], *names);
                }
            }
            sqlite3_finalize(st);
        }
    }

    const RowNames* Names(const Locator& at) const {
        if (at.byRowid) {
            auto it = byRowid.find(at.rowid);
            return it == byRowid.end() ? nullptr : &it->second;
        }
        auto it = byFileId.find(at.fileId);
        return it == byFileId.end() ? nullptr : &it->second;
    }

  private:
    RowNames* Find(sqlite3_stmt* st, bool withRowid) {
        if (withRowid) {
            if (sqlite3_column_type(st, 0) != SQLITE_INTEGER) return nullptr;
            auto it = byRowid.find(sqlite3_column_int64(st, 0));
            return it == byRowid.end() ? nullptr : &it->second;
        }
        std::string id;
        FilesRowReader::ReadText(st, 0, id);
        auto it = byFileId.find(id);
        return id.empty() || it == byFileId.end() ? nullptr : &it->second;
    }

    static void Take(sqlite3_stmt* st, int column, int which, RowNames& names) {
        if (which == 3) {
            if (sqlite3_column_type(st, column) != SQLITE_INTEGER) return;
            names.flags = sqlite3_column_int64(st, column);
            names.hasFlags = true;
            return;
        }
        if (sqlite3_column_type(st, column) != SQLITE_TEXT) return;
        std::string* out = which == 0 ? &names.fileId : which == 1 ? &names.domain : &names.relativePath;
        bool* has = which == 0 ? &names.hasFileId : which == 1 ? &names.hasDomain : &names.hasPath;
        FilesRowReader::ReadText(st, column, *out);
        *has = true;
    }

    std::unordered_map<int64_t, RowNames> byRowid;
    std::unordered_map<std::string, RowNames> byFileId;
};

// The record of a row read back from the indexes, or null when it is not kept: a
// folder, a domain with no device path, or names the indexes do not hold (`lost`).
std::unique_ptr<BackupFileRecord> recordFromNames(const RowNames* names, const FilesRowReader& reader,
                                                  bool& lost) {
    lost = !names || !names->hasDomain || !names->hasPath || names->domain.empty();
    if (lost) return nullptr;
    if (names->relativePath.empty() || !backupDomainKnown(names->domain)) return nullptr;
    if (names->hasFlags && names->flags != 1) return nullptr; // a folder
    std::unique_ptr<BackupFileRecord> record = reader.WithoutAttributes(names->domain, names->relativePath);
    // Flags that cannot be read either: a file is kept when the backup holds it.
    if (!names->hasFlags && record->size == 0) {
        RegularFile stored;
        if (!stored.OpenStored(reader.backupRoot, record->StoredPath(reader.iosMajorVersion))) return nullptr;
    }
    return record;
}

// The columns of "Files" that are read: with "flags" when the table has it.
std::string filesColumns(sqlite3* db) {
    std::string columns = "fileID,domain,relativePath,file";
    // A table or a view: whether the column is there, SQLite says by preparing it.
    sqlite3_stmt* probe = nullptr;
    if (sqlite3_prepare_v2(db, "select flags from 'Files' limit 0", -1, &probe, nullptr) == SQLITE_OK)
        columns += ",flags";
    sqlite3_finalize(probe);
    return columns;
}

// Whether "ORDER BY fileID" on "Files" compares plain bytes: a table (not a view) whose
// fileID column has the default BINARY collation.
bool fileIdSortsAsBytes(sqlite3* db) {
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(db, nullptr, "Files", "fileID", nullptr, &collation, nullptr, nullptr,
                                      nullptr) != SQLITE_OK)
        return false;
    return collation && sqlite3_stricmp(collation, "BINARY") == 0;
}

constexpr int kReminderStore = kCategoryCount + 1;

// Where an entry of a device path is filed: its category (1 to 10), kReminderStore for
// the Reminders store list, or 0 for nowhere. The first prefix it begins with decides.
int categoryOf(const std::string& devicePath) {
    for (const CategoryPrefix& p : kPrefixes) {
        if (startsWith(devicePath, p.prefix, p.length)) return p.category == 0 ? kReminderStore : p.category;
    }
    return 0;
}

// Kept records with where each is filed, in fileID order.
struct SortedEntries {
    std::vector<std::unique_ptr<BackupFileRecord>> records;
    std::vector<uint8_t> categories;
};

// Whether "Files" is a table with a rowid (not a view, not WITHOUT ROWID).
bool filesHasRowid(sqlite3* db) {
    sqlite3_stmt* probe = nullptr;
    const bool has =
        sqlite3_prepare_v2(db, "select rowid from 'Files' limit 0", -1, &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    return has;
}

// Rows a read through the live-row reader lost: those the table's count says it did not
// hand on, when the count is known; else what the reader itself could tell.
int64_t rowsLost(const LiveRowReader::Outcome& read, int64_t total) {
    return total > 0 ? std::max<int64_t>(0, total - read.rows) : read.lost;
}

// The reader of the rows a live-row read hands on (the statement's last column is the
// rowid), made on the first of them.
FilesRowReader& readerOf(std::optional<FilesRowReader>& reader, sqlite3_stmt* st,
                         const std::string& backupRoot, int iosMajorVersion) {
    if (!reader) {
        reader.emplace(st, backupRoot, iosMajorVersion);
        reader->rowidColumn = sqlite3_column_count(st) - 1;
    }
    return *reader;
}

// Kept records read in table order, sorted afterwards into fileID order: a walk of the
// fileID index would visit the table's pages out of order, one random read per row.
// The live-row reader walks the table in rowid order: a row SQLite cannot read (a
// damaged record) is stepped past and a page it cannot reach jumped over, and the rows
// after either are read; what they cost counts as skipped.
// Each record's category and its claim in the category indexes are settled while the
// record is at hand; a device path claimed twice goes, once the order is known, to the
// first entry in fileID order (as filing in that order would give).
// The caller gives up (nothing kept, the indexes to be rebuilt) when a step says the
// result could differ from what "ORDER BY fileID" gives: a kept row whose fileID is not
// plain ASCII text (other types and encodings sort differently), or two kept rows with
// the same fileID (their order is SQLite's to choose).
class TableOrderRead {
  public:
    TableOrderRead(DevicePathIndex (&index)[kCategoryCount], ProgressReporter& reporter, double entriesBefore,
                   double total, const std::string& backupRoot, int iosMajorVersion)
        : index(index), reporter(reporter), entriesBefore(entriesBefore), total(total),
          backupRoot(backupRoot), iosMajorVersion(iosMajorVersion) {}

    // Reads the rows of "Files"; false when the table cannot be read this way.
    bool ReadRows(sqlite3* db) {
        LiveRowReader live(db, LiveQuery("Files", filesColumns(db)));
        std::optional<FilesRowReader> reader;
        bool plain = true;
        const LiveRowReader::Outcome read =
            live.Read([&] { return !plain; },
                      [&](sqlite3_stmt* st) {
                          if (plain) plain = Take(readerOf(reader, st, backupRoot, iosMajorVersion), st);
                      });
        if (!read.prepared || !plain) return false;
        undecoded = reader ? reader->undecoded : 0;
        skipped = int(rowsLost(read, int64_t(total)));
        readPast = read.recovered;
        return true;
    }

    // Rows that came back without their names: read back from the indexes, with their
    // fileID to sort them by. False as Keep.
    bool KeepNameless(sqlite3* db) {
        if (nameless.empty()) return true;
        IndexedNames names;
        for (const auto& at : nameless)
            names.Want(at);
        names.Read(db);
        const FilesRowReader reader(nullptr, backupRoot, iosMajorVersion);
        for (const auto& at : nameless) {
            const RowNames* found = at.Empty() ? nullptr : names.Names(at);
            bool missing = false;
            std::unique_ptr<BackupFileRecord> record = recordFromNames(found, reader, missing);
            if (missing || (record && !found->hasFileId)) {
                ++skipped;
                continue;
            }
            if (!record) continue;
            ++undecoded;
            const std::string& id = found->fileId;
            if (!Keep(std::move(record), reinterpret_cast<const unsigned char*>(id.data()), int(id.size())))
                return false;
        }
        return true;
    }

    // Puts the kept records in fileID order by SQLite's BINARY collation: bytes compared
    // up to the shorter length, then the shorter first. The first eight bytes,
    // zero-padded, settle most comparisons (a fileID holds no zero byte). False when two
    // records share a fileID.
    bool SortByFileId() {
        order.resize(records.size());
        for (size_t i = 0; i < order.size(); ++i) {
            uint64_t head = 0;
            const std::string_view k = Key(i);
            for (size_t b = 0; b < 8; ++b)
                head = (head << 8) | (b < k.size() ? uint8_t(k[b]) : 0);
            order[i] = {head, i};
        }
        std::sort(order.begin(), order.end(), [&](const SortKey& a, const SortKey& b) {
            return a.head != b.head ? a.head < b.head : Key(a.record) < Key(b.record);
        });
        for (size_t i = 1; i < order.size(); ++i) {
            if (order[i - 1].head == order[i].head && Key(order[i - 1].record) == Key(order[i].record))
                return false;
        }
        return true;
    }

    // A device path claimed by two entries goes to the first in fileID order; an entry
    // of an earlier Open (not in this read) comes before them all.
    void SettleClashes() {
        if (clashes.empty()) return;
        std::unordered_map<const BackupFileRecord*, int64_t> position;
        for (const Clash& c : clashes) {
            position.emplace(records[c.record].get(), -1);
            position.emplace(index[c.category - 1].Find(records[c.record]->devicePath), -1);
        }
        for (size_t p = 0; p < order.size(); ++p) {
            auto it = position.find(records[order[p].record].get());
            if (it != position.end()) it->second = int64_t(p);
        }
        for (const Clash& c : clashes) {
            BackupFileRecord* challenger = records[c.record].get();
            if (position[challenger] < position[index[c.category - 1].Find(challenger->devicePath)])
                index[c.category - 1].Replace(challenger);
        }
    }

    // Hands the records on in fileID order.
    void MoveTo(SortedEntries& out) {
        out.records.reserve(out.records.size() + order.size());
        out.categories.reserve(out.categories.size() + order.size());
        for (const SortKey& k : order) {
            out.records.push_back(std::move(records[k.record]));
            out.categories.push_back(categories[k.record]);
        }
    }

    int Undecoded() const { return undecoded; }
    int Skipped() const { return skipped; }
    int64_t ReadPast() const { return readPast; }

  private:
    struct Clash {
        int category;
        size_t record; // the entry that found the path claimed
    };
    struct SortKey {
        uint64_t head;
        size_t record;
    };

    // One row the walk handed on: kept, noted as nameless, or dropped. False when its
    // fileID stops the read.
    bool Take(FilesRowReader& reader, sqlite3_stmt* st) {
        std::unique_ptr<BackupFileRecord> record = reader.Read(st);
        if (!record) {
            if (reader.unreadable) nameless.push_back(reader.Locate(st));
            return true;
        }
        return sqlite3_column_type(st, reader.fileIdColumn) == SQLITE_TEXT &&
               Keep(std::move(record), sqlite3_column_text(st, reader.fileIdColumn),
                    sqlite3_column_bytes(st, reader.fileIdColumn));
    }

    // Files a kept record under its fileID; false when the fileID is not plain ASCII.
    bool Keep(std::unique_ptr<BackupFileRecord> record, const unsigned char* id, int idLength) {
        if (!id || idLength < 0) return false;
        for (int i = 0; i < idLength; ++i) {
            if (id[i] == 0 || id[i] >= 0x80) return false;
        }
        keyAt.emplace_back(keys.size(), size_t(idLength));
        keys.append(reinterpret_cast<const char*>(id), size_t(idLength));
        const int category = categoryOf(record->devicePath);
        if (category >= 1 && category <= kCategoryCount) {
            Claim(category, record.get());
            if (category == CategoryCalendar) Claim(CategoryCalendarReminders, record.get());
        }
        records.push_back(std::move(record));
        categories.push_back(uint8_t(category));
        reporter.Report(entriesBefore + double(records.size()), total);
        return true;
    }

    void Claim(int category, BackupFileRecord* record) {
        if (!index[category - 1].Claim(record)) clashes.push_back({category, records.size()});
    }

    std::string_view Key(size_t i) const {
        return std::string_view(keys.data() + keyAt[i].first, keyAt[i].second);
    }

    DevicePathIndex (&index)[kCategoryCount];
    ProgressReporter& reporter;
    const double entriesBefore, total;
    const std::string& backupRoot;
    const int iosMajorVersion;
    std::vector<std::unique_ptr<BackupFileRecord>> records;
    std::vector<uint8_t> categories;
    std::string keys;                             // every kept row's fileID, back to back
    std::vector<std::pair<size_t, size_t>> keyAt; // offset and length in keys, per record
    std::vector<Clash> clashes;
    std::vector<FilesRowReader::Locator> nameless; // rows that came back without names
    std::vector<SortKey> order;
    int undecoded = 0, skipped = 0;
    int64_t readPast = 0;
};

// The rows of a table with a rowid whose fileIDs sort as plain bytes, in fileID order
// (see TableOrderRead); false, with nothing kept, when the result could differ from what
// "ORDER BY fileID" gives.
bool readInFileIdOrder(sqlite3* db, ProgressReporter& reporter, double entriesBefore, double total,
                       DevicePathIndex (&index)[kCategoryCount], SortedEntries& out,
                       const std::string& backupRoot, int iosMajorVersion, int& undecoded, int& skipped,
                       int64_t& readPast) {
    if (!fileIdSortsAsBytes(db) || !filesHasRowid(db)) return false;
    TableOrderRead read(index, reporter, entriesBefore, total, backupRoot, iosMajorVersion);
    if (!read.ReadRows(db) || !read.KeepNameless(db) || !read.SortByFileId()) return false;
    read.SettleClashes();
    read.MoveTo(out);
    undecoded += read.Undecoded();
    skipped += read.Skipped();
    readPast += read.ReadPast();
    return true;
}

// What a read of "Files" in SQLite's fileID order gave: the kept records in order, with a
// place left (a null record and where the row stands) for each row that came back
// without its names.
struct FileIdOrderRead {
    struct Row {
        std::unique_ptr<BackupFileRecord> record;
        FilesRowReader::Locator at;
    };
    std::vector<Row> rows;
    // The read began (its statement prepared); it failed when nothing could be read
    // although rows were lost.
    bool started = false, failed = false;
    int64_t lost = 0;
    // Rows read past a damaged page, from the bytes of the table's pages.
    int64_t readPast = 0;
    int undecoded = 0, unreadable = 0;

    // Takes the row of `st`.
    void Take(FilesRowReader& reader, sqlite3_stmt* st, ProgressReporter& reporter, double entriesBefore,
              double total) {
        Take(reader, reader.RowOf(st), reporter, entriesBefore, total);
    }
    // Takes `row`; false when it is not kept.
    bool Take(FilesRowReader& reader, const FilesRow& row, ProgressReporter& reporter, double entriesBefore,
              double total) {
        std::unique_ptr<BackupFileRecord> record = reader.Read(row);
        if (record) {
            rows.push_back({std::move(record), {}});
            reporter.Report(entriesBefore + double(rows.size() - size_t(unreadable)), total);
        } else if (reader.unreadable) {
            rows.push_back({nullptr, reader.Locate(row)});
            ++unreadable;
        } else {
            return false;
        }
        return true;
    }
};

// A table with a rowid, read by the live-row reader in SQLite's fileID order: through
// the fileID index when there is one; when that fails part-way or ends short of the
// table's count, the rows it did not hand on are found by a walk in rowid order that
// steps past damaged rows and pages, put in fileID order and read one by one.
FileIdOrderRead readSortedByFileId(sqlite3* db, int64_t total, ProgressReporter& reporter,
                                   double entriesBefore, const std::string& backupRoot, int iosMajorVersion) {
    FileIdOrderRead read;
    LiveRowReader live(db, LiveQuery("Files", filesColumns(db)).OrderBy("fileID"));
    std::optional<FilesRowReader> reader;
    const LiveRowReader::Outcome outcome =
        live.Read([] { return false; },
                  [&](sqlite3_stmt* st) {
                      read.Take(readerOf(reader, st, backupRoot, iosMajorVersion), st, reporter,
                                entriesBefore, double(total));
                  },
                  total);
    read.started = outcome.prepared;
    read.lost = rowsLost(outcome, total);
    read.readPast = outcome.recovered;
    read.failed = outcome.rows == 0 && read.lost > 0;
    read.undecoded = reader ? reader->undecoded : 0;
    return read;
}

// The rows of "Files" as a table without a rowid keeps them, the entries of its key's
// b-tree, read from the file's pages: once, in the tree's order (IndexTree), each record
// decoded as far as its bytes read soundly. The road past a damage SQLite stops at.
class FilesTreeRows {
  public:
    explicit FilesTreeRows(sqlite3* db) : db(db), pages(db) {}

    // Finds the tree and where each column read lies in its records; false when the
    // table cannot be read this way (a view, a table with a rowid, text not UTF-8).
    bool Start() {
        root = uint64_t(std::max<int64_t>(0, RowSalvage::RootPage(db, "Files")));
        if (root == 0 || filesHasRowid(db) || !pages.Open() || pages.TextEncoding() != 1) return false;
        // A record holds the key's columns in the key's order, then the others in the
        // table's order.
        const Statement st = PrepareStatement(db, "select name,pk from pragma_table_info('Files')");
        if (!st) return false;
        std::vector<std::pair<int64_t, std::string>> columns;
        while (sqlite3_step(st.get()) == SQLITE_ROW) {
            const unsigned char* name = sqlite3_column_text(st.get(), 0);
            const int64_t pk = sqlite3_column_int64(st.get(), 1);
            columns.emplace_back(pk > 0 ? pk : INT64_MAX, name ? reinterpret_cast<const char*>(name) : "");
        }
        std::stable_sort(columns.begin(), columns.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        static const char* const kNames[] = {"fileID", "domain", "relativePath", "file", "flags"};
        place.fill(-1);
        for (size_t i = 0; i < columns.size(); ++i) {
            for (int c = 0; c < kRowid; ++c)
                if (sqlite3_stricmp(columns[i].second.c_str(), kNames[c]) == 0) place[size_t(c)] = int(i);
        }
        recordColumns = columns.size();
        return place[kFileId] >= 0;
    }

    // Hands each row to `onRow` in the tree's order; its values view the record's bytes
    // for the call only. A record that does not decode as a row of the table is counted
    // in Damaged.
    IndexTree::Outcome Read(const std::function<void(const FilesRow&)>& onRow) {
        std::vector<uint8_t> payload;
        return IndexTree::Walk(pages, root,
                               [&](const std::vector<uint8_t>& page, const PageFormat::Cell& cell) {
                                   uint64_t sound = 0;
                                   FilesRow row;
                                   if (!RecoveredRows::ReadPayload(pages, page, cell, payload, sound) ||
                                       !Decode(payload, sound, row)) {
                                       ++damaged;
                                       return;
                                   }
                                   onRow(row);
                               });
    }
    int64_t Damaged() const { return damaged; }
    // Whether SQLite reads the root as a leaf while its cells hold together only as an
    // interior page's (its type byte flipped between the two kinds): SQLite then reads
    // none of the rows, and tells no error.
    bool RootMisread() const {
        std::vector<uint8_t> bytes;
        return pages.Read(root, bytes) && bytes.size() > PageFormat::HeaderOffset(root) &&
               bytes[PageFormat::HeaderOffset(root)] == PageFormat::kIndexLeaf &&
               IndexTree::KindOf(pages, root) == PageFormat::kIndexInterior;
    }

  private:
    // The values of a record whose header lies in its first `sound` bytes and whose
    // values fill it exactly; a value not wholly within those bytes is NULL.
    bool Decode(const std::vector<uint8_t>& payload, uint64_t sound, FilesRow& row) const {
        PageFormat::RecordHeader header;
        if (!PageFormat::ReadRecordHeader(payload.data(), payload.size(), header) || header.size > sound ||
            header.types.size() > recordColumns || header.content != payload.size() - header.size)
            return false;
        uint64_t offset = header.size;
        for (size_t i = 0; i < header.types.size(); ++i) {
            const uint64_t type = header.types[i];
            const uint64_t size = PageFormat::SerialTypeSize(type);
            for (int c = 0; c < kRowid; ++c) {
                if (place[size_t(c)] == int(i) && offset + size <= sound)
                    row[size_t(c)] = FilesValue::OfRecord(type, payload.data() + offset, size);
            }
            offset += size;
        }
        return true;
    }

    sqlite3* db;
    ConnectionPages pages;
    uint64_t root = 0;
    std::array<int, kFilesColumns> place{};
    size_t recordColumns = 0;
    int64_t damaged = 0;
};

// A view or a table without a rowid, read in fileID order as SQLite gives it. A damage
// SQLite stops at ends that read: the rows of a table without a rowid are then read from
// its tree's pages once (FilesTreeRows), those SQLite did not hand on added, and all put
// in fileID order here; what the pages cannot give is counted lost. So is a table whose
// root SQLite would misread, from the start. A view, or a tree that cannot be read,
// keeps the rows before the damage and counts the rest lost.
FileIdOrderRead readByFileIdWalk(sqlite3* db, int64_t total, ProgressReporter& reporter, double entriesBefore,
                                 const std::string& backupRoot, int iosMajorVersion) {
    FileIdOrderRead read;
    Statement st = PrepareStatement(db, "select " + filesColumns(db) + " from 'Files' order by fileID");
    if (!st) return read;
    read.started = true;
    FilesRowReader reader(st.get(), backupRoot, iosMajorVersion);
    FilesTreeRows tree(db);
    const bool treeReads = tree.Start();
    // The fileID of each row kept (for the order), and of each row handed on.
    std::vector<std::string> keys;
    std::unordered_multiset<std::string> handed;
    std::string id;
    const auto take = [&](const FilesRow& row) {
        row[kFileId].Text(id);
        if (read.Take(reader, row, reporter, entriesBefore, double(total))) keys.push_back(id);
    };
    int64_t seen = 0;
    int rc = SQLITE_ROW;
    if (!treeReads || !tree.RootMisread()) {
        // More rows than the table counts: a damaged tree that leads to its pages again.
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW && (total <= 0 || seen < total)) {
            const FilesRow row = reader.RowOf(st.get());
            take(row);
            handed.insert(id);
            ++seen;
        }
    }
    st.reset();
    read.undecoded = reader.undecoded;
    if (rc == SQLITE_DONE) return read;

    if (!treeReads) {
        read.lost = std::max<int64_t>(1, total - seen);
        read.failed = true;
        return read;
    }
    int64_t added = 0;
    const IndexTree::Outcome pages = tree.Read([&](const FilesRow& row) {
        row[kFileId].Text(id);
        const auto had = handed.find(id);
        if (had != handed.end()) {
            handed.erase(had); // a row SQLite handed on already
            return;
        }
        ++added;
        take(row);
    });
    read.undecoded = reader.undecoded;
    read.lost = tree.Damaged() + pages.lost;
    read.readPast = added;
    if (total > 0) read.lost = std::max(read.lost, total - seen - added);
    read.failed = read.rows.empty() && read.lost > 0;
    // fileID order, SQLite's (a key out of order in the tree stands where it sorts).
    std::vector<size_t> order(read.rows.size());
    std::iota(order.begin(), order.end(), size_t(0));
    const bool bytes = fileIdSortsAsBytes(db);
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        return bytes ? keys[x] < keys[y] : sqlite3_stricmp(keys[x].c_str(), keys[y].c_str()) < 0;
    });
    std::vector<FileIdOrderRead::Row> sorted;
    sorted.reserve(order.size());
    for (size_t i : order)
        sorted.push_back(std::move(read.rows[i]));
    read.rows = std::move(sorted);
    return read;
}

// Rows of a read that came back without names: read back from the indexes, in their
// place in the order; those the indexes do not hold count as lost.
void nameFromIndexes(FileIdOrderRead& read, sqlite3* db, const std::string& backupRoot, int iosMajorVersion) {
    if (read.unreadable == 0) return;
    IndexedNames names;
    for (const auto& row : read.rows)
        if (!row.record) names.Want(row.at);
    names.Read(db);
    const FilesRowReader reader(nullptr, backupRoot, iosMajorVersion);
    for (auto& row : read.rows) {
        if (row.record) continue;
        bool missing = false;
        row.record = recordFromNames(row.at.Empty() ? nullptr : names.Names(row.at), reader, missing);
        if (missing) ++read.lost;
        if (row.record) ++read.undecoded;
    }
}

// The rows of "Files", or nothing when neither count succeeds: SQLite counts through the
// smallest index that covers the table, whose damage would undercount the rows (cutting
// the reads short) or fail the count, so the table is counted on its own as well and the
// larger count that succeeds stands.
std::optional<int64_t> countFiles(sqlite3* db) {
    std::optional<int64_t> total;
    for (const char* sql : {"select count(*) as total_row from 'Files' ORDER BY fileID",
                            "select count(*) from 'Files' NOT INDEXED"}) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            total = std::max<int64_t>(total.value_or(0), sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
    }
    return total;
}

} // namespace

CMbdbFileParser::CMbdbFileParser() = default;

CMbdbFileParser::~CMbdbFileParser() {
    ReleaseEntries();
}

bool CMbdbFileParser::Open(const char* manifestPath, const char* backupRoot, int iosMajorVersion,
                           ProgressCallback progress) {
    cleared = false;
    undecodedFileRows = 0;
    skippedFileRows = 0;
    readPastFileRows = 0;
    byStoredName.clear();
    this->backupRoot = backupRoot ? backupRoot : "";
    this->iosMajorVersion = iosMajorVersion;
    if (!manifestPath || !*manifestPath) return false;

    RegularFile file;
    if (!file.Open(manifestPath)) return false;
    const uint64_t size = file.Size();
    if (size == 0 || size > uint64_t(SIZE_MAX / 2)) return false;

    // The magic decides the format; only the first bytes are read for it.
    uint8_t head[16] = {};
    const size_t headLength = size < sizeof head ? size_t(size) : sizeof head;
    if (!file.ReadAt(0, head, headLength)) return false;

    static const uint8_t kMbdbMagic[6] = {'m', 'b', 'd', 'b', 0x05, 0x00};
    if (headLength >= sizeof kMbdbMagic && std::memcmp(head, kMbdbMagic, sizeof kMbdbMagic) == 0) {
        std::string bytes;
        if (!file.ReadAll(bytes, size_t(size))) return false;
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        return ParseMbdb(data, progress);
    }
    if (headLength >= 15 && std::memcmp(head, "SQLite format 3", 15) == 0) {
        return ParseDatabase(manifestPath, progress);
    }
    return false;
}

bool CMbdbFileParser::ParseMbdb(const std::vector<uint8_t>& data, const ProgressCallback& progress) {
    ProgressReporter reporter{progress};
    MbdbCursor c{data.data(), data.size(), 6};
    if (data.size() < 7) return true;

    while (!cleared.load(std::memory_order_relaxed)) {
        std::string domain = c.ReadString();
        std::string path = c.ReadString();
        c.ReadString(); // link target
        c.ReadString(); // data hash
        c.ReadString(); // encryption key

        // A record cut short ends the parse; the entries before it stay.
        if (c.pos > c.length || c.length - c.pos < kFixedBlock) break;
        int32_t mtime = static_cast<int32_t>(static_cast<uint32_t>(c.BigEndian(c.pos + kMtimeAt, 4)));
        int32_t atime = static_cast<int32_t>(static_cast<uint32_t>(c.BigEndian(c.pos + kAtimeAt, 4)));
        int32_t ctime = static_cast<int32_t>(static_cast<uint32_t>(c.BigEndian(c.pos + kCtimeAt, 4)));
        uint64_t size = c.BigEndian(c.pos + kSizeAt, 8);
        int propertyCount = c.data[c.pos + kPropertyCountAt];
        c.pos += kFixedBlock;
        for (int i = 0; i < propertyCount; ++i) {
            c.ReadString(); // name
            c.ReadString(); // value
        }

        if (size != 0 && (!domain.empty() || !path.empty())) {
            AddEntry(std::make_unique<BackupFileRecord>(domain, path, size, mtime, atime, ctime));
            reporter.Report(double(c.pos), double(c.length));
        }
        if (c.pos >= c.length) break;
    }
    return true;
}

bool CMbdbFileParser::ParseDatabase(const char* path, const ProgressCallback& progress) {
    RegularFile file;
    if (!path || !file.OpenStoredPath(path)) return false;
    const Connection connection(openReadOnlyDatabase(file));
    sqlite3* db = connection.get();
    if (!db) return false;
    // A manifest SQLite refuses for its header (a damaged page size or page count, or the
    // file cut at a page) is read from its pages through the header mended: what its
    // leaves still hold is read, what lay past the cut counted. So is one whose page size
    // page 1 does not hold together at while another size holds (page 1 read at twice its
    // size still gives SQLite the schema, every other page misread).
    Connection mended;
    uint8_t header[PageFormat::kFileHeaderSize];
    if (file.ReadAt(0, header, sizeof header) &&
        (sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK ||
         HeaderMend::PageSizeDamaged(file.Descriptor(), file.Size(), header))) {
        const std::vector<uint8_t> mendedHeader = HeaderMend::Mend(file.Descriptor(), file.Size(), header);
        if (!mendedHeader.empty()) mended.reset(openReadOnlyDatabase(file.Descriptor(), mendedHeader));
        if (mended) db = mended.get();
    }

    // A table SQLite counts no row in is no manifest; one it cannot count (a damaged
    // page) is read for what it still holds.
    const std::optional<int64_t> counted = countFiles(db);
    if (counted && *counted <= 0) return false;
    const int64_t total = counted.value_or(0);

    ProgressReporter reporter{progress};
    const double entriesBefore = double(allEntries.size());
    if (total < int64_t(1) << 24) allEntries.reserve(allEntries.size() + size_t(total));

    SortedEntries sorted;
    if (readInFileIdOrder(db, reporter, entriesBefore, double(total), categoryIndex, sorted, backupRoot,
                          iosMajorVersion, undecodedFileRows, skippedFileRows, readPastFileRows)) {
        // The category indexes are complete; the lists take the entries in order.
        for (size_t i = 0; i < sorted.records.size(); ++i) {
            allEntries.push_back(std::move(sorted.records[i]));
            AddToLists(allEntries.back().get(), sorted.categories[i], false);
        }
        return true;
    }
    ClaimEarlierEntries();

    // Anything unusual: SQLite's own fileID order.
    FileIdOrderRead read =
        filesHasRowid(db)
            ? readSortedByFileId(db, total, reporter, entriesBefore, backupRoot, iosMajorVersion)
            : readByFileIdWalk(db, total, reporter, entriesBefore, backupRoot, iosMajorVersion);
    if (!read.started) return false;
    nameFromIndexes(read, db, backupRoot, iosMajorVersion);
    for (auto& row : read.rows) {
        if (row.record) AddEntry(std::move(row.record));
    }
    undecodedFileRows += read.undecoded;
    skippedFileRows += int(read.lost);
    readPastFileRows += read.readPast;
    // A database damaged part-way keeps the rows read before the damage.
    return !read.failed || !allEntries.empty();
}

// The claims of the entries of a read given up go; those of earlier Opens are made again.
void CMbdbFileParser::ClaimEarlierEntries() {
    for (DevicePathIndex& index : categoryIndex)
        index.Clear();
    for (const auto& entry : allEntries) {
        const int category = categoryOf(entry->devicePath);
        if (category < 1 || category > kCategoryCount) continue;
        categoryIndex[category - 1].Claim(entry.get());
        if (category == CategoryCalendar) categoryIndex[CategoryCalendarReminders - 1].Claim(entry.get());
    }
}

void CMbdbFileParser::AddEntry(std::unique_ptr<BackupFileRecord> record) {
    allEntries.push_back(std::move(record));
    FileEntry(allEntries.back().get());
}

void CMbdbFileParser::FileEntry(BackupFileRecord* record) {
    AddToLists(record, categoryOf(record->devicePath), true);
}

void CMbdbFileParser::AddToLists(BackupFileRecord* record, int category, bool claimPath) {
    if (category == kReminderStore) {
        std::string stored = record->StoredPath(iosMajorVersion);
        if (!stored.empty()) reminderStores.push_back(std::move(stored));
        return;
    }
    auto add = [&](int c) {
        categoryLists[c - 1].push_back(record);
        if (claimPath) categoryIndex[c - 1].Claim(record); // the first entry wins
    };
    if (category < 1 || category > kCategoryCount) return;
    add(category);
    if (category == CategoryCalendar) add(CategoryCalendarReminders);
}

bool CMbdbFileParser::GetLogFileName(const std::string& storedPath, std::string* out) {
    if (!out) return false;
    auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return s;
    };
    const size_t slash = storedPath.rfind('/');
    const std::string name = upper(slash == std::string::npos ? storedPath : storedPath.substr(slash + 1));
    if (byStoredName.empty() && !allEntries.empty()) {
        byStoredName.reserve(allEntries.size());
        for (const auto& e : allEntries)
            byStoredName.emplace(upper(e->storedName), e.get());
    }
    const auto db = byStoredName.find(name);
    if (db == byStoredName.end()) return false;
    const std::string logName =
        upper(backupHashedFileName(db->second->domain, db->second->relativePath + "-wal"));
    const auto log = byStoredName.find(logName);
    if (log == byStoredName.end()) return false;
    *out = log->second->StoredPath(iosMajorVersion);
    return true;
}

void CMbdbFileParser::Clear() {
    cleared = true;
    byStoredName.clear();
    for (int i = 0; i < kCategoryCount; ++i) {
        categoryLists[i].clear();
        categoryIndex[i].Clear();
    }
    reminderStores.clear();
    wxAccounts.clear();
    waStores.clear();
    ReleaseEntries();
}

void CMbdbFileParser::ReleaseEntries() {
    // Records are freed in address order, which is about the order they were made in:
    // the allocator then walks its memory forward instead of jumping across it, which
    // matters with hundreds of thousands of records (the list is in fileID order).
    std::vector<BackupFileRecord*> records;
    records.reserve(allEntries.size());
    for (auto& entry : allEntries)
        records.push_back(entry.release());
    allEntries.clear();
    std::sort(records.begin(), records.end(), std::less<BackupFileRecord*>());
    for (BackupFileRecord* record : records)
        delete record;
}

bool CMbdbFileParser::GetBackupFileName(int category, const char* devicePath, std::string* out) {
    if (!out || !devicePath || category < 1 || category > kCategoryCount) return false;
    const BackupFileRecord* entry = categoryIndex[category - 1].Find(devicePath);
    if (!entry) return false;
    *out = entry->StoredPath(iosMajorVersion);
    return true;
}

std::string CMbdbFileParser::GetBackupFilePath(int category, const char* devicePath) {
    std::string path;
    GetBackupFileName(category, devicePath, &path);
    return path;
}

const BackupEntryList* CMbdbFileParser::GetEntryList(int category) {
    if (category < 1 || category > kCategoryCount) return nullptr;
    return &categoryLists[category - 1];
}

const WxAccountList* CMbdbFileParser::ScanWeChatAccounts() {
    // Every call finds the accounts afresh: a second call gives the same list.
    CWxAccountDiscovery(*this, backupRoot, iosMajorVersion, wxAvatarPrefix).Discover(wxAccounts);
    return &wxAccounts;
}

const WxAccountList* CMbdbFileParser::GetWeChatAccounts() {
    return &wxAccounts;
}

const WaStoreList* CMbdbFileParser::ScanWhatsApp() {
    static const char kStore[] = "ChatStorage.sqlite";
    const size_t storeLength = sizeof kStore - 1;
    for (const BackupFileRecord* r : categoryLists[CategoryWhatsApp - 1]) {
        // The first occurrence of the store name must end the path (no "-wal", no
        // "ChatStorage.sqlite/..." folder).
        size_t at = r->devicePath.find(kStore);
        if (at == std::string::npos || at + storeLength != r->devicePath.size()) continue;
        auto entry = std::make_unique<WaStoreEntry>();
        entry->index = 0;
        entry->folder = r->devicePath.substr(0, at);
        entry->storedPath = r->StoredPath(iosMajorVersion);
        waStores.push_back(std::move(entry));
    }
    return &waStores;
}

const WaStoreList* CMbdbFileParser::GetWhatsAppStores() {
    return &waStores;
}

const std::vector<std::string>* CMbdbFileParser::GetReminderStores() {
    return &reminderStores;
}

const WxAccountEntry* CMbdbFileParser::FindAccount(int index) const {
    for (const auto& a : wxAccounts) {
        if (a->index == index) return a.get();
    }
    return nullptr;
}

const WaStoreEntry* CMbdbFileParser::FirstWhatsAppStore() const {
    return waStores.empty() ? nullptr : waStores.front().get();
}
