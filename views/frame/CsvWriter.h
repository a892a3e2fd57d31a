#pragma once
#include "gui/SaveFile.h"
#include "gui/SaveFolder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Writes one CSV file of a save: a new file inside the chosen folder (a name already
// taken, by an earlier save or anything else, gives the next numbered name; a file that
// was there before is never written to), a byte-order mark, the header line, then one
// line per record. The file is written whole or not at all (SaveFile): it takes its name
// when it is closed complete; a failed write, a stop (Discard) or an early return leaves
// nothing behind. Every failure is logged naming the file as it is (or was to be) called,
// with the system's reason, and reported to the caller, who counts it.
class CsvWriter {
  public:
    // The log texts of one file: creation failure, header and line failures; the file's
    // path and the reason follow each. Empty texts take generic ones.
    struct LogLines {
        QString noSpace;
        QString header;
        QString line;
    };

    // Creates `fileName` (made safe), or the next free numbered name, inside `folder`.
    CsvWriter(const SaveFolder& folder, const QString& fileName, LogLines log = {});
    // Closes the file as Close does.
    ~CsvWriter();
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    bool IsOpen() const { return file_.IsOpen(); }
    // The file's path, the one it is to take while it is written ("" when no place
    // inside the folder was found).
    QString Path() const { return file_.Path(); }
    // The system error of the first failure (0: none).
    int Error() const { return file_.Error(); }

    // The header line (the localised column names, written as they are) and "\n".
    bool WriteHeader(const QString& header);
    // One record: each field quoted as needed (see Field), joined with ",", ended with "\n".
    bool WriteLine(const QStringList& fields);
    // Writes what is pending and gives the file its name; false when anything written was
    // lost (the file is then removed).
    bool Close();
    // The save stopped: the file goes, whatever was written.
    void Discard();

    // One CSV cell holding `raw` exactly (RFC 4180): a field holding a comma, a double
    // quote, a carriage return or a line feed is wrapped in double quotes with its inner
    // quotes doubled; any other field is written as it is.
    static QString Field(const QString& raw);
    // The bytes of one line.
    static QByteArray Line(const QStringList& fields);
    // The UTF-8 byte-order mark a new file starts with.
    static QByteArray Bom() { return QByteArray("\xEF\xBB\xBF", 3); }

  private:
    bool Write(const QByteArray& bytes, const QString& failure);
    bool Flush(const QString& failure);
    void Log(const QString& text) const;

    SaveFile file_;
    LogLines log_;
    QByteArray pending_;
    bool started_ = false;
    bool done_ = false; // closed or discarded
    bool kept_ = false; // closed whole, under its name
};
