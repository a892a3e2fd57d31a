/*
 * Writes a CSV file through SaveFile, gathering lines in memory and writing them out once 64 KiB
 * are pending. The constructor fills in generic log texts and marks a file that could not be
 * created as done. After that, WriteHeader and WriteLine add bytes through Write, and Close or
 * Discard ends the file. Both Close and Discard end in done_, so the destructor's Close changes
 * nothing after either.
 */
#include "views/frame/CsvWriter.h"

#include <QDebug>

#include <cstring>
#include <utility>

namespace {

// Lines are gathered up to this many bytes before they are written.
constexpr qsizetype kPendingBytes = 64 * 1024;

QString OrElse(const QString& text, const char* generic) {
    return text.isEmpty() ? QString::fromUtf8(generic) : text;
}

} // namespace

CsvWriter::CsvWriter(const SaveFolder& folder, const QString& fileName, LogLines log)
    : file_(folder, fileName), log_(std::move(log)) {
    // An empty log text from the caller takes the generic text.
    log_.noSpace = OrElse(log_.noSpace, "【日志】无法创建文件");
    log_.header = OrElse(log_.header, "【日志】写入错误");
    log_.line = OrElse(log_.line, "【日志】无法写入内容");
    if (!file_.IsOpen()) {
        Log(log_.noSpace);
        done_ = true;
    }
}

CsvWriter::~CsvWriter() {
    Close();
}

void CsvWriter::Log(const QString& text) const {
    const QString path = file_.Path().isEmpty() ? QStringLiteral("-") : file_.Path();
    const int error = file_.Error();
    qWarning().noquote() << text << path
                         << (error ? QString::fromLocal8Bit(std::strerror(error)) : QString());
}

bool CsvWriter::Flush(const QString& failure) {
    // When nothing is pending, the flush succeeds without touching the file.
    if (pending_.isEmpty()) return true;
    const bool ok = file_.Write(pending_);
    // The pending bytes are dropped even when the write fails, so they are never written twice.
    pending_.clear();
    if (!ok) Log(failure);
    return ok;
}

bool CsvWriter::Write(const QByteArray& bytes, const QString& failure) {
    // Nothing is added after the file is done, was never opened, or has had an error.
    if (done_ || !file_.IsOpen() || file_.Error() != 0) return false;
    pending_ += bytes;
    // Bytes only stay pending while fewer than 64 KiB are gathered; at or beyond that, they are
    // flushed.
    return pending_.size() < kPendingBytes || Flush(failure);
}

bool CsvWriter::WriteHeader(const QString& header) {
    // The file is new: the mark goes before its first (and only) header.
    QByteArray bytes = started_ ? QByteArray() : Bom();
    started_ = true;
    bytes += header.toUtf8();
    bytes += '\n';
    return Write(bytes, log_.header);
}

bool CsvWriter::WriteLine(const QStringList& fields) {
    started_ = true;
    return Write(Line(fields), log_.line);
}

bool CsvWriter::Close() {
    // A second Close answers the first one's outcome without doing anything again.
    if (done_) return kept_;
    done_ = true;
    // An earlier error skips the flush and removes the file.
    const bool flushed = file_.Error() == 0 && Flush(log_.line);
    if (!flushed) {
        file_.Discard();
        return false;
    }
    if (!file_.Commit()) {
        // This writer's file, cut short, is gone (its rows are counted as failed).
        Log(log_.line);
        return false;
    }
    kept_ = true;
    return true;
}

void CsvWriter::Discard() {
    done_ = true;
    pending_.clear();
    file_.Discard();
}

QString CsvWriter::Field(const QString& raw) {
    const bool needsQuotes = raw.contains(QLatin1Char(',')) || raw.contains(QLatin1Char('"')) ||
                             raw.contains(QLatin1Char('\n')) || raw.contains(QLatin1Char('\r'));
    // For example, a,"b is written as "a,""b" with its quotes, while abc stays as it is.
    if (!needsQuotes) return raw;
    QString s = raw;
    s.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QByteArray CsvWriter::Line(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i) line += QLatin1Char(',');
        line += Field(fields[i]);
    }
    line += QLatin1Char('\n');
    return line.toUtf8();
}
