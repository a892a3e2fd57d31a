// The damage figures of scan_bench (--damage). Builds the generated sample backup (with
// one long WeChat chat, so that every app's main table spans several pages), then:
//
// - times whole scans of it, this program alternating with its plain-read twin
//   (scan_bench_plain beside it) and any other scan_bench given (a previous head's), and
//   prints the medians of each and their ratios;
// - for each app's main table and each case (its first, a middle and its last leaf page,
//   two leaf pages with one readable between them, its root page), gives the pages an
//   invalid b-tree page type in a copy of the backup, scans the copy for that app alone
//   and prints one line: the rows on the damaged pages, the app's live records intact
//   and read, those read unchanged, the intact live records listed as deleted, and what
//   the scan-loss notice tells for the app.
//
// Every scan runs as a child process (this program on a backup folder), so that a scan
// that fails or hangs costs its own line only.
#include "bench/scan_figures.h"

#include "core/records/ScanDataType.h"
#include "core/util/MD5_CTX.h"
#include "tests/kit/RecordDamage.h"
#include "tests/kit/SampleBackup.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A child scan that takes longer than this is ended and counted as failed.
constexpr int kScanTimeoutSeconds = 600;

// One app: the table whose pages are damaged (the first of these names that a database
// of the backup holds; "Chat_" is the largest chat table; "Files" the manifest's), the
// scan's type mask, the data type's name in the scan's "lost" lines, the kind of its
// record lines (empty: every kind), and the fields of a record line that name the record
// whichever state it is listed in (none: the whole line).
struct App {
    const char* name;
    std::vector<std::string> tables;
    uint32_t mask;
    const char* lossName;
    const char* kind;
    std::vector<size_t> keyFields;
};

const std::vector<App>& Apps() {
    static const std::vector<App> apps = {
        {"SMS", {"message"}, ScanSms, "sms_messages", "sms", {4, 6}},
        {"contacts", {"ABPerson"}, ScanContacts, "contacts", "contact", {2}},
        {"calls", {"ZCALLRECORD", "call"}, ScanCallHistory, "calls", "call", {2, 4}},
        {"notes", {"ZICCLOUDSYNCINGOBJECT", "ZNOTE"}, ScanNotes, "notes", "note", {3}},
        {"calendar", {"CalendarItem", "Event"}, ScanCalendar, "calendar_events", "calendar", {2, 3}},
        {"reminders", {"ZREMCDOBJECT", "CalendarItem"}, ScanReminders, "reminders", "reminder", {2}},
        {"bookmarks", {"bookmarks"}, ScanBookmarks, "bookmarks", "bookmark", {2, 3}},
        {"WhatsApp", {"ZWAMESSAGE"}, ScanWaChats, "whatsapp_chats", "whatsapp_message", {4, 6}},
        {"WeChat chat", {"Chat_"}, ScanWxChats, "wechat_chats", "wechat_message", {3, 4, 7}},
        // The manifest's own table: every record of a whole scan depends on it.
        {"manifest", {"Files"}, 0xffff, "backup", "", {}},
    };
    return apps;
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

std::vector<std::string> LinesOf(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs `program` with `args`, its standard output into `out` (its errors dropped), and
// gives its processor time (user and system, every thread); false when it could not run,
// ran past the limit (then it is ended) or did not end well.
bool RunChild(const std::string& program, const std::vector<std::string>& args, const fs::path& out,
              double& cpuSeconds) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (o < 0 || null < 0 || dup2(o, 1) < 0 || dup2(null, 2) < 0) _exit(127);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kScanTimeoutSeconds);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One child scan: the time its scan took (as it printed it), the processor time of the
// whole process, its "lost" lines by data type (what each tells), and its record lines
// when asked for.
struct Scan {
    bool ok = false;
    double wall = 0, cpu = 0;
    std::map<std::string, std::vector<std::string>> lost; // "[at least ]<count> <kind>"
    std::vector<std::string> records;
};

Scan RunScan(const std::string& program, const fs::path& backup, uint32_t mask, const fs::path& work,
             bool records) {
    Scan s;
    std::vector<std::string> args;
    const fs::path recordsFile = work / "records.txt";
    if (records) args = {"--records", recordsFile.string()};
    args.push_back(backup.string());
    args.push_back(std::to_string(mask));
    const fs::path out = work / "scan.txt";
    s.ok = RunChild(program, args, out, s.cpu);
    for (const std::string& line : LinesOf(out)) {
        std::istringstream in(line);
        std::string word, type, kind;
        int64_t count = 0;
        in >> word;
        if (word == "wall_seconds") in >> s.wall;
        if (word == "lost" && (in >> type >> kind >> count)) {
            std::string rest;
            std::getline(in, rest);
            const bool atLeast = rest.find("at least") != std::string::npos;
            s.lost[type].push_back((atLeast ? "at least " : "") + std::to_string(count) + " " + kind);
        }
    }
    if (records && s.ok) s.records = LinesOf(recordsFile);
    return s;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Whole scans of the backup, the programs taking turns (each round starting one program
// later, so that each runs as often in every place of a round), and the medians of each
// and their ratios to the first program's.
void PrintScanRatio(const std::vector<std::pair<std::string, std::string>>& programs, const fs::path& backup,
                    const fs::path& work, int runs) {
    std::vector<std::vector<double>> wall(programs.size()), cpu(programs.size());
    for (int r = 0; r < runs; ++r)
        for (size_t i = 0; i < programs.size(); ++i) {
            const size_t p = (i + size_t(r)) % programs.size();
            const Scan s = RunScan(programs[p].second, backup, 0xffff, work, false);
            if (!s.ok) continue;
            wall[p].push_back(s.wall);
            cpu[p].push_back(s.cpu);
        }
    std::printf("whole scan, %d interleaved runs each, medians (wall: the analysis and scan as timed by\n"
                "the program; cpu: processor time of the whole process):\n",
                runs);
    for (size_t p = 0; p < programs.size(); ++p)
        std::printf("  %-40s wall %.4f s  cpu %.3f s  (%zu runs)\n", programs[p].first.c_str(),
                    Median(wall[p]), Median(cpu[p]), wall[p].size());
    // A ratio of two medians, "n/a" where one is missing (a program that does not print it).
    auto ratio = [](double a, double b) {
        char text[32] = "n/a";
        if (a > 0 && b > 0) std::snprintf(text, sizeof text, "%.3f", a / b);
        return std::string(text);
    };
    for (size_t p = 1; p < programs.size(); ++p)
        std::printf("ratio %s / %s: wall %s  cpu %s\n", programs[0].first.c_str(), programs[p].first.c_str(),
                    ratio(Median(wall[0]), Median(wall[p])).c_str(),
                    ratio(Median(cpu[0]), Median(cpu[p])).c_str());
}

// Where an app's table lies in the backup: the database file and the table; for a chat
// table the MD5 of its peer (the table's name after "Chat_").
struct Located {
    fs::path file; // relative to the backup folder
    std::string table;
    std::string chatOf;
};

Located Locate(const App& app, const fs::path& backup) {
    if (app.tables == std::vector<std::string>{"Files"}) return {"Manifest.db", "Files", ""};
    std::map<std::string, Located> found;
    int64_t chatRows = -1;
    for (const auto& entry : fs::recursive_directory_iterator(backup)) {
        if (!entry.is_regular_file() || entry.path().filename() == "Manifest.db") continue;
        for (const auto& [table, rows] : SqliteTablesOf(entry.path())) {
            const Located here{fs::relative(entry.path(), backup), table, ""};
            if (table.rfind("Chat_", 0) == 0) {
                if (rows <= chatRows) continue;
                chatRows = rows;
                found["Chat_"] = here;
                found["Chat_"].chatOf = table.substr(5);
            } else if (!found.count(table)) {
                found[table] = here;
            }
        }
    }
    for (const std::string& name : app.tables)
        if (found.count(name)) return found[name];
    return {};
}

// One damage case: a name and the pages given an invalid type (none: the table has too
// few pages for it); `root`: the page is the tree's root, above every leaf.
struct Case {
    std::string name;
    std::vector<uint32_t> pages;
    bool root = false;
    kit::RecordDamage::PageDamage damage = kit::RecordDamage::PageDamage::TypeByte;
    // A rowid rewritten larger (to `newRowid`, in as many varint bytes) instead of a page
    // damaged: the rowid, 0 for a page damage.
    int64_t rowid = 0;
    int64_t newRowid = 0;
    // The database file cut at this percentage of its pages (a whole page) instead; 0: not
    // cut. `pages` are then the table's leaves that remain whole.
    int cutPercent = 0;
};

// The largest key written in as many varint bytes as `rowid`.
int64_t LargestOfLength(int64_t rowid) {
    int bits = 7;
    for (uint64_t v = uint64_t(rowid); v >= 0x80; v >>= 7)
        bits += 7;
    return bits >= 63 ? rowid : int64_t((uint64_t(1) << bits) - 1);
}

// The page size and the whole pages of a database file; 0 when it has no valid header.
uint32_t PageSizeOf(const fs::path& db) {
    std::ifstream in(db, std::ios::binary);
    unsigned char head[18] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return 0;
    const uint32_t size = (uint32_t(head[16]) << 8) | head[17];
    return size == 1 ? 65536 : size;
}
uint64_t PagesOf(const fs::path& db) {
    const uint32_t size = PageSizeOf(db);
    return size ? uint64_t(fs::file_size(db)) / size : 0;
}

std::vector<Case> CasesOf(const fs::path& db, const std::string& table) {
    using Place = kit::RecordDamage::Place;
    const size_t leaves = kit::RecordDamage::LeafPages(db, table).size();
    const std::pair<const char*, Place> places[] = {{"first leaf", Place::FirstLeaf},
                                                    {"middle leaf", Place::MiddleLeaf},
                                                    {"last leaf", Place::LastLeaf},
                                                    {"two, one between", Place::TwoLeavesOneBetween},
                                                    {"root (interior)", Place::Root}};
    std::vector<Case> cases;
    for (const auto& [name, place] : places) {
        Case c{name, kit::RecordDamage::PagesAt(db, table, place), place == Place::Root};
        // The root of a table of one page is its leaf: no page lies above the rows.
        if (c.root && leaves < 2) c.pages.clear();
        cases.push_back(std::move(c));
    }
    // The type byte flipped to the other valid table kind, on the root and a middle leaf.
    using Damage = kit::RecordDamage::PageDamage;
    Case flippedRoot{"root flipped", kit::RecordDamage::PagesAt(db, table, Place::Root), true,
                     Damage::KindFlipped};
    if (leaves < 2) flippedRoot.name = "root flipped (a leaf)";
    cases.push_back(std::move(flippedRoot));
    cases.push_back({"middle flipped", kit::RecordDamage::PagesAt(db, table, Place::MiddleLeaf), false,
                     Damage::KindFlipped});
    cases.push_back(
        {"first garbled", kit::RecordDamage::PagesAt(db, table, Place::FirstLeaf), false, Damage::Header});
    // A rowid made larger, to a key past every key of the table written in as many varint
    // bytes: the first row whose key allows it, on whichever leaf holds it. Every row after
    // it on the leaves then has a smaller key.
    Case larger{"rowid larger", {}, false};
    int64_t largest = 0;
    std::vector<std::pair<uint32_t, int64_t>> rows;
    for (uint32_t leaf : kit::RecordDamage::LeafPages(db, table))
        for (int64_t id : kit::RecordDamage::RowidsOn(db, table, leaf)) {
            rows.emplace_back(leaf, id);
            largest = std::max(largest, id);
        }
    for (size_t i = 0; i + 1 < rows.size() && largest < INT64_MAX; ++i)
        if (LargestOfLength(rows[i].second) > largest && rows[i].second > 0) {
            larger.rowid = rows[i].second;
            larger.newRowid = largest + 1;
            larger.pages = {rows[i].first};
            break;
        }
    cases.push_back(std::move(larger));
    // The file cut at a page boundary: the leaves that remain whole.
    const uint64_t pages = PagesOf(db);
    for (const int percent : {25, 50, 75, 95}) {
        Case cut{"cut " + std::to_string(percent) + "%", {}, false};
        cut.cutPercent = percent;
        for (uint32_t leaf : kit::RecordDamage::LeafPages(db, table))
            if (leaf <= pages * uint64_t(percent) / 100) cut.pages.push_back(leaf);
        cases.push_back(std::move(cut));
    }
    return cases;
}

// The records of an app that a scan listed, by their lines: the whole line without its
// state, and the line's key fields.
struct Listed {
    std::multiset<std::string> live, deleted, liveKeys, deletedKeys;
};

Listed ListedOf(const App& app, const Located& where, const std::vector<std::string>& records,
                const fs::path& backup) {
    Listed l;
    // A file's record names the folder it was scanned in: the damaged copy's is not the
    // intact backup's.
    const std::string folder = backup.string();
    for (const std::string& line : records) {
        std::vector<std::string> f = SplitTabs(line);
        for (std::string& field : f)
            if (!folder.empty() && field.rfind(folder, 0) == 0) field.erase(0, folder.size());
        if (f.size() < 2 || (*app.kind && f[0] != app.kind)) continue;
        if (!where.chatOf.empty() && (f.size() < 4 || getMd5String(f[3]) != where.chatOf)) continue;
        const bool live = f[1] == "live";
        std::string key;
        for (size_t k : app.keyFields)
            key += (k < f.size() ? f[k] : std::string()) + '\t';
        f[1].clear();
        std::string whole;
        for (const std::string& field : f)
            whole += field + '\t';
        if (app.keyFields.empty()) key = whole;
        (live ? l.live : l.deleted).insert(whole);
        (live ? l.liveKeys : l.deletedKeys).insert(key);
    }
    return l;
}

std::multiset<std::string> Minus(const std::multiset<std::string>& a, const std::multiset<std::string>& b) {
    std::multiset<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

size_t Common(const std::multiset<std::string>& a, const std::multiset<std::string>& b) {
    std::multiset<std::string> out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out.size();
}

// What the scan-loss notice tells for the app: each count with its kind.
std::string Told(const App& app, const Scan& s) {
    const auto it = s.lost.find(app.lossName);
    if (it == s.lost.end()) return "nothing";
    std::string told;
    for (const std::string& line : it->second)
        told += (told.empty() ? "" : ", ") + line;
    return told;
}

void PrintCase(const App& app, const Located& where, const Case& c, const Listed& intact,
               const std::vector<std::string>& intactRecords, const fs::path& backup, const std::string& self,
               const fs::path& work) {
    std::printf("%-12s %-17s ", app.name, c.name.c_str());
    if (c.pages.empty() && !c.cutPercent) {
        std::printf("n/a (the table has too few pages)\n");
        return;
    }
    const fs::path copy = work / "damaged";
    fs::remove_all(copy);
    fs::copy(backup, copy, fs::copy_options::recursive);
    const fs::path db = copy / where.file;
    // The rows the damage hides from SQLite: those of the damaged leaves, or of every leaf
    // below a damaged root; of a cut file, the rows on the leaves that remain whole.
    size_t onPages = 0;
    for (uint32_t leaf : kit::RecordDamage::LeafPages(db, where.table))
        if (c.root || std::find(c.pages.begin(), c.pages.end(), leaf) != c.pages.end())
            onPages += kit::RecordDamage::RowidsOn(db, where.table, leaf).size();
    bool damaged = true;
    if (c.cutPercent) {
        const uint64_t keep = PagesOf(db) * uint64_t(c.cutPercent) / 100;
        std::error_code error;
        fs::resize_file(db, keep * PageSizeOf(db), error);
        damaged = !error && keep > 0;
    } else if (c.rowid) {
        damaged = kit::RecordDamage::RewriteRowid(db, where.table, c.rowid, c.newRowid);
    } else {
        for (uint32_t page : c.pages)
            damaged = kit::RecordDamage::DamagePage(db, page, c.damage) && damaged;
    }
    const Scan s = RunScan(self, copy, app.mask, work, true);
    fs::remove_all(copy);
    if (!damaged || !s.ok) {
        std::printf("%s\n", damaged ? "the scan failed" : "the pages could not be damaged");
        return;
    }
    const Listed read = ListedOf(app, where, s.records, copy);
    // Intact live records that come back as deleted (beyond those listed deleted intact).
    const size_t listedDeleted = Common(Minus(read.deletedKeys, intact.deletedKeys), intact.liveKeys);
    std::printf("%5zu %8zu %7zu %7zu %9zu %9zu %7zu %8zu  %s\n", c.pages.size(), onPages, intact.live.size(),
                read.live.size(), Common(read.live, intact.live), listedDeleted, intact.deleted.size(),
                Common(read.deleted, intact.deleted), Told(app, s).c_str());
    if (c.cutPercent && !where.chatOf.empty()) {
        // The whole chat database was cut: its other chats' messages too.
        Located every = where;
        every.chatOf.clear();
        const Listed before = ListedOf(app, every, intactRecords, backup);
        const Listed after = ListedOf(app, every, s.records, copy);
        std::printf(
            "%-12s %-17s every chat of the file: live %zu of %zu, as_deleted %zu, deleted kept %zu of %zu\n",
            "", "", after.live.size(), before.live.size(),
            Common(Minus(after.deletedKeys, before.deletedKeys), before.liveKeys),
            Common(after.deleted, before.deleted), before.deleted.size());
    }
}

// Whether `name` is one of the comma-separated names of `list` (an empty list: every name).
bool Chosen(const std::string& list, const std::string& name) {
    if (list.empty()) return true;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        if (item == name) return true;
    return false;
}

void PrintApp(const App& app, const fs::path& backup, const std::string& self, const fs::path& work,
              const std::string& cases) {
    const Located where = Locate(app, backup);
    if (where.table.empty()) {
        std::printf("%-12s no table found\n", app.name);
        return;
    }
    const Scan intactScan = RunScan(self, backup, app.mask, work, true);
    if (!intactScan.ok) {
        std::printf("%-12s the intact scan failed\n", app.name);
        return;
    }
    const Listed intact = ListedOf(app, where, intactScan.records, backup);
    for (const Case& c : CasesOf(backup / where.file, where.table))
        if (Chosen(cases, c.name)) PrintCase(app, where, c, intact, intactScan.records, backup, self, work);
}

std::string ProgramPath(const char* self) {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), size_t(n)) : std::string(self);
}

} // namespace

std::vector<std::pair<std::string, int64_t>> SqliteTablesOf(const fs::path& file) {
    std::vector<std::pair<std::string, int64_t>> out;
    {
        std::ifstream in(file, std::ios::binary);
        char head[16] = {};
        if (!in.read(head, 16) || std::string(head, 15) != "SQLite format 3") return out;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "select name from sqlite_master where type='table'", -1, &st, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW)
                out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), 0);
        }
        sqlite3_finalize(st);
        for (auto& [name, rows] : out) {
            char* sql = sqlite3_mprintf("select count(*) from %Q", name.c_str());
            if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                rows = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
            sqlite3_free(sql);
        }
    }
    sqlite3_close(db);
    return out;
}

int RunDamageFigures(const char* self, int argc, char** argv) {
    if (argc < 1) return 2;
    const fs::path work = fs::absolute(argv[0]);
    int scale = 30, runs = 7;
    bool damage = true, timing = true;
    std::string apps, cases; // the apps and cases to print (empty: all)
    std::string scanner;     // the program the damaged copies are scanned by (default: this one)
    std::vector<std::string> against;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--scanner" && i + 1 < argc)
            scanner = fs::absolute(argv[++i]).string();
        else if (a == "--ratio-only")
            damage = false;
        else if (a == "--no-timing")
            timing = false;
        else if (a == "--apps" && i + 1 < argc)
            apps = argv[++i];
        else if (a == "--cases" && i + 1 < argc)
            cases = argv[++i];
        else if (a == "--against" && i + 1 < argc)
            against.push_back(argv[++i]);
        else
            scale = std::max(1, std::atoi(argv[i]));
    }
    const std::string program = ProgramPath(self);
    const fs::path backup = work / "intact";
    fs::remove_all(backup);
    fs::create_directories(work);
    kit::SampleBackup::Build(backup, kit::BackupBuilder::Generation::ManifestDb, scale, work / "databases", 1,
                             20 * scale);
    fs::remove_all(work / "databases");

    std::vector<std::pair<std::string, std::string>> programs = {{"live-row reader", program}};
    const std::string plain = (fs::path(program).parent_path() / "scan_bench_plain").string();
    if (access(plain.c_str(), X_OK) == 0) programs.emplace_back("plain read", plain);
    for (const std::string& other : against)
        programs.emplace_back(other, fs::absolute(other).string());
    std::printf("sample backup of scale %d in %s\n", scale, backup.c_str());
    if (timing) PrintScanRatio(programs, backup, work, runs);
    if (!damage) return 0;

    std::printf("\ndamaged pages: each given an invalid b-tree page type (flipped: the other table kind;\n"
                "garbled: its header overwritten), a rowid made larger, or the file cut at a page; one scan\n"
                "per line, of the app alone (the manifest: a whole scan, every record)\n");
    std::printf(
        "on_pages: the table's rows on the damaged pages (all of them below a damaged root; of a cut\n"
        "file: on the leaves that remain whole); live: the app's live records intact; read: live\n"
        "after the damage; unchanged: of those, read as intact; as_deleted: intact live records\n"
        "listed as deleted; del: deleted records intact; del_kept: of those, listed deleted after\n"
        "the damage; told: the scan-loss counts.\n");
    std::printf("%-12s %-17s %5s %8s %7s %7s %9s %9s %7s %8s  %s\n", "app", "case", "pages", "on_pages",
                "live", "read", "unchanged", "as_deleted", "del", "del_kept", "told");
    for (const App& app : Apps())
        if (Chosen(apps, app.name)) PrintApp(app, backup, scanner.empty() ? program : scanner, work, cases);
    fs::remove_all(work / "scan.txt");
    fs::remove_all(work / "records.txt");
    return 0;
}
