// Whole parse of one generated WhatsApp message store (kit::WaStoreBuilder: by default
// 100,000 messages over 500 chats, deleted singly and in runs while new ones keep coming,
// some edited or re-marked, long texts on overflow pages, bursts within one second), and
// what a user would see, scored record by record against what the builder wrote:
//   live as deleted  a deleted record that is a message still live (an old copy of it)
//   garbled          a text that is no text the message ever held (cut, or joined with
//                    bytes of another row), or that names no message at all
//   twice            a deleted message listed more than once
//   wrong chat       a record filed under another chat than its message's
// besides how many deleted messages came back (with a text or file they held), and the
// parse time.
//
// Options: --messages N (repeatable: one line per size), --seed S, --time-only (no
// scoring, for timing whole runs), --detail (a few records behind each count),
// --keep DIR (build the stores there, one folder per size, and keep them), --parse FOLDER
// (only parse the store a --keep run left in FOLDER, for timing whole runs).
#include "chat/CWaChat.h"
#include "core/backup/IFileParser.h"
#include "core/backup/WaStoreEntry.h"
#include "core/records/ScanDataType.h"
#include "core/records/WaChatRecord.h"
#include "scan/engine/CScanManager.h"
#include "tests/kit/WaStoreBuilder.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Counts {
    kit::WaStoreBuilder::Score score;
    double seconds = 0;
};

// Parses the store "ChatStorage.sqlite" of the manager's backup folder; the seconds it took.
double parse(CScanManager& manager, WaStoreList& stores) {
    stores.push_back(std::make_unique<WaStoreEntry>());
    stores.back()->storedPath = "ChatStorage.sqlite";
    manager.waStores = &stores;
    const auto start = std::chrono::steady_clock::now();
    CWaChat(&manager).Scan();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Counts run(const fs::path& folder, int messages, uint32_t seed, bool score, bool showDetail) {
    fs::create_directories(folder);
    const fs::path store = folder / "ChatStorage.sqlite";
    const kit::WaStoreBuilder built = kit::WaStoreBuilder::Build(store, {.messages = messages, .seed = seed});

    WaStoreList stores;
    const std::string root = folder.string() + "/";
    CScanManager manager(ScanWaChats, root.c_str(), root.c_str(), 14, nullptr, nullptr);
    Counts c;
    c.seconds = parse(manager, stores);
    if (!score) return c;
    kit::WaStoreBuilder::ScoreDetail lines{{}, showDetail ? 5 : 0};
    c.score = built.Scored(manager.waChatList, &lines);
    for (const std::string& line : lines.lines)
        std::printf("  %s\n", line.c_str());
    return c;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    uint32_t seed = 1;
    bool score = true, showDetail = false;
    std::string keep, parseOnly;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--messages" && i + 1 < argc)
            sizes.push_back(std::atoi(argv[++i]));
        else if (a == "--seed" && i + 1 < argc)
            seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--time-only")
            score = false;
        else if (a == "--detail")
            showDetail = true;
        else if (a == "--parse" && i + 1 < argc)
            parseOnly = argv[++i];
        else if (a == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--messages N]... [--seed S] [--time-only] [--detail] [--keep DIR] "
                         "[--parse FOLDER]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!parseOnly.empty()) {
        // One parse of a store kept before (--keep), for timing whole runs.
        WaStoreList stores;
        const std::string root = parseOnly + "/";
        CScanManager manager(ScanWaChats, root.c_str(), root.c_str(), 14, nullptr, nullptr);
        std::printf("parse %.3f s\n", parse(manager, stores));
        return 0;
    }
    if (sizes.empty()) sizes.push_back(100000);
    const fs::path base =
        keep.empty() ? fs::temp_directory_path() / ("wa_bench." + std::to_string(getpid())) : fs::path(keep);
    for (int messages : sizes) {
        const fs::path folder = base / std::to_string(messages);
        const Counts r = run(folder, messages, seed, score, showDetail);
        const kit::WaStoreBuilder::Score& c = r.score;
        if (score)
            std::printf(
                "messages %d seed %u: records %lld live %lld deleted; deleted recovered %lld of %lld; "
                "live as deleted %lld, garbled %lld, twice %lld, wrong chat %lld, empty text %lld; "
                "parse %.3f s\n",
                messages, seed, static_cast<long long>(c.live), static_cast<long long>(c.deleted),
                static_cast<long long>(c.recovered), static_cast<long long>(c.deletedWritten),
                static_cast<long long>(c.liveAsDeleted), static_cast<long long>(c.garbled),
                static_cast<long long>(c.twice), static_cast<long long>(c.wrongChat),
                static_cast<long long>(c.emptyText), r.seconds);
        else
            std::printf("messages %d: parse %.3f s\n", messages, r.seconds);
    }
    if (keep.empty()) fs::remove_all(base);
    return 0;
}
