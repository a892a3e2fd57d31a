/*
 * Keeps the widget-free model behind the chat view. SetData copies the delivered accounts into two
 * lists, all accounts and their deleted-only copies, and a friend search adds a third list of
 * filtered copies built on demand. Shown() picks which of these lists the account box, friend
 * table and message list read. The shown account and friend are indices into that chosen list, so
 * every filter or search switch finds the account again by name through ShowAccountNamed and
 * resets the friend. Ticks are kept apart as FriendId strings, so they outlive filters, searches
 * and redeliveries, and SaveItems always walks the unfiltered accounts.
 */
#include "views/chat/NSDirizaWXChatRecordState.h"

#include "views/chat/NSWXChatRecordContentCell.h"

// The copy keeps the account's own fields but starts with an empty friend dictionary. It then adds
// back, with their stored keys and in stored order, only the friends `keep` accepts. An account
// with no match stays in the list with no friends, so the copied list has one entry per account,
// as the source does.
NSWXChatRecordData
NSDirizaWXChatRecordState::CopyWith(const NSWXChatRecordData& account,
                                    const std::function<bool(const NSWXChatFriendData&)>& keep) {
    NSWXChatRecordData copy = account;
    copy.setWXChatFriendArray(WXChatFriendDictionary());
    const WXChatFriendDictionary& friends = account.WXChatFriendArray();
    for (qsizetype i = 0; i < friends.size(); ++i)
        if (keep(friends.chats()[i])) copy.addWXChatFriendObj(&friends.chats()[i], friends.keys()[i]);
    return copy;
}

// Example: a live chat with messages A (live) and B (deleted) becomes a chat holding only B. A
// deleted chat whose messages are all live is kept whole. A live chat with no deleted messages is
// dropped.
NSWXChatRecordData NSDirizaWXChatRecordState::DeletedOnly(const NSWXChatRecordData& account) {
    NSWXChatRecordData copy = account;
    copy.setWXChatFriendArray(WXChatFriendDictionary());
    const WXChatFriendDictionary& friends = account.WXChatFriendArray();
    for (qsizetype i = 0; i < friends.size(); ++i) {
        const NSWXChatFriendData& chat = friends.chats()[i];
        QList<NSWXChatSMSData> deleted;
        for (const NSWXChatSMSData& m : chat.WXSMSData())
            if (m.bDelete()) deleted.append(m);
        // A chat with recovered messages shows those alone; a deleted chat whose
        // messages are all live shows them (they belong to the deleted chat).
        if (deleted.isEmpty() && !chat.bDelete()) continue;
        NSWXChatFriendData shown = chat;
        if (!deleted.isEmpty()) shown.setWXSMSData(deleted);
        copy.addWXChatFriendObj(&shown, friends.keys()[i]);
    }
    return copy;
}

// Accounts arrive in the map's key order. Both counters add up over all accounts, not just the
// shown one, and feed MessageCount and AllTicked.
void NSDirizaWXChatRecordState::SetData(const QMap<QString, NSWXChatRecordData>& accounts) {
    accounts_.clear();
    deleted_.clear();
    search_.clear();
    messageCount_ = 0;
    friendCount_ = 0;
    QSet<QString> present;
    for (auto it = accounts.cbegin(); it != accounts.cend(); ++it) {
        NSWXChatRecordData account = it.value();
        // The map key is the account key; the friends' ticks use it.
        if (account.Account().isEmpty()) account.setAccount(it.key());
        const WXChatFriendDictionary& friends = account.WXChatFriendArray();
        for (qsizetype i = 0; i < friends.size(); ++i) {
            messageCount_ += friends.chats()[i].WXSMSData().size();
            present.insert(FriendId(account.Account(), friends.keys()[i]));
        }
        friendCount_ += int(friends.size());
        deleted_.append(DeletedOnly(account));
        accounts_.append(account);
    }
    // Runs after the loop has collected every present id. Example: friends x and y of account a
    // are ticked and the new data holds x and z; only x stays ticked, so a fuller delivery keeps
    // earlier ticks.
    ticked_.intersect(present);
    showDelete_ = false;
    searching_ = false;
    friendKey_.clear();
    ShowFirst();
}

// Unlike SetData, this also drops every tick and the message key.
void NSDirizaWXChatRecordState::Clear() {
    accounts_.clear();
    deleted_.clear();
    search_.clear();
    ticked_.clear();
    messageKey_.clear();
    friendKey_.clear();
    messageCount_ = 0;
    friendCount_ = 0;
    shownAccount_ = -1;
    shownFriend_ = -1;
    showDelete_ = false;
    searching_ = false;
}

// Precedence is search, then filter, then all. The search list is itself built from deleted_ while
// the filter is on, so both apply together.
const QList<NSWXChatRecordData>& NSDirizaWXChatRecordState::Shown() const {
    if (searching_) return search_;
    if (showDelete_) return deleted_;
    return accounts_;
}

void NSDirizaWXChatRecordState::ShowFirst() {
    shownAccount_ = Shown().isEmpty() ? -1 : 0;
    shownFriend_ = -1;
}

const NSWXChatRecordData* NSDirizaWXChatRecordState::ShownAccountData() const {
    const auto& shown = Shown();
    // An index left over from a longer list yields null instead of reading past the end.
    return shownAccount_ >= 0 && shownAccount_ < shown.size() ? &shown[shownAccount_] : nullptr;
}

void NSDirizaWXChatRecordState::SelectAccount(int index) {
    // Any index outside the shown list, including the -1 a cleared combo box reports, means no
    // account. The friend is reset either way.
    shownAccount_ = index >= 0 && index < Shown().size() ? index : -1;
    shownFriend_ = -1;
}

int NSDirizaWXChatRecordState::FriendRows() const {
    const NSWXChatRecordData* account = ShownAccountData();
    return account ? int(account->WXChatFriendArray().size()) : 0;
}

NSDirizaWXChatRecordState::FriendRef NSDirizaWXChatRecordState::FriendAt(int row) const {
    const NSWXChatRecordData* account = ShownAccountData();
    if (!account || row < 0 || row >= account->WXChatFriendArray().size()) return {};
    const WXChatFriendDictionary& friends = account->WXChatFriendArray();
    // The returned data pointer points into the shown list, so it is valid only until SetData,
    // Clear or a search or filter change rebuilds that list.
    return {account->Account(), friends.keys()[row], &friends.chats()[row]};
}

void NSDirizaWXChatRecordState::SelectFriend(int row) {
    shownFriend_ = row >= 0 && row < FriendRows() ? row : -1;
}

// Returns false, touching nothing, when the filter already has that value, so callers can skip a
// reload. The name is read before the switch because shownAccount_ indexes a list whose contents
// change with it.
bool NSDirizaWXChatRecordState::SetShowDeleteFile(bool on) {
    if (on == showDelete_) return false;
    const QString current = ShownAccountName();
    showDelete_ = on;
    // A running friend search is made again over the list the filter now shows.
    if (searching_) BuildSearch();
    ShowAccountNamed(current);
    return true;
}

QString NSDirizaWXChatRecordState::ShownAccountName() const {
    const NSWXChatRecordData* account = ShownAccountData();
    return account ? account->Account() : QString();
}

void NSDirizaWXChatRecordState::BuildSearch() {
    search_.clear();
    // friendKey_ is already lower-cased and each name is lower-cased too, so this is a
    // case-insensitive substring match on UTF-8 bytes. A friend with an empty name never matches.
    const QByteArray needle = friendKey_.toUtf8();
    const auto& source = showDelete_ ? deleted_ : accounts_;
    for (const NSWXChatRecordData& account : source)
        search_.append(CopyWith(account, [&](const NSWXChatFriendData& f) {
            const QByteArray name = f.FrinedAccount().toLower().toUtf8();
            return !name.isEmpty() && name.contains(needle);
        }));
}

// Example: a search for "bo" runs while account B is shown, B has no match and A has one. The
// first loop finds B, then, because B's copy is empty, the second loop picks A. Without a search,
// a name not found falls back to the first account, or to -1 on an empty list.
void NSDirizaWXChatRecordState::ShowAccountNamed(const QString& name) {
    const auto& shown = Shown();
    int keep = -1;
    if (!name.isNull())
        for (int i = 0; i < shown.size(); ++i)
            if (shown[i].Account() == name) {
                keep = i;
                break;
            }
    // A search whose matches all lie in other accounts shows the first of those.
    if (searching_ && (keep < 0 || shown[keep].WXChatFriendArray().isEmpty()))
        for (int i = 0; i < shown.size(); ++i)
            if (!shown[i].WXChatFriendArray().isEmpty()) {
                keep = i;
                break;
            }
    shownAccount_ = keep >= 0 ? keep : (shown.isEmpty() ? -1 : 0);
    shownFriend_ = -1;
}

// Returns false only for an empty text when no search runs. A non-empty text always rebuilds the
// list, even when it is the same text as before.
bool NSDirizaWXChatRecordState::SearchFriends(const QString& text) {
    // The account the user is on, by name (the search shows copies of the accounts). The
    // ticks stay as they are: they name friends, whichever list shows them.
    const QString current = ShownAccountName();
    if (text.isEmpty()) {
        if (!searching_) return false;
        searching_ = false;
        friendKey_.clear();
        search_.clear();
    } else {
        friendKey_ = text.toLower();
        searching_ = true;
        BuildSearch();
    }
    ShowAccountNamed(current);
    return true;
}

// `key` must already be lower-case (SetMessageKey ensures it). Messages of the three excluded
// kinds are rejected before any display text is built.
bool NSDirizaWXChatRecordState::MessageMatches(const NSWXChatSMSData& message, const QString& key) {
    const qint64 kind = message.eType();
    if (kind == 3 || kind == 34 || kind == 43) return false;
    // A call is found by the duration text it shows.
    const QByteArray hay = NSWXChatRecordContentCell::DisplayText(message).toLower().toUtf8();
    return !hay.isEmpty() && hay.contains(key.toUtf8());
}

QList<NSWXChatSMSData> NSDirizaWXChatRecordState::ShownMessages() const {
    const FriendRef shown = FriendAt(shownFriend_);
    if (!shown.data) return {};
    // An empty key returns all of the friend's messages unfiltered.
    if (messageKey_.isEmpty()) return shown.data->WXSMSData();
    QList<NSWXChatSMSData> found;
    for (const NSWXChatSMSData& m : shown.data->WXSMSData())
        if (MessageMatches(m, messageKey_)) found.append(m);
    return found;
}

void NSDirizaWXChatRecordState::Tick(const QString& account, const QString& key, bool on) {
    if (on)
        ticked_.insert(FriendId(account, key));
    else
        ticked_.remove(FriendId(account, key));
}

void NSDirizaWXChatRecordState::TickShownAccount(bool on) {
    const NSWXChatRecordData* account = ShownAccountData();
    if (!account) return;
    for (const QString& key : account->WXChatFriendArray().keys())
        Tick(account->Account(), key, on);
}

// Ticks from accounts_, not from the shown list, so friends hidden by the filter or a search are
// ticked too. This makes ticked_ hold friendCount_ ids, so AllTicked turns true.
void NSDirizaWXChatRecordState::TickAll() {
    ticked_.clear();
    for (const NSWXChatRecordData& account : accounts_)
        for (const QString& key : account.WXChatFriendArray().keys())
            ticked_.insert(FriendId(account.Account(), key));
}

bool NSDirizaWXChatRecordState::HeaderTicked() const {
    const NSWXChatRecordData* account = ShownAccountData();
    // An account without friends never shows the header box ticked.
    if (!account || account->WXChatFriendArray().isEmpty()) return false;
    for (const QString& key : account->WXChatFriendArray().keys())
        if (!IsTicked(account->Account(), key)) return false;
    return true;
}

QList<NSDirizaWXChatRecordState::FriendRef> NSDirizaWXChatRecordState::SaveItems() const {
    QList<FriendRef> items;
    // With no ticks nothing is saved, even though the lists hold friends.
    if (ticked_.isEmpty()) return items;
    // When everything is ticked, every friend of every unfiltered account is saved. Otherwise only
    // the ticked ones are, in account order, then stored order.
    const bool all = AllTicked();
    for (const NSWXChatRecordData& account : accounts_) {
        const WXChatFriendDictionary& friends = account.WXChatFriendArray();
        for (qsizetype i = 0; i < friends.size(); ++i)
            if (all || IsTicked(account.Account(), friends.keys()[i]))
                items.append({account.Account(), friends.keys()[i], &friends.chats()[i]});
    }
    return items;
}
