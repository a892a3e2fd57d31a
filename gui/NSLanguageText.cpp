#include "gui/NSLanguageText.h"

#include "platform/PlistDocument.h"
#include "scan/DeviceScanManager.h"
#include "scan/LanguageTable.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSettings>

#include <map>
#include <vector>
#include <memory>
#include <mutex>

namespace {

const char* const kFolders[NSLanguageText::LanguageCount] = {
    "en", "zh-Hans", "zh-HK", "ja", "ko", "de", "ru", "ar", "pt-PT", "es", "fr", "id",
};

std::optional<long long> ConfiguredInternational() {
    return NSLanguageText::InternationalOf(QStringLiteral(":/Configuration.plist"));
}

QStringList SystemLanguages() {
    return QLocale::system().uiLanguages();
}

// The tables read so far, by folder name, and the current language's folder; shared by
// the GUI and the scan thread. The folder is read from the settings once, at the first
// lookup, and then follows setLanguage: a lookup never opens the settings file (the scan
// asks for a text at every progress report).
struct TableCache {
    std::mutex mutex;
    QString root = QStringLiteral(":/");
    std::map<QString, std::shared_ptr<const LanguageTable>> tables; // null: not readable
    std::optional<QString> folder;                                  // nothing: not read yet
    std::optional<std::shared_ptr<const LanguageTable>> current;    // nothing: not chosen yet
};

TableCache& cache() {
    static TableCache c;
    return c;
}

// Under the cache's lock.
std::shared_ptr<const LanguageTable> TableOf(TableCache& c, const QString& folder) {
    auto it = c.tables.find(folder);
    if (it != c.tables.end()) return it->second;
    std::shared_ptr<const LanguageTable> table;
    // Only plain folder names: the setting is user-editable.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z]{2,3}(-[A-Za-z]{2,4})?$"));
    if (valid.match(folder).hasMatch()) {
        if (auto loaded = LanguageTable::ForLanguage(folder, c.root))
            table = std::make_shared<const LanguageTable>(std::move(*loaded));
    }
    c.tables.emplace(folder, table);
    return table;
}

std::shared_ptr<const LanguageTable> CurrentTable() {
    TableCache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.current) return *c.current;
    if (!c.folder) c.folder = QSettings().value(QStringLiteral("AppLanguage")).toString();
    const QString folder = c.folder->isEmpty() ? QStringLiteral("en") : *c.folder;
    auto table = TableOf(c, folder);
    if (!table && folder != QLatin1String("en")) table = TableOf(c, QStringLiteral("en"));
    c.current = table;
    return table;
}

// The lookups' language becomes `folder` (nothing: the settings' at the next lookup).
void KeepFolder(std::optional<QString> folder) {
    TableCache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.folder = std::move(folder);
    c.current.reset();
}

} // namespace

NSLanguageText::NSLanguageText(Environment env) : environment(std::move(env)) {
    if (!environment.international) environment.international = ConfiguredInternational;
    if (!environment.appleLanguages) environment.appleLanguages = SystemLanguages;
    std::optional<long long> flag = environment.international();
    international = flag.has_value() && *flag != 0;
    setLanguage(ChooseLanguage());
}

NSLanguageText* NSLanguageText::shareInstance() {
    static NSLanguageText* const shared = [] {
        static NSLanguageText instance;
        return &instance;
    }();
    return shared;
}

void NSLanguageText::ServeScanTexts() {
    DeviceScanManager::shared().SetTextLookup(
        [](const QString& key) { return NSLanguageText::TableText(key); });
}

int NSLanguageText::ChooseLanguage() const {
    if (!international) return SimplifiedChinese;
    int chosen = -1;
    const QString saved = QSettings().value(QStringLiteral("Language_Key")).toString();
    if (!saved.isEmpty()) {
        bool ok = false;
        const int value = saved.trimmed().toInt(&ok);
        if (ok && value >= 0 && value < LanguageCount) chosen = value;
    }
    // Nothing saved, or a number that names no language: the system's suggestion.
    if (chosen < 0) chosen = SysLanguage();
    // The international edition never runs in Simplified Chinese.
    if (chosen == SimplifiedChinese) chosen = English;
    return chosen;
}

int NSLanguageText::Language() const {
    return language.load();
}

void NSLanguageText::setLanguage(int n) {
    QSettings settings;
    settings.setValue(QStringLiteral("AppLanguage"), FolderName(n));
    settings.sync();
    KeepFolder(FolderName(n));
    language = n;
    settings.setValue(QStringLiteral("Language_Key"), QString::number(n));
    settings.sync();
}

int NSLanguageText::SysLanguage() const {
    const QStringList preferred = environment.appleLanguages ? environment.appleLanguages() : QStringList();
    if (preferred.isEmpty()) return English;
    const QString& first = preferred.first();
    if (first == QLatin1String("zh-Hant-HK") || first == QLatin1String("zh-Hant-MO") ||
        first == QLatin1String("zh-Hant-TW"))
        return TraditionalChinese;
    return English;
}

std::optional<long long> NSLanguageText::InternationalOf(const QString& plistPath) {
    const PlistDocument config = PlistDocument::FromFile(plistPath, 1024 * 1024);
    if (!config.isValid()) return std::nullopt;
    if (auto flag = config.Bool({"International"})) return *flag ? 1 : 0;
    if (auto text = config.String({"International"})) {
        bool ok = false;
        const long long v = text->trimmed().toLongLong(&ok);
        if (ok) return v;
    }
    return std::nullopt;
}

QString NSLanguageText::FolderName(int n) {
    if (n < 0 || n >= LanguageCount) return QStringLiteral("zh-Hans");
    return QString::fromLatin1(kFolders[n]);
}

QString NSLanguageText::Text(const QString& key) {
    auto table = CurrentTable();
    return table ? table->Text(key) : key;
}

std::optional<QString> NSLanguageText::TableText(const QString& key) {
    auto table = CurrentTable();
    if (!table) return std::nullopt;
    return table->Text(key);
}

void NSLanguageText::SetResourceRoot(const QString& root) {
    TableCache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.root = root;
    c.tables.clear();
    c.current.reset();
}

void NSLanguageText::ReadLanguageSetting() {
    KeepFolder(std::nullopt);
}

namespace {

// A piece of a pattern: literal text, or a placeholder ("%@" or "%d") that takes the
// argument `arg`.
struct FormatPiece {
    QString text;
    QChar kind; // '@' or 'd' for a placeholder
    qsizetype arg = -1;
};

std::vector<FormatPiece> SplitPattern(const QString& pattern, qsizetype argCount) {
    std::vector<FormatPiece> pieces;
    auto literal = [&](const QString& text) {
        if (pieces.empty() || !pieces.back().kind.isNull()) pieces.push_back({});
        pieces.back().text += text;
    };
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%') && i + 1 < pattern.size() && next < argCount) {
            const QChar kind = pattern.at(i + 1);
            if (kind == QLatin1Char('%')) { // "%%" stays as it is
                literal(QStringLiteral("%%"));
                ++i;
                continue;
            }
            if (kind == QLatin1Char('@') || kind == QLatin1Char('d')) {
                pieces.push_back({QString(), kind, next++});
                ++i;
                continue;
            }
        }
        literal(QString(c));
    }
    return pieces;
}

bool HoldsRightToLeft(const QString& text) {
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirR || d == QChar::DirAL) return true;
    }
    return false;
}

// Punctuation between two placeholders that joins them into one run ("%d:%d", "%d/%d").
bool Joins(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c.isLetterOrNumber() || c.isSpace()) return false;
    return true;
}

// A path as the windows show it: absolute, or below the home folder ("~/...").
bool IsPath(const QString& text) {
    return text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1String("~/"));
}

constexpr char16_t kLeftToRightIsolate = 0x2066;
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopIsolate = 0x2069;

} // namespace

QString LeftToRightRun(const QString& text) {
    if (text.isEmpty()) return text;
    return QChar(kLeftToRightIsolate) + text + QChar(kPopIsolate);
}

QString SafeFormat(const QString& pattern, const QStringList& args, FilledRuns runs) {
    const std::vector<FormatPiece> pieces = SplitPattern(pattern, args.size());
    // In a right-to-left sentence each filled run is isolated, so that it neither takes
    // the sentence's direction nor lends it its own.
    const bool isolate = runs == FilledRuns::Isolated && HoldsRightToLeft(pattern);
    QString out;
    out.reserve(pattern.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].kind.isNull()) {
            out += pieces[i].text;
            continue;
        }
        if (!isolate) {
            out += args.at(pieces[i].arg);
            continue;
        }
        // Placeholders joined by punctuation alone are one run.
        size_t last = i;
        while (last + 2 < pieces.size() && Joins(pieces[last + 1].text) && !pieces[last + 2].kind.isNull())
            last += 2;
        QString run;
        bool leftToRight = true;
        for (size_t k = i; k <= last; ++k) {
            if (pieces[k].kind.isNull()) {
                run += pieces[k].text;
                continue;
            }
            const QString& arg = args.at(pieces[k].arg);
            run += arg;
            // Numbers and paths read left to right; any other text in its own direction.
            if (pieces[k].kind == QLatin1Char('@') && !IsPath(arg)) leftToRight = false;
        }
        if (!run.isEmpty())
            out += leftToRight ? LeftToRightRun(run) : QChar(kFirstStrongIsolate) + run + QChar(kPopIsolate);
        i = last;
    }
    return out;
}
