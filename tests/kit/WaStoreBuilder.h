#pragma once
#include "core/records/RecordList.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct WaChatRecord;

namespace kit {

// Writes a WhatsApp message store of a real shape at any size, and keeps what it wrote:
// one-to-one chats and groups with members and push names, text messages (short ones,
// long ones that spill to overflow pages), media items (pictures, videos, voice notes,
// documents, stickers, contact cards, places), group notices, bursts of messages within
// one second, messages edited or re-marked after they were sent (their rows rewritten
// where the page has room), and deletions in runs (part of a chat cleared) and singly, all
// while new messages keep coming, so that new rows take the places deleted ones left.
//
// Every text and every media file name starts with the message's tag ("m<n> "), so a record
// read back names the message it claims to be.
class WaStoreBuilder {
  public:
    struct Options {
        int messages = 100000; // messages written (deleted ones included)
        uint32_t seed = 1;
        int pageSize = 4096;
    };
    struct Message {
        int64_t session = 0; // Z_PK of its chat
        int32_t type = 0;
        int64_t unixSeconds = 0; // whole seconds, as the parser reports them
        std::string stanzaId;
        std::vector<std::string> texts; // every text the row held, the last the current one
        std::string mediaPath;          // media types with a file
        bool deleted = false;
        bool edited = false;
    };

    // What a user would be shown wrongly, record by record against what was written.
    struct Score {
        int64_t live = 0, deleted = 0; // records
        int64_t deletedWritten = 0;    // deleted messages written
        int64_t recovered = 0;         // deleted messages listed with a text or file they held
        int64_t liveAsDeleted = 0;     // a deleted record of a message still live (an old copy)
        int64_t garbled = 0;           // a text or file no version of its message held, or naming none
        int64_t twice = 0;             // a deleted message listed again
        int64_t wrongChat = 0;         // a record under another chat than its message's
        int64_t emptyText = 0;         // a text message listed without text
        bool Clean() const { return liveAsDeleted == 0 && garbled == 0 && twice == 0 && wrongChat == 0; }
    };
    // A few lines for each kind of fault ("garbled: ..."), when asked for.
    struct ScoreDetail {
        std::vector<std::string> lines;
        int perKind = 0;
    };

    // Builds the store at `path` (replacing it).
    static WaStoreBuilder Build(const std::filesystem::path& path, const Options& options);
    // Scores the parser's chat list.
    Score Scored(const RecordList<WaChatRecord>& chats, ScoreDetail* detail = nullptr) const;

    const std::vector<Message>& Messages() const { return messages; }
    // The message a text or media path names by its tag; -1 when it names none.
    static int64_t TagOf(const std::string& text);
    static std::string Tag(int64_t n);

  private:
    std::vector<Message> messages;
};

} // namespace kit
