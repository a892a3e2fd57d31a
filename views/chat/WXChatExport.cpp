/*
 * Writes each chosen friend's chat as one CSV file under an account folder and copies the chat's
 * pictures, voice messages and videos into resource folders beside it. Save walks the friends in
 * order, makes the folder chain, and for each message builds a row with Row, which calls back into
 * a per-message lambda that runs Copy on the stored file. Copy draws a numeric file name from the
 * clock and reserves it per media folder in usedNumbers_, which lasts as long as the exporter,
 * then streams the file through SaveFile. CsvNames gives each friend one CSV name per account
 * folder, and the written, failed and missing counts collect in the returned DirizaSaveResult.
 */
#include "views/chat/WXChatExport.h"

#include "gui/NSLanguageText.h"
#include "gui/SaveFile.h"
#include "views/media/MediaFileCopier.h"
#include "views/frame/CsvWriter.h"
#include "views/frame/ResultText.h"
#include "views/frame/SaveNames.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {

// Copy reads the stored file in pieces of this size (1 MiB), so a large video is never held whole
// in memory.
constexpr qint64 kChunk = 1024 * 1024;

// A text that was not recovered is an empty cell.
QString OrEmpty(const QString& text) {
    // A null text becomes an empty, non-null string; an empty but non-null text passes unchanged.
    return text.isNull() ? QString("") : text;
}

// The CSV file name of a friend in one account folder: its name made safe (its stored
// key when it has no name); a name that another friend of this save already has gets
// " (2)", " (3)"...
class CsvNames {
  public:
    // A friend asked for again under the same id gets the name it got first. Names are compared in
    // lower case, so two friends named "Ann" get "Ann.csv" and then "Ann (2).csv", and "ann" after
    // them would get "Ann (3)"-style numbering as well, with the number placed before ".csv".
    QString NameFor(const QString& id, const QString& friendName, const QString& key) {
        if (const auto it = byId_.constFind(id); it != byId_.constEnd()) return *it;
        const QString stem = SaveFolder::SafeName(friendName.isEmpty() ? key : friendName);
        QString name = SaveFolder::SafeName(stem + ".csv");
        for (int n = 2; used_.contains(name.toLower()); ++n)
            name = SaveFolder::SafeName(stem + QString(" (%1).csv").arg(n));
        used_.insert(name.toLower());
        byId_.insert(id, name);
        return name;
    }

  private:
    // Maps a friend's id to the name it was given; used_ holds every name handed out, lower-cased.
    QHash<QString, QString> byId_;
    QSet<QString> used_;
};

} // namespace

WXChatExport::WXChatExport(Clock clock, std::function<bool()> stop, std::function<void(int, int)> progress)
    : clock_(std::move(clock)), stop_(std::move(stop)), progress_(std::move(progress)) {}

// The message kind chooses the label column and the content column; media kinds hand the content
// to `copy`, with kind 62 copied as a video (kind 43). Any kind not listed counts as a system
// message.
QStringList WXChatExport::Row(const NSWXChatSMSData& m, const std::function<QString(int kind)>& copy) {
    QString label, content;
    switch (m.eType()) {
    case 1:
        label = LanguageText("WXChatRecordText");
        content = OrEmpty(m.Content());
        break;
    case 3:
        label = LanguageText("WXChatRecordPhoto");
        content = copy(3);
        break;
    case 34:
        label = LanguageText("WXChatRecordAudio");
        content = copy(34);
        break;
    case 43:
    case 62:
        label = LanguageText("WXChatRecordVideo");
        content = copy(43);
        break;
    case 42:
        label = LanguageText("WXChatRecordMP");
        // The card's nick name and phone fill the "%@" slots in order, each after its localised
        // caption.
        content = SafeFormat(QString::fromUtf8("%@:%@ ，%@:%@"),
                             {LanguageText("WXChatRecordMPName"), m.BcardNickName(),
                              LanguageText("WXChatRecordMPWX"), m.BcardPhone()},
                             FilledRuns::AsTheyAre);
        break;
    case 47:
        label = LanguageText("WXChatRecordBQ");
        content = SafeFormat("[%@]", {LanguageText("WXChatRecordBQ")}, FilledRuns::AsTheyAre);
        break;
    case 48:
        label = LanguageText("WXChatRecordPos");
        content = OrEmpty(m.Content());
        break;
    case 49:
        label = LanguageText("WXChatRecordUrl");
        content = OrEmpty(m.URL());
        break;
    case 50:
        label = m.bIsVoice() ? LanguageText("WXChatRecordYuYin") : LanguageText("WXChatRecordShiPin");
        // The call time is split into minutes and seconds: 125 gives the parts 2 and 5. A time of
        // 0 or less shows the cancelled-call text instead.
        content = m.CallTime() > 0
                      ? SafeFormat("%@:%d:%d",
                                   {LanguageText("WXChatRecordTimeLength"),
                                    QString::number(m.CallTime() / 60), QString::number(m.CallTime() % 60)},
                                   FilledRuns::AsTheyAre)
                      : LanguageText("WXChatRecordCancelChat");
        break;
    case 10001:
        label = LanguageText("WXChatRecordHongBao");
        content = LanguageText("WXChatRecordHongBao");
        break;
    default:
        label = LanguageText("WXChatRecordSys");
        content = m.Content().isNull() ? QString("") : m.Content();
        break;
    }
    // Columns in order: sender id, local time, receive state (any state other than 1 gets the
    // state-2 text), label, content, deleted flag, image URL.
    return {OrEmpty(m.csWxId()),
            ResultText::LocalTime(m.lDataTime()),
            m.receiveState() == 1 ? LanguageText("WXChatRecordReceiveState1")
                                  : LanguageText("WXChatRecordReceiveState2"),
            label,
            content,
            m.bDelete() ? LanguageText("Delete") : LanguageText("NotDelete"),
            m.ImageUrl()};
}

WXChatExport::CopyOutcome WXChatExport::Copy(const QString& source, const SaveFolder& folder,
                                             const QString& extension, QString* name) {
    // The stored file is opened without following a link; a link or anything but a
    // regular file in its place is a damaged entry.
    QFile in;
    // OpenStored sorts the source into readable, missing or damaged; only a readable file goes on
    // to be copied.
    switch (MediaFileCopier::OpenStored(source, in)) {
    case MediaFileCopier::Source::Readable:
        break;
    case MediaFileCopier::Source::Missing:
        return CopyOutcome::Missing;
    case MediaFileCopier::Source::Damaged:
        qWarning().noquote() << QString::fromUtf8("【日志】备份文件已损坏(链接或非普通文件):") + source;
        return CopyOutcome::Unreadable;
    }
    // The set is keyed by the media folder's path and is created empty the first time that folder
    // is used.
    QSet<qint64>& used = usedNumbers_[folder.folder()];
    // Without a clock the numbering starts at 0.
    qint64 number = clock_ ? clock_() : 0;
    // If, for example, 5000 was already handed out in this folder or "5000.jpg" exists on disk,
    // 5001 is tried next, and so on.
    while (used.contains(number) ||
           QFileInfo::exists(folder.folder() + "/" + QString::number(number) + extension))
        ++number;
    // The number stays reserved even if the copy below fails, so it is never handed out twice.
    used.insert(number);
    // Whole or not at all; a name taken meanwhile gives the copy a numbered name.
    SaveFile out(folder, QString::number(number) + extension);
    bool ok = out.IsOpen();
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(kChunk);
        // An empty read with no error is the end of the data; an empty read with an error ends the
        // copy as failed.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            ok = false;
        else
            ok = out.Write(chunk);
    }
    // A read error left after the loop, or a failed commit, fails the whole copy.
    ok = ok && in.error() == QFileDevice::NoError && out.Commit();
    if (!ok) {
        // Discarding removes the partial output, so no cut-short file is left.
        out.Discard();
        qWarning().noquote() << QString::fromUtf8("【日志】写入错误") << out.Path();
        return CopyOutcome::WriteFailed;
    }
    *name = QFileInfo(out.Path()).fileName();
    return CopyOutcome::Copied;
}

QString WXChatExport::FolderName() {
    return LanguageText("WXChatRecord");
}

DirizaSaveResult WXChatExport::Save(const SaveFolder& out, const QList<Item>& friends) {
    DirizaSaveResult result;
    // With no friends, no folder is made and every count stays zero.
    if (friends.isEmpty()) return result;
    const auto root = SaveNames::SubFolder(out, FolderName());
    if (!root) {
        qWarning().noquote() << QString::fromUtf8("【日志】微信聊天记录保存失败！") << out.folder();
        // Without the root folder, no friend can be written, so all of them count as failed.
        result.failed = int(friends.size());
        return result;
    }
    const QString resName = SaveFolder::SafeName(LanguageText("WXChatRecordRes"));
    const QString photoName = SaveFolder::SafeName(LanguageText("WXChatRecordPhoto"));
    const QString audioName = SaveFolder::SafeName(LanguageText("WXChatRecordAudio"));
    const QString videoName = SaveFolder::SafeName(LanguageText("WXChatRecordVideo"));
    QHash<QString, CsvNames> csvNames; // by account folder
    const int total = int(friends.size());
    for (int i = 0; i < total; ++i) {
        // After a stop, the friends already written stay, and the counts so far are returned.
        if (stop_ && stop_()) return result;
        // Progress is reported as (total, done): with 3 friends it goes (3,1), (3,2), (3,3).
        if (progress_) progress_(total, i + 1);
        const Item& item = friends[i];
        // An empty account falls back to the account stored in the chat.
        const QString accountKey = item.account.isEmpty() ? item.chat.Account() : item.account;
        const auto account = SaveNames::SubFolder(*root, accountKey);
        // Each folder is made only if the one before it was made; one missing link leaves `video`
        // empty.
        const auto res = account ? SaveNames::SubFolder(*account, resName) : std::nullopt;
        const auto photos = res ? SaveNames::SubFolder(*res, photoName) : std::nullopt;
        const auto audio = photos ? SaveNames::SubFolder(*res, audioName) : std::nullopt;
        const auto video = audio ? SaveNames::SubFolder(*res, videoName) : std::nullopt;
        if (!video) {
            qWarning().noquote() << QString::fromUtf8("【日志】微信聊天记录保存失败！") << accountKey;
            // This friend and every one after it count as failed: with total 5 and i 2, that adds
            // 3.
            result.failed += total - i;
            return result;
        }
        const QList<NSWXChatSMSData>& messages = item.chat.WXSMSData();
        // A friend without messages counts as written, with only its folders made.
        if (messages.isEmpty()) {
            ++result.written;
            continue;
        }
        // The id joins account and key with a unit separator, so pairs like "a"+"bc" and "ab"+"c"
        // stay distinct.
        const QString csvName = csvNames[account->folder()].NameFor(item.account + QChar(0x1f) + item.key,
                                                                    item.chat.FrinedAccount(), item.key);
        CsvWriter csv(*account, csvName);
        // CsvWriter has already logged why the file could not be made.
        if (!csv.IsOpen()) {
            ++result.failed;
            continue;
        }
        bool ok = csv.WriteHeader(LanguageText("WXChatRecordDataStruct"));
        for (const NSWXChatSMSData& message : messages) {
            if (stop_ && stop_()) {
                // The friend's file is cut: it goes (the copies made for it stay whole).
                csv.Discard();
                return result;
            }
            // Row calls this only for media kinds. It captures the message, the folders and the
            // result counts by reference.
            auto copy = [&](int kind) -> QString {
                // Any kind other than 3 (picture) or 34 (voice) goes to the video folder.
                const SaveFolder& media = kind == 3 ? *photos : kind == 34 ? *audio : *video;
                const QString mediaName = kind == 3 ? photoName : kind == 34 ? audioName : videoName;
                const QString extension = kind == 3 ? ".jpg" : kind == 34 ? ".aud" : ".mp4";
                QString fileName;
                // What the log names: the stored file, or the message when the backup has none.
                const QString what = message.ResourcesFile().isEmpty()
                                         ? QStringLiteral("%1/%2 %3 %4")
                                               .arg(accountKey, item.chat.FrinedAccount(),
                                                    ResultText::LocalTime(message.lDataTime()),
                                                    QString::number(message.eType()))
                                         : message.ResourcesFile();
                CopyOutcome copied = Copy(message.ResourcesFile(), media, extension, &fileName);
                // A picture the backup holds only as its thumbnail: the thumbnail is saved,
                // named as one, and the row says so.
                const bool thumbnail =
                    copied == CopyOutcome::Missing && kind == 3 && !message.Content().isEmpty();
                if (thumbnail)
                    copied = Copy(message.Content(), media, QStringLiteral("_thumbnail.jpg"), &fileName);
                switch (copied) {
                case CopyOutcome::Copied:
                    if (thumbnail)
                        return SafeFormat(LanguageText("WXChatRecordThumbnailOnly"),
                                          {resName + "/" + mediaName + "/" + fileName},
                                          FilledRuns::AsTheyAre);
                    return resName + "/" + mediaName + "/" + fileName;
                case CopyOutcome::Missing:
                    // A file the backup does not hold counts as missing, not failed.
                    ++result.missing;
                    qWarning().noquote() << QString::fromUtf8("【日志】文件不在备份中:") + what;
                    return LanguageText("WXChatRecordNotInBackup");
                case CopyOutcome::Unreadable:
                    qWarning().noquote() << QString::fromUtf8("【日志】无法读取文件:") + what;
                    break;
                case CopyOutcome::WriteFailed:
                    qWarning().noquote() << QString::fromUtf8("【日志】无法写入文件:") + what;
                    break;
                }
                // Unreadable and write-failed copies fall through to here and count as failed,
                // leaving the content cell empty.
                ++result.failed;
                return QString("");
            };
            // WriteLine comes before `&& ok`, so every row is still written after an earlier
            // failure, and any failure is remembered.
            ok = csv.WriteLine(Row(message, copy)) && ok;
        }
        // Only a file that closes whole makes the friend count as written.
        ok = csv.Close() && ok;
        if (ok)
            ++result.written;
        else
            ++result.failed;
    }
    return result;
}
