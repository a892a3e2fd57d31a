/*
 * Builds a synthetic WhatsApp-style chat store through ChatStorageDb and keeps in `messages` what
 * it wrote for each message, including later edits and deletions. All randomness comes from one
 * 64-bit Mersenne Twister seeded from the options, so equal options give an equal store. Build
 * first creates chats, group members and push names. It then writes messages one by one, and
 * between them rewrites statuses, edits texts, deletes single rows and clears runs of rows,
 * committing every 500 messages. Tag and TagOf write and read the "m<n> " prefix that ties a text
 * or media path back to its index in `messages`, and Scored uses that tag to check a parsed chat
 * list against what was written.
 */
#include "tests/kit/WaStoreBuilder.h"

#include "core/records/WaChatRecord.h"
#include "tests/kit/ChatStorageDb.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <random>
#include <unordered_set>

namespace kit {

namespace {

// Added to a whole-second store date to give the Unix seconds kept in Message::unixSeconds.
constexpr int64_t kAppleEpoch = 978307200;
// 2021-01-01, seconds since 2001.
constexpr int64_t kStart = 631152000;

// Word pool for body(). It includes non-ASCII words and an emoji, so bodies contain multi-byte
// UTF-8.
const char* const kWords[] = {"ok",     "see you", "tomorrow", "dinner", "call me", "running late", "Grüße",
                              "😀",      "photo",   "the kids", "train",  "meeting", "где ты",       "收到",
                              "thanks", "love",    "at 8",     "maybe",  "haha",    "on my way"};

// Per-chat bookkeeping used only while building. `live` holds indexes into `out.messages` of
// messages not yet deleted, and every update, edit and deletion picks its target from the newest
// end of this list.
struct Chat {
    int64_t pk = 0;
    bool group = false;
    std::vector<int64_t> members; // group member pks
    std::string jid;
    std::vector<size_t> live; // its live messages, oldest first
};

} // namespace

// The trailing space is what TagOf uses to end the number: Tag(42) is "m42 ".
std::string WaStoreBuilder::Tag(int64_t n) {
    return "m" + std::to_string(n) + " ";
}

// Example: for "Media/7/m42 file.jpg", `at` falls just after the last slash and the result is 42.
// For "m42 hello", `at` is 0 and the result is also 42.
int64_t WaStoreBuilder::TagOf(const std::string& text) {
    // At the start of a text, after the folder of a path.
    const size_t slash = text.rfind('/');
    const size_t at = text.compare(0, 6, "Media/") == 0 && slash != std::string::npos ? slash + 1 : 0;
    // Needs at least "m", one digit and the space.
    if (text.size() < at + 3 || text[at] != 'm') return -1;
    const size_t space = text.find(' ', at);
    // A space right after the "m" means there is no digit.
    if (space == std::string::npos || space < at + 2) return -1;
    int64_t n = -1;
    const auto r = std::from_chars(text.data() + at + 1, text.data() + space, n);
    // The parse must run exactly up to the space, so "m4x " gives -1.
    if (r.ec != std::errc() || r.ptr != text.data() + space || n < 0) return -1;
    return n;
}

// Returns the builder holding, for each message index n, what was written and whether it was later
// deleted. The row keys of these messages are kept only in the local `rowPk`.
WaStoreBuilder WaStoreBuilder::Build(const std::filesystem::path& path, const Options& options) {
    WaStoreBuilder out;
    std::mt19937_64 rng(options.seed);
    // `pick(0)` returns 0 instead of taking a modulo by zero.
    auto pick = [&](uint64_t n) { return n ? rng() % n : 0; };
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };

    ChatStorageDb store(path, options.pageSize);
    FixtureDb& db = store.db();
    // One transaction stays open from here to the end and is split every 500 messages.
    db.exec("BEGIN");

    // Chats: one per 200 messages, every fourth a group of three to eight members, half of
    // whom have a push name.
    const int chatCount = std::max(4, options.messages / 200);
    std::vector<Chat> chats;
    chats.resize(size_t(chatCount));
    for (int c = 0; c < chatCount; ++c) {
        Chat& chat = chats[size_t(c)];
        // Chats 1, 5, 9 and so on are groups, so even the smallest store has one group.
        chat.group = c % 4 == 1;
        const std::string jid = chat.group ? "1203630" + std::to_string(40000 + c) + "@g.us"
                                           : "49151" + std::to_string(2000000 + c) + "@s.whatsapp.net";
        chat.jid = jid;
        chat.pk = store.AddSession(jid, std::string(chat.group ? "Group " : "Friend ") + std::to_string(c),
                                   int64_t(chat.group ? 1 : 0));
        if (!chat.group) continue;
        // `pick(6)` returns 0 to 5, giving 3 to 8 members.
        const int members = 3 + int(pick(6));
        for (int m = 0; m < members; ++m) {
            const std::string member = "49160" + std::to_string(3000000 + c * 10 + m) + "@s.whatsapp.net";
            if (m % 2 == 0)
                store.AddPushName(member, "Member " + std::to_string(c) + "." + std::to_string(m));
            // Stores the member key returned here; it later becomes ZGROUPMEMBER of incoming group
            // messages.
            chat.members.push_back(store.AddGroupMember(chat.pk, member));
        }
    }

    // Every stanza id is unique: on a collision the loop draws again.
    std::unordered_set<std::string> stanzas;
    auto newStanza = [&] {
        static const char hex[] = "0123456789ABCDEF";
        for (;;) {
            // 60% of ids are "3EB0" plus hex digits to 20 characters; the rest are 32 hex digits.
            std::string s = chance(0.6) ? "3EB0" : "";
            const size_t length = s.empty() ? 32 : 20;
            while (s.size() < length)
                s += hex[pick(16)];
            if (stanzas.insert(s).second) return s;
        }
    };
    // Appends random words until there are at least minBytes bytes, so the result can run past
    // minBytes by up to one word.
    auto body = [&](size_t minBytes) {
        std::string b;
        do {
            if (!b.empty()) b += ' ';
            b += kWords[pick(std::size(kWords))];
        } while (b.size() < minBytes);
        return b;
    };
    auto textOf = [&](int64_t n) {
        const double r = std::uniform_real_distribution<double>(0, 1)(rng);
        // Most short, some of a paragraph, a few long enough to spill to overflow pages.
        const size_t length = r < 0.85 ? 1 + pick(60) : r < 0.95 ? 60 + pick(540) : 1500 + pick(7500);
        return Tag(n) + body(length);
    };

    const int64_t sessionMessages = options.messages;
    // Only moves forward, so message dates never decrease in write order.
    double clock = double(kStart);
    out.messages.reserve(size_t(sessionMessages));
    int sinceCommit = 0;
    // rowPk[n] is the Z_PK of message n, which lets later updates and deletions reach its row by
    // message index.
    std::vector<int64_t> rowPk; // Z_PK of each message
    rowPk.reserve(size_t(sessionMessages));
    for (int64_t n = 0; n < sessionMessages; ++n) {
        // Chats of very different sizes: a few carry most messages.
        const double u = std::uniform_real_distribution<double>(0, 1)(rng);
        // Squaring u skews picks toward low indexes. With 500 chats, u < 0.5 maps to chats 0 to
        // 124, so half of all messages land in the first quarter of the chats.
        Chat& chat = chats[size_t(double(chatCount) * u * u) % chats.size()];
        // Bursts: a message in the same second as the one before (in any chat).
        if (!chance(0.15)) clock += 1 + double(pick(900));
        const bool wholeSecond = chance(0.2);
        // 20% of dates are whole seconds and are stored as integers; the rest carry a millisecond
        // fraction and are stored as reals.
        const double date = wholeSecond ? std::floor(clock) : std::floor(clock) + double(pick(1000)) / 1000.0;

        Message m;
        m.session = chat.pk;
        m.unixSeconds = int64_t(std::floor(date)) + kAppleEpoch;
        m.stanzaId = newStanza();
        const bool fromMe = chance(0.45);
        Value groupMember = nullptr, mediaItem = nullptr, text = nullptr;
        int64_t groupEvent = 0;
        const double kind = std::uniform_real_distribution<double>(0, 1)(rng);
        // Type split: 72% text, 22% media, 2% contact card, 2% place, and the last 2% a group
        // event. In one-to-one chats that last 2% also becomes a place.
        if (kind < 0.72) {
            m.type = 0;
            m.texts.push_back(textOf(n));
            text = m.texts.back();
        } else if (kind < 0.94) {
            // Parallel arrays indexed by the same `which`, so each media type gets its matching
            // extension.
            static const int32_t mediaTypes[] = {1, 1, 1, 2, 3, 8, 15};
            static const char* const extensions[] = {"jpg", "jpg", "jpg", "mp4", "opus", "pdf", "webp"};
            const size_t which = pick(std::size(mediaTypes));
            m.type = mediaTypes[which];
            // Example: "Media/3/m17 file.mp4". TagOf reads the tag after the last slash.
            m.mediaPath = "Media/" + std::to_string(chat.pk) + "/" + Tag(n) + "file." + extensions[which];
            mediaItem = store.AddMediaItem(
                {.localPath = m.mediaPath, .author = fromMe ? Value(nullptr) : Value(std::string("author"))});
        } else if (kind < 0.96) {
            m.type = 4;
            mediaItem = store.AddMediaItem({.vCard = "BEGIN:VCARD\nFN:Card " + std::to_string(n) +
                                                     "\nTEL:+49 151 " + std::to_string(n) + "\nEND:VCARD\n"});
        } else if (kind < 0.98 || !chat.group) {
            m.type = 5;
            mediaItem = store.AddMediaItem({.latitude = 48.0 + double(pick(1000)) / 1000.0,
                                            .longitude = 11.0 + double(pick(1000)) / 1000.0});
        } else {
            m.type = 10;
            groupEvent = int64_t(1 + pick(4));
        }
        // Only incoming group messages get a sender member; own and one-to-one messages leave it
        // null.
        if (chat.group && !fromMe) groupMember = chat.members[pick(chat.members.size())];
        const int64_t status = fromMe ? 1 : 0;
        // ZSENTDATE is set only for own messages, ZFROMJID only for incoming ones, and ZTEXT only
        // for text messages.
        const int64_t pk = db.run(
            "INSERT INTO ZWAMESSAGE(Z_ENT,Z_OPT,ZISFROMME,ZMESSAGESTATUS,ZMESSAGETYPE,ZGROUPEVENTTYPE,"
            "ZCHATSESSION,ZGROUPMEMBER,ZMEDIAITEM,ZMESSAGEDATE,ZSENTDATE,ZFROMJID,ZSTANZAID,ZTEXT,ZTOJID) "
            "VALUES(9,1,?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,NULL)",
            {int64_t(fromMe ? 1 : 0), status, int64_t(m.type), groupEvent, chat.pk, groupMember, mediaItem,
             wholeSecond ? Value(int64_t(date)) : Value(date), fromMe ? Value(date) : Value(nullptr),
             fromMe ? Value(nullptr) : Value(chat.jid), m.stanzaId, text});
        rowPk.push_back(pk);
        out.messages.push_back(std::move(m));
        // The index pushed here equals n, because `out.messages` grows by one per loop pass.
        chat.live.push_back(size_t(n));

        // What happens meanwhile: messages re-marked (delivered, read) and edited, whose rows
        // grow and move; single messages deleted; part of a chat cleared.
        if (chance(0.10)) {
            Chat& other = chats[pick(chats.size())];
            if (!other.live.empty()) {
                const size_t target =
                    other.live[other.live.size() - 1 - pick(std::min<size_t>(other.live.size(), 30))];
                db.run("UPDATE ZWAMESSAGE SET ZMESSAGESTATUS=?1,Z_OPT=Z_OPT+1 WHERE Z_PK=?2",
                       {int64_t(8 + pick(6)), rowPk[target]});
            }
        }
        // For 1.2% of messages, one of the 50 newest live messages is edited, but only if it is a
        // text. Half of edits extend the current text and keep its tag; half replace it with a
        // fresh tagged body. Every version stays in `texts`, so Scored accepts any of them.
        if (chance(0.012)) {
            Chat& other = chats[pick(chats.size())];
            if (!other.live.empty()) {
                const size_t target =
                    other.live[other.live.size() - 1 - pick(std::min<size_t>(other.live.size(), 50))];
                Message& t = out.messages[target];
                if (t.type == 0) {
                    t.texts.push_back(chance(0.5) ? t.texts.back() + " " + body(1 + pick(40))
                                                  : Tag(int64_t(target)) + body(1 + pick(20)));
                    t.edited = true;
                    db.run("UPDATE ZWAMESSAGE SET ZTEXT=?1,Z_OPT=Z_OPT+1 WHERE Z_PK=?2",
                           {t.texts.back(), rowPk[target]});
                }
            }
        }
        // For 7% of messages, one of the 200 newest live messages of a random chat is deleted.
        // Removing it from `live` ensures no later step targets it again.
        if (chance(0.07)) {
            Chat& other = chats[pick(chats.size())];
            if (!other.live.empty()) {
                const size_t at = other.live.size() - 1 - pick(std::min<size_t>(other.live.size(), 200));
                const size_t target = other.live[at];
                other.live.erase(other.live.begin() + ptrdiff_t(at));
                out.messages[target].deleted = true;
                db.run("DELETE FROM ZWAMESSAGE WHERE Z_PK=?1", {rowPk[target]});
            }
        }
        // For 0.2% of messages, the 5 to 84 newest live messages of one chat are deleted, capped
        // by how many it has, so an empty chat loses nothing.
        if (chance(0.002)) {
            Chat& other = chats[pick(chats.size())];
            const size_t run = std::min<size_t>(other.live.size(), 5 + pick(80));
            for (size_t k = 0; k < run; ++k) {
                const size_t target = other.live.back();
                other.live.pop_back();
                out.messages[target].deleted = true;
                db.run("DELETE FROM ZWAMESSAGE WHERE Z_PK=?1", {rowPk[target]});
            }
        }
        // Commits the last 500 messages and opens a new transaction at once.
        if (++sinceCommit == 500) {
            db.exec("COMMIT; BEGIN");
            sinceCommit = 0;
        }
    }
    // Commits the messages since the last split before closing the store.
    db.exec("COMMIT");
    store.Close();
    return out;
}

// Walks every record of every parsed chat and matches it to a written message through its tag. A
// record with an empty text or path is skipped; it is counted as emptyText only if it is a text
// message. A tag missing or out of range, or content that no version held, counts as garbled. A
// record under another session counts as wrongChat. For deleted records, a message still live
// counts as liveAsDeleted, and a second deleted record of one message counts as twice. `recovered`
// counts deleted messages with at least one deleted record holding a version they had.
WaStoreBuilder::Score WaStoreBuilder::Scored(const RecordList<WaChatRecord>& chats,
                                             ScoreDetail* detail) const {
    Score c;
    for (const Message& m : messages)
        c.deletedWritten += m.deleted ? 1 : 0;
    std::vector<int> deletedSeen(messages.size(), 0);
    std::vector<bool> deletedWhole(messages.size(), false);
    // Lines written so far per fault kind: 0 garbled, 1 wrong chat, 2 live as deleted, 3 twice.
    // Each kind is capped at detail->perKind.
    std::vector<int> shown(4, 0);
    auto note = [&](int kind, const char* what, const WaChatRecord& chat, const WaMessageRecord& m,
                    const Message* written) {
        if (!detail || shown[size_t(kind)]++ >= detail->perKind) return;
        char line[400];
        // The record text is cut to 120 characters, and snprintf cuts the whole line to fit 400
        // bytes.
        std::snprintf(line, sizeof line, "%s: chat %d %s type %d date %lld text \"%.120s\" path \"%s\"", what,
                      chat.sessionPk, m.deleted ? "deleted" : "live", m.type, static_cast<long long>(m.date),
                      m.text.c_str(), m.mediaPath.c_str());
        detail->lines.emplace_back(line);
        if (written)
            for (const std::string& text : written->texts)
                detail->lines.push_back("  written: \"" + text.substr(0, 160) + "\"" +
                                        (written->deleted ? " (deleted)" : ""));
    };
    for (const WaChatRecord* chat = chats.first; chat; chat = chat->next)
        for (const WaMessageRecord* m = chat->messages.first; m; m = m->next) {
            (m->deleted ? c.deleted : c.live)++;
            // Cards, places and group events have no path, so they land in the empty branch and
            // are not counted.
            const std::string& carrier = m->type == 0 ? m->text : m->mediaPath;
            if (carrier.empty()) {
                c.emptyText += m->type == 0 ? 1 : 0;
                continue;
            }
            const int64_t n = TagOf(carrier);
            if (n < 0 || size_t(n) >= messages.size()) {
                ++c.garbled;
                note(0, "garbled", *chat, *m, nullptr);
                continue;
            }
            const Message& t = messages[size_t(n)];
            const bool held = m->type == 0
                                  ? std::find(t.texts.begin(), t.texts.end(), m->text) != t.texts.end()
                                  : m->mediaPath == t.mediaPath;
            // A record that was not held is still checked for its chat and deleted state below.
            if (!held) {
                ++c.garbled;
                note(0, "garbled", *chat, *m, &t);
            }
            if (chat->sessionPk != t.session) {
                ++c.wrongChat;
                note(1, "wrong chat", *chat, *m, &t);
            }
            if (!m->deleted) continue;
            if (!t.deleted) {
                ++c.liveAsDeleted;
                note(2, "live as deleted", *chat, *m, &t);
                continue;
            }
            // Counts only at exactly the second sighting, so a message listed three times adds one
            // to `twice`.
            if (++deletedSeen[size_t(n)] == 2) {
                ++c.twice;
                note(3, "twice", *chat, *m, &t);
            }
            if (held) deletedWhole[size_t(n)] = true;
        }
    for (size_t n = 0; n < messages.size(); ++n)
        c.recovered += messages[n].deleted && deletedWhole[n] ? 1 : 0;
    return c;
}

} // namespace kit
