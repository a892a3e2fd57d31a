/*
 * Draws one chat message per list row and answers row heights and clicks for it. LayoutFor places
 * every part of a row (bubble, content, kind icon, head image, name line, clickable area) in
 * coordinates measured upwards from the cell's bottom edge, and ToView or the flip in paint turns
 * them into view coordinates. paint and editorEvent both rebuild the same layout, so a click lands
 * on what was drawn. Heights come either exact (wrapped text measured, picture sizes read through
 * the image cache) or estimated (mean character advances, a fixed picture guess) for a list that
 * measures lazily. The messageAt_ callback turns a row into its message; a row without one draws
 * nothing and takes no clicks.
 */
#include "views/chat/NSWXChatRecordContentCell.h"

#include "gui/BackupText.h"
#include "gui/LazyMeasuredListView.h"
#include "gui/NSLanguageText.h"
#include "platform/ImageFileReader.h"
#include "views/media/IPreviewService.h"
#include "views/chat/NSWXChatRecordCellImages.h"
#include "views/chat/NetworkImageFetcher.h"
#include "views/frame/ResultText.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QDebug>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The widest wrap of a message text; cells 345 wide (250 plus the 95 beside the text) or wider use
// it unchanged.
constexpr qreal kTextWidth = 250;
// The narrowest wrap, so that a very narrow list still gets a positive text width.
constexpr qreal kMinTextWidth = 40;
// The corner radius of every painted bubble; BubbleStyle picks the arrow's shape from it.
constexpr qreal kCorner = 5;

// Every kind except pictures (3), contact cards (42), videos (43, 62), links (49) and red packets
// (10001) is laid out and drawn as wrapped text, so voice (34), position (48) and call (50) rows
// are text rows with an icon.
bool IsTextKind(qint64 kind) {
    return kind != 3 && kind != 42 && kind != 43 && kind != 49 && kind != 62 && kind != 10001;
}

// A message text wraps at word boundaries (inside a word only when the word is longer
// than the line) and reads in its own direction, from the bubble's leading side.
QTextOption TextOption(const QString& text) {
    return BackupText::WrappedOption(text, Qt::AlignLeft | Qt::AlignTop);
}

// Measuring, estimating and drawing all use this one font, so an exact height matches the lines
// that get painted.
QFont ContentFont() {
    QFont font;
    font.setPixelSize(14);
    return font;
}

// What a text estimate rests on: the mean advance of a narrow character and of a wide
// one (Chinese, Japanese, Korean, emoji) in the message font, and the height of a line.
struct TextMetrics {
    qreal narrow = 8, wide = 14, line = 17;
};

// Measured once, on the first estimate; the static local is built a single time even when several
// threads call first.
const TextMetrics& EstimateMetrics() {
    static const TextMetrics metrics = [] {
        TextMetrics m;
        const QFont font = ContentFont();
        const QFontMetricsF fm(font);
        const QString latin = QStringLiteral("The quick brown fox jumps over the lazy dog, 1234567890.");
        const QString wide = QStringLiteral("中文字词語한국어");
        m.narrow = fm.horizontalAdvance(latin) / latin.size();
        m.wide = fm.horizontalAdvance(wide) / wide.size();
        const QString sample = QStringLiteral("Ag中");
        // A width of 1000 keeps the sample on one line, so the height is that of a single line
        // holding a tall letter, a descender and a wide character.
        m.line = BackupText::WrappedSize(sample, font, 1000, TextOption(sample)).height();
        return m;
    }();
    return metrics;
}

// Takes one UTF-16 unit from EstimatedTextHeight; characters beyond the basic plane reach it only
// as surrogates, which that caller counts as wide itself.
bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x1F000;
}

// The height `text` is guessed to take wrapped within `width`: its characters at their
// mean advance (the mix of narrow and wide ones taken from its first characters), broken
// into lines of that width, and a line more for each line break. Every row's text is
// guessed at each new width, so the guess reads little of a long text.
qreal EstimatedTextHeight(const QString& text, qreal width) {
    // An empty text adds no height, so its row is left with only the fixed 60 around the content.
    if (text.isEmpty()) return 0;
    constexpr qsizetype kSample = 128;
    const TextMetrics& m = EstimateMetrics();
    const qsizetype n = text.size();
    const qsizetype sample = std::min(n, kSample);
    qreal advance = 0;
    for (qsizetype i = 0; i < sample; ++i) {
        const char16_t c = text[i].unicode();
        // A high surrogate has already been counted as one wide character, so its pair adds
        // nothing more.
        if (QChar::isLowSurrogate(c)) continue; // the second half of a character counted already
        advance += QChar::isHighSurrogate(c) || IsWide(c) ? m.wide : m.narrow;
    }
    // Scales the sample up to the whole text: 300 narrow characters at an advance of 8 give 128 ×
    // 8 = 1024, times 300/128 = 2400.
    advance *= qreal(n) / qreal(sample);
    const qsizetype breaks = text.count(QLatin1Char('\n'));
    // Continuing the example at width 250: 2400/250 = 9.6 rounds up to 10 lines, plus one per line
    // break; at a line of 17 that makes 170. The width is floored at 1 so that a zero width cannot
    // divide by zero.
    const int lines = std::max(1, int(std::ceil(advance / std::max<qreal>(width, 1)))) + int(breaks);
    return std::ceil(lines * m.line);
}

// Appends a clockwise arc (y upwards) around `centre` from angle `from` to `to`.
void Arc(QPainterPath& path, const QPointF& centre, qreal r, qreal from, qreal to) {
    // Qt's arcTo counts angles counter-clockwise on a y-down screen, so passing -from with a
    // positive sweep traces clockwise in this y-up space; from 0 to 270 gives fmod(-270) = -270,
    // raised to a 90-degree sweep.
    qreal sweep = std::fmod(from - to, 360.0);
    if (sweep < 0) sweep += 360.0;
    path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -from, sweep);
}

// Uses the y-up convention of Arc, so OnCircle(c, r, 130) is the point where an arc starting at
// 130 begins.
QPointF OnCircle(const QPointF& centre, qreal r, qreal degrees) {
    const qreal a = degrees * M_PI / 180.0;
    return {centre.x() + r * std::cos(a), centre.y() + r * std::sin(a)};
}

} // namespace

// Keeps references to the image cache, the fetcher and the preview service, so these must outlive
// the delegate.
NSWXChatRecordContentCell::NSWXChatRecordContentCell(MessageAt messageAt, NSWXChatRecordCellImages& images,
                                                     NetworkImageFetcher& fetcher, IPreviewService& preview,
                                                     QObject* parent)
    : QStyledItemDelegate(parent), messageAt_(std::move(messageAt)), images_(images), fetcher_(fetcher),
      preview_(preview) {}

// A call (kind 50) shows its length instead of its content: under one second the first call text;
// 125 seconds passes 2 and 5 as minutes and seconds.
QString NSWXChatRecordContentCell::DisplayText(const NSWXChatSMSData& message) {
    if (message.eType() == 50) {
        const qint64 seconds = message.CallTime();
        if (seconds < 1) return LanguageText("CallFormat1");
        return SafeFormat(LanguageText("CallFormat2") + ":%d:%d",
                          {QString::number(seconds / 60), QString::number(seconds % 60)});
    }
    return message.Content();
}

QSizeF NSWXChatRecordContentCell::TextSize(const QString& text) {
    return TextSize(text, kTextWidth);
}

// A 300-wide cell gives 205; a 400-wide one gives 305, cut to 250; a 100-wide one gives 5, raised
// to 40.
qreal NSWXChatRecordContentCell::TextWidth(qreal cellWidth) {
    // Beside the text: the head image and its gap (55), the bubble's padding, its arrow
    // and a kind icon (40).
    return std::clamp(std::floor(cellWidth) - 95, kMinTextWidth, kTextWidth);
}

QSizeF NSWXChatRecordContentCell::TextSize(const QString& text, qreal width) {
    // An empty text is not measured, and gives the zero size that layout and height expect.
    if (text.isEmpty()) return {0, 0};
    const QSizeF size = BackupText::WrappedSize(text, ContentFont(), width, TextOption(text));
    // Rounds up to whole pixels, so widths in LayoutFor and heights in HeightOf stay integral and
    // agree.
    return {std::ceil(size.width()), std::ceil(size.height())};
}

QString NSWXChatRecordContentCell::NameLine(const QString& sender, const QString& time, bool right,
                                            const QFontMetricsF& metrics, qreal room) {
    const QString gap = QStringLiteral("  ");
    // The time is never cut: the name takes the room left beside it, shortened in its
    // middle so that names alike at one end stay told apart.
    const qreal nameRoom = std::max<qreal>(0, room - metrics.horizontalAdvance(time + gap));
    // Both read in their own direction: a date in a right-to-left interface kept its time
    // before its day otherwise.
    QString shortened = metrics.elidedText(sender, Qt::ElideMiddle, nameRoom);
    // Too little room for both ends: its beginning, rather than an ellipsis alone.
    if (shortened == QString(QChar(0x2026))) shortened = metrics.elidedText(sender, Qt::ElideRight, nameRoom);
    const QString name = BackupText::Isolated(shortened);
    const QString when = BackupText::Isolated(time);
    // When the room leaves nothing of the name, the time stands alone.
    if (name.isEmpty()) return when;
    // A right-side row is right-aligned, so the name comes last, nearest the head image at the
    // right edge.
    return right ? when + gap + name : name + gap + when;
}

// English and Traditional Chinese use one red-packet picture; every other language uses the other.
QString NSWXChatRecordContentCell::RedPacketImage() {
    const int language = NSLanguageText::shareInstance()->Language();
    return (language == NSLanguageText::English || language == NSLanguageText::TraditionalChinese)
               ? QStringLiteral("redpack_cf")
               : QStringLiteral("wx_Redpack");
}

// A red packet takes the bundle picture's size; any other kind takes its file's size from the
// image cache, or on an invalid size the damaged placeholder's size (pictures one, videos
// another), with `damaged` set when given.
QSizeF NSWXChatRecordContentCell::PictureSize(const NSWXChatSMSData& message, bool* damaged) const {
    if (damaged) *damaged = false;
    const qint64 kind = message.eType();
    if (kind == 10001) return NSWXChatRecordCellImages::BundleImage(RedPacketImage()).size();
    const QSize size = images_.SizeOf(message.Content());
    if (size.isValid()) return size;
    if (damaged) *damaged = true;
    return NSWXChatRecordCellImages::BundleImage(kind == 3 ? QStringLiteral("Damage")
                                                           : QStringLiteral("DamageVideo"))
        .size();
}

qreal NSWXChatRecordContentCell::RowHeight(const NSWXChatSMSData& message) const {
    // With no width limit, HeightOf wraps at the full 250.
    return RowHeight(message, std::numeric_limits<qreal>::max());
}

qreal NSWXChatRecordContentCell::RowHeight(const NSWXChatSMSData& message, qreal cellWidth) const {
    // Counts every exact measurement; estimates are not counted.
    ++measurements_;
    return HeightOf(message, cellWidth, true);
}

qreal NSWXChatRecordContentCell::EstimatedRowHeight(const NSWXChatSMSData& message, qreal cellWidth) const {
    return HeightOf(message, cellWidth, false);
}

qreal NSWXChatRecordContentCell::HeightOf(const NSWXChatSMSData& message, qreal cellWidth, bool exact) const {
    // Cells of 345 or more wrap at 250; narrower ones wrap at TextWidth of their width, the same
    // clamp applied in LayoutFor.
    const qreal width = cellWidth >= kTextWidth + 95 ? kTextWidth : TextWidth(cellWidth);
    auto textHeight = [&] {
        return exact ? TextSize(message.Content(), width).height()
                     : EstimatedTextHeight(message.Content(), width);
    };
    // A picture's size is read from its file: a guess stands in for it until shown.
    constexpr qreal kPictureGuess = 160;
    switch (message.eType()) {
    // A picture's exact height reads its file through PictureSize; the estimate avoids that read.
    case 3:
        return exact ? PictureSize(message).height() + 60 : kPictureGuess;
    // A red packet's size comes from a bundle picture, so even the estimate uses the exact height.
    case 10001:
        return PictureSize(message).height() + 60;
    case 43:
    case 62: {
        if (!exact) return kPictureGuess;
        bool damaged = false;
        const QSizeF size = PictureSize(message, &damaged);
        // A damaged video gets the fixed 160 rather than its placeholder's height plus 60.
        return damaged ? 160 : size.height() + 60;
    }
    // Cards and links have a fixed 110-tall bubble; 160 leaves the same 45 above the bubble that a
    // text row of height H gets (5 + 110 + 45 = 160).
    case 42:
    case 49:
        return 160;
    // A call's content is the 20 high icon line: 20 plus the 60 around it.
    case 50:
        return 80;
    case 34:
    case 48:
        // Room for the kind's 20-point icon inside the bubble, as for calls.
        return std::max<qreal>(textHeight(), 20) + 60;
    default:
        return textHeight() + 60;
    }
}

NSWXChatRecordContentCell::Layout NSWXChatRecordContentCell::LayoutFor(const NSWXChatSMSData& m, qreal W,
                                                                       qreal H) const {
    Layout L;
    const int state = m.receiveState();
    // Only receiveState 1 (received, left side) and 2 (sent, right side) are drawn; any other
    // state leaves an invisible layout, which paints nothing and takes no clicks.
    if (state != 1 && state != 2) return L;
    L.visible = true;
    L.right = state == 2;
    W = std::floor(W);
    const qint64 kind = m.eType();
    QRectF& C = L.content;
    QRectF& B = L.bubble;
    if (IsTextKind(kind)) {
        const qreal t = TextSize(DisplayText(m), TextWidth(W)).width();
        // A right-side text ends 55 from the right edge (25 + 30, the head and its gap); the
        // content is the text height H − 60. For H = 100 the content spans 10 to 50 upwards, and
        // the bubble (5 larger on each side) spans 5 to 55.
        C = QRectF(L.right ? std::trunc(W - (t + 5) - 25 - 30) : 55, 10, t + 5, H - 60);
        B = QRectF(C.x() - 5, 5, C.width() + 10, C.height() + 10);
        // Position, voice and call rows grow their bubble by 25 on the side away from the head and
        // move the text that way, leaving room for a 20-point icon next to it.
        if (kind == 48 || kind == 34 || kind == 50) {
            if (!L.right) {
                C.translate(25, 0);
                B.setWidth(B.width() + 25);
                // The icon's y, B.height − B.y − 15 = H − 70, puts its top at H − 50, the same
                // height as the content's top.
                L.icon = QRectF(B.x() + 5, B.height() - B.y() - 15, 20, 20);
            } else {
                C.translate(-25, 0);
                B.setX(B.x() - 25); // moves the left edge, the width grows by 25
                L.icon = QRectF(B.x() + B.width() - 25, B.height() - B.y() - 15, 20, 20);
            }
            if (kind == 48) L.iconName = "wx_pos";
            if (kind == 34) {
                L.iconName = L.right ? "wx_voice_2" : "wx_voice_1";
                // Of the icon kinds, only the voice icon takes clicks.
                L.click = L.icon;
            }
            if (kind == 50)
                L.iconName = m.bIsVoice() ? (L.right ? "wx_voicecall_2" : "wx_voicecall_1")
                                          : (L.right ? "wx_video_2" : "wx_video_1");
        }
    } else if (kind == 3 || kind == 43 || kind == 62 || kind == 10001) {
        const QSizeF size = PictureSize(m);
        // A picture takes its own size, placed 55 from the head's edge on either side.
        C = QRectF(L.right ? std::trunc(W - size.width() - 55) : 55, 10, size.width(), size.height());
        // A red packet has no bubble frame: its bubble is its picture and it takes no clicks.
        B = kind == 10001 ? C : QRectF(C.x() - 5, 5, C.width() + 10, C.height() + 10);
        if (kind != 10001) L.click = C;
    } else { // 42 contact card, 49 link
        qreal A = 0;
        if (!L.right) {
            C = QRectF(55, 10, 240, 100);
            B = QRectF(50, 5, 250, 110);
        } else {
            const qreal a = std::trunc(W - 240 - 55);
            C = QRectF(a, 10, 240, 100);
            B = QRectF(a - 5, 5, 250, 110);
            // The right side's offset A moves the inner parts so that they sit where they would in
            // a left card, relative to the content: the line at A + 49.5 is 5.5 left of the
            // content on both sides.
            A = a - 55;
        }
        const bool rightLink = kind == 49 && L.right;
        L.line = QRectF(A + 49.5, rightLink ? 22.5 : 24.5, 251, 1);
        L.title = QRectF(A + 49.5, 4.5, 251, rightLink ? 18 : 20);
        if (kind == 42) {
            L.firstLine = QRectF(A + 120, 45, 160, 20);
            L.secondLine = QRectF(A + 120, 75, 160, 20);
            L.titleImage = QRectF(A + 65, 50, 40, 40);
        } else {
            L.firstLine = QRectF(A + 70, 35, 160, 35);
            L.secondLine = QRectF(A + 70, 85, 160, 18);
            L.titleImage = QRectF(A + 240, 50, 40, 40);
            L.click = C;
        }
    }
    // The head and name rows start 15 below the bubble's top: with H = 100 that is y0 = 5 + 50 −
    // 15 = 40 = H − 60.
    const qreal y0 = B.y() + B.height() - 15;
    if (!L.right) {
        L.head = QRectF(5, y0, 30, 30);
        // The left name's width runs past the cell; paint caps the room it gets at the cell's
        // width minus 45.
        L.name = QRectF(40, y0, W, 40);
    } else {
        L.head = QRectF(std::trunc(W - 35), y0, 30, 30);
        L.name = QRectF(0, y0, W - 40, 40);
    }
    return L;
}

// Returns how many degrees past 130 the top-arrow's second edge meets the corner, or 0 for a side
// arrow. With corner 5, a 200×40 bubble gives m = 40, q = 0.125 and 0; a 60×12 one gives m = 12, r
// = 5, q ≈ 0.42 and 40.
int NSWXChatRecordContentCell::BubbleStyle(qreal w, qreal h, qreal c) {
    const qreal m = std::min(w, h);
    if (m <= 0) return 0;
    const qreal r = c > 0 ? std::min(c, m / 2) : 0;
    const qreal q = r / m;
    if (m < 30) return (q > 0.33 && q <= 0.5) ? 40 : 0;
    if (m <= 50) {
        if (q > 0.2 && q < 0.4) return 40;
        if (q >= 0.4 && q <= 0.5) return 10;
        return 0;
    }
    if (c >= 10 && c <= 15) return 40;
    if (c < 10) return 0;
    return 10;
}

QPainterPath NSWXChatRecordContentCell::makeBubble(QPainterPath path, const QRectF& rect, qreal corner,
                                                   int position) {
    // Position 1 is left with a top arrow, 3 right with a top arrow, 2 and 4 their bottom-arrow
    // mirrors; the map y → top + bottom − y flips the outline about its middle.
    if (position == 2 || position == 4) {
        // The arrow at the bottom: the top-arrow outline mirrored about the middle.
        QTransform mirror;
        mirror.translate(0, rect.top() + rect.bottom());
        mirror.scale(1, -1);
        path.addPath(mirror.map(makeBubble(QPainterPath(), rect, corner, position == 2 ? 1 : 3)));
        return path;
    }
    // Any position besides 2, 3 and 4 draws the left shape.
    const bool right = position == 3;
    const qreal w = rect.width(), h = rect.height();
    const qreal m = std::min(w, h);
    const qreal r = corner > 0 ? std::min(corner, m / 2) : 0;
    const int style = BubbleStyle(w, h, corner);
    const qreal minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    const QPointF lt(minX + r, maxY - r), rt(maxX - r, maxY - r), rb(maxX - r, minY + r),
        lb(minX + r, minY + r);
    QPainterPath p;
    if (style == 0) {
        qreal yb, yt;
        // A bubble 30 or lower centres a 10-high arrow: yt − yb = h − 2r − 2d = 10. A taller one
        // puts it near the top: h = 40 and r = 5 give d = min(10, 30/30) = 1, so yt = maxY − 6, yb
        // = maxY − 16, with the tip 10 outside at maxY − 11.
        if (h <= 30) {
            const qreal d = (h - 2 * r - 10) / 2;
            yb = minY + r + d;
            yt = maxY - r - d;
        } else {
            const qreal d = std::min<qreal>(10, (h - 2 * r) / 30);
            yt = maxY - r - d;
            yb = yt - 10;
        }
        const qreal mid = (yb + yt) / 2;
        // From the tip, the outline runs clockwise through the four corners (top-left, top-right,
        // bottom-right, bottom-left) and back down the arrow's lower edge; the right side starts
        // with its lower edge and ends with its upper one.
        if (!right) {
            p.moveTo(minX - 10, mid);
            p.lineTo(minX, yt);
            Arc(p, lt, r, 180, 90);
            Arc(p, rt, r, 90, 0);
            Arc(p, rb, r, 0, 270);
            Arc(p, lb, r, -90, -180);
            p.lineTo(minX, yb);
        } else {
            p.moveTo(maxX + 10, mid);
            p.lineTo(maxX, yb);
            Arc(p, rb, r, 0, 270);
            Arc(p, lb, r, -90, -180);
            Arc(p, lt, r, 180, 90);
            Arc(p, rt, r, 90, 0);
            p.lineTo(maxX, yt);
        }
    } else {
        // The arrow leaves from the top corner's outside: its tip is level with the top edge, 10
        // beyond it, and it closes back to the corner at 130 + style degrees, or 50 − style on the
        // right.
        if (!right) {
            p.moveTo(minX - 10, maxY);
            p.lineTo(OnCircle(lt, r, 130));
            Arc(p, lt, r, 130, 90);
            Arc(p, rt, r, 90, 0);
            Arc(p, rb, r, 0, 270);
            Arc(p, lb, r, -90, -180);
            Arc(p, lt, r, 180, 130 + style);
        } else {
            p.moveTo(maxX + 10, maxY);
            p.lineTo(OnCircle(rt, r, 50 - style));
            Arc(p, rt, r, 50 - style, 0);
            Arc(p, rb, r, 0, 270);
            Arc(p, lb, r, -90, -180);
            Arc(p, lt, r, 180, 90);
            Arc(p, rt, r, 90, 50);
        }
    }
    // Each call adds one closed subpath to what `path` already holds.
    p.closeSubpath();
    path.addPath(p);
    return path;
}

QRectF NSWXChatRecordContentCell::ToView(const QRectF& r, const QRectF& cell) const {
    // Flips a bottom-up rect into the cell: with H = 100, content at y 10 and 40 high comes to
    // cell.top + 50 down to cell.top + 90.
    return QRectF(cell.left() + r.x(), cell.top() + cell.height() - r.y() - r.height(), r.width(),
                  r.height());
}

QSize NSWXChatRecordContentCell::sizeHint(const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    // A list that measures only what it shows keeps the heights (exact or estimated).
    if (const auto* lazy = qobject_cast<const LazyMeasuredListView*>(option.widget))
        return QSize(1, lazy->RowHeight(index.row(), lazy->viewport()->width()));
    const NSWXChatSMSData* m = messageAt_ ? messageAt_(index.row()) : nullptr;
    // The list gives every row its full width; the hint asks for no more, and texts
    // wrap within the list's visible width.
    qreal width = option.rect.width();
    if (const auto* list = qobject_cast<const QAbstractScrollArea*>(option.widget))
        width = list->viewport()->width();
    // A row without a message asks for 60, the bare room around an empty content.
    return QSize(1, m ? int(std::ceil(RowHeight(*m, width))) : 60);
}

void NSWXChatRecordContentCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    const NSWXChatSMSData* m = messageAt_ ? messageAt_(index.row()) : nullptr;
    if (!m) return;
    const QRectF cell = option.rect;
    const Layout L = LayoutFor(*m, cell.width(), cell.height());
    // Unknown receive states paint nothing at all.
    if (!L.visible) return;
    const bool dark = option.palette.color(QPalette::Window).lightness() < 128;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The bubble.
    QTransform flip;
    // The same mapping as ToView, applied to the whole bubble outline at once.
    flip.translate(cell.left(), cell.top() + cell.height());
    flip.scale(1, -1);
    const QPainterPath bubble = flip.map(makeBubble(QPainterPath(), L.bubble, kCorner, L.right ? 3 : 1));
    // Red packets draw their picture without a white bubble behind them.
    if (m->eType() != 10001) {
        painter->setPen(QPen(Qt::white, 1));
        painter->setBrush(Qt::white);
        painter->drawPath(bubble);
    }

    // Head image and the name-and-time line.
    QImage head = m->image();
    // A head image comes from the message, then from the fetcher by its URL, then from the bundled
    // placeholder in the palette's dark or light form.
    if (head.isNull() && !m->ImageUrl().isEmpty()) head = fetcher_.Image(m->ImageUrl());
    if (head.isNull()) head = NSWXChatRecordCellImages::BundleImage("AddressBookInfo_logo", dark);
    const QRectF headRect = ToView(L.head, cell);
    painter->drawImage(
        headRect, head.scaled(headRect.size().toSize() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    const QColor red(255, 59, 48);
    painter->setPen(m->bDelete() ? red : QColor(128, 128, 128));
    QFont small = painter->font();
    small.setPixelSize(12);
    painter->setFont(small);
    painter->drawText(ToView(L.name, cell), (L.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop,
                      NameLine(m->csWxId(), ResultText::LocalTime(m->lDataTime()), L.right,
                               QFontMetricsF(small),
                               std::min(L.name.width(), cell.width() - L.name.x() - 5)));

    const QColor textColour = m->bDelete() ? red : QColor(Qt::black);
    const QRectF C = ToView(L.content, cell);
    const qint64 kind = m->eType();
    // Shrinks an image to fit the area, keeping its aspect ratio, but never enlarges it, and
    // centres it.
    auto drawCentred = [&](const QImage& image, const QRectF& area) {
        if (image.isNull()) return;
        QSizeF size = image.size();
        if (size.width() > area.width() || size.height() > area.height())
            size.scale(area.size(), Qt::KeepAspectRatio);
        painter->drawImage(QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size), image);
    };
    if (IsTextKind(kind)) {
        painter->setFont(ContentFont());
        painter->setPen(textColour);
        const QString text = DisplayText(*m);
        // The same font, width and text option as TextSize, so the painted lines fill the content
        // rect that LayoutFor sized for them.
        BackupText::DrawWrapped(*painter, C, text, ContentFont(), TextOption(text));
        if (!L.iconName.isEmpty())
            drawCentred(NSWXChatRecordCellImages::BundleImage(L.iconName, false), ToView(L.icon, cell));
    } else if (kind == 3 || kind == 43 || kind == 62) {
        bool damaged = false;
        // Called only for the damaged flag, which swaps the file picture for the placeholder; a
        // null picture leaves a grey box.
        PictureSize(*m, &damaged);
        QImage picture =
            damaged ? NSWXChatRecordCellImages::BundleImage(kind == 3 ? "Damage" : "DamageVideo", false)
                    : images_.Picture(m->Content());
        if (picture.isNull())
            painter->fillRect(C, QColor(220, 220, 220));
        else
            painter->drawImage(C, picture);
        // Videos carry a centred play button on top of their picture.
        if (kind != 3) drawCentred(NSWXChatRecordCellImages::BundleImage("play_bt_nor", false), C);
    } else if (kind == 10001) {
        painter->drawImage(C, NSWXChatRecordCellImages::BundleImage(RedPacketImage(), false));
    } else {
        painter->fillRect(ToView(L.line, cell), QColor(220, 220, 220));
        QFont font = painter->font();
        font.setPixelSize(13);
        painter->setFont(font);
        painter->setPen(Qt::black);
        const QString title = kind == 42 ? LanguageText("WxTypeBcard") : LanguageText("WxTypeUrl");
        painter->drawText(ToView(L.title, cell).adjusted(8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          title);
        const QFontMetricsF metrics(font);
        QString first, second;
        QImage picture;
        if (kind == 42) {
            // A card shows its phone number under the number label and its nickname; a link shows
            // its content and title, with its picture fetched by URL or the bundled link logo.
            first = SafeFormat("%@:%@", {LanguageText("WXSMSNum"), m->BcardPhone()});
            second = m->BcardNickName();
            picture = NSWXChatRecordCellImages::BundleImage(m->BacrdHeadImage(), dark);
            if (picture.isNull())
                picture = NSWXChatRecordCellImages::BundleImage("AddressBookInfo_logo", dark);
        } else {
            first = m->Content();
            second = m->ULRTitle();
            if (!m->ULRImage().isEmpty()) picture = fetcher_.Image(m->ULRImage());
            if (picture.isNull()) picture = NSWXChatRecordCellImages::BundleImage("wx_url_logo", false);
        }
        painter->setPen(textColour);
        const QRectF firstRect = ToView(L.firstLine, cell);
        painter->drawText(
            firstRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
            BackupText::Isolated(metrics.elidedText(first, Qt::ElideRight, firstRect.width() * 2)));
        const QRectF secondRect = ToView(L.secondLine, cell);
        painter->drawText(
            secondRect, Qt::AlignLeft | Qt::AlignTop,
            BackupText::Isolated(metrics.elidedText(second, Qt::ElideRight, secondRect.width())));
        const QRectF imageRect = ToView(L.titleImage, cell);
        painter->drawImage(imageRect, picture.scaled(imageRect.size().toSize() * 2, Qt::KeepAspectRatio,
                                                     Qt::SmoothTransformation));
    }
    painter->restore();
}

bool NSWXChatRecordContentCell::ShowsThumbnailOnly(const NSWXChatSMSData& message) {
    // True only for a picture whose full file has no readable size while its thumbnail file does.
    if (message.eType() != 3 || message.Content().isEmpty()) return false;
    return !ImageFileReader::SizeOf(message.ResourcesFile()).isValid() &&
           ImageFileReader::SizeOf(message.Content()).isValid();
}

bool NSWXChatRecordContentCell::editorEvent(QEvent* event, QAbstractItemModel* model,
                                            const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Only mouse releases are handled here; every other event goes to the base delegate.
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // A release of another button is left unhandled.
    if (mouse->button() != Qt::LeftButton) return false;
    const NSWXChatSMSData* m = messageAt_ ? messageAt_(index.row()) : nullptr;
    if (!m) return false;
    const QRectF cell = option.rect;
    const Layout L = LayoutFor(*m, cell.width(), cell.height());
    // The click area comes from the same layout as the painting, so only a release inside what was
    // drawn as clickable opens a preview.
    if (!L.visible || L.click.isEmpty() || !ToView(L.click, cell).contains(mouse->position())) return false;
    switch (m->eType()) {
    case 3:
        // The full picture when it is there; else the thumbnail the bubble shows, said to
        // be only that.
        if (ShowsThumbnailOnly(*m))
            preview_.ShowPhotoThumbnail(m->Content());
        else
            preview_.ShowPhoto(m->ResourcesFile(), QString());
        return true;
    case 34:
        preview_.ShowVoiceFile(m->ResourcesFile());
        return true;
    case 43:
    case 62:
        preview_.ShowVideo(m->ResourcesFile());
        return true;
    // LayoutFor makes only voice, picture, video and link rows clickable, so links reach this
    // case; it only logs and counts the click as handled.
    default:
        qInfo().noquote() << QString::fromUtf8("【日志】预览其他");
        return true;
    }
}
