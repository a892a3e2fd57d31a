#include "tests/kit/DamageOracle.h"

#include "core/sqlite/HeaderMend.h"
#include "core/sqlite/SqliteReadOnly.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>

namespace kit {

namespace {

struct SqliteRow {
    int64_t rowid = 0;
    std::vector<std::string> values;
};

int stopAfter(void* left) {
    auto* n = static_cast<int64_t*>(left);
    return --*n < 0 ? 1 : 0;
}

// The rows SQLite reads of the damaged copy: a full scan up to its first error, and each
// intact row alone by its key. With `header`, SQLite is shown those header bytes over the
// file's own (the file open at `descriptor`).
std::vector<SqliteRow> sqliteRows(const GeneratedTable& t, const std::filesystem::path& path,
                                  int descriptor = -1, const std::vector<uint8_t>* header = nullptr) {
    std::vector<SqliteRow> rows;
    sqlite3* db = header ? openReadOnlyDatabase(descriptor, *header) : openReadOnlyDatabase(path.string());
    if (!db) return rows;
    int64_t left = 200000; // thousands of steps: SQLite stops itself long before
    sqlite3_progress_handler(db, 1000, stopAfter, &left);
    std::string select = "SELECT rowid";
    for (const std::string& c : t.columns)
        select += ",\"" + c + "\"";
    select += " FROM \"" + t.table + "\"";
    auto take = [&](sqlite3_stmt* st) {
        SqliteRow r;
        r.rowid = sqlite3_column_int64(st, 0);
        for (size_t c = 0; c < t.columns.size(); ++c)
            r.values.push_back(EncodeColumn(st, int(c) + 1));
        rows.push_back(std::move(r));
    };
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, select.c_str(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            take(st);
    sqlite3_finalize(st);
    // By key: the rows the scan did not read as stored.
    std::set<int64_t> scanned;
    for (const SqliteRow& r : rows) {
        const auto found = t.rows.find(DamageGenerator::TagIn(r.values[size_t(t.tagColumn)]));
        if (found != t.rows.end() && found->second.rowid == r.rowid && found->second.values == r.values)
            scanned.insert(r.rowid);
    }
    st = nullptr;
    if (sqlite3_prepare_v2(db, (select + " WHERE rowid=?1").c_str(), -1, &st, nullptr) == SQLITE_OK)
        for (const auto& [tag, row] : t.rows) {
            if (!row.live || scanned.count(row.rowid)) continue;
            sqlite3_bind_int64(st, 1, row.rowid);
            while (sqlite3_step(st) == SQLITE_ROW)
                take(st);
            sqlite3_reset(st);
        }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// Whether `got` is what is left of `want` when the end of the row was not read: NULL, or
// the start of the same text or blob.
bool cutOf(const std::string& got, const std::string& want) {
    if (got == "n") return true;
    return !got.empty() && !want.empty() && got[0] == want[0] && (got[0] == 't' || got[0] == 'b') &&
           want.compare(0, got.size(), got) == 0;
}

// A row's record as `file` holds it at the places the intact file gave it (a byte a cut
// took reads as the intact one).
std::string recordAt(const GeneratedRow& row, const std::string& file, const std::string& intact) {
    std::string out;
    for (const auto& [at, length] : row.spans)
        for (size_t i = at; i < at + length && i < intact.size(); ++i)
            out += i < file.size() ? file[i] : intact[i];
    return out;
}

// Whether `got` is `want` (whole, or its start) with some of its bytes as the damage left
// them in the row's own record: the record's own bytes, which no reader can tell from
// the stored ones.
bool ownDamagedBytes(const GeneratedRow& row, const std::string& intact, const std::string& damaged,
                     const std::string& got, const std::string& want) {
    if (got.size() < 2 || got.size() > want.size() || got[0] != want[0] || (got[0] != 't' && got[0] != 'b'))
        return false;
    const std::string before = recordAt(row, intact, intact);
    const std::string after = recordAt(row, damaged, intact);
    const std::string stored = want.substr(1);
    for (size_t p = before.find(stored); p != std::string::npos; p = before.find(stored, p + 1)) {
        bool own = true;
        for (size_t i = 1; i < got.size() && own; ++i)
            own = got[i] == want[i] || got[i] == after[p + i - 1];
        if (own) return true;
    }
    return false;
}

std::string shortText(const std::vector<std::string>& values) {
    std::string s;
    for (const std::string& v : values) {
        if (!s.empty()) s += "|";
        s += v.size() > 24 ? v.substr(0, 24) + "..." : v;
    }
    return s;
}

} // namespace

const char* InvariantName(Invariant invariant) {
    static const char* const names[] = {"work bounded",     "readable rows listed", "nothing misread",
                                        "live not deleted", "deleted rows found",   "loss told",
                                        "no foreign value"};
    return size_t(invariant) < std::size(names) ? names[size_t(invariant)] : "?";
}

bool NotYetHeld(TableShape shape, DamageKind kind, Invariant invariant) {
    using S = TableShape;
    using D = DamageKind;
    using I = Invariant;
    struct Gap {
        S shape;
        D kind;
        std::initializer_list<I> invariants;
    };
    // Every damage the sweep draws holds every invariant now; a gap found later is listed
    // here as {shape, kind, {invariants}} until it is mended.
    static const std::vector<Gap> gaps;
    for (const Gap& g : gaps)
        if (g.shape == shape && g.kind == kind)
            return std::find(g.invariants.begin(), g.invariants.end(), invariant) != g.invariants.end();
    return false;
}

DamageOracle::DamageOracle(const GeneratedTable& table, const ProbeResult& intact) : table(table) {
    intactCarved.insert(intact.carved.begin(), intact.carved.end());
    for (const auto& [page, kids] : table.children)
        for (uint32_t kid : kids)
            parent[kid] = page;
    std::map<uint32_t, std::pair<int64_t, int64_t>> keys; // leaf -> its lowest and highest live key
    for (const auto& [tag, row] : table.rows)
        if (row.live) {
            auto [at, fresh] = keys.emplace(row.leaf, std::make_pair(row.rowid, row.rowid));
            if (!fresh) {
                at->second.first = std::min(at->second.first, row.rowid);
                at->second.second = std::max(at->second.second, row.rowid);
            }
        }
    for (size_t i = 0; i < table.leaves.size(); ++i) {
        KeyRange r{table.leaves[i], INT64_MIN, INT64_MAX};
        for (size_t j = i; j-- > 0;)
            if (keys.count(table.leaves[j])) {
                r.above = keys[table.leaves[j]].second;
                break;
            }
        for (size_t j = i + 1; j < table.leaves.size(); ++j)
            if (keys.count(table.leaves[j])) {
                r.below = keys[table.leaves[j]].first;
                break;
            }
        ranges.push_back(r);
    }
    // Linear in the file: many times what the intact read took.
    budget = 40 * std::max<uint64_t>(intact.steps, 1) + 100;
}

bool DamageOracle::OnDamagedPage(const GeneratedRow& row, const AppliedDamage& damage) const {
    if (damage.pages.count(1)) return true; // the schema itself
    for (uint32_t page : row.pages)
        if (damage.Touches(page)) return true;
    for (auto up = parent.find(row.leaf); up != parent.end(); up = parent.find(up->second))
        if (damage.Touches(up->second)) return true;
    return false;
}

std::vector<Breach> DamageOracle::Check(const AppliedDamage& damage, const std::filesystem::path& damaged,
                                        const ProbeResult& read) const {
    std::vector<Breach> out;
    auto breach = [&](Invariant i, std::string detail) { out.push_back({i, std::move(detail)}); };
    const size_t tagColumn = size_t(table.tagColumn);
    const size_t width = table.columns.size();

    if (read.overBudget)
        breach(Invariant::Work, "the live read took over " + std::to_string(budget) + " thousand steps");

    const std::vector<SqliteRow> sqlite = sqliteRows(table, damaged);
    std::multimap<int64_t, const std::vector<std::string>*> sqliteByRowid;
    for (const SqliteRow& r : sqlite)
        sqliteByRowid.emplace(r.rowid, &r.values);
    // A damaged header the reader mends (see HeaderMend), or a file cut short of the pages
    // its header counts: what SQLite reads through the mended header is what it reads of
    // the pages the file holds, their damage included.
    std::vector<SqliteRow> throughMended;
    if (damage.header || damage.keptPages) {
        const int fd = ::open(damaged.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        uint8_t bytes[100];
        if (fd >= 0 && ::fstat(fd, &st) == 0 &&
            ::pread(fd, bytes, sizeof bytes, 0) == ssize_t(sizeof bytes)) {
            const std::vector<uint8_t> mended = HeaderMend::Mend(fd, uint64_t(st.st_size), bytes);
            if (!mended.empty()) throughMended = sqliteRows(table, damaged, fd, &mended);
        }
        if (fd >= 0) ::close(fd);
    }
    for (const SqliteRow& r : throughMended)
        sqliteByRowid.emplace(r.rowid, &r.values);
    auto sqliteHas = [&](int64_t rowid, const std::vector<std::string>& values) {
        const auto [lo, hi] = sqliteByRowid.equal_range(rowid);
        return std::any_of(lo, hi, [&](const auto& r) { return *r.second == values; });
    };
    std::optional<std::string> damagedFile;
    auto damagedBytes = [&]() -> const std::string& {
        if (!damagedFile) {
            std::ifstream in(damaged, std::ios::binary);
            damagedFile.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return *damagedFile;
    };
    std::map<int64_t, const GeneratedRow*> byRowid;
    for (const auto& [tag, row] : table.rows)
        if (row.live) byRowid[row.rowid] = &row;

    // A row whose tag the damage changed (into none, or another row's): SQLite reads it so,
    // from its own damaged leaf, under its own key, every other value its own. It is that
    // row, read as the damage left it.
    auto retagged = [&](int64_t rowid, const std::vector<std::string>& values) -> const GeneratedRow* {
        const auto own = byRowid.find(rowid);
        if (own == byRowid.end()) return nullptr;
        const GeneratedRow& r = *own->second;
        if (!damage.Touches(r.leaf) || DamageGenerator::TagIn(values[tagColumn]) == r.tag ||
            !sqliteHas(rowid, values))
            return nullptr;
        for (size_t c = 0; c < width; ++c)
            if (c != tagColumn && values[c] != r.values[c]) return nullptr;
        return &r;
    };

    // Each row offered: a live row of the intact file (by its tag), with its own values.
    std::map<std::string, const std::vector<std::string>*> listed;
    for (const std::vector<std::string>& l : read.live) {
        if (l.size() != width + 1) continue;
        const std::vector<std::string> values(l.begin(), l.begin() + std::ptrdiff_t(width));
        const int64_t rowid = l[width].size() > 1 && l[width][0] == 'i' ? std::stoll(l[width].substr(1)) : 0;
        const std::string tag = DamageGenerator::TagIn(values[tagColumn]);
        const auto found = table.rows.find(tag);
        const GeneratedRow* changed =
            found == table.rows.end() || !found->second.live || found->second.rowid != rowid
                ? retagged(rowid, values)
                : nullptr;
        if (changed) {
            if (!listed.emplace(changed->tag, &l).second)
                breach(Invariant::NothingMisread, "row " + changed->tag + " listed twice");
            continue;
        }
        if (found != table.rows.end() && found->second.live) {
            const GeneratedRow& r = found->second;
            if (!listed.emplace(tag, &l).second)
                breach(Invariant::NothingMisread, "row " + tag + " listed twice");
            // Changed values are the record's own where SQLite reads them so, or where only
            // its leaf was damaged; from a damaged overflow page only what was read soundly
            // (the start of a value, or none) may come.
            const bool chainDamaged = std::any_of(
                r.pages.begin(), r.pages.end(), [&](uint32_t p) { return p != r.leaf && damage.Touches(p); });
            if (values == r.values || sqliteHas(rowid, values) || (damage.Touches(r.leaf) && !chainDamaged))
                continue;
            for (size_t c = 0; c < width; ++c)
                if (values[c] != r.values[c] && !cutOf(values[c], r.values[c]) &&
                    !ownDamagedBytes(r, table.bytes, damagedBytes(), values[c], r.values[c])) {
                    const size_t at =
                        size_t(std::mismatch(values[c].begin(),
                                             values[c].begin() + std::ptrdiff_t(std::min(values[c].size(),
                                                                                         r.values[c].size())),
                                             r.values[c].begin())
                                   .first -
                               values[c].begin());
                    breach(Invariant::NoForeignValue,
                           "row " + tag + " column " + table.columns[c] + " differs at byte " +
                               std::to_string(at) + ": " + values[c].substr(at, 16) + " (" +
                               std::to_string(values[c].size()) + " bytes), stored " +
                               r.values[c].substr(at, 16) + " (" + std::to_string(r.values[c].size()) +
                               " bytes)");
                    break;
                }
            continue;
        }
        if (found != table.rows.end()) {
            breach(Invariant::NothingMisread, "deleted row " + tag + " listed live");
            continue;
        }
        // A row whose tag the damage changed: SQLite reads it so, from a damaged leaf of
        // the table.
        const auto own = byRowid.find(rowid);
        if (own != byRowid.end() && damage.Touches(own->second->leaf) && sqliteHas(rowid, values)) continue;
        breach(Invariant::NothingMisread,
               "row " + std::to_string(rowid) + " of no stored row: " + shortText(values));
    }

    // Every row SQLite still reads as stored is listed, with its values.
    std::set<std::string> readable;
    int unlisted = 0, otherValues = 0;
    std::string firstUnlisted, firstOther;
    for (const SqliteRow& s : sqlite) {
        const auto found =
            table.rows.find(DamageGenerator::TagIn(s.values.size() > tagColumn ? s.values[tagColumn] : ""));
        if (found == table.rows.end() || !found->second.live || found->second.values != s.values) continue;
        if (!readable.insert(found->first).second) continue;
        const auto l = listed.find(found->first);
        if (l == listed.end()) {
            if (!unlisted++) firstUnlisted = found->first + " (rowid " + std::to_string(s.rowid) + ")";
        } else if (!std::equal(found->second.values.begin(), found->second.values.end(),
                               l->second->begin())) {
            if (!otherValues++) firstOther = found->first;
        }
    }
    if (unlisted)
        breach(Invariant::ReadableListed,
               std::to_string(unlisted) + " rows SQLite reads not listed, first " + firstUnlisted);
    if (otherValues)
        breach(Invariant::ReadableListed, std::to_string(otherValues) +
                                              " rows SQLite reads listed with other values, first " +
                                              firstOther);

    // Carved rows: no live row of the intact file, unless a copy the intact file's free
    // space holds too while the row itself is listed live.
    std::set<std::string> carved(read.carved.begin(), read.carved.end());
    int liveCarved = 0;
    std::string firstLiveCarved;
    for (const std::string& tag : carved) {
        const auto found = table.rows.find(tag);
        if (found == table.rows.end() || !found->second.live) continue;
        if (intactCarved.count(tag) && listed.count(tag)) continue;
        if (!liveCarved++) firstLiveCarved = tag;
    }
    if (liveCarved)
        breach(Invariant::LiveNotDeleted,
               std::to_string(liveCarved) + " live rows listed as deleted, first " + firstLiveCarved);

    // Deleted rows the intact file gives the carver, whose bytes the damage left.
    int missing = 0;
    std::string firstMissing;
    for (const auto& [tag, row] : table.rows) {
        if (row.live || !intactCarved.count(tag) || carved.count(tag) || row.pages.empty()) continue;
        if (damage.everyPage || damage.pages.count(1) ||
            std::any_of(row.pages.begin(), row.pages.end(), [&](uint32_t p) { return damage.Touches(p); }))
            continue;
        // A reader may hold back a record whose key a damaged leaf may hold live.
        const int64_t key = row.rowid;
        if (std::any_of(ranges.begin(), ranges.end(), [&](const KeyRange& r) {
                return damage.Touches(r.leaf) && key > r.above && key < r.below;
            }))
            continue;
        if (!missing++) firstMissing = tag;
    }
    if (missing)
        breach(Invariant::DeletedFound,
               std::to_string(missing) + " deleted rows on untouched pages not found, first " + firstMissing);

    // The loss told.
    int64_t lost = 0, bound = 0;
    for (const auto& [tag, row] : table.rows) {
        if (!row.live) continue;
        lost += listed.count(tag) ? 0 : 1;
        bound += OnDamagedPage(row, damage) ? 1 : 0;
    }
    int64_t told = 0;
    bool atLeast = false;
    for (const ScanLoss& loss : read.losses) {
        if (loss.kind == ScanLoss::Kind::UnreadableRows) {
            told += loss.count;
            atLeast = atLeast || loss.atLeast;
        } else if (loss.kind == ScanLoss::Kind::UnreadableDatabase) {
            told += std::max<int64_t>(loss.count, 1);
            atLeast = true;
        }
    }
    const std::string counts = " (lost " + std::to_string(lost) + ", told " + (atLeast ? "at least " : "") +
                               std::to_string(told) + ", rows on damaged pages " + std::to_string(bound) +
                               ")";
    if (lost == 0 && told > 0) breach(Invariant::LossTold, "told lost where nothing was" + counts);
    if (lost > 0 && told == 0) breach(Invariant::LossTold, "rows lost untold" + counts);
    if (lost > 0 && told > 0 && !atLeast && told < lost)
        breach(Invariant::LossTold, "told fewer than lost" + counts);
    if (told > bound) breach(Invariant::LossTold, "told more than the damaged pages held" + counts);
    if (lost > bound) breach(Invariant::LossTold, "rows lost off the damaged pages" + counts);
    return out;
}

} // namespace kit
