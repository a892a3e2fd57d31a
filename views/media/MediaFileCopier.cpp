#include "views/media/MediaFileCopier.h"

#include "gui/SaveFile.h"
#include "platform/StoredFileReader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr qint64 kChunk = 1 << 20;
constexpr int kMaxDuplicates = 1000;

// True when the file at `path` holds exactly `prefix` followed by the bytes of `source`
// (read from its start).
bool SameContent(const QString& path, QFile& source, const QByteArray& prefix) {
    QFile a(path);
    if (!a.open(QIODevice::ReadOnly) || !source.seek(0)) return false;
    if (a.size() != prefix.size() + source.size()) return false;
    if (!prefix.isEmpty() && a.read(prefix.size()) != prefix) return false;
    while (!source.atEnd()) {
        const QByteArray x = source.read(kChunk);
        if (x.isEmpty() && !source.atEnd()) return false;
        if (a.read(x.size()) != x) return false;
    }
    return true;
}

// Streams `prefix` and `source` into a new file named `name` in `folder`; nothing is
// left behind on failure or stop.
MediaFileCopier::Result WriteCopy(const SaveFolder& folder, const QString& name, QFile& source,
                                  const QByteArray& prefix, const std::function<bool()>& stop,
                                  const MediaFileCopier::Bytes& bytes) {
    MediaFileCopier::Result result;
    if (!source.seek(0)) return result;
    SaveFile out(folder, name);
    if (!out.Write(prefix)) return result;
    // The size the copy will have, as far as the file tells now (it may still change).
    const qint64 size = prefix.size() + source.size();
    while (!source.atEnd()) {
        if (stop && stop()) {
            result.outcome = MediaFileCopier::Outcome::Stopped;
            return result;
        }
        const QByteArray chunk = source.read(kChunk);
        if (chunk.isEmpty()) {
            if (source.error() != QFileDevice::NoError || !source.atEnd()) return result;
            break;
        }
        if (!out.Write(chunk)) return result;
        if (bytes) bytes(out.Size(), std::max(size, out.Size()));
    }
    if (!out.Commit()) return result;
    result.outcome = MediaFileCopier::Outcome::Written;
    result.path = out.Path();
    return result;
}

} // namespace

QString MediaFileCopier::StoredPath(const NSFileData& file) {
    return StoredPath(file.BackUpPath(), file.SHA1());
}

QString MediaFileCopier::StoredPath(const QString& backUpPath, const QString& sha1) {
    if (backUpPath.isEmpty()) return sha1;
    QString root = backUpPath;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    QString rel = sha1;
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    if (root == QStringLiteral("/")) return root + rel;
    return root + QLatin1Char('/') + rel;
}

MediaFileCopier::Source MediaFileCopier::OpenStored(const QString& path, QFile& file) {
    RegularFile::Kind found = RegularFile::Kind::Missing;
    if (StoredFileReader::Open(path, file, &found)) return Source::Readable;
    return found == RegularFile::Kind::Missing ? Source::Missing : Source::Damaged;
}

MediaFileCopier::Result MediaFileCopier::Copy(const SaveFolder& folder, const QString& name,
                                              const QString& source, const QByteArray& prefix,
                                              const std::function<bool()>& stop, const Bytes& bytes) {
    Result result;
    QFile in;
    switch (OpenStored(source, in)) {
    case Source::Readable:
        break;
    case Source::Missing:
        result.outcome = Outcome::SourceMissing;
        return result;
    case Source::Damaged:
        result.outcome = Outcome::SourceUnreadable;
        return result;
    }
    // The names SaveFolder::UniqueFileFor walks: a file already there with the same
    // content ends the walk; else the copy takes the first free name.
    for (int n = 1; n <= kMaxDuplicates; ++n) {
        const auto path = folder.FileFor(SaveFolder::NumberedName(name, n));
        if (!path) {
            if (n == 1) return result; // no place for it at all
            continue;
        }
        if (!QFileInfo::exists(*path)) break;
        if (SameContent(*path, in, prefix)) {
            result.outcome = Outcome::Identical;
            result.path = *path;
            return result;
        }
    }
    return WriteCopy(folder, name, in, prefix, stop, bytes);
}

QByteArray MediaFileCopier::Head(const QString& path, qint64 max, Source* source) {
    QFile f;
    const Source s = OpenStored(path, f);
    if (source) *source = s;
    if (s != Source::Readable) return QByteArray();
    return f.read(max);
}
