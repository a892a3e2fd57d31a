#include "core/sqlite/LiveRowReader.h"

#include "core/sqlite/ConnectionPages.h"
#include "core/sqlite/PageMap.h"
#include "core/sqlite/RowKeySet.h"
#include "core/sqlite/RowSalvage.h"
#include "core/sqlite/SqliteDeleters.h"
#include "core/sqlite/TableKeyNames.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <utility>

namespace {

Statement prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
    }
    return Statement(st);
}

bool sameNoCase(const std::string& a, const char* b) {
    return sqlite3_stricmp(a.c_str(), b) == 0;
}

// Whether the statement `sql` would open no cursor on the tree rooted at `root` of the
// main database: it reads none of that tree's pages (a count an index of the table gives
// on its own). False when this cannot be told.
bool readsNoPageOf(sqlite3* db, const std::string& sql, int64_t root) {
    const Statement plan = prepare(db, "EXPLAIN " + sql);
    if (!plan) return false;
    int r = SQLITE_ROW;
    while ((r = sqlite3_step(plan.get())) == SQLITE_ROW) {
        const char* op = reinterpret_cast<const char*>(sqlite3_column_text(plan.get(), 1));
        if (!op || (sqlite3_stricmp(op, "OpenRead") != 0 && sqlite3_stricmp(op, "ReopenIdx") != 0 &&
                    sqlite3_stricmp(op, "OpenWrite") != 0))
            continue;
        // A root taken from a register (bit 1 of p5) could be any tree's.
        if (sqlite3_column_int64(plan.get(), 3) == root || (sqlite3_column_int64(plan.get(), 6) & 0x02) != 0)
            return false;
    }
    return r == SQLITE_DONE;
}

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// One sort value of a row, kept for the in-memory sort.
struct SortValue {
    int type = SQLITE_NULL;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;
};

SortValue sortValueOf(sqlite3_stmt* st, int column) {
    SortValue v;
    v.type = sqlite3_column_type(st, column);
    switch (v.type) {
    case SQLITE_INTEGER:
        v.integer = sqlite3_column_int64(st, column);
        break;
    case SQLITE_FLOAT:
        v.real = sqlite3_column_double(st, column);
        break;
    case SQLITE_TEXT: {
        const unsigned char* t = sqlite3_column_text(st, column);
        if (t) v.bytes.assign(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(st, column)));
        break;
    }
    case SQLITE_BLOB: {
        const void* b = sqlite3_column_blob(st, column);
        if (b) v.bytes.assign(static_cast<const char*>(b), size_t(sqlite3_column_bytes(st, column)));
        break;
    }
    default:
        v.type = SQLITE_NULL;
        break;
    }
    return v;
}

int typeClass(int type) {
    switch (type) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return 1;
    case SQLITE_TEXT:
        return 2;
    default:
        return 3;
    }
}

int compareBytes(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int compareText(const std::string& a, const std::string& b, int collation) {
    if (collation == 1) { // NOCASE: ASCII letters fold to lower case
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
            if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
            if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
            if (x != y) return x < y ? -1 : 1;
        }
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }
    if (collation == 2) { // RTRIM: trailing spaces do not count
        const size_t ea = a.find_last_not_of(' ') + 1, eb = b.find_last_not_of(' ') + 1;
        return compareBytes(a.substr(0, ea), b.substr(0, eb));
    }
    return compareBytes(a, b);
}

// SQLite's order of two values: NULL, then numbers by value, then text by the
// collation, then blobs by their bytes.
int compareValues(const SortValue& a, const SortValue& b, int collation) {
    const int ca = typeClass(a.type), cb = typeClass(b.type);
    if (ca != cb) return ca < cb ? -1 : 1;
    switch (ca) {
    case 0:
        return 0;
    case 1: {
        if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER)
            return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
        // An int64 is exact as a long double on x86-64 Linux (64-bit mantissa), the
        // platform this is built for; elsewhere integers past 2^53 may compare as equal.
        const long double x = a.type == SQLITE_INTEGER ? (long double)a.integer : (long double)a.real;
        const long double y = b.type == SQLITE_INTEGER ? (long double)b.integer : (long double)b.real;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case 2:
        return compareText(a.bytes, b.bytes, collation);
    default:
        return compareBytes(a.bytes, b.bytes);
    }
}

int64_t saturatedAdd(int64_t a, int64_t b) {
    return a > INT64_MAX - b ? INT64_MAX : a + b;
}

// Rows of one sorted read that are looked for by a scan of the table when their key
// does not find them: each scan reads the whole table.
constexpr int kMaxScans = 64;

// Whether two statements' current rows hold the same values, column by column (the
// same types and bytes).
bool sameValues(sqlite3_stmt* a, sqlite3_stmt* b) {
    const int n = sqlite3_column_count(a);
    if (n != sqlite3_column_count(b)) return false;
    for (int i = 0; i < n; ++i) {
        const int type = sqlite3_column_type(a, i);
        if (type != sqlite3_column_type(b, i)) return false;
        if (type == SQLITE_NULL) continue;
        if (type == SQLITE_INTEGER) {
            if (sqlite3_column_int64(a, i) != sqlite3_column_int64(b, i)) return false;
            continue;
        }
        if (type == SQLITE_FLOAT) {
            const double x = sqlite3_column_double(a, i), y = sqlite3_column_double(b, i);
            if (std::memcmp(&x, &y, sizeof x) != 0) return false;
            continue;
        }
        const void* x = sqlite3_column_blob(a, i);
        const void* y = sqlite3_column_blob(b, i);
        const int length = sqlite3_column_bytes(a, i);
        if (length != sqlite3_column_bytes(b, i)) return false;
        if (length > 0 && (!x || !y || std::memcmp(x, y, size_t(length)) != 0)) return false;
    }
    return true;
}

// Whether every value of a row but its key (the last column) is NULL.
bool onlyNulls(sqlite3_stmt* row) {
    const int values = sqlite3_column_count(row) - 1;
    for (int i = 0; i < values; ++i) {
        if (sqlite3_column_type(row, i) != SQLITE_NULL) return false;
    }
    return true;
}

} // namespace

// A walk over the rows of one table in the order of its rowid (the last result column),
// stepping past what SQLite cannot read.
class LiveRowReader::KeyWalk {
  public:
    // `select` is the column list, ending with the key; `where` a condition or empty.
    // Rows read past a damaged page are counted as such by `reader` when `counted`.
    KeyWalk(LiveRowReader& reader, const std::string& select, const std::string& where, bool counted)
        : reader(reader), db(reader.db), from(reader.from), key(reader.key), select(select), where(where),
          counted(counted) {}

    // Prepares the walk; false when it does not prepare. The statements that step past
    // a damage are prepared at the first one (a sound table never needs them).
    bool Start() {
        // NOT INDEXED: the table's own b-tree in key order, never an index and a sort
        // (which would read every row before the first).
        walk = prepare(db, "select " + select + " from " + from + " NOT INDEXED where " + key + " >= ?1" +
                               Condition() + " order by " + key);
        return bool(walk);
    }

    // Hands each readable row to `onRow` in key order until the rows end or `stop`.
    void Run(const std::function<bool()>& stop, const std::function<void(sqlite3_stmt*)>& onRow,
             int64_t& skipped, int64_t& stretches) {
        sqlite3_stmt* st = walk.get();
        const int keyColumn = sqlite3_column_count(st) - 1;
        int64_t from = INT64_MIN; // the smallest key not met yet
        StartAt(st, from);
        // Every row handed on, once: a key out of order (a rowid rewritten on its leaf)
        // still comes from the walk, which steps along the leaves whatever their keys say,
        // while a page a damaged tree leads to twice gives its rows once. A row read past a
        // damage whose key the walk met on a leaf that holds it out of its place is the
        // row of that key in its place, another row, where the two differ.
        RowKeySet& handed = handedKeys;
        const std::function<void(sqlite3_stmt*)> once = [&](sqlite3_stmt* row) {
            const int64_t k = sqlite3_column_int64(row, sqlite3_column_count(row) - 1);
            if (Hand(handed, k)) {
                onRow(row);
            } else if (!HandedAgain(row, k) && AnotherRowThanDisplaced(row, k)) {
                NoteHandedAgain(row, k);
                metAgain = true;
                onRow(row);
                metAgain = false;
            }
        };
        if (reader.rootMisread) {
            // SQLite reads the table's root as a leaf: every row comes from the file's
            // pages, leaf after leaf.
            std::optional<int64_t> next = INT64_MIN;
            if (!reader.Salvage()) {
                ++stretches;
                reader.jumpedAtMost = INT64_MAX;
                return;
            }
            while (next && !stop())
                next = PastDamagedPage(*next, stop, once, stretches);
            return;
        }
        // The parts SQLite misreads are read from the file's pages where the walk comes
        // to them; a row SQLite reads from a moved cell pointer is none of the table's.
        size_t part = 0;
        const std::vector<std::pair<int64_t, int64_t>>& parts = reader.misread;
        // The walk has met, since it last started, a key below the largest one met: a key
        // out of order on its leaf (a rowid rewritten), so the largest key met is no bound
        // of where the walk is, and a part it comes to is read whole, the walk going on
        // from the part's end (the rows met twice are handed on once).
        bool behind = false;
        int64_t lastMet = INT64_MIN; // the key of the last row the walk met
        const auto pastPart = [&]() -> std::optional<int64_t> {
            const int64_t low = behind ? parts[part].first : std::max(from, parts[part].first);
            ++part;
            return PastDamagedPage(low, stop, once, stretches);
        };
        // Past a part read from the file's pages the walk starts again by a search, which
        // passes the cells of the leaf it lands on that lie before where it lands (rowids
        // rewritten below the leaf's keys): the walk never meets them, and they are read
        // on their own.
        const auto resumeAt = [&](int64_t resume) {
            from = behind ? resume : std::max(from, resume);
            behind = false;
            HandPassedOnLanding(from, stop, onRow, skipped);
            StartAt(st, from);
        };
        while (!stop()) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) {
                ++metSinceStart;
                const int64_t k = sqlite3_column_int64(st, keyColumn);
                if (reader.MisreadKey(k)) continue;
                // A row met again (a page a damaged tree leads to twice, such as a leaf read
                // as an interior page naming a leaf read before) says nothing of where the
                // walk is: the keys met out of order and the last row met are those of the
                // rows met for the first time.
                const bool seen = handed.Contains(k);
                const auto meet = [&]() {
                    if (k < from) behind = true;
                    lastMet = k;
                };
                if (!seen) meet();
                // A key out of its leaf's place (a rowid rewritten) says nothing of where
                // the walk is: it is handed on in its leaf's place. So too a key past the
                // whole part that its own leaf by the tree's keys does not hold: a rowid
                // rewritten on another leaf, met before the walk has come to the part.
                const bool outOfPlace = reader.OutOfPlaceKey(k);
                if (part < parts.size() && k >= parts[part].first && !outOfPlace &&
                    (k <= parts[part].second || reader.OnItsLeaf(k))) {
                    sqlite3_reset(st);
                    const int64_t walkStart = startedAt, partLow = parts[part].first;
                    const std::optional<int64_t> resume = pastPart();
                    if (!resume) return;
                    HandPassedAfterPart(walkStart, partLow, *resume, stop, onRow, skipped);
                    resumeAt(*resume);
                    continue;
                }
                // A key read from a moved pointer as well as from its own row is that
                // row's, met once.
                const bool first = Hand(handed, k);
                if (!first && (reader.MovedKey(k) || !AnotherRowWithKey(st, k))) continue;
                if (seen) meet(); // another row of a key met: a rowid rewritten
                if (!first) NoteHandedAgain(st, k);
                metAgain = !first;
                onRow(st);
                metAgain = false;
                if (first) NoteDisplaced(st, k);
                // A key out of its leaf's place is out of order wherever the walk goes on
                // (past a part read from the file's pages, or a damage the walk fails on
                // right after it, it meets no row after it to show so): the row its key
                // finds in the tree may be another.
                if (first && (outOfPlace || reader.DisplacedKey(k)) && firstMetAt.size() < kMaxNoted)
                    firstMetAt.emplace(k, startedAt);
                // Met before the walk comes to the part its key lies past, it is the row
                // out of its place, not the one its own leaf holds there.
                if (first && outOfPlace && part < parts.size() && k > parts[part].second)
                    handedOutOfPlace.Insert(k);
                NoteOrder(k, first);
                // A walk that starts again does so past the largest key met; not past a key
                // its leaf holds above the range its parents allow (a rowid rewritten larger):
                // the rows after it lie below it.
                if (k >= from && !outOfPlace && !reader.DisplacedKey(k))
                    from = k == INT64_MAX ? INT64_MAX : k + 1;
                continue;
            }
            sqlite3_reset(st);
            if (rc == SQLITE_DONE) {
                while (part < parts.size() && !stop())
                    if (!pastPart()) return;
                return;
            }
            if (behind) {
                // The damage lies past the last row met, not past the largest key.
                from = lastMet == INT64_MAX ? INT64_MAX : lastMet + 1;
                behind = false;
            }
            // The key of the row the walk failed on, taken before the walk starts again,
            // and where the walk had started and how far it had come.
            const std::optional<int64_t> failedKey = FailedKey();
            failedStart = startedAt;
            failedAt = metSinceStart;
            const bool inOrder = !steppedPast;
            steppedPast = true;
            if (!StartStepPast()) {
                ++stretches; // nothing can be read past the damage
                reader.jumpedAtMost = INT64_MAX;
                return;
            }
            if (part < parts.size()) {
                // A failure where the next key lies in a misread part is that part's (a
                // key out of order there is one read from a moved pointer, as is a key
                // read from one that no sound leaf holds); other failures are stepped
                // past as ever: a key a sound leaf holds is that leaf's row, where the
                // walk failed, though a moved pointer gives it too.
                bool failed = false;
                const std::optional<int64_t> k = KeyFrom(from, failed);
                if (!failed && k && (*k < from || *k >= parts[part].first || reader.MisreadKey(*k))) {
                    // Read from the file's pages, the part costs the walk nothing of the
                    // table's order.
                    steppedPast = !inOrder;
                    const int64_t partLow = parts[part].first;
                    const std::optional<int64_t> resume = pastPart();
                    if (!resume) return;
                    HandPassedAfterPart(failedStart, partLow, *resume, stop, onRow, skipped);
                    resumeAt(*resume);
                    continue;
                }
            }
            const std::optional<int64_t> resume = StepPast(from, failedKey, stop, once, skipped, stretches);
            if (resume && failedKey && steppedOver == failedKey && *resume > *failedKey &&
                reader.misread.empty())
                HandPassedAfterFailure(*resume, stop, onRow, skipped);
            // The parts the damage was stepped over with are read past with it; but a part
            // of leaves that swapped places, which no search by key reaches, is read from
            // the file's pages (its rows met already are handed on once).
            const auto passParts = [&](int64_t upTo) {
                for (; part < parts.size() && !stop() && parts[part].second < upTo; ++part)
                    if (reader.SwappedPart(parts[part]))
                        PastDamagedPage(parts[part].first, stop, once, stretches);
            };
            if (!resume) {
                passParts(from);
                while (part < parts.size() && !stop() && parts[part].second >= from)
                    if (!pastPart()) return;
                return;
            }
            passParts(*resume);
            from = *resume;
            behind = false;
            StartAt(st, from);
        }
        sqlite3_reset(st);
    }

    // The cells a search from `at` passes on the leaf it lands on (see
    // LiveRowReader::PassedOnLanding), which no search by key reaches in their place. A
    // read of every row reads each whose key lies below `at` by a scan back from `at`
    // (which meets the passed cells last first, reading no record but the one it hands
    // on), by its place among the passed cells of its key, and hands it on (another row
    // where a row of its key was handed on: the walk never met the cell); the others, and
    // those that cannot be read, are lost, once. A key the walk dealt with is that row's
    // where it lies within the leaf's keys (the same row met before); one below them is
    // another row's key (a rowid rewritten to it), dealt with only where the walk handed
    // on a second row of that key.
    void HandPassedOnLanding(int64_t at, const std::function<bool()>& stop,
                             const std::function<void(sqlite3_stmt*)>& onRow, int64_t& skipped) {
        if (reader.treeParts.empty()) return;
        const std::vector<int64_t> passed = reader.PassedOnLanding(at);
        for (size_t i = 0; i < passed.size() && !stop(); ++i) {
            const int64_t k = passed[i];
            const bool another = reader.OutOfPlaceKey(k);
            const bool dealtWith =
                another ? handedAgainKeys.Contains(k) : handedKeys.Contains(k) || steppedPastKeys.Contains(k);
            if (dealtWith || lostOutOfPlace.Contains(k)) continue;
            // A sorted read reads each row again by its key, or by a scan of the cells of
            // its key: another row of a key a row handed on holds, which neither meets, is
            // left to be told lost.
            if (where.empty() && k < at && (counted || !handedKeys.Contains(k))) {
                if (!backScan)
                    backScan = prepare(db, "select " + select + " from " + from + " NOT INDEXED where " +
                                               key + " <= ?1 and +" + key + " = ?2 order by " + key +
                                               " desc limit 1 offset ?3");
                sqlite3_stmt* st = backScan.get();
                if (st) {
                    sqlite3_bind_int64(st, 1, at);
                    sqlite3_bind_int64(st, 2, k);
                    sqlite3_bind_int64(st, 3,
                                       std::count(passed.begin() + std::ptrdiff_t(i) + 1, passed.end(), k));
                    const int rc = sqlite3_step(st);
                    if (rc == SQLITE_ROW) {
                        // A cell the walk never met: another row where its key was handed on.
                        const bool first = Hand(handedKeys, k);
                        if (!first) NoteHandedAgain(st, k);
                        metAgain = !first;
                        onRow(st);
                        metAgain = false;
                    }
                    sqlite3_reset(st);
                    if (rc == SQLITE_ROW || rc == SQLITE_DONE) continue;
                }
            }
            if (lostOutOfPlace.Insert(k)) ++skipped;
        }
    }
    Statement backScan;

    // Rows whose key a row handed on already has are handed on too when they are other
    // rows (see AnotherRowWithKey): for a read that hands on the rows the walk meets, not
    // one that reads them again by key.
    bool rowsSharingAKey = false;

    // For the row handed on: whether its key is one a row handed on before has (another
    // row of that key, see AnotherRowWithKey).
    bool MetAgain() const { return metAgain; }
    // For the row handed on: the key the walk last started from where the walk's own
    // statement read it (a scan from that key meets it, with no damage on the way, as the
    // walk did); nullopt for a row read past a damage.
    std::optional<int64_t> StartOf(sqlite3_stmt* row) const {
        if (row == cellScan.get()) return cellScanStart;
        if (row != walk.get()) return std::nullopt;
        return startedAt;
    }

  private:
    // The key the walk last started from, and the largest key handed on before: a key
    // above it met twice was met first since, where the walk meets the rows as a scan
    // from that key does (see AnotherRowWithKey).
    int64_t startedAt = INT64_MIN;
    std::optional<int64_t> largest, largestAtStart;
    // The rows the walk met since it last started, each step that gave one.
    int64_t metSinceStart = 0;
    void StartAt(sqlite3_stmt* st, int64_t from) {
        sqlite3_bind_int64(st, 1, from);
        startedAt = from;
        largestAtStart = largest;
        metSinceStart = 0;
        previous.reset();
    }

    // The last row handed on since the walk last started: its key, and whether it was the
    // first row of that key handed on.
    struct Handed {
        int64_t key;
        bool first;
    };
    std::optional<Handed> previous;
    // Keys met out of order whose first row the walk handed on, and the key the walk had
    // last started from when it did (see AnotherRowWithKey). A few at most: none where
    // the leaves' keys are in order.
    std::map<int64_t, int64_t> firstMetAt;
    static constexpr size_t kMaxNoted = 4096;
    // After handing on the row of key `k` (`first`: the first of that key): a key below
    // the one handed before it since the walk started is out of order, that one or this
    // one out of its place on the leaves (a rowid rewritten). Each that was the first of
    // its key is noted: the row its key finds in the tree may be another.
    void NoteOrder(int64_t k, bool first) {
        if (previous && k < previous->key && firstMetAt.size() < kMaxNoted) {
            if (previous->first) firstMetAt.emplace(previous->key, startedAt);
            if (first) firstMetAt.emplace(k, startedAt);
        }
        previous = Handed{k, first};
    }

    // After a failed step: the key of the row the walk failed on, found by walking the
    // keys alone (no record read) from where the walk last started, over as many rows as
    // the walk met and one more. nullopt where the keys do not say (the walk's condition
    // fails there as well).
    std::optional<int64_t> FailedKey() {
        sqlite3_stmt* st = KeysWalk();
        if (!st) return std::nullopt;
        sqlite3_bind_int64(st, 1, startedAt);
        std::optional<int64_t> failed;
        for (int64_t met = 0; met <= metSinceStart && !(*reader.stop)(); ++met) {
            if (sqlite3_step(st) != SQLITE_ROW) break;
            if (met == metSinceStart) failed = sqlite3_column_int64(st, 0);
        }
        afterFailed.clear();
        while (failed && afterFailed.size() < kMaxPassed && !(*reader.stop)() &&
               sqlite3_step(st) == SQLITE_ROW) {
            const int64_t k = sqlite3_column_int64(st, 0);
            if (k > *failed) break;
            afterFailed.push_back(k);
        }
        sqlite3_reset(st);
        return failed;
    }
    // The walk over the keys alone from ?1 (no record read), in the walk's order.
    sqlite3_stmt* KeysWalk() {
        if (!keysWalk)
            keysWalk = prepare(db, "select " + key + " from " + from + " NOT INDEXED where " + key +
                                       " >= ?1" + Condition() + " order by " + key);
        return keysWalk.get();
    }

    // The keys of the cells right after the one the walk failed on (FailedKey), in the
    // walk's order, as long as they are not above its key (rowids rewritten smaller): a
    // walk started again past the failed key passes them by.
    std::vector<int64_t> afterFailed;

    // Where the walk last failed: the key it had started from, and the rows it had met since.
    int64_t failedStart = INT64_MIN, failedAt = 0;

    // How many cells of each of `keys` the first `cells` are that a walk over the keys alone
    // meets from the key the walk had started from when it last failed (failedStart).
    std::map<int64_t, int64_t> CellsOfKeys(const std::vector<int64_t>& keys, int64_t cells,
                                           const std::function<bool()>& stop) {
        std::map<int64_t, int64_t> met;
        for (const int64_t k : keys)
            met.emplace(k, 0);
        sqlite3_stmt* st = keysWalk.get();
        if (!st) return met;
        sqlite3_bind_int64(st, 1, failedStart);
        for (int64_t n = 0; n < cells && !stop(); ++n) {
            if (sqlite3_step(st) != SQLITE_ROW) break;
            const auto it = met.find(sqlite3_column_int64(st, 0));
            if (it != met.end()) ++it->second;
        }
        sqlite3_reset(st);
        return met;
    }

    // The row of key `k` that a scan from the key the walk had started from when it last
    // failed meets after `passed` others of that key, reading no record but those of its
    // key and that one: SQLite's result (SQLITE_DONE: no such row).
    int ScanCell(int64_t k, int64_t passed) {
        if (!cellScan)
            cellScan = prepare(db, "select " + select + " from " + from + " NOT INDEXED where " + key +
                                       " >= ?2 and +" + key + " = ?1" + Condition() + " limit 1 offset ?3");
        sqlite3_stmt* st = cellScan.get();
        if (!st) return SQLITE_ERROR;
        cellScanStart = failedStart;
        sqlite3_bind_int64(st, 1, k);
        sqlite3_bind_int64(st, 2, failedStart);
        sqlite3_bind_int64(st, 3, passed);
        return sqlite3_step(st);
    }

    // After the walk failed (see failedStart) and goes on from `resume`: the cells right
    // after the failed one whose keys lie below `resume` (see afterFailed), which a search
    // from `resume` passes by, are each read by a scan from where the walk had started
    // (ScanCell: the failed row's record is not read), as the walk would have met them. A
    // row of a key another row handed on holds is handed on where it is another row
    // (AnotherRowWithKey); one that cannot be read is lost, once. Where the search from
    // `resume` lands on them itself (the walk then meets them), nothing is done.
    void HandPassedAfterFailure(int64_t resume, const std::function<bool()>& stop,
                                const std::function<void(sqlite3_stmt*)>& onRow, int64_t& skipped) {
        if (afterFailed.empty()) return;
        bool failed = false;
        const std::optional<int64_t> landing = KeyFrom(resume, failed);
        if (failed || (landing && *landing < resume)) return;
        HandPassed(failedAt + 1, stop, onRow, skipped);
    }

    // After the walk came to a part it read from the file's pages (it failed there, or met
    // a key of the part), having last started from `start`, it goes on from `resume`, past
    // the part's keys (`low` to `resume`): a search from there lands on the leaf after the
    // part, whose cells may lie out of order (a rowid rewritten smaller) and be passed by,
    // though the walk alone would meet them. The keys the keys alone give from `start`,
    // past the last of the part's keys (and of those read from moved pointers), from the
    // first not below `resume` up to the key the search lands on, are the cells passed by:
    // each is read by a scan from `start` as the walk would have met it (ScanCell), or
    // lost, once. Where the keys cannot be read past the part, or the search lands below
    // `resume` (the walk then meets the keys out of order itself), nothing is done.
    void HandPassedAfterPart(int64_t start, int64_t low, int64_t resume, const std::function<bool()>& stop,
                             const std::function<void(sqlite3_stmt*)>& onRow, int64_t& skipped) {
        afterFailed.clear();
        if (!StartStepPast()) return;
        bool failed = false;
        const std::optional<int64_t> landing = KeyFrom(resume, failed);
        sqlite3_stmt* st = KeysWalk();
        if (failed || !st || (landing && *landing < resume)) return;
        failedStart = start;
        sqlite3_bind_int64(st, 1, start);
        int64_t cells = 0, cellsBefore = 0;
        int rc = SQLITE_ROW;
        for (; afterFailed.size() < kMaxPassed && !stop() && (rc = sqlite3_step(st)) == SQLITE_ROW; ++cells) {
            const int64_t k = sqlite3_column_int64(st, 0);
            // A cell of the part, or one SQLite reads from a moved pointer: those passed by
            // come after it.
            if ((k >= low && k < resume) || reader.MisreadKey(k) || reader.MovedKey(k)) {
                afterFailed.clear();
                continue;
            }
            if (afterFailed.empty() && k < resume) continue;
            if (landing && k == *landing) break;
            if (afterFailed.empty()) cellsBefore = cells;
            afterFailed.push_back(k);
        }
        sqlite3_reset(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) afterFailed.clear();
        HandPassed(cellsBefore, stop, onRow, skipped);
    }

    // Hands on the rows of `afterFailed`, each the cell of its key a scan from failedStart
    // meets after those of its key among the first `cellsBefore` cells (and those of the
    // keys before it): another row of a key handed on where it is another row
    // (AnotherRowWithKey), one that cannot be read lost, once.
    void HandPassed(int64_t cellsBefore, const std::function<bool()>& stop,
                    const std::function<void(sqlite3_stmt*)>& onRow, int64_t& skipped) {
        if (afterFailed.empty()) return;
        std::map<int64_t, int64_t> before = CellsOfKeys(afterFailed, cellsBefore, stop);
        for (const int64_t k : afterFailed) {
            if (stop()) break;
            const int rc = ScanCell(k, before[k]++);
            sqlite3_stmt* st = cellScan.get();
            if (!st) return;
            if (rc == SQLITE_ROW) {
                const bool first = Hand(handedKeys, k);
                if (first || AnotherRowWithKey(st, k)) {
                    if (!first) NoteHandedAgain(st, k);
                    metAgain = !first;
                    onRow(st);
                    metAgain = false;
                }
            } else if (rc != SQLITE_DONE && lostOutOfPlace.Insert(k)) {
                ++skipped;
            }
            sqlite3_reset(st);
        }
    }
    Statement cellScan;
    int64_t cellScanStart = INT64_MIN;
    // The values of the rows the walk handed on whose keys a leaf holds outside the range
    // its parents allow (a rowid rewritten on its leaf, see PageMap::OutOfPlaceKeys), by
    // key: a row of that key read later past a damage may be the one the key names in
    // its place. A few at most.
    std::map<int64_t, std::vector<SortValue>> displaced;
    static std::vector<SortValue> valuesOf(sqlite3_stmt* row) {
        std::vector<SortValue> values;
        for (int i = 0; i < sqlite3_column_count(row); ++i)
            values.push_back(sortValueOf(row, i));
        return values;
    }
    static bool sameSortValues(const std::vector<SortValue>& a, const std::vector<SortValue>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SortValue& x, const SortValue& y) {
            return x.type == y.type && compareValues(x, y, 0) == 0;
        });
    }
    void NoteDisplaced(sqlite3_stmt* row, int64_t k) {
        if (reader.DisplacedKey(k) && displaced.size() < kMaxNoted) displaced.emplace(k, valuesOf(row));
    }
    // Whether `row`, read past a damage with key `k` that a row handed on has, is another
    // row than the one the walk met out of its place with that key: its values differ
    // (the same row read again gives the same values). Once per such key.
    bool AnotherRowThanDisplaced(sqlite3_stmt* row, int64_t k) {
        const auto met = displaced.find(k);
        if (met == displaced.end()) return false;
        const bool another = !sameSortValues(valuesOf(row), met->second);
        if (another) displaced.erase(met);
        return another;
    }

    // The rows handed on after the first of their key (another row of that key), by key:
    // the walk meets such a row again where it starts again before it (the damage it
    // stepped past lying after it), and it is then the same row, not a third. A few at most.
    std::map<int64_t, std::vector<std::vector<SortValue>>> handedAgain;
    size_t handedAgainNoted = 0;
    void NoteHandedAgain(sqlite3_stmt* row, int64_t k) {
        handedAgainKeys.Insert(k);
        if (handedAgainNoted < kMaxNoted) {
            ++handedAgainNoted;
            handedAgain[k].push_back(valuesOf(row));
        }
    }
    // Whether `row` is one handed on already as another row of its key `k`.
    bool HandedAgain(sqlite3_stmt* row, int64_t k) const {
        const auto met = handedAgain.find(k);
        if (met == handedAgain.end()) return false;
        const std::vector<SortValue> values = valuesOf(row);
        return std::any_of(met->second.begin(), met->second.end(),
                           [&](const std::vector<SortValue>& v) { return sameSortValues(values, v); });
    }

    // Adds `k` to the keys handed on; false when it was there.
    bool Hand(RowKeySet& handed, int64_t k) {
        if (!handed.Insert(k)) return false;
        if (!largest || k > *largest) largest = k;
        return true;
    }

    std::string Condition() const { return where.empty() ? std::string() : " and (" + where + ")"; }

    // Whether `row`, whose key `k` a row handed on already has, is another row: a key
    // rewritten on its leaf to one another row holds. The first row with that key in the
    // table's own order (a scan from where the walk last started, which meets the rows as
    // the walk does) is the one handed on; a row that differs from it is another. A page
    // the tree leads to twice gives the same rows again, and a cell misread (a cell
    // pointer moved into another cell) gives nothing but NULLs: neither is another row.
    // Once the walk has stepped past a damage (a scan from the table's start would stop
    // at the damage the walk was started again past), the scan starts where the walk had
    // last started when it met the key first: since it last started, or where it noted a
    // key out of order (its first row then perhaps not the one its key finds in the
    // tree). Otherwise the row the key finds in the tree (the cell the key's own leaf
    // holds) is the one handed on, and a row that differs from it is another; so too
    // where the scan fails. Past the few scans a read may make, a key met again is taken
    // as the same row.
    bool AnotherRowWithKey(sqlite3_stmt* row, int64_t k) {
        if (!rowsSharingAKey || keyScans >= kMaxScans || onlyNulls(row) || HandedAgain(row, k)) return false;
        ++keyScans;
        const bool sinceStart = !largestAtStart || k > *largestAtStart;
        const auto noted = firstMetAt.find(k);
        if (!steppedPast || sinceStart || noted != firstMetAt.end()) {
            if (!keyScan)
                keyScan = prepare(db, "select " + select + " from " + from + " NOT INDEXED where " + key +
                                          " >= ?2 and +" + key + " = ?1" + Condition());
            sqlite3_stmt* st = keyScan.get();
            if (!st) return false;
            sqlite3_bind_int64(st, 1, k);
            sqlite3_bind_int64(st, 2, sinceStart ? startedAt : steppedPast ? noted->second : INT64_MIN);
            const int rc = sqlite3_step(st);
            const bool another = rc == SQLITE_ROW && !sameValues(st, row);
            sqlite3_reset(st);
            // Where a part was read from the file's pages, the row of the key handed on
            // first may be one of its rows, which no scan meets: the scan then meets this
            // row itself, which is another where none of those kept holds its values.
            if (rc == SQLITE_ROW && !another && !reader.misread.empty()) return AnotherThanKept(row, k);
            if (rc == SQLITE_ROW || rc == SQLITE_DONE) return another;
        }
        if (!keyFind)
            keyFind =
                prepare(db, "select " + select + " from " + from + " where " + key + " = ?1" + Condition());
        sqlite3_stmt* st = keyFind.get();
        if (!st) return false;
        sqlite3_bind_int64(st, 1, k);
        const int rc = sqlite3_step(st);
        const bool another = rc == SQLITE_ROW && !sameValues(st, row);
        sqlite3_reset(st);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) return another;
        return AnotherThanKept(row, k);
    }

    // Whether the row the walk handed on first with key `k` was one out of its leaf's
    // place, met before the part its key lies past (see handedOutOfPlace); where no part
    // is misread, whether it was a row of a key a leaf holds outside the range its parents
    // allow that is not the row a search by that key finds in the tree, whatever the
    // condition says of that one: the search finds another (its values differ), or fails
    // (the leaf the key belongs to cannot be read, so the walk did not meet its row
    // there). Asked past a damage, the walk's own statement reset: a search that fails
    // while the walk is under way may cost the walk rows.
    bool HandedOutOfPlace(int64_t k) {
        if (handedOutOfPlace.Contains(k)) return true;
        const auto met = displaced.find(k);
        if (!reader.misread.empty() || met == displaced.end() || !checkedInPlace.Insert(k)) return false;
        if (!inPlaceFind)
            inPlaceFind = prepare(db, "select " + select + " from " + from + " where " + key + " = ?1");
        sqlite3_stmt* st = inPlaceFind.get();
        if (!st) return false;
        sqlite3_bind_int64(st, 1, k);
        const int rc = sqlite3_step(st);
        const bool out = rc == SQLITE_ROW ? !sameSortValues(valuesOf(st), met->second) : rc != SQLITE_DONE;
        sqlite3_reset(st);
        if (out) handedOutOfPlace.Insert(k);
        return out;
    }
    Statement inPlaceFind;
    // The keys HandedOutOfPlace searched.
    RowKeySet checkedInPlace;

    // Whether `row`, whose key `k` no search reads (a damaged page on its way), is
    // another row than those of that key kept from the file's pages past a damage (the
    // row handed on first, read from the part that holds the key): none of them holds
    // its values. False where none of that key was kept.
    bool AnotherThanKept(sqlite3_stmt* row, int64_t k) {
        sqlite3_stmt* st = pastRows.get();
        if (!st) return false;
        sqlite3_bind_int64(st, 1, k);
        sqlite3_bind_int64(st, 2, k);
        bool kept = false, same = false;
        int rc = SQLITE_ROW;
        while (!same && (rc = sqlite3_step(st)) == SQLITE_ROW) {
            kept = true;
            same = sameValues(st, row);
        }
        sqlite3_reset(st);
        return kept && !same && (rc == SQLITE_ROW || rc == SQLITE_DONE);
    }

    // Prepares the statements that step past a damage; false when they do not prepare.
    bool StartStepPast() {
        if (!probe)
            probe =
                prepare(db, "select " + select + " from " + from + " where " + key + " = ?1" + Condition());
        if (!nextKey)
            nextKey = prepare(db, "select " + key + " from " + from + " NOT INDEXED where " + key +
                                      " >= ?1 order by " + key);
        return probe && nextKey;
    }

    // The first key from `from` on: the key, nullopt at the end; `failed` when the keys
    // cannot be read there.
    std::optional<int64_t> KeyFrom(int64_t from, bool& failed) {
        sqlite3_stmt* st = nextKey.get();
        sqlite3_bind_int64(st, 1, from);
        const int rc = sqlite3_step(st);
        failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
        std::optional<int64_t> k;
        if (rc == SQLITE_ROW) k = sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
        return k;
    }

    // The first key from `from` on, past the keys above it a leaf holds above the range
    // its parents allow (see DisplacedKey) but `failedKey`: the key, nullopt at the end;
    // `failed` when the keys cannot be read there, or when more such keys come first than
    // a damaged leaf may give.
    std::optional<int64_t> KeyPastDisplaced(int64_t from, std::optional<int64_t> failedKey, bool& failed) {
        sqlite3_stmt* st = nextKey.get();
        failed = !st;
        if (!st) return std::nullopt;
        sqlite3_bind_int64(st, 1, from);
        std::optional<int64_t> k;
        for (size_t met = 0;; ++met) {
            const int rc = sqlite3_step(st);
            if (rc != SQLITE_ROW) {
                failed = rc != SQLITE_DONE;
                break;
            }
            const int64_t at = sqlite3_column_int64(st, 0);
            if (at <= from || !reader.DisplacedKey(at) || at == failedKey) {
                k = at;
                break;
            }
            // With a condition the walk hands on no row it leaves out: such a cell, out of
            // its leaf's place, is no row of the read (not one lost with a part that holds it).
            if (metDisplaced.Insert(at) && !where.empty()) NoteLeftOutOutOfPlace(from, at);
            if (met >= kMaxPassed) {
                failed = true;
                break;
            }
        }
        sqlite3_reset(st);
        return k;
    }

    // For a key `k` out of its leaf's range that a walk over the keys alone from `at` meets
    // (see KeyPastDisplaced), first of its key: notes it where the walk's condition leaves
    // that cell's row out while it is not the row a search by its key finds (that one is
    // another, there is none, or the search fails). A scan from `at` meets the same cell
    // first.
    void NoteLeftOutOutOfPlace(int64_t at, int64_t k) {
        if (leftOutOfPlace.Size() >= kMaxNoted) return;
        const std::string test = ",CASE WHEN (" + where + ") THEN 1 ELSE 0 END";
        if (!leftOutScan)
            leftOutScan = prepare(db, "select " + select + test + " from " + from + " NOT INDEXED where " +
                                          key + " >= ?1 and +" + key + " = ?2 limit 1");
        if (!leftOutFind)
            leftOutFind =
                prepare(db, "select " + select + test + " from " + from + " where " + key + " = ?1");
        sqlite3_stmt* scan = leftOutScan.get();
        sqlite3_stmt* find = leftOutFind.get();
        if (!scan || !find) return;
        sqlite3_bind_int64(scan, 1, at);
        sqlite3_bind_int64(scan, 2, k);
        sqlite3_bind_int64(find, 1, k);
        // The search failing, the leaf the key belongs to cannot be read: the cell read is
        // not that leaf's.
        if (sqlite3_step(scan) == SQLITE_ROW &&
            sqlite3_column_int64(scan, sqlite3_column_count(scan) - 1) == 0 &&
            !(sqlite3_step(find) == SQLITE_ROW && sameValues(scan, find)))
            leftOutOfPlace.Insert(k);
        sqlite3_reset(scan);
        sqlite3_reset(find);
    }
    Statement leftOutScan, leftOutFind;

    // The first key from `from` on that is not below it: a search lands on the leaf that
    // holds `from`, whose cells may give keys out of order first (a cell pointer moved
    // into another cell, a rowid rewritten); those are passed and put in `passed`. The
    // key, nullopt at the end; `failed` when the keys cannot be read there, or when more
    // keys out of order come first than a damaged leaf may give.
    std::optional<int64_t> KeyNotBelow(int64_t from, bool& failed, std::vector<int64_t>& passed) {
        passed.clear();
        sqlite3_stmt* st = nextKey.get();
        failed = !st;
        if (!st) return std::nullopt;
        sqlite3_bind_int64(st, 1, from);
        std::optional<int64_t> k;
        for (;;) {
            const int rc = sqlite3_step(st);
            if (rc != SQLITE_ROW) {
                failed = rc != SQLITE_DONE;
                break;
            }
            const int64_t met = sqlite3_column_int64(st, 0);
            if (met >= from) {
                k = met;
                break;
            }
            if (passed.size() >= kMaxPassed) {
                failed = true;
                break;
            }
            passed.push_back(met);
        }
        sqlite3_reset(st);
        return k;
    }
    static constexpr size_t kMaxPassed = 1024;

    // Whether a search by key `k` reaches a row SQLite cannot read.
    bool ReachesUnreadableRow(int64_t k) {
        sqlite3_stmt* st = probe.get();
        if (!st) return true;
        sqlite3_bind_int64(st, 1, k);
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        return rc != SQLITE_ROW && rc != SQLITE_DONE;
    }

    // Where the search from `from` lands on key `k` first: when the key after it is below it
    // (`k` out of order, larger than the keys after it on its leaf), the first key after it
    // not below `from`; nullopt when the key after it is not below it, when none is, or when
    // more keys come first than a damaged leaf may give. `failed` when the keys cannot be
    // read there.
    std::optional<int64_t> KeyAfterLarger(int64_t from, int64_t k, bool& failed) {
        sqlite3_stmt* st = nextKey.get();
        failed = !st;
        if (!st) return std::nullopt;
        sqlite3_bind_int64(st, 1, from);
        std::optional<int64_t> after;
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW && sqlite3_column_int64(st, 0) == k) {
            bool below = false;
            for (size_t met = 0; met < kMaxPassed; ++met) {
                rc = sqlite3_step(st);
                if (rc != SQLITE_ROW) break;
                const int64_t next = sqlite3_column_int64(st, 0);
                if (met == 0 && next >= k) break;
                below = true;
                if (next >= from) {
                    after = next;
                    break;
                }
            }
            if (!below) after.reset();
        }
        failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
        sqlite3_reset(st);
        return after;
    }

    bool KeysReadableFrom(int64_t from) {
        bool failed = false;
        KeyFrom(from, failed);
        return !failed;
    }

    // After a failed step: finds the row that failed (the first key from `from` on whose
    // row cannot be read) and returns the key to resume from; a stretch whose keys
    // cannot be read either is jumped over. nullopt ends the walk. `failedKey`: the key of
    // the row the walk failed on, where known. A key out of order on its leaf (a rowid
    // rewritten) that a search from `from` passes by is a row the walk alone meets: no
    // search by key reads it, and it is lost, once. Not where a part of the table is
    // misread: the keys SQLite reads there may be no rows, the part's rows being read from
    // the file's pages.
    std::optional<int64_t> StepPast(int64_t from, std::optional<int64_t> failedKey,
                                    const std::function<bool()>& stop,
                                    const std::function<void(sqlite3_stmt*)>& onRow, int64_t& skipped,
                                    int64_t& stretches) {
        steppedOver.reset();
        const std::optional<int64_t> failedOn = failedKey;
        while (!stop()) {
            bool failed = false;
            std::optional<int64_t> k = KeyFrom(from, failed);
            if (failed) return PastDamagedPage(from, stop, onRow, stretches);
            // The search lands on a key its leaf holds above the keys its parents allow (a
            // rowid rewritten larger), of a row the walk met (not the one it failed on):
            // the keys after it lie below it, and a search past it would pass them by. The
            // keys after it are where the rows go on; where they cannot be read, the part
            // from `from` is read past from the file's pages.
            if (k && *k > from && reader.misread.empty() && reader.DisplacedKey(*k) && k != failedKey) {
                k = KeyPastDisplaced(from, failedKey, failed);
                if (failed) return PastDamagedPage(from, stop, onRow, stretches);
            }
            if (failedKey && reader.misread.empty() && (*failedKey < from || !k || *k > *failedKey)) {
                steppedOver = failedKey;
                if (lostOutOfPlace.Insert(*failedKey)) ++skipped;
            }
            if (failedKey && k && *k == *failedKey && reader.misread.empty() && !ReachesUnreadableRow(*k)) {
                // The search lands on the row the walk failed on, its key above the keys after
                // it on the leaf (a rowid rewritten larger): a search by its key does not reach
                // it (it finds no row, or another readable one), and the rows after it lie below
                // its key. It is lost, once; the rows go on from the first key after it not
                // below `from`.
                bool afterFailed = false;
                const std::optional<int64_t> after = KeyAfterLarger(from, *k, afterFailed);
                if (!afterFailed && after) {
                    if (!handedKeys.Contains(*k) && !steppedPastKeys.Contains(*k) &&
                        lostOutOfPlace.Insert(*k))
                        ++skipped;
                    steppedOver = k;
                    k = after;
                }
            }
            failedKey.reset();
            if (!k) return std::nullopt; // no row left: nothing was lost
            if (*k < from) {
                // Keys out of order where the search lands: the first key past them is
                // where the rows go on. Each passed that the walk did not hand on is a
                // row the walk alone meets (or a cell misread from a moved pointer, whose
                // own row is lost then): lost, once.
                std::vector<int64_t> passed;
                const std::optional<int64_t> next = KeyNotBelow(from, failed, passed);
                if (failed) {
                    ++stretches; // keys out of order: the walk cannot go on
                    reader.jumpedAtMost = INT64_MAX;
                    return std::nullopt;
                }
                for (const int64_t p : passed)
                    if (!handedKeys.Contains(p) && !steppedPastKeys.Contains(p) && lostOutOfPlace.Insert(p))
                        ++skipped;
                if (!next) return std::nullopt;
                k = next;
            }
            sqlite3_stmt* st = probe.get();
            sqlite3_bind_int64(st, 1, *k);
            const int rc = sqlite3_step(st);
            // Readable on its own (the walk failed moving to it): handed on.
            if (rc == SQLITE_ROW) onRow(st);
            sqlite3_reset(st);
            // A readable row below the key of the row the walk failed on (a rowid rewritten
            // smaller on a cell after the failed one): where a search past it no longer comes
            // to the failed row either, that row is lost, once.
            if (rc == SQLITE_ROW && failedOn && *k < *failedOn && reader.misread.empty()) {
                bool keysFailed = false;
                const std::optional<int64_t> next = KeyFrom(*k + 1, keysFailed);
                if (!keysFailed && (!next || *next > *failedOn)) {
                    steppedOver = failedOn;
                    if (lostOutOfPlace.Insert(*failedOn)) ++skipped;
                }
            }
            // The row of the failed row's key read by that key, while a cell after the failed
            // one holds that key too (a rowid rewritten to it): the row read may be that
            // other one. Where the failed cell, read by its place among the cells of its key,
            // cannot be read, it is lost, once.
            if (rc == SQLITE_ROW && k == failedOn && std::ranges::count(afterFailed, *k) != 0) {
                const int cell = ScanCell(*k, CellsOfKeys({*k}, failedAt, stop)[*k]);
                sqlite3_reset(cellScan.get());
                if (cell != SQLITE_ROW && cell != SQLITE_DONE) {
                    steppedOver = failedOn;
                    if (lostOutOfPlace.Insert(*k)) ++skipped;
                }
            }
            if (rc != SQLITE_ROW && rc != SQLITE_DONE && !PastDamagedRow(*k, stop, onRow)) {
                ++skipped;
                steppedPastKeys.Insert(*k);
                reader.skippedKeys.push_back(*k);
            }
            if (rc != SQLITE_ROW && rc != SQLITE_DONE && k == failedOn) steppedOver = *k;
            if (*k == INT64_MAX) return std::nullopt;
            if (rc != SQLITE_DONE) return *k + 1;
            from = *k + 1; // a row the condition leaves out: the damage lies further on
        }
        return std::nullopt;
    }

    // The row of key `k` cannot be read although its leaf can (a damaged overflow chain):
    // what its leaf and chain give soundly is handed on (RowSalvage::SalvageRow). False
    // when nothing of it can be read.
    bool PastDamagedRow(int64_t k, const std::function<bool()>& stop,
                        const std::function<void(sqlite3_stmt*)>& onRow) {
        RowSalvage* salvage = reader.Salvage();
        if (!salvage || !salvage->SalvageRow(k)) return false;
        if (!pastRows) pastRows = salvage->Rows(select, where);
        if (sqlite3_stmt* st = pastRows.get()) {
            sqlite3_bind_int64(st, 1, k);
            sqlite3_bind_int64(st, 2, k);
            if (!stop() && sqlite3_step(st) == SQLITE_ROW) {
                onRow(st);
                if (counted) ++reader.recovered;
            }
            sqlite3_reset(st);
        }
        return true;
    }

    // The keys from `from` on cannot be read (a damaged page): the rows of the leaf that
    // holds `from`, read from the file's bytes (RowSalvage), are handed on, and the walk
    // goes on past its keys. Where the file's tree cannot tell (see Jump), the keys are
    // searched.
    std::optional<int64_t> PastDamagedPage(int64_t from, const std::function<bool()>& stop,
                                           const std::function<void(sqlite3_stmt*)>& onRow,
                                           int64_t& stretches) {
        RowSalvage* salvage = reader.Salvage();
        // A walk started again past the part comes to the leaf after it by a search, which
        // on a leaf whose keys are out of order (a rowid rewritten) may land past some of
        // its cells: the walk would never meet them, and no search by their keys finds
        // them. Such a leaf is read from the file's pages as well, and the walk goes on past
        // it. (Not where a part of the table is misread: the keys SQLite finds there may be
        // no rows.)
        for (;;) {
            const std::optional<int64_t> next = PastPart(from, salvage, stop, onRow, stretches);
            if (!next || !salvage || !reader.misread.empty() || reader.rootMisread || stop() ||
                !StartStepPast())
                return next;
            bool failed = false;
            const std::optional<int64_t> landing = KeyFrom(*next, failed);
            if (failed || !salvage->SearchPassesCells(*next, landing)) return next;
            from = *next;
        }
    }

    // PastDamagedPage for one part: the part that holds `from`, read from the file's pages
    // (`salvage`, null where the file's tree cannot be read); the key to go on from.
    std::optional<int64_t> PastPart(int64_t from, RowSalvage* salvage, const std::function<bool()>& stop,
                                    const std::function<void(sqlite3_stmt*)>& onRow, int64_t& stretches) {
        // The rows the walk handed on or told lost before it came to the damage (stepped
        // past, or failed on out of order where no search reaches them) are not lost with
        // the part that holds them. Another row of a key a row in its place holds (a rowid
        // rewritten to that key) is not the one the walk handed on first with that key: it
        // was dealt with only where the walk handed on a second row of the key, or handed on
        // that row out of its place first, or failed on it out of order.
        const auto dealtWith = [&](int64_t k, bool another) {
            if (another)
                return handedAgainKeys.Contains(k) || lostOutOfPlace.Contains(k) ||
                       leftOutOfPlace.Contains(k) || HandedOutOfPlace(k);
            return handedKeys.Contains(k) || steppedPastKeys.Contains(k) || lostOutOfPlace.Contains(k) ||
                   metDisplaced.Contains(k);
        };
        const auto range = salvage ? salvage->Salvage(from, dealtWith) : std::nullopt;
        if (!range) return Jump(from, stretches);
        ++stretches;
        ++reader.salvagedStretches;
        if (!pastRows) pastRows = salvage->Rows(select, where);
        int64_t read = 0;
        if (sqlite3_stmt* st = pastRows.get()) {
            sqlite3_bind_int64(st, 1, from);
            sqlite3_bind_int64(st, 2, range->second);
            while (!stop() && sqlite3_step(st) == SQLITE_ROW) {
                onRow(st);
                ++read;
                if (counted) ++reader.recovered;
            }
            sqlite3_reset(st);
        }
        if (range->second == INT64_MAX) {
            // The file's pages gave nothing of the whole tree, read as one unknown part
            // (its root does not read as the file's header says its pages are laid out,
            // while SQLite reads it all the same): SQLite may still find keys further on,
            // which are searched.
            if (read == 0 && range->first == INT64_MIN && !stop()) return Jump(from, stretches);
            return std::nullopt;
        }
        return range->second + 1;
    }

    // The keys from `from` on cannot be read and the file's tree cannot tell where they
    // can: finds the smallest bound from which they can, first by doubling steps (up to
    // the largest key), then by halving. The rows in between are lost as one stretch.
    std::optional<int64_t> Jump(int64_t from, int64_t& stretches) {
        ++stretches;
        int64_t lo = from; // the keys from lo on cannot be read
        std::optional<int64_t> hi;
        for (int j = 0; j <= 64 && !hi; ++j) {
            const uint64_t room = uint64_t(INT64_MAX) - uint64_t(from);
            const int64_t x = j == 64 || room <= (uint64_t(1) << j)
                                  ? INT64_MAX
                                  : int64_t(uint64_t(from) + (uint64_t(1) << j));
            if (KeysReadableFrom(x))
                hi = x;
            else if (x == INT64_MAX)
                break;
            else
                lo = x;
        }
        if (!hi) {
            reader.jumpedAtMost = INT64_MAX;
            return std::nullopt;
        }
        while (uint64_t(*hi) - uint64_t(lo) > 1) {
            const int64_t mid = int64_t(uint64_t(lo) + (uint64_t(*hi) - uint64_t(lo)) / 2);
            if (KeysReadableFrom(mid))
                hi = mid;
            else
                lo = mid;
        }
        // The keys of the stretch lie in [from, hi).
        const uint64_t room = uint64_t(*hi) - uint64_t(from);
        reader.jumpedAtMost =
            saturatedAdd(reader.jumpedAtMost, room >= uint64_t(INT64_MAX) ? INT64_MAX : int64_t(room));
        return hi;
    }

    LiveRowReader& reader;
    sqlite3* db;
    std::string from, key, select, where;
    bool counted = false;
    Statement walk, probe, nextKey, pastRows, keyScan, keyFind, keysWalk;
    // The keys out of order whose rows the walk failed on, told lost.
    RowKeySet lostOutOfPlace;
    // The keys of the rows the walk handed on, and of those it stepped past unread, told
    // lost.
    RowKeySet handedKeys, steppedPastKeys;
    // The keys out of their leaf's range past which a search after a damage was taken
    // (see KeyPastDisplaced): rows the walk met, handed on or left out by its condition.
    RowKeySet metDisplaced;
    // Those of them whose cell's row the walk's condition leaves out, while the row their
    // key finds is another (see NoteLeftOutOutOfPlace).
    RowKeySet leftOutOfPlace;
    // The keys of which the walk handed on another row after the first (a rowid rewritten
    // to another row's key).
    RowKeySet handedAgainKeys;
    // The keys whose first row the walk handed on was one out of its leaf's place, met
    // before the part its key lies past.
    RowKeySet handedOutOfPlace;
    // The key of the row the walk failed on where StepPast went past that row itself (the
    // search by its key failed, or landed on it out of its place).
    std::optional<int64_t> steppedOver;
    int keyScans = 0;
    bool steppedPast = false; // the walk has started again past a damage
    bool metAgain = false;    // the row handed on has a key handed on before
};

// The rows of a key more than one row holds (a rowid rewritten to another row's key), for
// a sorted read past a damage: a search by the key finds one of them alone. Each is found
// by a scan from the key the walk had last started from when it met the row (the walk
// met no damage between), as the row of that key whose sort values are those the walk
// read; rows of one key with the same sort values are one row to the walk as well.
class LiveRowReader::SharedKeyRows {
  public:
    // `select`: the walk's columns, the sort columns and the key.
    SharedKeyRows(LiveRowReader& reader, std::string select) : reader(reader), select(std::move(select)) {}

    // Hands on the row of key `k` met by a walk started at `start` whose sort values are
    // the `n` of `sortValues`; SQLite's result (SQLITE_DONE: no such row).
    int Hand(int64_t k, int64_t start, const SortValue* sortValues, size_t n) {
        if (!byValues) {
            std::string where = " NOT INDEXED where " + reader.key + " >= ?2 and +" + reader.key + " = ?1";
            if (!reader.query.where.empty()) where += " and (" + reader.query.where + ")";
            // The same scan twice, step by step: the sort values tell the row, the other
            // statement holds it as the read hands rows on.
            byValues = prepare(reader.db, "select " + select + " from " + reader.from + where);
            rows = prepare(reader.db, "select " + reader.query.columns + "," + reader.key + " from " +
                                          reader.from + where);
        }
        if (!byValues || !rows) return SQLITE_ERROR;
        sqlite3_stmt* a = byValues.get();
        sqlite3_stmt* b = rows.get();
        for (sqlite3_stmt* st : {a, b}) {
            sqlite3_bind_int64(st, 1, k);
            sqlite3_bind_int64(st, 2, start);
        }
        int rc = SQLITE_INTERRUPT;
        while (!(*reader.stop)()) {
            rc = sqlite3_step(a);
            const int rb = sqlite3_step(b);
            if (rc != SQLITE_ROW || rb != SQLITE_ROW) {
                if (rc == SQLITE_ROW) rc = rb;
                break;
            }
            bool same = true;
            for (size_t i = 0; i < n && same; ++i)
                same = compareValues(sortValueOf(a, int(i)), sortValues[i], 0) == 0;
            if (same) {
                (*reader.onRow)(b);
                break;
            }
        }
        sqlite3_reset(a);
        sqlite3_reset(b);
        return rc;
    }

  private:
    LiveRowReader& reader;
    std::string select;
    Statement byValues, rows;
};

LiveRowReader::LiveRowReader(sqlite3* db, LiveQuery q, TableKeyNames* keyNames, const PageMap* fileMap,
                             uint32_t usable)
    : db(db), query(std::move(q)), keyNames(keyNames), fileMap(fileMap), usable(usable) {
    SqlText quoted(sqlite3_mprintf("%Q", query.table.c_str()));
    if (quoted) from = quoted.get();
}

LiveRowReader::~LiveRowReader() = default;

bool LiveRowReader::ParseOrder() {
    terms.clear();
    size_t pos = 0;
    const std::string& o = query.orderBy;
    while (pos <= o.size()) {
        size_t comma = o.find(',', pos);
        if (comma == std::string::npos) comma = o.size();
        std::string term = trimmed(o.substr(pos, comma - pos));
        pos = comma + 1;
        if (term.empty()) return false;
        SortTerm t;
        const size_t blank = term.find_last_of(" \t");
        if (blank != std::string::npos) {
            const std::string word = term.substr(blank + 1);
            if (sameNoCase(word, "DESC") || sameNoCase(word, "ASC")) {
                t.descending = sameNoCase(word, "DESC");
                term = trimmed(term.substr(0, blank));
            }
        }
        t.column = term;
        const char* collation = nullptr;
        if (sqlite3_table_column_metadata(db, nullptr, query.table.c_str(), term.c_str(), nullptr, &collation,
                                          nullptr, nullptr, nullptr) == SQLITE_OK &&
            collation) {
            t.collation = sqlite3_stricmp(collation, "NOCASE") == 0  ? 1
                          : sqlite3_stricmp(collation, "RTRIM") == 0 ? 2
                                                                     : 0;
        }
        terms.push_back(std::move(t));
    }
    return !terms.empty();
}

LiveRowReader::Outcome LiveRowReader::Read(const std::function<bool()>& stopFn,
                                           const std::function<void(sqlite3_stmt*)>& onRowFn,
                                           int64_t expected) {
    Outcome out;
    if (!db || from.empty() || query.columns.empty()) return out;
    // Each road prepares its statement once: whether the query prepares (its table and
    // columns exist) is told by that statement, and by the query as written where that
    // one does not prepare.
    stop = &stopFn;
    salvage.reset();
    salvageTried = false;
    salvagedStretches = 0;
    jumpedAtMost = 0;
    recovered = 0;
    skippedKeys.clear();
    int64_t handed = 0;
    const std::function<void(sqlite3_stmt*)> counted = [&](sqlite3_stmt* st) {
        ++handed;
        onRowFn(st);
    };
    onRow = &counted;
    key = keyNames ? keyNames->Of(query.table) : TableKeyNames::LookUp(db, query.table);
    rootMisread = false;
    misread.clear();
    swapped.clear();
    misreadKeys.clear();
    movedKeys.clear();
    outOfPlaceKeys.clear();
    displacedKeys.clear();
    treeParts.clear();
    tableRoot = 0;
    if (!key.empty()) {
        const int64_t root = keyNames ? keyNames->RootOf(query.table) : RowSalvage::RootPage(db, query.table);
        tableRoot = root;
        if (fileMap && !fileMap->Damaged()) {
            // Where no tree of the file is damaged, the file's map walked this table's
            // tree as a map of it alone would (no page of it is another tree's), and its
            // root reads as the kind its type byte says.
            if (root > 0) FindMisread(*fileMap, uint64_t(root));
        } else {
            rootMisread = RowSalvage::RootMisread(db, query.table);
            // Every page of the table's tree is read once; SQLite reads them all the same.
            // (Not a root past the file's end, nor an index's: no part of either is read.)
            // The pages are read as far as the owner found the cells to lie, as the rows of
            // damaged pages are: read at the header's reserved bytes a tree that holds
            // together only read whole shows no part SQLite misreads. Where the owner found
            // nothing, the map finds it (a connection no owner mapped: another database of
            // the parser's, or a read alone).
            ConnectionPages pages(db, usable);
            std::vector<uint8_t> bytes;
            PageMap own;
            if (!rootMisread && root > 0 && pages.Open() && uint64_t(root) <= pages.Geometry().pageCount &&
                !(pages.Read(uint64_t(root), bytes) && (bytes[0] == 2 || bytes[0] == 10)) &&
                own.Build(pages, std::vector<uint64_t>{uint64_t(root)}, usable == 0)) {
                if (usable == 0 && own.Usable() != pages.Geometry().usable) usable = own.Usable();
                FindMisread(own, uint64_t(root));
            }
        }
    }
    if (key.empty())
        ReadAsWritten(out);
    else if (query.orderBy.empty())
        ReadInTableOrder(out);
    else if (ParseOrder())
        ReadSorted(out, expected);
    else
        ReadAsWritten(out);
    out.rows = handed;
    out.recovered = recovered;
    out.skippedKeys = std::move(skippedKeys);
    CountLost(out);
    stop = nullptr;
    onRow = nullptr;
    salvage.reset();
    return out;
}

bool LiveRowReader::AnotherRowSharesKey(int64_t k, std::map<int64_t, int64_t>& met) {
    if (sharedKeyScans >= kMaxScans) return false;
    ++sharedKeyScans;
    // The distinct rows of that key in a scan of the whole table, which meets every cell
    // whatever its key says of its place.
    std::string sql = "select count(*) from (select distinct " + query.columns + " from " + from +
                      " NOT INDEXED where +" + key + " = ?1";
    if (!query.where.empty()) sql += " and (" + query.where + ")";
    sql += ")";
    Statement st = prepare(db, sql);
    if (!st) return false;
    sqlite3_bind_int64(st.get(), 1, k);
    if (sqlite3_step(st.get()) != SQLITE_ROW) return false;
    const int64_t rows = sqlite3_column_int64(st.get(), 0);
    int64_t& handedOfKey = met[k];
    if (handedOfKey == 0) handedOfKey = 1;
    if (handedOfKey >= rows) return false;
    ++handedOfKey;
    return true;
}

RowSalvage* LiveRowReader::Salvage() {
    if (!salvageTried) {
        salvageTried = true;
        salvage = std::make_unique<RowSalvage>(db, query.table, key, usable, fileMap);
        if (!salvage->Open()) salvage.reset();
    }
    return salvage.get();
}

void LiveRowReader::ReadAsWritten(Outcome& out) {
    std::string sql = "select " + query.columns + ",NULL from " + from;
    if (!query.where.empty()) sql += " where (" + query.where + ")";
    if (!query.orderBy.empty()) sql += " order by " + query.orderBy;
    Statement st = prepare(db, sql);
    if (!st) return;
    out.prepared = true;
    int rc = SQLITE_ROW;
    while (!(*stop)() && (rc = sqlite3_step(st.get())) == SQLITE_ROW)
        (*onRow)(st.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        ++out.stretches; // the rest of the read, of no known size
        jumpedAtMost = INT64_MAX;
    }
}

void LiveRowReader::ReadInTableOrder(Outcome& out) {
    KeyWalk walk(*this, query.columns + "," + key, query.where, true);
    walk.rowsSharingAKey = true;
    if (!walk.Start()) {
        ReadAsWritten(out);
        return;
    }
    out.prepared = true;
    walk.Run(*stop, *onRow, out.skipped, out.stretches);
}

void LiveRowReader::ReadSorted(Outcome& out, int64_t expected) {
    std::string sql = "select " + query.columns + "," + key + " from " + from;
    if (!query.where.empty()) sql += " where (" + query.where + ")";
    sql += " order by " + query.orderBy;
    Statement st = prepare(db, sql);
    if (!st) {
        ReadAsWritten(out);
        return;
    }
    out.prepared = true;
    const int keyColumn = sqlite3_column_count(st.get()) - 1;
    RowKeySet handed;
    if (expected > 0) handed.Reserve(size_t(expected));
    // A root SQLite misreads gives no row of the table: all are read past it; so too
    // where a part of the table is misread (its rows are read from the file's pages).
    const bool pastSqlite = rootMisread || !misread.empty();
    std::map<int64_t, int64_t> sharedKeys;
    int rc = pastSqlite ? SQLITE_CORRUPT : SQLITE_ROW;
    while (!pastSqlite && !(*stop)() && (rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        // A damaged tree can lead to a page twice: its rows are handed on once. A key
        // another row holds too (a rowid rewritten) gives each of its rows.
        const int64_t k = sqlite3_column_int64(st.get(), keyColumn);
        if (!handed.Insert(k) && !AnotherRowSharesKey(k, sharedKeys)) continue;
        (*onRow)(st.get());
    }
    st.reset();
    if ((*stop)()) return;
    if (rc == SQLITE_DONE && (expected <= 0 || int64_t(handed.Size()) >= expected)) return;

    // The rows not handed on yet, with their sort values, in key order.
    std::string select;
    for (const SortTerm& t : terms)
        select += t.column + ",";
    select += key;
    KeyWalk walk(*this, select, query.where, false);
    // Each row the walk meets, those sharing a key (a rowid rewritten to another row's)
    // too: each is read again as the one the walk met.
    walk.rowsSharingAKey = true;
    if (!walk.Start()) {
        ++out.stretches; // the sort columns are not the table's own: nothing more to read
        jumpedAtMost = INT64_MAX;
        return;
    }
    const size_t n = terms.size();
    std::vector<int64_t> keys;
    std::vector<SortValue> values;
    // Where the walk had last started when it met each row (see KeyWalk::StartOf), and
    // the keys more than one row holds.
    std::vector<std::optional<int64_t>> starts;
    std::set<int64_t> keysShared;
    walk.Run(
        *stop,
        [&](sqlite3_stmt* row) {
            const int64_t k = sqlite3_column_int64(row, int(n));
            if (handed.Contains(k)) return;
            if (walk.MetAgain()) keysShared.insert(k);
            keys.push_back(k);
            starts.push_back(walk.StartOf(row));
            for (size_t i = 0; i < n; ++i)
                values.push_back(sortValueOf(row, int(i)));
        },
        out.skipped, out.stretches);
    if ((*stop)()) return;

    // In order of the sort values, rows of equal values in key order.
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        for (size_t i = 0; i < n; ++i) {
            int c = compareValues(values[a * n + i], values[b * n + i], terms[i].collation);
            if (terms[i].descending) c = -c;
            if (c != 0) return c < 0;
        }
        return false;
    });
    // Each row is read again under the query's condition: the walk met only rows that meet
    // it, and a row its key finds that fails it is another row of that key (a rowid
    // rewritten to it), never one to hand on; the row the walk met is then found as a row
    // its key does not find.
    const std::string condition = query.where.empty() ? std::string() : " and (" + query.where + ")";
    Statement one = prepare(db, "select " + query.columns + "," + key + " from " + from + " where " + key +
                                    " = ?1" + condition);
    if (!one) {
        ++out.stretches;
        jumpedAtMost = INT64_MAX;
        return;
    }
    // A row read past a damaged page is read again from the rows kept for it. A row the
    // walk met that its key does not find (a key out of order on its leaf, which a search
    // by key passes by) is found by a scan, a few times a read at most: from where the walk
    // had last started when it met the row, where it knows that (a scan from the table's
    // start would stop at a damage the walk stepped past). So is each row of a key other
    // rows hold too (a search by its key finds one of them alone), told from them by its
    // sort values: as few as the rows the walk told apart (KeyWalk::AnotherRowWithKey).
    Statement kept = salvage ? salvage->Rows(query.columns + "," + key, query.where) : nullptr;
    Statement scan;
    int scans = 0;
    SharedKeyRows sharing(*this, select);
    for (size_t i : order) {
        if ((*stop)()) return;
        // A row the walk met itself of a key other rows share is found by its sort values,
        // also where the key lies in a misread part (the row read there is another one).
        if (starts[i] && !keysShared.empty() && keysShared.count(keys[i])) {
            if (sharing.Hand(keys[i], *starts[i], &values[i * n], n) != SQLITE_ROW && !(*stop)()) {
                ++out.skipped;
                skippedKeys.push_back(keys[i]);
            }
            continue;
        }
        if ((rootMisread || InMisread(keys[i])) && kept && HandOne(kept.get(), keys[i]) == SQLITE_ROW) {
            ++recovered;
            continue;
        }
        int r = rootMisread ? SQLITE_CORRUPT : HandOne(one.get(), keys[i]);
        if (r == SQLITE_DONE && scans < kMaxScans) {
            ++scans;
            if (starts[i]) {
                r = sharing.Hand(keys[i], *starts[i], &values[i * n], n);
            } else {
                if (!scan)
                    scan = prepare(db, "select " + query.columns + "," + key + " from " + from + " where +" +
                                           key + " = ?1" + condition);
                r = scan ? HandOne(scan.get(), keys[i]) : SQLITE_ERROR;
            }
        }
        if (r == SQLITE_ROW || r == SQLITE_DONE) continue;
        // A row the walk met itself whose key no search reads (a damaged page on the way
        // to the key's place, the row out of that place: a rowid rewritten) is found by a
        // scan from where the walk had last started, as the walk met it.
        if (!rootMisread && starts[i] && scans < kMaxScans) {
            ++scans;
            if (sharing.Hand(keys[i], *starts[i], &values[i * n], n) == SQLITE_ROW) continue;
        }
        if (kept && HandOne(kept.get(), keys[i]) == SQLITE_ROW) {
            ++recovered;
        } else {
            ++out.skipped;
            skippedKeys.push_back(keys[i]);
        }
    }
}

int LiveRowReader::HandOne(sqlite3_stmt* st, int64_t k) {
    // The statement reads one key: "= ?1", or a range "between ?1 and ?2".
    sqlite3_bind_int64(st, 1, k);
    if (sqlite3_bind_parameter_count(st) > 1) sqlite3_bind_int64(st, 2, k);
    const int r = sqlite3_step(st);
    if (r == SQLITE_ROW) (*onRow)(st);
    sqlite3_reset(st);
    return r;
}

void LiveRowReader::FindMisread(const PageMap& map, uint64_t root) {
    const std::vector<PageMap::Part>& parts = map.Parts(root);
    // One part a span: each is read past on its own.
    for (const PageMap::Part& part : parts)
        if (part.misread) misread.emplace_back(part.low, part.high);
    // Leaves that swapped places are read as SQLite meets them, out of the keys' order,
    // while no row fails: a walk that starts again past a failed row does so by key, and
    // a search by key never reaches a leaf in another part's place. Where a scan of the
    // table fails, their rows are read from the file's pages, each where its keys belong.
    if (std::any_of(parts.begin(), parts.end(),
                    [](const PageMap::Part& p) { return p.moved && !p.misread; }) &&
        !ScanReadsWhole()) {
        for (const PageMap::Part& part : parts)
            if (part.moved && !part.misread) {
                misread.emplace_back(part.low, part.high);
                swapped.emplace_back(part.low, part.high);
            }
        std::sort(misread.begin(), misread.end());
    }
    displacedKeys = map.OutOfPlaceKeys(root);
    std::sort(displacedKeys.begin(), displacedKeys.end());
    if (misread.empty()) return;
    outOfPlaceKeys = map.OutOfPlaceKeys(root);
    std::sort(outOfPlaceKeys.begin(), outOfPlaceKeys.end());
    treeParts = parts;
    // A key read from a moved pointer that a sound leaf holds as well is that row's.
    const std::vector<int64_t>& keys = map.MisreadKeys(root);
    movedKeys = keys;
    std::sort(movedKeys.begin(), movedKeys.end());
    ConnectionPages pages(db, usable);
    const bool readable = !keys.empty() && pages.Open();
    std::vector<uint8_t> bytes;
    for (const int64_t k : keys) {
        const auto part = std::lower_bound(parts.begin(), parts.end(), k,
                                           [](const PageMap::Part& p, int64_t x) { return p.high < x; });
        if (readable && part != parts.end() && part->leaf && !part->misread && k >= part->low &&
            pages.Read(part->page, bytes)) {
            const BtreePage page = BtreePage::Read(bytes.data(), part->page, pages.Geometry());
            if (std::any_of(page.cells.begin(), page.cells.end(),
                            [&](const BtreePage::Cell& c) { return c.key == k; }))
                continue;
        }
        misreadKeys.push_back(k);
    }
    std::sort(misreadKeys.begin(), misreadKeys.end());
}

bool LiveRowReader::ScanReadsWhole() const {
    std::string sql = "select " + query.columns + " from " + from + " NOT INDEXED";
    if (!query.where.empty()) sql += " where (" + query.where + ")";
    const Statement st = prepare(db, sql);
    if (!st) return false;
    int rc = SQLITE_ROW;
    while (!(*stop)() && (rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE;
}

bool LiveRowReader::OnItsLeaf(int64_t k) const {
    const auto part = std::lower_bound(treeParts.begin(), treeParts.end(), k,
                                       [](const PageMap::Part& p, int64_t x) { return p.high < x; });
    // Where the tree's keys give it no sound leaf, it cannot be told: taken as its leaf's.
    if (part == treeParts.end() || k < part->low || !part->leaf || !part->sound || part->misread) return true;
    ConnectionPages pages(db, usable);
    std::vector<uint8_t> bytes;
    if (!pages.Open() || !pages.Read(part->page, bytes)) return true;
    const BtreePage page = BtreePage::Read(bytes.data(), part->page, pages.Geometry());
    return std::any_of(page.cells.begin(), page.cells.end(),
                       [&](const BtreePage::Cell& c) { return c.key == k; });
}

std::vector<int64_t> LiveRowReader::PassedOnLanding(int64_t k) const {
    const auto part = std::lower_bound(treeParts.begin(), treeParts.end(), k,
                                       [](const PageMap::Part& p, int64_t x) { return p.high < x; });
    if (part == treeParts.end() || k < part->low || !part->leaf || part->misread) return {};
    ConnectionPages pages(db, usable);
    std::vector<uint8_t> bytes;
    if (!pages.Open() || !pages.Read(part->page, bytes) ||
        bytes[PageFormat::HeaderOffset(part->page)] != PageFormat::kTableLeaf)
        return {};
    const BtreePage::CellLayout layout =
        BtreePage::DecideCells(bytes.data(), part->page, pages.Geometry(), PageFormat::kTableLeaf);
    // A moved pointer: SQLite reads cells of the page from wrong places.
    if (!layout.moved.empty() || layout.cells.empty()) return {};
    // SQLite's search of a leaf by key: halving the cells between the bounds, whatever
    // order their keys lie in; it lands on the cell of the key or, past a smaller key, on
    // the cell after it.
    const std::vector<BtreePage::Cell>& cells = layout.cells;
    size_t low = 0, high = cells.size() - 1, at = high / 2, landing = 0;
    for (;;) {
        const int64_t met = cells[at].key;
        if (met == k) {
            landing = at;
            break;
        }
        if (met < k) {
            low = at + 1;
            if (low > high) {
                landing = at + 1;
                break;
            }
        } else {
            if (at == 0 || low > at - 1) {
                landing = at;
                break;
            }
            high = at - 1;
        }
        at = (low + high) / 2;
    }
    std::vector<int64_t> passed;
    for (size_t i = 0; i < landing; ++i)
        passed.push_back(cells[i].key);
    return passed;
}

bool LiveRowReader::InMisread(int64_t k) const {
    const auto it =
        std::lower_bound(misread.begin(), misread.end(), k,
                         [](const std::pair<int64_t, int64_t>& r, int64_t x) { return r.second < x; });
    return it != misread.end() && it->first <= k;
}

bool LiveRowReader::MovedKey(int64_t k) const {
    return !movedKeys.empty() && std::binary_search(movedKeys.begin(), movedKeys.end(), k);
}

bool LiveRowReader::DisplacedKey(int64_t k) const {
    return !displacedKeys.empty() && std::binary_search(displacedKeys.begin(), displacedKeys.end(), k);
}

bool LiveRowReader::OutOfPlaceKey(int64_t k) const {
    return !outOfPlaceKeys.empty() && std::binary_search(outOfPlaceKeys.begin(), outOfPlaceKeys.end(), k);
}

bool LiveRowReader::MisreadKey(int64_t k) const {
    return !misreadKeys.empty() && std::binary_search(misreadKeys.begin(), misreadKeys.end(), k);
}

void LiveRowReader::CountLost(Outcome& out) const {
    // Bounds of the rows lost: each row stepped past; for each range salvaged what its
    // page says; each stretch jumped over at least one row and no more than its keys
    // leave room for (the last one: no bound).
    const int64_t jumped = std::max<int64_t>(0, out.stretches - salvagedStretches);
    int64_t least = saturatedAdd(out.skipped, jumped);
    int64_t most = saturatedAdd(out.skipped, jumpedAtMost);
    if (salvage) {
        least = saturatedAdd(least, salvage->LostAtLeast(query.where.empty()));
        most = saturatedAdd(most, salvage->LostAtMost());
    }
    most = std::max(most, least);
    if (least < most && !(*stop)()) {
        // A count through an index may still see rows a damaged page of the table hides:
        // the rows it counts that were not read were lost. (Where SQLite misreads a part
        // of the table, only a count that reads none of the table's pages: one reading
        // them counts the wrong rows there.)
        std::string sql = "select count(*) from " + from;
        if (!query.where.empty()) sql += " where (" + query.where + ")";
        Statement st = misread.empty() || (tableRoot > 0 && readsNoPageOf(db, sql, tableRoot))
                           ? prepare(db, sql)
                           : nullptr;
        if (st && sqlite3_step(st.get()) == SQLITE_ROW &&
            sqlite3_column_type(st.get(), 0) == SQLITE_INTEGER) {
            const int64_t all = sqlite3_column_int64(st.get(), 0);
            if (all - out.rows > least) least = std::min(all - out.rows, most);
        }
    }
    out.lost = least;
    out.lostAtLeast = least < most;
}
