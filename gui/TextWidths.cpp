#include "gui/TextWidths.h"

#include <algorithm>

namespace {

// The longest first line a key keeps: more than any limit up to 2000 pixels measures.
constexpr qsizetype kKeyCharacters = 1024;

bool EndsLine(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

} // namespace

TextWidths::TextWidths(const QFont& font) : font_(font), metrics_(font) {
    SetFont(font);
}

void TextWidths::SetFont(const QFont& font) {
    if (!known_.isEmpty() && font == font_) return;
    font_ = font;
    metrics_ = QFontMetrics(font);
    known_.clear();
    widestDigit_ = u'0';
    int widest = -1;
    for (char16_t d = u'0'; d <= u'9'; ++d) {
        const int w = metrics_.horizontalAdvance(QChar(d));
        if (w > widest) {
            widest = w;
            widestDigit_ = QChar(d);
        }
    }
}

void TextWidths::Clear() {
    known_.clear();
}

QString TextWidths::Key(const QString& text) const {
    qsizetype end = 0;
    while (end < text.size() && end <= kKeyCharacters && !EndsLine(text.at(end)))
        ++end;
    QString key = text.left(end);
    for (QChar& c : key)
        if (c >= u'0' && c <= u'9') c = widestDigit_;
    return key;
}

int TextWidths::Measure(QStringView line, int limit) {
    if (line.isEmpty() || limit <= 0) return 0;
    // No letter of a line is narrower than two pixels (marks that take no room aside):
    // a prefix this long reaches any limit.
    const qsizetype most = std::min<qsizetype>(line.size(), qsizetype(limit) / 2 + 16);
    // A first guess from the average letter, then twice as long while it falls short.
    qsizetype n = std::min<qsizetype>(most, qsizetype(limit) / std::max(1, metrics_.averageCharWidth()) + 8);
    for (;;) {
        // A pair of surrogates stays whole.
        if (n < line.size() && line.at(n - 1).isHighSurrogate()) ++n;
        const QString prefix = line.left(n).toString();
        measured_ += prefix.size();
        const int width = std::max(metrics_.horizontalAdvance(prefix), metrics_.boundingRect(prefix).width());
        if (width >= limit) return limit;
        if (n >= most) return width;
        n = std::min(most, 2 * n);
    }
}

int TextWidths::LineWidth(const QString& text, int limit) {
    if (text.isEmpty() || limit <= 0) return 0;
    const QString key = Key(text);
    auto it = known_.find(key);
    if (it != known_.end() && (!it->cut || it->width >= limit)) return std::min(it->width, limit);
    const int width = Measure(key, limit);
    Known known;
    known.width = width;
    // At the limit, or stopped before the end of the line: more of it may show in more room.
    known.cut = width >= limit || key.size() > qsizetype(limit) / 2 + 16;
    known_.insert(key, known);
    return width;
}
