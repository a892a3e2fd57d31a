/*
 * Checks how NSLanguageText picks its starting language from the edition flag, the saved
 * Language_Key and the system's preferred languages, storing the choice at once. It also checks
 * how the edition flag is read from a property list, how numbers map to folder names, and how
 * texts are looked up from per-language tables, including from other threads. Save and Env let
 * each case start from a known settings file and an injected environment. LookupTest points
 * lookups at temporary en and de tables and restores ":/" afterwards. SafeFormat's substitution
 * rules are checked last.
 */
#include "gui/NSLanguageText.h"

#include "scan/DeviceScanManager.h"
#include "tests/kit/QtTestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// One start-up case: the edition flag and saved key as they would be found, the system's preferred
// languages, and the language number Language() must return.
struct InitCase {
    std::optional<long long> international; // nothing: the key is absent
    std::optional<QString> savedKey;        // nothing: never saved
    QStringList preferred;
    int expected;
};

// Clears all settings first so no key from an earlier case carries over, and syncs so the
// constructor that follows reads exactly this state.
void Save(const std::optional<QString>& key) {
    QSettings settings;
    settings.clear();
    if (key) settings.setValue(QStringLiteral("Language_Key"), *key);
    settings.sync();
}

// The lambdas capture by value, so the environment outlives the arguments it was built from.
NSLanguageText::Environment Env(std::optional<long long> international, QStringList preferred) {
    NSLanguageText::Environment env;
    env.international = [international] { return international; };
    env.appleLanguages = [preferred] { return preferred; };
    return env;
}

// An absent flag (kChinese) and 0 (kChineseZero) both count as the Chinese edition, since the
// tests compare value_or(0) against zero.
const std::optional<long long> kIntl = 1;
const std::optional<long long> kChinese = std::nullopt;
const std::optional<long long> kChineseZero = 0;
const QStringList kTW{"zh-Hant-TW", "en"};

TEST(NSLanguageText, InitTable) {
    const InitCase cases[] = {
        // First start of the international edition: the system's suggestion.
        {kIntl, std::nullopt, {"zh-Hant-TW"}, 2},
        {kIntl, std::nullopt, {"zh-Hant-HK"}, 2},
        {kIntl, std::nullopt, {"zh-Hant-MO", "en"}, 2},
        {kIntl, std::nullopt, {"ja-JP"}, 0},
        {kIntl, std::nullopt, {"zh-Hans-CN"}, 0},
        {kIntl, std::nullopt, {"zh-Hant"}, 0},
        {kIntl, std::nullopt, {"en-US", "zh-Hant-TW"}, 0},
        {kIntl, std::nullopt, {}, 0},
        {kIntl, QString(), kTW, 2}, // empty text counts as unsaved
        // Saved languages.
        {kIntl, QStringLiteral("9"), kTW, 9},
        {kIntl, QStringLiteral("0"), kTW, 0},
        {kIntl, QStringLiteral("11"), kTW, 11},
        {kIntl, QStringLiteral("7"), {"ja"}, 7},
        // Simplified Chinese never in the international edition.
        {kIntl, QStringLiteral("1"), kTW, 0},
        {kIntl, QStringLiteral("1"), {"ja"}, 0},
        // A saved key that names no language: the system's suggestion, then the
        // Simplified-Chinese rule (never the "zh-Hans" folder of an out-of-range number).
        {kIntl, QStringLiteral("99"), kTW, 2},
        {kIntl, QStringLiteral("99"), {"ja"}, 0},
        {kIntl, QStringLiteral("-1"), kTW, 2},
        {kIntl, QStringLiteral("12"), {"de"}, 0},
        {kIntl, QStringLiteral("abc"), kTW, 2},
        {kIntl, QStringLiteral("abc"), {"fr"}, 0},
        // The Chinese edition: always Simplified Chinese.
        {kChinese, std::nullopt, kTW, 1},
        {kChinese, QStringLiteral("9"), kTW, 1},
        {kChinese, QStringLiteral("0"), {"en"}, 1},
        {kChinese, QStringLiteral("99"), {"en"}, 1},
        {kChineseZero, QStringLiteral("9"), {"en"}, 1},
        {kChineseZero, std::nullopt, kTW, 1},
        // Any non-zero value marks the international edition.
        {std::optional<long long>(5), QStringLiteral("3"), kTW, 3},
    };
    // Each case rewrites the settings before constructing, so the constructor's reads and writes
    // never leak into the next case.
    for (const InitCase& c : cases) {
        Save(c.savedKey);
        NSLanguageText text(Env(c.international, c.preferred));
        const QString label =
            QStringLiteral("edition %1 saved %2 preferred %3")
                .arg(c.international ? QString::number(*c.international) : QStringLiteral("-"))
                .arg(c.savedKey ? *c.savedKey : QStringLiteral("(none)"))
                .arg(c.preferred.join(','));
        SCOPED_TRACE(label.toStdString());
        EXPECT_EQ(text.Language(), c.expected);
        // For example, a flag of 5 gives true, while nullopt or 0 gives false.
        EXPECT_EQ(text.isInternational(), c.international.value_or(0) != 0);
        // The choice is stored at once.
        QSettings settings;
        // Both keys are written on construction, whatever the source of the choice. For example,
        // an expected 2 must leave "2" here and FolderName(2), which is "zh-HK", below.
        EXPECT_EQ(settings.value("Language_Key").toString(), QString::number(c.expected));
        EXPECT_EQ(settings.value("AppLanguage").toString(), NSLanguageText::FolderName(c.expected));
    }
}

// Runs all 3 × 12 × 7 = 252 combinations. The Chinese edition must always give 1, and the
// international edition must never give 1 and must stay within 0 to LanguageCount − 1.
TEST(NSLanguageText, EveryCombinationKeepsTheEditionRule) {
    const std::optional<long long> editions[] = {kIntl, kChinese, kChineseZero};
    // Includes an empty text, out-of-range and negative numbers, a word and a padded " 3 ". Only
    // the edition rule is asserted for these, not which language wins.
    const std::optional<QString> saved[] = {std::nullopt, QString(), "0",  "1",  "2",   "8",
                                            "11",         "12",      "99", "-1", "abc", " 3 "};
    const QStringList firsts[] = {{}, {"en"}, {"zh-Hant-TW"}, {"zh-Hant-HK"}, {"zh-Hans"}, {"ja"}, {"ar"}};
    for (const auto& edition : editions)
        for (const auto& key : saved)
            for (const QStringList& first : firsts) {
                Save(key);
                NSLanguageText text(Env(edition, first));
                const int n = text.Language();
                if (edition.value_or(0) == 0) {
                    EXPECT_EQ(n, 1);
                } else {
                    EXPECT_NE(n, 1);
                    EXPECT_GE(n, 0);
                    EXPECT_LT(n, NSLanguageText::LanguageCount);
                }
            }
}

// Unsaved, {"zh-Hant-TW"} would suggest 2. Getting 8 on the next start shows that the stored key
// wins over the system's suggestion.
TEST(NSLanguageText, SetLanguageStoresFolderAndNumber) {
    Save(std::nullopt);
    NSLanguageText text(Env(kIntl, {"en"}));
    text.setLanguage(8);
    QSettings settings;
    EXPECT_EQ(settings.value("AppLanguage").toString(), "pt-PT");
    EXPECT_EQ(settings.value("Language_Key").toString(), "8");
    EXPECT_EQ(text.Language(), 8);
    // The next start of the international edition keeps it.
    NSLanguageText next(Env(kIntl, {"zh-Hant-TW"}));
    EXPECT_EQ(next.Language(), 8);
}

// An integer, <true/> or a numeric string yields a value. A word, an absent key, an array, a
// missing file or a file that is no property list yields nullopt.
TEST(NSLanguageText, EditionFromTheBundlePropertyList) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Wraps each body in the same XML header and dict and returns the file's path. EXPECT is used
    // rather than ASSERT because gtest's ASSERT macros cannot sit in a lambda that returns a
    // value.
    auto plist = [&](const char* name, const QByteArray& body) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
                "</dict></plist>");
        return path;
    };
    const struct {
        const char* name;
        QByteArray body;
        std::optional<long long> value;
    } cases[] = {
        {"one.plist", "<key>International</key><integer>1</integer><key>Partner</key><string>0</string>", 1},
        {"zero.plist", "<key>International</key><integer>0</integer>", 0},
        {"true.plist", "<key>International</key><true/>", 1},
        {"text.plist", "<key>International</key><string>1</string>", 1},
        {"word.plist", "<key>International</key><string>yes</string>", std::nullopt},
        {"absent.plist", "<key>Partner</key><string>0</string>", std::nullopt},
        {"list.plist", "<key>International</key><array/>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NSLanguageText::InternationalOf(plist(c.name, c.body)), c.value);
    }
    EXPECT_EQ(NSLanguageText::InternationalOf(dir.filePath("missing.plist")), std::nullopt);
    QFile junk(dir.filePath("junk.plist"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a property list");
    junk.close();
    EXPECT_EQ(NSLanguageText::InternationalOf(junk.fileName()), std::nullopt);
}

// Numbers 0 to 11 each have their own folder, and a number outside that range, such as -1 or 12,
// maps to "zh-Hans".
TEST(NSLanguageText, FolderNames) {
    const char* folders[] = {"en", "zh-Hans", "zh-HK", "ja", "ko", "de",
                             "ru", "ar",      "pt-PT", "es", "fr", "id"};
    for (int n = 0; n < 12; ++n)
        EXPECT_EQ(NSLanguageText::FolderName(n), QString::fromLatin1(folders[n]));
    EXPECT_EQ(NSLanguageText::FolderName(-1), "zh-Hans");
    EXPECT_EQ(NSLanguageText::FolderName(12), "zh-Hans");
}

// Tables in a temporary folder: en and de only.
class LookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        Write("en", "\"Hello\" = \"Hello\";\n\"OnlyEnglish\" = \"english only\";\n\"ScanComplete\" = \"Scan "
                    "complete\";\n");
        Write("de", "\"Hello\" = \"Hallo\";\n\"ScanComplete\" = \"Fertig\";\n");
        // Lookups read <root>/<folder>.lproj/Language.strings, the layout Write creates.
        NSLanguageText::SetResourceRoot(root.path());
    }
    // Restores the built-in resource root so later tests do not read a deleted temporary folder.
    void TearDown() override { NSLanguageText::SetResourceRoot(QStringLiteral(":/")); }
    void Write(const char* folder, const char* text) {
        const QString dir = root.filePath(QString::fromLatin1(folder) + ".lproj");
        QDir().mkpath(dir);
        QFile f(dir + "/Language.strings");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Writing the setting alone does not reach lookups; ReadLanguageSetting must reread it.
    static void SetFolder(const QString& folder) {
        QSettings settings;
        settings.setValue("AppLanguage", folder);
        settings.sync();
        NSLanguageText::ReadLanguageSetting();
    }
    QTemporaryDir root;
};

TEST_F(LookupTest, TextOfTheCurrentLanguage) {
    SetFolder("de");
    EXPECT_EQ(LanguageText("Hello"), "Hallo");
    // A key the table lacks yields the key itself (no fall-through to English).
    EXPECT_EQ(LanguageText("OnlyEnglish"), "OnlyEnglish");
    EXPECT_EQ(LanguageText("NoSuchKey"), "NoSuchKey");
    SetFolder("en");
    EXPECT_EQ(LanguageText("Hello"), "Hello");
    // A key missing from the English table comes back unchanged, non-ASCII text included.
    EXPECT_EQ(LanguageText("继续"), "继续");
}

TEST_F(LookupTest, MissingOrBadLanguageFolderFallsBackToEnglish) {
    // "ja" and "zh-Hans" have no table here. "", "../en", "en/../de" and "x" must not be resolved
    // as paths either. If "en/../de" reached the de table the answer would be "Hallo", so every
    // folder here must give English.
    for (const char* folder : {"ja", "", "../en", "en/../de", "zh-Hans", "x"}) {
        SCOPED_TRACE(folder);
        SetFolder(QString::fromLatin1(folder));
        EXPECT_EQ(LanguageText("Hello"), "Hello");
    }
}

// With no table anywhere, LanguageText still returns the key, while TableText returns an empty
// optional.
TEST_F(LookupTest, NoTablesAtAll) {
    NSLanguageText::SetResourceRoot(root.filePath("nothing"));
    SetFolder("de");
    EXPECT_EQ(LanguageText("Hello"), "Hello");
    EXPECT_FALSE(NSLanguageText::TableText("Hello").has_value());
}

// Three readers look up "Hello" while the main thread switches 200 times between 5 ("de") and 0
// ("en"). Any answer other than the two table texts counts as wrong.
TEST_F(LookupTest, LookupsFromThreadsWhileTheLanguageChanges) {
    Save(std::nullopt);
    NSLanguageText text(Env(kIntl, {"en"}));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                const QString t = LanguageText("Hello");
                if (t != "Hello" && t != "Hallo") ++wrong;
            }
        });
    for (int i = 0; i < 200; ++i)
        text.setLanguage(i % 2 ? 5 : 0);
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The language is read from the settings once; later lookups (the scan asks at every
// progress report, from its own thread) follow setLanguage without the settings file:
// a setting changed or removed behind the lookup's back changes no answer.
TEST_F(LookupTest, LookupsFollowSetLanguageNotTheSettingsFile) {
    Save(std::nullopt);
    NSLanguageText text(Env(kIntl, {"en"}));
    text.setLanguage(NSLanguageText::German);
    EXPECT_EQ(LanguageText("Hello"), "Hallo");
    // Runs TableText on a fresh thread and joins it, with "(none)" standing for an empty answer.
    auto fromScanThread = [] {
        std::optional<QString> answer;
        std::thread([&] { answer = NSLanguageText::TableText("ScanComplete"); }).join();
        return answer.value_or(QStringLiteral("(none)"));
    };
    {
        QSettings settings;
        settings.setValue("AppLanguage", "en");
        settings.sync();
        EXPECT_EQ(LanguageText("Hello"), "Hallo");
        EXPECT_EQ(fromScanThread(), "Fertig");
        // Even with the settings file removed, the answers below stay German.
        QFile::remove(settings.fileName());
    }
    EXPECT_EQ(LanguageText("Hello"), "Hallo");
    EXPECT_EQ(fromScanThread(), "Fertig");
    // Every change of the language reaches the lookups at once.
    text.setLanguage(NSLanguageText::English);
    EXPECT_EQ(LanguageText("Hello"), "Hello");
    EXPECT_EQ(fromScanThread(), "Scan complete");
    text.setLanguage(NSLanguageText::German);
    EXPECT_EQ(fromScanThread(), "Fertig");
    // A setting written some other way counts once it is read again.
    SetFolder("en");
    EXPECT_EQ(LanguageText("Hello"), "Hello");
}

// shareInstance returns the same pointer on each call. After ServeScanTexts, the text ScanComplete
// reports follows the shared instance's language.
TEST_F(LookupTest, ServedScanTextsFollowTheSharedInstance) {
    NSLanguageText* shared = NSLanguageText::shareInstance();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, NSLanguageText::shareInstance());
    NSLanguageText::ServeScanTexts();
    shared->setLanguage(NSLanguageText::German);
    DeviceScanManager::shared().ScanComplete();
    EXPECT_EQ(DeviceScanManager::shared().progressHolder().Get().text, "Fertig");
    shared->setLanguage(NSLanguageText::English);
    DeviceScanManager::shared().ScanComplete();
    EXPECT_EQ(DeviceScanManager::shared().progressHolder().Get().text, "Scan complete");
}

// Only string literals are keys: a pointer or a computed text does not compile, so
// every key in use can be collected from the sources.
template <typename T>
concept LookupAccepts = requires(T key) {
    // The requires-expression checks only that LanguageText(key) compiles for T.
    LanguageText(key);
};
// A reference to a four-char array is a three-letter literal with its terminator, such as "abc".
static_assert(LookupAccepts<const char (&)[4]>);
static_assert(!LookupAccepts<const char*>);
static_assert(!LookupAccepts<QString>);
static_assert(!LookupAccepts<std::string>);

struct FormatCase {
    const char* pattern;
    QStringList args;
    const char* expected;
};

// Only %@ and %d take arguments, in order. "%%" is copied as two characters and its second %
// starts nothing, so "%%d%d" with "a" traces to "%%d" followed by "a", giving "%%da".
TEST(SafeFormat, Table) {
    const FormatCase cases[] = {
        {"", {}, ""},
        {"plain", {"x"}, "plain"},
        {"%@", {"a"}, "a"},
        {"%d", {"42"}, "42"},
        {"%@ of %d files", {"Photos", "12"}, "Photos of 12 files"},
        {"%d/%d", {"3", "7"}, "3/7"},
        // Too few arguments: the rest stays literal.
        {"%@ and %@", {"one"}, "one and %@"},
        {"%d%%", {}, "%d%%"},
        // Too many: the extra ones are unused.
        {"only %@", {"a", "b", "c"}, "only a"},
        // Every other sequence stays literal and takes no argument.
        {"%s", {"x"}, "%s"},
        {"%n", {"x"}, "%n"},
        {"%x%@", {"y"}, "%xy"},
        {"%ld", {"5"}, "%ld"},
        {"%1$@", {"z"}, "%1$@"},
        {"100%", {"a"}, "100%"},
        {"%", {"a"}, "%"},
        {"% @", {"a"}, "% @"},
        {"%%@", {"a"}, "%%@"},
        {"%%d%d", {"a"}, "%%da"},
        {"%@%", {"a"}, "a%"},
        // An argument is never read as a pattern.
        {"%@ %@", {"%@", "b"}, "%@ b"},
        {"%@", {"%s%n%d"}, "%s%n%d"},
        {"已扫描 %d 个", {"5"}, "已扫描 5 个"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(SafeFormat(QString::fromUtf8(c.pattern), c.args), QString::fromUtf8(c.expected));
    }
}

} // namespace

// A QCoreApplication is enough here, since settings and lookups need no widgets.
KIT_QT_TEST_MAIN(QCoreApplication)
