// Text widths for column and cell sizes: the first line's width as the font gives it (its
// ink when that reaches further), never more than the limit, and a cost bounded by the
// limit however long the text is, paid once per text pattern.
#include "gui/TextWidths.h"

#include "tests/kit/QtTestMain.h"

#include <QFontMetrics>
#include <QGuiApplication>

namespace {

int Full(const QFontMetrics& fm, const QString& line) {
    return std::max(fm.horizontalAdvance(line), fm.boundingRect(line).width());
}

TEST(TextWidths, TheFirstLineAsTheFontMeasuresIt) {
    const QFont font;
    const QFontMetrics fm(font);
    TextWidths widths(font);
    const struct {
        const char* text;
        const char* firstLine;
    } cases[] = {
        {"Quarterly planning", "Quarterly planning"},
        {"Title line\nand a much longer second line that the cell does not show", "Title line"},
        {"Windows line\r\nnext", "Windows line"},
        {"مرحبا، كيف حالك؟", "مرحبا، كيف حالك؟"},
        {"明天上午开会，请准时参加！\n第二行", "明天上午开会，请准时参加！"},
        {"\xF0\x9D\x90\x80 bold", "\xF0\x9D\x90\x80 bold"},
        {"\nafter an empty first line", ""},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(widths.LineWidth(text, 5000), Full(fm, QString::fromUtf8(c.firstLine))) << c.text;
    }
    EXPECT_EQ(widths.LineWidth(QString(), 100), 0);
}

TEST(TextWidths, NeverMoreThanTheLimitAndMoreWithAWiderOne) {
    TextWidths widths;
    const QString text = QStringLiteral("A reminder title long enough to pass a narrow column's room");
    const int whole = widths.LineWidth(text, 5000);
    ASSERT_GT(whole, 100);
    EXPECT_EQ(widths.LineWidth(text, 100), 100);
    // A remembered width cut at a limit does not answer a wider one.
    EXPECT_EQ(widths.LineWidth(text, 5000), whole);
    EXPECT_EQ(widths.LineWidth(text, whole + 50), whole);
}

TEST(TextWidths, TheCostIsBoundedByTheLimitNotByTheText) {
    TextWidths widths;
    // A note's whole body: one long first line, then thousands more.
    QString body(200000, u'x');
    for (int i = 0; i < 5000; ++i)
        body += QStringLiteral("\nline %1 of the body").arg(i);
    EXPECT_EQ(widths.LineWidth(body, 600), 600);
    EXPECT_LE(widths.MeasuredCharacters(), 600 / 2 + 16 + 1);

    // A long text of narrow letters is measured further, still within the bound.
    TextWidths narrow;
    const QString dots(100000, u'.');
    EXPECT_LE(narrow.LineWidth(dots, 600), 600);
    EXPECT_LE(narrow.MeasuredCharacters(), 3 * (600 / 2 + 16));
}

TEST(TextWidths, OnePatternIsMeasuredOnce) {
    TextWidths widths;
    const int first = widths.LineWidth(QStringLiteral("2021-03-04 05:06:07"), 1000);
    const qint64 afterFirst = widths.MeasuredCharacters();
    ASSERT_GT(afterFirst, 0);
    // Other digits of the same pattern, and the same text again: nothing more is measured.
    EXPECT_EQ(widths.LineWidth(QStringLiteral("2019-11-30 23:59:58"), 1000), first);
    EXPECT_EQ(widths.LineWidth(QStringLiteral("2021-03-04 05:06:07"), 1000), first);
    EXPECT_EQ(widths.MeasuredCharacters(), afterFirst);
    // The width holds every digit: it is that of the widest digit in each place.
    const QFontMetrics fm(widths.Font());
    for (const char* digits : {"1111-11-11 11:11:11", "8888-88-88 88:88:88", "0000-00-00 00:00:00"})
        EXPECT_GE(first, Full(fm, QString::fromLatin1(digits))) << digits;

    // Another font forgets what the old one measured.
    QFont larger = widths.Font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    widths.SetFont(larger);
    EXPECT_GT(widths.LineWidth(QStringLiteral("2021-03-04 05:06:07"), 1000), first);
    EXPECT_GT(widths.MeasuredCharacters(), afterFirst);
}

} // namespace

KIT_QT_TEST_MAIN(QGuiApplication)
