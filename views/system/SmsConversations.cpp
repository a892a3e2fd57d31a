/*
 * Holds one scan's SMS conversations, with lower-cased copies of their addresses, contact names
 * and message texts for search. A frame keeps which records are shown (search and the deleted
 * filter) and which are ticked. Prepare does the ordering and lower-casing on the delivering
 * thread; SetData moves the result in and gives the frame each record's deleted flag and the match
 * function.
 */
#include "views/system/SmsConversations.h"

#include <algorithm>

namespace {

// A message shows no time when its date is not known.
bool Dated(const NSSMSData& m) {
    return !m.Time().isEmpty();
}

} // namespace

SmsConversations::Prepared SmsConversations::Prepare(const QMap<QString, NSSMSHeadData>& conversations) {
    Prepared p;
    // The conversations with a dated message first, then those without (each in key
    // order); in every conversation the messages without a date after the dated ones.
    for (const bool dated : {true, false}) {
        for (auto it = conversations.cbegin(); it != conversations.cend(); ++it) {
            const QList<NSSMSData>& messages = it.value().SMSDataList();
            if (std::any_of(messages.cbegin(), messages.cend(), Dated) != dated) continue;
            p.keys << it.key();
            p.heads << it.value();
            // stable_partition keeps the order within the dated messages and within the undated
            // ones; lists already in that order are left alone.
            if (!std::is_partitioned(messages.cbegin(), messages.cend(), Dated)) {
                QList<NSSMSData>& list = p.heads.back().mutableSMSDataList();
                std::stable_partition(list.begin(), list.end(), Dated);
            }
        }
    }
    p.texts.reserve(size_t(p.heads.size()));
    p.deleted.reserve(size_t(p.heads.size()));
    for (qsizetype i = 0; i < p.heads.size(); ++i) {
        const NSSMSHeadData& head = p.heads[i];
        Texts t;
        // An empty key is searched as a fixed unknown-address text; the other keys are searched
        // lower-cased.
        t.key = p.keys[i].isEmpty() ? QString::fromUtf8("未知") : p.keys[i].toLower();
        t.name = head.Name().toLower();
        t.messages.reserve(head.SMSDataList().size());
        for (const NSSMSData& m : head.SMSDataList())
            t.messages << m.Content().toLower();
        p.messageCount += head.SMSDataList().size();
        p.texts.push_back(std::move(t));
        // The frame gets the deleted flags as 1 or 0, one per record, in the same order as keys
        // and heads.
        p.deleted.push_back(head.bDelete() ? 1 : 0);
    }
    return p;
}

void SmsConversations::SetData(Prepared prepared) {
    keys_ = std::move(prepared.keys);
    heads_ = std::move(prepared.heads);
    texts_ = std::move(prepared.texts);
    messageCount_ = prepared.messageCount;
    frame_.SetRecords(std::move(prepared.deleted),
                      [this](int record, const QString& key) { return Matches(record, key); });
}

void SmsConversations::Clear() {
    // Clearing goes through SetData, so the frame's records, ticks and match function are reset as
    // well.
    SetData({});
}

bool SmsConversations::Matches(int record, const QString& key) const {
    const Texts& t = texts_[size_t(record)];
    // The key is compared as given against the lower-cased texts; empty names and messages are
    // skipped.
    if (t.key.contains(key)) return true;
    if (!t.name.isEmpty() && t.name.contains(key)) return true;
    for (const QString& m : t.messages)
        if (!m.isEmpty() && m.contains(key)) return true;
    return false;
}

bool SmsConversations::Search(const QString& key) {
    return frame_.SetSearchKey(key);
}

void SmsConversations::SetShowDeleteFile(bool onlyDeleted) {
    frame_.SetShowDeleteFile(onlyDeleted);
}

QList<NSSMSData> SmsConversations::MessagesOf(int record) const {
    if (record < 0 || record >= Count()) return {};
    const QList<NSSMSData>& all = heads_[record].SMSDataList();
    // Without a search every message is listed.
    if (!frame_.IsSearching()) return all;
    const QString& key = frame_.SearchKey();
    const Texts& t = texts_[size_t(record)];
    // A match on the address or contact lists the whole conversation. Otherwise only the matching
    // messages are listed: with key "hi", the messages "Hi there", "ok" give just the first.
    // texts_ messages share indexes with the head's messages.
    if (t.key.contains(key) || (!t.name.isEmpty() && t.name.contains(key))) return all;
    QList<NSSMSData> hits;
    for (qsizetype i = 0; i < all.size(); ++i)
        if (!t.messages[i].isEmpty() && t.messages[i].contains(key)) hits << all[i];
    return hits;
}
