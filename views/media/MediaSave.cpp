/*
 * Carries out one save of media files. Open makes or finds the numbered subfolder in the chosen
 * folder, and then CopyFile or SaveVoice handles one record per call, asking run_.Next first.
 * Count turns each MediaFileCopier outcome into a written, missing or failed tally in run_,
 * together with a log line. Voice files are sorted by their first bytes: those without the SILK
 * mark are copied as .amr with a header prefix, and SILK files go through the converter into a
 * hidden part file that SaveFile::Place then moves to a free .mp3 name.
 */
#include "views/media/MediaSave.h"

#include "gui/SaveFile.h"
#include "views/media/VoiceFile.h"
#include "views/frame/SaveNames.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <exception>

// stop_ takes a copy of stop before run_ takes the moved original; this works only because stop_
// is declared before run_.
MediaSave::MediaSave(QString folderName, int total, std::function<bool()> stop,
                     std::function<void(int, int)> progress, MediaFileCopier::Bytes bytes)
    : folderName_(std::move(folderName)), stop_(stop), bytes_(std::move(bytes)),
      run_(total, std::move(stop), std::move(progress)) {}

bool MediaSave::Open(const SaveFolder& root) {
    // An invalid root leaves target_ empty, so it takes the failure branch too.
    if (root.isValid()) target_ = SaveNames::SubFolder(root, folderName_);
    if (!target_) {
        qWarning().noquote()
            << QStringLiteral("【日志】创建文件夹失败:%1/%2").arg(root.folder(), folderName_);
        run_.Failed(run_.Total());
        return false;
    }
    return true;
}

void MediaSave::Count(const QString& name, const QString& source, MediaFileCopier::Outcome outcome,
                      const QString& what) {
    switch (outcome) {
    case MediaFileCopier::Outcome::Written:
    case MediaFileCopier::Outcome::Identical:
        run_.Written();
        return;
    case MediaFileCopier::Outcome::SourceMissing:
        run_.Missing();
        qWarning().noquote() << QStringLiteral("【日志】文件不在备份中:Name:%1 , Path:%2").arg(name, source);
        return;
    // A stopped copy leaves nothing behind and is counted neither way.
    case MediaFileCopier::Outcome::Stopped:
        return;
    case MediaFileCopier::Outcome::SourceUnreadable:
    case MediaFileCopier::Outcome::WriteFailed:
        break;
    }
    // An unreadable source and a failed write end here, and `what` names the failed step in the
    // log.
    run_.Failed();
    qWarning().noquote() << QStringLiteral("【日志】%1:Name:%2 , Path:%3").arg(what, name, source);
}

bool MediaSave::CopyFile(const NSFileData& file) {
    // Without a subfolder nothing is copied, and a false Next ends the save.
    if (!target_ || !run_.Next()) return false;
    const QString source = MediaFileCopier::StoredPath(file);
    const auto r = MediaFileCopier::Copy(*target_, file.FileName(), source, QByteArray(), stop_, bytes_);
    Count(file.FileName(), source, r.outcome,
          r.outcome == MediaFileCopier::Outcome::SourceUnreadable ? QStringLiteral("读取文件失败")
                                                                  : QStringLiteral("写入文件失败"));
    // Only a stop ends the caller's loop; any other failure has been counted and the save goes on.
    return r.outcome != MediaFileCopier::Outcome::Stopped;
}

// target_ is dereferenced without a check; SaveVoice checks it before calling.
bool MediaSave::Convert(const QString& source, const QString& mp3Name, IVoiceConverter& converter) {
    // The converter writes into a hidden name of this save's own in the target folder
    // (no other writer uses it), removed on every way out unless it was moved.
    const QString part = target_->folder() + QStringLiteral("/.") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mp3.part");
    struct RemovePart {
        QString path;
        ~RemovePart() {
            if (!path.isEmpty()) QFile::remove(path);
        }
    } own;
    bool converted = false;
    try {
        // Only a file that the converter made is ours: one already there is not.
        if (QFileInfo(part).exists() || QFileInfo(part).isSymLink()) return false;
        converted = converter.SaveMP3(source, part);
        own.path = part;
    } catch (const std::exception& e) {
        // A converter that throws may have left part of a file, so the part is marked for removal
        // here too.
        own.path = part;
        qWarning().noquote()
            << QStringLiteral("【日志】MP3 转换异常:%1 , Path:%2").arg(QString::fromUtf8(e.what()), source);
        return false;
    } catch (...) {
        own.path = part;
        return false;
    }
    // When SaveMP3 returns false, own.path is already set, so whatever it wrote is removed.
    if (!converted) return false;
    // The first free name, never replacing a file that took it meanwhile.
    int error = 0;
    if (SaveFile::Place(*target_, part, mp3Name, &error)) return true;
    target_->NoteError(error);
    return false;
}

bool MediaSave::SaveVoice(const NSFileData& file, IVoiceConverter& converter) {
    if (!target_ || !run_.Next()) return false;
    const QString source = MediaFileCopier::StoredPath(file);
    // Damaged is the starting value, so a state that Head never sets counts as unreadable.
    MediaFileCopier::Source state = MediaFileCopier::Source::Damaged;
    const QByteArray head = MediaFileCopier::Head(source, 10, &state);
    if (state != MediaFileCopier::Source::Readable) {
        Count(file.FileName(), source,
              state == MediaFileCopier::Source::Missing ? MediaFileCopier::Outcome::SourceMissing
                                                        : MediaFileCopier::Outcome::SourceUnreadable,
              QStringLiteral("读取语音失败"));
        // A missing or unreadable voice is counted, and the save goes on.
        return true;
    }
    if (!VoiceFile::HasSilkMark(head)) {
        const auto r =
            MediaFileCopier::Copy(*target_, VoiceFile::WithExtension(file.FileName(), QStringLiteral(".amr")),
                                  source, VoiceFile::MissingAmrHeader(head), stop_, bytes_);
        Count(file.FileName(), source, r.outcome, QStringLiteral("写入语音失败"));
        return r.outcome != MediaFileCopier::Outcome::Stopped;
    }
    if (Convert(source, VoiceFile::WithExtension(file.FileName(), QStringLiteral(".mp3")), converter)) {
        run_.Written();
        return true;
    }
    // Nothing is lost: the voice file is kept as it is, and the failure counted.
    const auto raw = MediaFileCopier::Copy(*target_, file.FileName(), source);
    qWarning().noquote() << QStringLiteral("【日志】MP3 转换失败:Name:%1 , Path:%2%3")
                                .arg(file.FileName(), source,
                                     raw.ok() ? QStringLiteral(" (原文件已保存)") : QString());
    // The file counts as failed even when its raw copy was kept.
    run_.Failed();
    return true;
}
