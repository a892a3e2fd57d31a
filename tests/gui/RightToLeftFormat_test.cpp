// Texts filled into right-to-left sentences: paths and numbers keep reading left to
// right where they stand, names keep their own direction, and left-to-right sentences
// are filled as they always were.
#include "gui/NSLanguageText.h"
#include "tests/kit/QtTestMain.h"

#include <QFont>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

const QChar LRI(0x2066), FSI(0x2068), PDI(0x2069);

struct RunCase {
    const char* pattern;
    QStringList args;
    QString expected;
};

TEST(RightToLeftFormat, FilledRunsAreIsolated) {
    const QString saved = QString::fromUtf8("تم الحفظ في ");
    const QString name = QString::fromUtf8("الرسائل");
    const RunCase cases[] = {
        {"تم الحفظ في %@.", {"/home/user/out"}, saved + LRI + "/home/user/out" + PDI + "."},
        {"تم الحفظ في %@.", {"~/out"}, saved + LRI + "~/out" + PDI + "."},
        {"%@: تعذّرت قراءة %@",
         {name, "12"},
         FSI + name + PDI + QString::fromUtf8(": تعذّرت قراءة ") + FSI + "12" + PDI},
        {"أنواع البيانات المحفوظة: %d من %d",
         {"3", "7"},
         QString::fromUtf8("أنواع البيانات المحفوظة: ") + LRI + "3" + PDI + QString::fromUtf8(" من ") + LRI +
             "7" + PDI},
        // Placeholders joined by punctuation alone are one run: the minutes stay before
        // the seconds.
        {"مدة المكالمة:%d:%d", {"2", "5"}, QString::fromUtf8("مدة المكالمة:") + LRI + "2:5" + PDI},
        {"الإصدار %@", {"1.2.3"}, QString::fromUtf8("الإصدار ") + FSI + "1.2.3" + PDI},
        // Nothing to isolate.
        {"تم الحفظ في %@.", {""}, saved + "."},
        {"تم الحفظ في %@ و%@", {"/a"}, saved + LRI + "/a" + PDI + QString::fromUtf8(" و%@")},
        // Left-to-right sentences are filled as they are.
        {"Saved in %@.", {"/home/user/out"}, "Saved in /home/user/out."},
        {"%d/%d", {"3", "7"}, "3/7"},
        {"%@(%@)", {name, "5"}, name + "(5)"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(SafeFormat(QString::fromUtf8(c.pattern), c.args), c.expected);
    }
    // A command to copy keeps no marks.
    EXPECT_EQ(SafeFormat(QString::fromUtf8("أو نفّذ: chmod -R u+rX %@"), {"/srv/b"}, FilledRuns::AsTheyAre),
              QString::fromUtf8("أو نفّذ: chmod -R u+rX /srv/b"));
    EXPECT_EQ(LeftToRightRun("/x"), QString(LRI) + "/x" + PDI);
    EXPECT_EQ(LeftToRightRun(""), "");
}

// Where each character of a one-line right-to-left paragraph is drawn.
class Drawn {
  public:
    explicit Drawn(const QString& text) : layout(text, QFont()) {
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(4000);
        layout.endLayout();
    }
    // The left edge of the character at `index`.
    qreal Left(qsizetype index) const {
        const QList<QGlyphRun> runs = layout.glyphRuns(int(index), 1);
        return runs.isEmpty() ? -1 : runs.first().boundingRect().left();
    }

  private:
    QTextLayout layout;
};

// The save's end in Arabic: the folder reads "/home/user/out" from left to right, left
// of the words before it, and the sentence's full stop ends the line on the left.
TEST(RightToLeftFormat, APathInAnArabicSentenceReadsLeftToRight) {
    const QString text =
        SafeFormat(QString::fromUtf8("تم حفظ البيانات المستعادة في %@."), {"/home/user/out"});
    const Drawn drawn(text);
    const qsizetype slash = text.indexOf("/home"), h = slash + 1, t = text.indexOf("out") + 2;
    const qsizetype word = 0, stop = text.size() - 1;
    EXPECT_LT(drawn.Left(slash), drawn.Left(h));
    EXPECT_LT(drawn.Left(h), drawn.Left(t));
    EXPECT_GT(drawn.Left(word), drawn.Left(t)); // the words stand right of the folder
    EXPECT_LT(drawn.Left(stop), drawn.Left(slash));
}

// A call of two minutes and five seconds: "2:5" left to right after the Arabic words.
TEST(RightToLeftFormat, JoinedNumbersKeepTheirOrder) {
    const QString text = SafeFormat(QString::fromUtf8("مدة المكالمة:%d:%d"), {"2", "5"});
    const Drawn drawn(text);
    EXPECT_LT(drawn.Left(text.indexOf('2')), drawn.Left(text.indexOf('5')));
}

} // namespace

KIT_QT_TEST_MAIN(QGuiApplication)
