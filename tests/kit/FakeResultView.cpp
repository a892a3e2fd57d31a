/*
 * Stands in for a result view on the recovery page. Each AddDirizaFile overload turns its records
 * into names and passes them to Deliver, which keeps them, logs the call and posts the new count
 * to the delegate on the GUI thread. One tick flag selects every name, and DirizaData saves one
 * text file per name with hooks to hold, fail or skip items. One mutex guards the log, the names,
 * the tick, the search key and the deleted-only flag, so test and save threads may read them.
 */
#include "tests/kit/FakeResultView.h"

#include "gui/MainQueue.h"
#include "gui/SaveFile.h"
#include "gui/SaveFolder.h"

namespace kit {

FakeResultView::FakeResultView(int type, QWidget* parent) : DirizaResultView(parent) {
    SetDirizaType(type);
}

// Takes the mutex itself, and std::mutex is not recursive, so callers that also lock must call it
// before taking the lock.
void FakeResultView::Note(const QString& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls << call;
}

QStringList FakeResultView::Calls() const {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
}

QStringList FakeResultView::Names() const {
    std::lock_guard<std::mutex> lock(mutex);
    return names;
}

void FakeResultView::setLanguage(int language) {
    Note(QStringLiteral("setLanguage %1").arg(language));
}

void FakeResultView::StartUpdateUI() {
    Note(QStringLiteral("StartUpdateUI"));
    std::lock_guard<std::mutex> lock(mutex);
    ticked = false;
    searchKey.clear();
}

void FakeResultView::SearchKey(const QString& key) {
    std::lock_guard<std::mutex> lock(mutex);
    searchKey = key;
}

QString FakeResultView::GetSearchKey() const {
    std::lock_guard<std::mutex> lock(mutex);
    return searchKey;
}

void FakeResultView::AllSelect() {
    std::lock_guard<std::mutex> lock(mutex);
    ticked = true;
}

void FakeResultView::ClearSelect() {
    std::lock_guard<std::mutex> lock(mutex);
    ticked = false;
}

// True only when ticked and at least one name was delivered, so ticking an empty view selects
// nothing.
bool FakeResultView::isSelectData() const {
    std::lock_guard<std::mutex> lock(mutex);
    return ticked && !names.isEmpty();
}

void FakeResultView::SetShowDeleteFile(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    // The flag holds only for types that HasShowDeletePair accepts; otherwise it stays false
    // whatever is asked.
    onlyDeleted = on && HasShowDeletePair(DirizaType());
}

bool FakeResultView::GetShowDeleteFile() const {
    std::lock_guard<std::mutex> lock(mutex);
    return onlyDeleted;
}

void FakeResultView::ClearData() {
    Note(QStringLiteral("ClearData"));
    std::lock_guard<std::mutex> lock(mutex);
    names.clear();
    ticked = false;
}

QStringList FakeResultView::SaveEntries() const {
    std::lock_guard<std::mutex> lock(mutex);
    // Nothing is listed unless ticked; each name becomes one entry, e.g. "Bob" gives "Bob.txt",
    // the same file name DirizaData writes.
    if (!ticked) return {};
    QStringList entries;
    for (const QString& name : names)
        entries << name + QStringLiteral(".txt");
    return entries;
}

DirizaSaveResult FakeResultView::DirizaData(const SaveFolder& out) {
    Note(QStringLiteral("DirizaData"));
    QStringList items;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The names are copied and the lock released before the loop, so beforeItem may block on
        // the save thread while the test still calls Calls or Names.
        if (!ticked) return {};
        items = names;
    }
    if (items.isEmpty()) return {};
    DirizaSaveResult result;
    const int total = int(items.size());
    for (int i = 0; i < total; ++i) {
        // A stop ends the loop and leaves the remaining items uncounted: a stop seen before the
        // third of five items gives a result covering two.
        if (StopRequested()) break;
        // Progress is reported before the hook, so a test held in beforeItem(2) has already seen
        // progress 2 of the total.
        ReportSaveProgress(total, i + 1);
        if (beforeItem) beforeItem(i + 1);
        // Missing is checked before failing, so with both flags set every item counts as missing.
        if (missingEveryItem.load()) {
            ++result.missing;
            continue;
        }
        if (failEveryItem.load()) {
            ++result.failed;
            continue;
        }
        SaveFile file(out, items[i] + QStringLiteral(".txt"));
        // An item counts as written only if both the write and the commit succeed; anything else
        // counts as failed.
        if (file.Write(items[i].toUtf8()) && file.Commit())
            ++result.written;
        else
            ++result.failed;
    }
    return result;
}

void FakeResultView::Deliver(QStringList delivered) {
    const qint64 count = delivered.size();
    {
        std::lock_guard<std::mutex> lock(mutex);
        names = std::move(delivered);
        calls << QStringLiteral("AddDirizaFile %1").arg(count);
    }
    const int type = DirizaType();
    // Type and count are captured by value, so the GUI thread reports what this delivery held even
    // if another delivery follows; nothing is reported when delegate() gives null.
    MainQueue::Post(this, [this, type, count] {
        if (auto* d = delegate()) d->UpdateDirizaFileNum(type, count);
    });
}

void FakeResultView::AddDirizaFile(const QList<NSDeletedFile>& files) {
    QStringList n;
    for (const auto& f : files)
        n << f.FileName();
    Deliver(n);
}

void FakeResultView::AddDirizaFile(const QList<NSDeletedFile>& photos, const QList<NSDeletedFile>& media) {
    QStringList n;
    for (const auto& f : photos)
        n << f.FileName();
    for (const auto& f : media)
        n << f.FileName();
    Deliver(n);
}

// Each conversation adds its phone once per message, so a conversation of three messages yields
// three identical names.
void FakeResultView::AddDirizaFile(const QMap<QString, NSSMSHeadData>& conversations) {
    QStringList n;
    for (const auto& c : conversations)
        for (qsizetype i = 0; i < c.SMSDataList().size(); ++i)
            n << c.Phone();
    Deliver(n);
}

void FakeResultView::AddDirizaFile(const QList<NSCallLogData>& calls) {
    QStringList n;
    for (const auto& c : calls)
        n << c.Name();
    Deliver(n);
}

void FakeResultView::AddDirizaFile(const QList<NSContactData>& contacts) {
    QStringList n;
    for (const auto& c : contacts)
        n << c.Name();
    Deliver(n);
}

void FakeResultView::AddDirizaFile(const QList<NSBookmarksData>& bookmarks) {
    QStringList n;
    for (const auto& b : bookmarks)
        n << b.BookMarks();
    Deliver(n);
}

void FakeResultView::AddDirizaFile(const QList<NSMemoData>& reminders) {
    QStringList n;
    for (const auto& r : reminders)
        n << r.Title();
    Deliver(n);
}

void FakeResultView::AddDirizaFile(const QList<NSRemindersData>& notes) {
    QStringList n;
    for (const auto& r : notes)
        n << r.Title();
    Deliver(n);
}

void FakeResultView::AddDirizaFile(const QList<NSCalendarData>& events) {
    QStringList n;
    for (const auto& e : events)
        n << e.Title();
    Deliver(n);
}

// The chat overloads keep nothing from their input: they clear the names and log "AddDirizaFile
// 0".
void FakeResultView::AddDirizaFile(const QList<NSWXChatAccount>*) {
    Deliver({});
}

void FakeResultView::AddDirizaFile(const QMap<QString, NSWXChatRecordData>&) {
    Deliver({});
}

} // namespace kit
