// The backup list: which entries of the backups folder are listed and with what values,
// where a picked folder's backup is taken from, and the page around them.
#include "gui/NSLanguageText.h"
#include "app/pages/BackupListReader.h"
#include "app/pages/NSiTunesView.h"
#include "platform/Paths.h"
#include "tests/kit/BackupBuilder.h"
#include "tests/kit/FakeAlertPresenter.h"
#include "tests/kit/FakeDeviceManage.h"
#include "tests/kit/FakeFilePicker.h"
#include "tests/kit/FolderSnapshot.h"
#include "tests/kit/QtTestMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <cstdlib>
#include <QTemporaryDir>
#include <QTimer>

#include <plist/plist.h>

#include <gtest/gtest.h>

namespace {

// Creates any missing parent folders first. The ASSERT only ends this helper, so the calling test
// goes on after a failed open.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Takes ownership of the dictionary: both the converted text and the dictionary are freed here, so
// a caller must not use the dictionary again.
QByteArray Xml(plist_t dict) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(dict, &xml, &length);
    QByteArray out(xml, qsizetype(length));
    std::free(xml);
    plist_free(dict);
    return out;
}

// Same ownership as Xml, but it writes the binary property list form.
QByteArray Binary(plist_t dict) {
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bin, &length);
    QByteArray out(bin, qsizetype(length));
    std::free(bin);
    plist_free(dict);
    return out;
}

// An "Info.plist" as the backup tool writes it.
QByteArray InfoPlist(const char* name, const char* udid) {
    // Uses the top-level keys of an Info.plist; the tests expect the reader to take its listed
    // values from these keys.
    plist_t d = plist_new_dict();
    plist_dict_set_item(d, "Device Name", plist_new_string(name));
    plist_dict_set_item(d, "Unique Identifier", plist_new_string(udid));
    plist_dict_set_item(d, "Serial Number", plist_new_string("SERIAL1"));
    plist_dict_set_item(d, "Product Type", plist_new_string("iPhone12,1"));
    plist_dict_set_item(d, "Product Version", plist_new_string("14.2"));
    // Property list dates count seconds from 2001-01-01 UTC, which is why ExpectedDate starts from
    // that day.
    plist_dict_set_item(d, "Last Backup Date", plist_new_date(600000000, 0));
    return Xml(d);
}

// A binary "Manifest.plist" with "Lockdown".
QByteArray ManifestPlist(const char* name, const char* udid) {
    // A Manifest.plist keeps the device values nested under "Lockdown"; a manifest without that
    // dictionary is no backup in the tests below.
    plist_t lockdown = plist_new_dict();
    plist_dict_set_item(lockdown, "DeviceName", plist_new_string(name));
    plist_dict_set_item(lockdown, "UniqueDeviceID", plist_new_string(udid));
    plist_dict_set_item(lockdown, "SerialNumber", plist_new_string("SERIAL2"));
    plist_dict_set_item(lockdown, "ProductType", plist_new_string("iPad8,10"));
    plist_dict_set_item(lockdown, "ProductVersion", plist_new_string("13.1"));
    plist_t d = plist_new_dict();
    plist_dict_set_item(d, "Lockdown", lockdown);
    plist_dict_set_item(d, "Date", plist_new_date(600000000, 0));
    return Binary(d);
}

// Every value of the wrong type.
QByteArray WrongTypedInfo() {
    // Each expected key is present but holds the wrong type, so the reader has to give empty
    // strings instead of converting the values.
    plist_t d = plist_new_dict();
    plist_dict_set_item(d, "Device Name", plist_new_uint(7));
    plist_dict_set_item(d, "Unique Identifier", plist_new_bool(1));
    plist_dict_set_item(d, "Serial Number", plist_new_array());
    plist_dict_set_item(d, "Product Type", plist_new_dict());
    plist_dict_set_item(d, "Product Version", plist_new_real(1.5));
    plist_dict_set_item(d, "Last Backup Date", plist_new_string("yesterday"));
    return Xml(d);
}

// The date is formatted in local time, so the expectation holds in any time zone the tests run in.
QString ExpectedDate() {
    // 600000000 seconds after 2001-01-01 UTC, shown in local time.
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)
        .addSecs(600000000)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Hidden files, plain files, a manifest without Lockdown, a damaged list and an empty folder are
// all left out. A hidden folder with a valid Info.plist is still listed, which gives three names.
TEST(BackupListReader, FixtureTreeListsTheTwoBackups) {
    QTemporaryDir root;
    const QString r = root.path();
    WriteFile(r + "/.DS_hidden", "not a backup");
    WriteFile(r + "/plainfile", "not a backup");
    WriteFile(r + "/aaaa1111/Info.plist", InfoPlist("Info Phone", "IGNORED-UDID"));
    WriteFile(r + "/bbbb2222/Manifest.plist", ManifestPlist("Lockdown Pad", "IGNORED"));
    WriteFile(r + "/cccc3333/Manifest.plist", Binary(plist_new_dict()));      // no Lockdown
    WriteFile(r + "/dddd4444/Info.plist", "<plist><dict><key>x</key>");       // damaged
    QDir().mkpath(r + "/eeee5555");                                           // empty
    WriteFile(r + "/.hidden6666/Info.plist", InfoPlist("Hidden Phone", "H")); // hidden folder, still a backup
    // The snapshot check at the end proves that listing only reads the tree: an empty diff means
    // nothing was written, moved or removed.
    const auto before = kit::FolderSnapshot::Take(r.toStdString());

    const auto list = BackupListReader::List(r);
    QStringList names;
    for (const auto& d : list)
        names << d->getDeviceName();
    // Sorted because the test does not rely on the order of the list.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Hidden Phone", "Info Phone", "Lockdown Pad"}));
    for (const auto& d : list) {
        // Every listed entry records the root as its backup path, and its identifier comes from
        // the folder name, not from the identifier stored in the list.
        EXPECT_EQ(d->GetBackUpPath(), r);
        EXPECT_EQ(d->GetBackUpDate(), ExpectedDate());
        if (d->getDeviceName() == "Info Phone") {
            EXPECT_EQ(d->getIdentifyNumber(), "aaaa1111"); // the folder name
            EXPECT_EQ(d->getSerialNumber(), "SERIAL1");
            EXPECT_EQ(d->getProductType(), "iPhone12,1");
            EXPECT_EQ(d->getSysVersion(), "14.2");
        }
        if (d->getDeviceName() == "Lockdown Pad") {
            EXPECT_EQ(d->getIdentifyNumber(), "bbbb2222");
            EXPECT_EQ(d->getSerialNumber(), "SERIAL2");
            EXPECT_EQ(d->getProductType(), "iPad8,10");
        }
    }
    EXPECT_EQ(kit::FolderSnapshot::Take(r.toStdString()).DiffFrom(before), "");
}

// A wrongly typed Info.plist still yields one entry, with empty values and only the folder name
// "ffff" as its identifier. Picking the same folder directly gives an empty identifier, because a
// picked backup takes its identifier from the property list.
TEST(BackupListReader, WrongTypedValuesAreEmpty) {
    QTemporaryDir root;
    WriteFile(root.path() + "/ffff/Info.plist", WrongTypedInfo());
    const auto list = BackupListReader::List(root.path());
    ASSERT_EQ(list.size(), 1);
    const auto& d = list[0];
    EXPECT_EQ(d->getDeviceName(), "");
    EXPECT_EQ(d->getSerialNumber(), "");
    EXPECT_EQ(d->getProductType(), "");
    EXPECT_EQ(d->getSysVersion(), "");
    EXPECT_EQ(d->GetBackUpDate(), "");
    EXPECT_EQ(d->getIdentifyNumber(), "ffff");
    auto picked = BackupListReader::ReadPicked(root.path() + "/ffff");
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->getIdentifyNumber(), "");
}

// A missing root and an empty path both list nothing, without failing.
TEST(BackupListReader, MissingRootListsNothing) {
    EXPECT_TRUE(BackupListReader::List(QStringLiteral("/nonexistent/backups")).isEmpty());
    EXPECT_TRUE(BackupListReader::List(QString()).isEmpty());
}

// Each case writes into its own folder under one root, so files from earlier cases stay in place.
// The backup path must come out as the cleaned folder, for example without the trailing "/" of the
// last case. The identifier must be the upper-case id from the property list, whatever the
// folder's name or case.
TEST(BackupListReader, PickedFolderIsTheBackupPath) {
    QTemporaryDir root;
    const QString r = root.path();
    const char* udid = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";
    const QString lower = QString::fromLatin1(udid).toLower();
    struct Case {
        const char* name;
        QString folder;     // where the property list lies
        bool manifest;      // Manifest.plist instead of Info.plist
        QString pickedPath; // what the user picked
    } cases[] = {
        {"named by the lower-case id", r + "/" + lower, false, r + "/" + lower},
        {"id occurs earlier in the path", r + "/" + lower + "/copy/" + lower, false,
         r + "/" + lower + "/copy/" + lower},
        {"named otherwise", r + "/mybackup", true, r + "/mybackup"},
        {"upper-case name", r + "/" + QString::fromLatin1(udid), false, r + "/" + QString::fromLatin1(udid)},
        {"trailing separator", r + "/trail", true, r + "/trail/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.folder + (c.manifest ? "/Manifest.plist" : "/Info.plist"),
                  c.manifest ? ManifestPlist("Picked", udid) : InfoPlist("Picked", udid));
        auto d = BackupListReader::ReadPicked(c.pickedPath);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetBackUpPath(), QDir::cleanPath(c.folder));
        EXPECT_EQ(d->getIdentifyNumber(), QString::fromLatin1(udid));
        EXPECT_EQ(d->getDeviceName(), "Picked");
    }
    // "/<udid>": the folder itself, never an empty path (which would mean the cache).
    EXPECT_EQ(BackupListReader::ReadPicked(QStringLiteral("/") + lower), nullptr);
}

// Calling ReadPicked directly on a plain file, a manifest without Lockdown, an empty folder or a
// missing path gives nullptr.
TEST(BackupListReader, UnusablePicksGiveNothing) {
    QTemporaryDir root;
    const QString r = root.path();
    WriteFile(r + "/file.txt", "x");
    WriteFile(r + "/nolockdown/Manifest.plist", Binary(plist_new_dict()));
    QDir().mkpath(r + "/empty");
    for (const QString& p : {r + "/file.txt", r + "/nolockdown", r + "/empty", r + "/missing"})
        EXPECT_EQ(BackupListReader::ReadPicked(p), nullptr) << p.toStdString();
}

// The application support override puts the backups folder inside a temporary folder, and TearDown
// removes the override so later tests see the default paths.
class BackupPage : public ::testing::Test {
  protected:
    void SetUp() override {
        Paths::SetApplicationSupport(support.path());
        root = Paths::BackupsFolder();
        QDir().mkpath(root);
    }
    void TearDown() override { Paths::ResetOverrides(); }
    QTemporaryDir support;
    QString root;
    kit::FakeDeviceManage manager;
    kit::FakeAlertPresenter alerts;
    kit::FakeFilePicker picker;
};

// Keeps the backup and the selection that the chooser's Start button passes to the delegate.
struct StartRecorder : NSiTunesViewDelegate {
    std::shared_ptr<DeviceInfo> backup;
    QStringList selection;
    void iTunesStartScanEvent(const std::shared_ptr<DeviceInfo>& b, const QStringList& s) override {
        backup = b;
        selection = s;
    }
};

// One backup is listed, with the select text in its state column. Selecting it opens the chooser,
// and Start sends the backup and a 17-entry selection. The page then returns to the list with
// nothing selected.
TEST_F(BackupPage, ListSelectStartReturnsToTheList) {
    WriteFile(root + "/aaaa/Info.plist", InfoPlist("One", "A"));
    NSiTunesView page(manager);
    StartRecorder r;
    page.setDelegate(&r);
    page.show();
    ASSERT_EQ(page.Model().rowCount(), 1);
    EXPECT_EQ(page.Model().index(0, BackupListModel::State).data().toString(),
              LanguageText("iTunesSelectBt"));
    page.SelectDeviceInfo(page.Model().At(0));
    EXPECT_TRUE(page.isChoosing());
    EXPECT_TRUE(page.Chooser()->BackButtonWidget()->isVisible());
    page.Chooser()->StartButton()->click();
    ASSERT_NE(r.backup, nullptr);
    EXPECT_EQ(r.backup->getIdentifyNumber(), "aaaa");
    EXPECT_EQ(r.selection.size(), 17);
    EXPECT_FALSE(page.isChoosing());
    EXPECT_EQ(page.Selected(), nullptr);
}

// The hint names the folder the list is read from: an override, or the data folder of
// XDG_DATA_HOME, followed when the list is read again.
TEST_F(BackupPage, HintNamesTheFolderRead) {
    // With the override, the hint names the support folder's "MobileSync/Backup". After the
    // override is reset and XDG_DATA_HOME changed, reloading the list must show the new folder and
    // no default ".local/share" path. A language change must keep that folder.
    NSiTunesView page(manager);
    EXPECT_EQ(page.FolderHint()->text(),
              SafeFormat(LanguageText("iTunes1Title"), {support.path() + "/MobileSync/Backup"}));
    QTemporaryDir elsewhere;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", elsewhere.path().toLocal8Bit());
    Paths::ResetOverrides();
    page.LoadiTunesData();
    EXPECT_TRUE(page.FolderHint()->text().contains(elsewhere.path() + "/MobileSync/Backup"))
        << page.FolderHint()->text().toStdString();
    EXPECT_FALSE(page.FolderHint()->text().contains(".local/share"));
    page.setLanguage(NSLanguageText::English);
    EXPECT_TRUE(page.FolderHint()->text().contains(elsewhere.path() + "/MobileSync/Backup"));
    qputenv("XDG_DATA_HOME", saved);
}

// In a right-to-left language the hint's path is one left-to-right run, set apart from
// the sentence as the formatter sets every path apart: its leading "/" stays in front.
TEST_F(BackupPage, TheHintsPathReadsLeftToRightInArabic) {
    // The page is built after each language is set, so its hint is made in that language. U+2066
    // and U+2068 are the Unicode isolate openers: in Arabic, exactly one must wrap the path's
    // left-to-right run, while in English the hint is the formatter's plain output.
    const QString path = support.path() + "/MobileSync/Backup";
    for (const int language : {int(NSLanguageText::Arabic), int(NSLanguageText::English)}) {
        SCOPED_TRACE(language);
        NSLanguageText::shareInstance()->setLanguage(language);
        NSiTunesView page(manager);
        const QString hint = page.FolderHint()->text();
        const QString run = LeftToRightRun(path);
        if (language == NSLanguageText::Arabic) {
            EXPECT_TRUE(hint.contains(run)) << hint.toStdString();
            EXPECT_EQ(1, hint.count(QChar(0x2066)) + hint.count(QChar(0x2068))) << hint.toStdString();
        } else {
            EXPECT_EQ(hint, SafeFormat(LanguageText("iTunes1Title"), {path}));
        }
    }
    // Resetting to English keeps the following tests from starting in Arabic.
    NSLanguageText::shareInstance()->setLanguage(NSLanguageText::English);
}

// Picking the support folder, which holds no property list, gives exactly one ErrBackup alert and
// no chooser. The second call has no answer queued, so the picker cancels.
TEST_F(BackupPage, PickingABadFolderShowsErrBackup) {
    NSiTunesView page(manager);
    page.show();
    picker.QueueAnswer({support.path()});
    page.PreviewBtEvent();
    EXPECT_EQ(alerts.Texts(), QStringList{LanguageText("ErrBackup")});
    EXPECT_FALSE(page.isChoosing());
    // Cancel does nothing.
    page.PreviewBtEvent();
    EXPECT_EQ(alerts.Alerts().size(), 1);
    // A good folder opens the chooser with a back button.
    WriteFile(support.path() + "/pick/Manifest.plist", ManifestPlist("Picked", "XYZ"));
    picker.QueueAnswer({support.path() + "/pick"});
    page.PreviewBtEvent();
    EXPECT_TRUE(page.isChoosing());
    ASSERT_NE(page.Selected(), nullptr);
    EXPECT_EQ(page.Selected()->GetBackUpPath(), support.path() + "/pick");
    page.Chooser()->BackButtonWidget()->click();
    EXPECT_FALSE(page.isChoosing());
}

// "Open Folder…" asks for a folder; the folder of a backup, or a file inside it such as
// its "Info.plist", opens the chooser for that backup.
TEST_F(BackupPage, OpenFolderChoosesAFolderAndAFileTakesItsFolder) {
    // Both the folder and a file inside it must lead to the same backup path and device name.
    const QString backup = support.path() + "/elsewhere/backup1";
    WriteFile(backup + "/Info.plist", InfoPlist("Picked", "ABCDEF0123"));
    const struct {
        const char* name;
        QString picked;
    } cases[] = {
        {"the backup folder", backup},
        {"its Info.plist", backup + "/Info.plist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSiTunesView page(manager);
        page.show();
        picker.QueueAnswer({c.picked});
        page.PreviewBtEvent();
        // The request itself must ask for folders only, with the Open button's title.
        ASSERT_FALSE(picker.Requests().isEmpty());
        EXPECT_TRUE(picker.Requests().back().chooseFolders);
        EXPECT_FALSE(picker.Requests().back().chooseFiles);
        EXPECT_EQ(picker.Requests().back().title, LanguageText("iTunesOpenBt"));
        EXPECT_TRUE(alerts.Texts().isEmpty());
        EXPECT_TRUE(page.isChoosing());
        ASSERT_NE(page.Selected(), nullptr);
        EXPECT_EQ(page.Selected()->GetBackUpPath(), backup);
        EXPECT_EQ(page.Selected()->getDeviceName(), "Picked");
    }
}

// The real picker opens its dialog in folder mode for this request.
TEST(BackupPageRealPicker, DialogIsInFolderMode) {
    // No fake picker exists here, so the real file dialog opens. A zero-interval timer runs inside
    // the dialog's own event loop, reads its mode and options, then rejects it as a cancel.
    QTemporaryDir support;
    Paths::SetApplicationSupport(support.path());
    kit::FakeDeviceManage manager;
    kit::FakeAlertPresenter alerts;
    NSiTunesView page(manager);
    page.show();
    bool seen = false;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    bool dirsOnly = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen = true;
        mode = dialog->fileMode();
        dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
        poll.stop();
        dialog->reject();
    });
    poll.start();
    page.PreviewBtEvent();
    // The override is reset before the assertions, so a failing ASSERT cannot leave it in place
    // for other tests.
    Paths::ResetOverrides();
    ASSERT_TRUE(seen);
    EXPECT_EQ(mode, QFileDialog::Directory);
    EXPECT_TRUE(dirsOnly);
    EXPECT_TRUE(alerts.Texts().isEmpty());
    EXPECT_FALSE(page.isChoosing());
}

} // namespace

// The tests build widgets, so they run under a QApplication.
KIT_QT_TEST_MAIN(QApplication)
