// The words of the scan-loss notice: a count of one reads as one record, any other as
// records, a lower bound as "at least", and rows read past a damaged page have their
// own line, in every language.
#include "app/recovery/ScanLossNotice.h"

#include "core/records/ScanDataType.h"
#include "gui/NSLanguageText.h"
#include "tests/kit/QtTestMain.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

QString Line(ScanLoss::Kind kind, int64_t count, bool atLeast = false) {
    const QStringList lines =
        ScanLossNotice::Text({{ScanCallHistory, kind, count, "", atLeast}}).split(u'\n');
    EXPECT_EQ(2, lines.size());
    return lines.value(1);
}

} // namespace

TEST(ScanLossNotice, OneRecordManyRecordsAndAtLeast) {
    NSLanguageText::shareInstance()->setLanguage(NSLanguageText::English);
    const QString calls = ScanLossNotice::TypeName(ScanCallHistory);
    EXPECT_EQ(calls + ": 1 damaged record could not be read and was skipped.",
              Line(ScanLoss::Kind::UnreadableRows, 1));
    EXPECT_EQ(calls + ": 2 damaged records could not be read and were skipped.",
              Line(ScanLoss::Kind::UnreadableRows, 2));
    EXPECT_EQ(calls + ": at least 24 damaged records could not be read and were skipped.",
              Line(ScanLoss::Kind::UnreadableRows, 24, true));
    EXPECT_EQ(calls + ": at least 1 damaged record could not be read and was skipped.",
              Line(ScanLoss::Kind::UnreadableRows, 1, true));
    EXPECT_EQ(calls + ": 24 records on a damaged page were read past the damage and recovered.",
              Line(ScanLoss::Kind::ReadPastDamage, 24));
    EXPECT_EQ(calls + ": 1 record on a damaged page was read past the damage and recovered.",
              Line(ScanLoss::Kind::ReadPastDamage, 1));

    for (int language = 0; language < NSLanguageText::LanguageCount; ++language) {
        SCOPED_TRACE(NSLanguageText::FolderName(language).toStdString());
        NSLanguageText::shareInstance()->setLanguage(language);
        const QString name = ScanLossNotice::TypeName(ScanCallHistory);
        for (const auto& [kind, count, atLeast] : {std::tuple{ScanLoss::Kind::UnreadableRows, 1, false},
                                                   {ScanLoss::Kind::UnreadableRows, 21, false},
                                                   {ScanLoss::Kind::UnreadableRows, 1, true},
                                                   {ScanLoss::Kind::UnreadableRows, 3, true},
                                                   {ScanLoss::Kind::ReadPastDamage, 1, false},
                                                   {ScanLoss::Kind::ReadPastDamage, 5, false}}) {
            // Names and numbers stand in direction isolates where the interface reads right
            // to left; the text around them is what is checked here.
            QString line = Line(kind, count, atLeast);
            line.remove(QRegularExpression(QStringLiteral("[\u2066-\u2069]")));
            EXPECT_TRUE(line.startsWith(name)) << line.toStdString();
            EXPECT_TRUE(line.contains(QString::number(count))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("%@"))) << line.toStdString();
        }
        // A lower bound never reads as an exact count.
        EXPECT_NE(Line(ScanLoss::Kind::UnreadableRows, 3), Line(ScanLoss::Kind::UnreadableRows, 3, true));
        EXPECT_NE(Line(ScanLoss::Kind::UnreadableRows, 1), Line(ScanLoss::Kind::UnreadableRows, 1, true));
    }
    NSLanguageText::shareInstance()->setLanguage(NSLanguageText::English);
}

// The heading: one of its own where every line is of rows read past a damaged page
// (nothing was lost), in every language; any line of a loss keeps the heading of a loss.
TEST(ScanLossNotice, NothingLostHasAHeadingOfItsOwn) {
    const std::vector<ScanLoss> readPast = {{ScanCallHistory, ScanLoss::Kind::ReadPastDamage, 5, ""},
                                            {ScanSms, ScanLoss::Kind::ReadPastDamage, 1, ""}};
    std::vector<ScanLoss> alsoLost = readPast;
    alsoLost.push_back({ScanSms, ScanLoss::Kind::UnreadableRows, 2, ""});
    const std::vector<ScanLoss> otherLosses[] = {alsoLost,
                                                 {{ScanWxChats, ScanLoss::Kind::FileChanged, 0, ""}},
                                                 {{ScanSms, ScanLoss::Kind::UnreadableDatabase, 0, ""}}};
    NSLanguageText::shareInstance()->setLanguage(NSLanguageText::English);
    EXPECT_EQ("Some pages of this backup are damaged, but nothing was lost. These records were read past the "
              "damage:",
              ScanLossNotice::Text(readPast).split(u'\n').value(0));
    for (int language = 0; language < NSLanguageText::LanguageCount; ++language) {
        SCOPED_TRACE(NSLanguageText::FolderName(language).toStdString());
        NSLanguageText::shareInstance()->setLanguage(language);
        const QString nothingLost = ScanLossNotice::Text(readPast).split(u'\n').value(0);
        EXPECT_EQ(NSLanguageText::Text("ScanLossTitleReadPast"), nothingLost);
        EXPECT_FALSE(nothingLost.isEmpty());
        EXPECT_NE(NSLanguageText::Text("ScanLossTitle"), nothingLost);
        for (const std::vector<ScanLoss>& losses : otherLosses)
            EXPECT_EQ(NSLanguageText::Text("ScanLossTitle"),
                      ScanLossNotice::Text(losses).split(u'\n').value(0));
    }
    NSLanguageText::shareInstance()->setLanguage(NSLanguageText::English);
}

KIT_QT_TEST_MAIN(QCoreApplication)
