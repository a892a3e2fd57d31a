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
// --keep DIR (build the store there and keep it).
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
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Counts {
    int64_t live = 0, deleted = 0; // records
    int64_t recovered = 0;         // deleted messages listed with a text or file they held
    int64_t deletedWritten = 0;    // deleted messages the builder wrote
    int64_t liveAsDeleted = 0, garbled = 0, twice = 0, wrongChat = 0, untagged = 0;
    double seconds = 0;
};

void detail(bool on, int& shown, const char* what, const WaChatRecord& chat, const WaMessageRecord& m) {
    if (!on || shown >= 5) return;
    ++shown;
    std::printf("  %s: chat %d %s type %d date %lld text \"%.120s\" path \"%s\"\n", what, chat.sessionPk,
                m.deleted ? "deleted" : "live", m.type, static_cast<long long>(m.date), m.text.c_str(),
                m.mediaPath.c_str());
}

Counts run(const fs::path& folder, int messages, uint32_t seed, bool score, bool showDetail) {
    fs::create_directories(folder);
    const fs::path store = folder / "ChatStorage.sqlite";
    const kit::WaStoreBuilder built = kit::WaStoreBuilder::Build(store, {.messages = messages, .seed = seed});

    WaStoreList stores;
    stores.push_back(std::make_unique<WaStoreEntry>());
    stores.back()->storedPath = "ChatStorage.sqlite";
    const std::string root = folder.string() + "/";
    CScanManager manager(ScanWaChats, root.c_str(), root.c_str(), 14, nullptr, nullptr);
    manager.waStores = &stores;
    const auto start = std::chrono::steady_clock::now();
    CWaChat(&manager).Scan();
    Counts c;
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!score) return c;

    const auto& truth = built.Messages();
    for (const auto& m : truth)
        c.deletedWritten += m.deleted ? 1 : 0;
    std::vector<int> deletedSeen(truth.size(), 0);
    std::vector<bool> deletedWhole(truth.size(), false); // listed with what was written
    int shownLive = 0, shownGarbled = 0, shownTwice = 0, shownWrong = 0;
    for (const WaChatRecord* chat = manager.waChatList.first; chat; chat = chat->next)
        for (const WaMessageRecord* m = chat->messages.first; m; m = m->next) {
            (m->deleted ? c.deleted : c.live)++;
            const std::string& carrier = m->type == 0 ? m->text : m->mediaPath;
            if (carrier.empty()) {
                c.untagged += m->type == 0 ? 1 : 0;
                continue;
            }
            const int64_t n = kit::WaStoreBuilder::TagOf(carrier);
            if (n < 0 || size_t(n) >= truth.size()) {
                ++c.garbled;
                detail(showDetail, shownGarbled, "garbled", *chat, *m);
                continue;
            }
            const auto& t = truth[size_t(n)];
            const int64_t garbledBefore = c.garbled;
            if (m->type == 0) {
                bool known = false;
                for (const std::string& text : t.texts)
                    known = known || text == m->text;
                if (!known) {
                    ++c.garbled;
                    detail(showDetail, shownGarbled, "garbled", *chat, *m);
                    if (showDetail)
                        for (const std::string& text : t.texts)
                            std::printf("    written: \"%.160s\"%s\n", text.c_str(),
                                        t.deleted ? " (deleted)" : "");
                }
            } else if (m->mediaPath != t.mediaPath) {
                ++c.garbled;
                detail(showDetail, shownGarbled, "garbled", *chat, *m);
            }
            if (chat->sessionPk != t.session) {
                ++c.wrongChat;
                detail(showDetail, shownWrong, "wrong chat", *chat, *m);
            }
            if (!m->deleted) continue;
            if (!t.deleted) {
                ++c.liveAsDeleted;
                detail(showDetail, shownLive, "live as deleted", *chat, *m);
                continue;
            }
            if (++deletedSeen[size_t(n)] == 2) {
                ++c.twice;
                detail(showDetail, shownTwice, "twice", *chat, *m);
            }
            if (c.garbled == garbledBefore) deletedWhole[size_t(n)] = true;
        }
    for (size_t n = 0; n < truth.size(); ++n)
        c.recovered += truth[n].deleted && deletedWhole[n] ? 1 : 0;
    return c;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    uint32_t seed = 1;
    bool score = true, showDetail = false;
    std::string keep;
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
        else if (a == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--messages N]... [--seed S] [--time-only] [--detail] [--keep DIR]\n",
                         argv[0]);
            return 2;
        }
    }
    if (sizes.empty()) sizes.push_back(100000);
    const fs::path base =
        keep.empty() ? fs::temp_directory_path() / ("wa_bench." + std::to_string(getpid())) : fs::path(keep);
    for (int messages : sizes) {
        const fs::path folder = base / std::to_string(messages);
        const Counts c = run(folder, messages, seed, score, showDetail);
        if (score)
            std::printf(
                "messages %d seed %u: records %lld live %lld deleted; deleted recovered %lld of %lld; "
                "live as deleted %lld, garbled %lld, twice %lld, wrong chat %lld, empty text %lld; "
                "parse %.3f s\n",
                messages, seed, static_cast<long long>(c.live), static_cast<long long>(c.deleted),
                static_cast<long long>(c.recovered), static_cast<long long>(c.deletedWritten),
                static_cast<long long>(c.liveAsDeleted), static_cast<long long>(c.garbled),
                static_cast<long long>(c.twice), static_cast<long long>(c.wrongChat),
                static_cast<long long>(c.untagged), c.seconds);
        else
            std::printf("messages %d: parse %.3f s\n", messages, c.seconds);
    }
    if (keep.empty()) fs::remove_all(base);
    return 0;
}
