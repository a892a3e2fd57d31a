#pragma once
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QString>
#include <QStringView>

// Widths of texts in one font, for sizing columns and cells on the GUI thread at a cost
// bounded by what the room can show, whatever the length of the texts:
//  - only the first line of a text counts (a one-line cell shows no other);
//  - a line is measured only as far as `limit` pixels reach: a prefix of it, longer only
//    while the prefix is still narrower than the limit;
//  - a width once measured is remembered (until the font changes), and ASCII digits count
//    as the font's widest digit, so dates, times and numbers of one pattern are measured
//    once.
// A width is the advance or the ink of the line, whichever is wider (the last letter of a
// right-to-left text may reach past its advance), and never more than the limit.
//
// GUI thread (the font metrics of the widget fonts).
class TextWidths {
  public:
    explicit TextWidths(const QFont& font = QFont());

    // Another font: the remembered widths go with the old one.
    void SetFont(const QFont& font);
    const QFont& Font() const { return font_; }

    // The width of the first line of `text`, at most `limit` pixels.
    int LineWidth(const QString& text, int limit);

    // Forgets the remembered widths.
    void Clear();

    // Characters handed to the font metrics so far (a width taken from memory adds none).
    qint64 MeasuredCharacters() const { return measured_; }

  private:
    // The first line of `text` with its digits as the widest digit, cut to the longest
    // prefix a measure may need.
    QString Key(const QString& text) const;
    // Measures `line` up to `limit` pixels.
    int Measure(QStringView line, int limit);

    struct Known {
        int width = 0;
        // The line reaches past `width`: only a larger limit may show more of it.
        bool cut = false;
    };

    QFont font_;
    QFontMetrics metrics_;
    QChar widestDigit_;
    QHash<QString, Known> known_;
    qint64 measured_ = 0;
};
