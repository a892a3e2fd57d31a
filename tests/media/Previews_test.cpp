// The photo, text, audio and video preview windows, offscreen, with scripted players.
#include "media/AudioPreView.h"
#include "gui/NSLanguageText.h"
#include "platform/ProcessLog.h"
#include "media/MediaWorkFolder.h"
#include "media/PhotoPreView.h"
#include "media/PreviewWindow.h"
#include "media/TxtPreView.h"
#include "media/VideoPreView.h"
#include "platform/ImageFileReader.h"
#include "tests/kit/FakeMediaPlayer.h"
#include "tests/kit/FakePcmSink.h"
#include "tests/kit/FolderSnapshot.h"
#include "tests/kit/PipeWatchdog.h"
#include "tests/kit/QtTestMain.h"
#include "tests/kit/ScratchFolder.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <filesystem>

namespace fs = std::filesystem;
using Status = IMediaPlayer::Status;

namespace {

// The text a preview shows for a file it can read but cannot display; the photo tests compare it
// with the text label and the audio tests with the loading text.
const QString kNotResources = QStringLiteral("This file cannot be previewed.");
// The text shown for a path that is missing, is a folder, is empty or is refused before reading;
// the text, audio and video tests all compare against it.
const QString kNoFile = QStringLiteral("The file does not exist or cannot be read.");

// Converts through std::string, so the path's bytes pass through the narrow encoding; every test
// path here is plain ASCII below a scratch folder.
QString Q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// ASSERT_TRUE inside a void helper only returns from the helper: a failed open marks the test
// failed and writes nothing, but the calling test goes on.
void Write(const fs::path& p, const QByteArray& bytes) {
    QFile f(Q(p));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Encodes into memory at quality 90; JPEG is lossy, so the tests check sizes and broad colours
// rather than exact pixels.
QByteArray Jpeg(const QImage& image) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "JPEG", 90);
    return out;
}

// A JPEG with an EXIF orientation (6: turned a quarter clockwise).
QByteArray JpegWithOrientation(const QImage& image, uint16_t orientation) {
    // Qt's own JPEG is the base; an APP1 segment carrying the orientation is spliced in right
    // after the two-byte start-of-image marker.
    const QByteArray plain = Jpeg(image);
    // The explicit length keeps the embedded NUL bytes; without it the QByteArray would stop at
    // the first NUL.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\x00", 2);                         // one entry
    tiff += QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00", 8); // 0x0112 SHORT x1
    // The value is written low byte first, in the byte order that the header declares.
    tiff += char(orientation & 0xFF);
    tiff += char(orientation >> 8);
    tiff += QByteArray("\0\0\0\0\0\0", 6); // pad, no next IFD
    // The six-byte "Exif" prefix with two NULs precedes the TIFF block inside APP1.
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment length counts its own two length bytes but not the marker: TIFF is 8 + 2 + 8
    // + 2 + 6 = 26 bytes, exif 32, so len = 34.
    const int len = int(exif.size()) + 2;
    QByteArray app1("\xFF\xE1", 2);
    // The length is stored big-endian, high byte first.
    app1 += char(len >> 8);
    app1 += char(len & 0xFF);
    app1 += exif;
    // left(2) is the start-of-image marker and mid(2) is everything Qt wrote after it, so APP1
    // becomes the first segment.
    return plain.left(2) + app1 + plain.mid(2);
}

// A PNG whose header declares 100000 x 100000 pixels.
QByteArray HugePng() {
    // A real 4 x 4 PNG is encoded first so that the signature and chunk layout are valid; only the
    // size fields are then overwritten.
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    QImage(4, 4, QImage::Format_RGB32).save(&b, "PNG");
    // IHDR width and height at offsets 16 and 20 (the CRC no longer matches: also damage).
    for (int off : {16, 20}) {
        // Each field is four big-endian bytes, and the same four are written into both width and
        // height.
        png[off] = 0;
        png[off + 1] = char(0x01);
        png[off + 2] = char(0x86);
        png[off + 3] = char(0xA0);
    }
    return png;
}

// Each test gets two scratch folders: "previews" holds the backup (and any outside folders), and
// "previewwork" is handed to the media code as its work folder; log lines are collected in `log`.
class Previews : public ::testing::Test {
  protected:
    void SetUp() override {
        // The provider lambda captures `this`, so TearDown must clear it before the fixture is
        // destroyed or a later call would reach a dead fixture.
        MediaWorkFolder::SetProvider([this] { return Q(work.path()); });
        backup = root.path() / "backup";
        fs::create_directories(backup);
        // Every log line goes into `log`; tests clear it per case and check that a failure left a
        // reason.
        ProcessLog::SetSink([this](const QString& l) { log << l; });
    }
    void TearDown() override {
        // Both hooks are reset to empty so a later test, or a derived fixture's teardown, never
        // calls into this destroyed fixture.
        ProcessLog::SetSink({});
        MediaWorkFolder::SetProvider({});
    }
    // Counts files and symlinks under the work folder; is_symlink looks at the entry itself, so a
    // dangling link still counts. The video tests use it to prove that every link they made is
    // gone.
    size_t LinksInWork() const {
        size_t n = 0;
        for (auto& e : fs::recursive_directory_iterator(work.path()))
            n += e.is_symlink() || e.is_regular_file();
        return n;
    }
    // Members are built in declaration order, so both scratch folders exist before SetUp fills
    // `backup`.
    kit::ScratchFolder root{"previews"};
    kit::ScratchFolder work{"previewwork"};
    fs::path backup;
    QStringList log;
};

} // namespace

// One viewer is fed good and bad files in turn; each case checks which of the picture and the text
// is visible, the picture's size or the refusal text, and that a reason was logged.
TEST_F(Previews, PhotoStatesForGoodAndBadFiles) {
    // Wider than tall, so a quarter turn shows up as 80 x 40 becoming 40 x 80.
    QImage wide(80, 40, QImage::Format_RGB32);
    wide.fill(Qt::red);
    Write(backup / "good", Jpeg(wide));
    Write(backup / "empty", QByteArray());
    // Only the first 60 bytes: the file begins like a JPEG but stops before any picture data.
    Write(backup / "truncated", Jpeg(wide).left(60));
    Write(backup / "huge", HugePng());
    Write(backup / "rotated", JpegWithOrientation(wide, 6));
    fs::create_directories(backup / "folder");
    fs::copy_file(fs::path(TEST_DATA_DIR) / "media/fixtures/photo-64x48.heic", backup / "heic");
    // Taken before any preview so that the final diff proves previewing wrote nothing into the
    // backup.
    const auto before = kit::FolderSnapshot::Take(backup);

    PhotoPreView view;
    view.showWindow();
    // "vanished" is never written, so it is a missing path; the trailing "good" checks that a
    // success after a failure shows the picture again.
    const struct {
        const char* name;
        bool shown;
        QSize size;
    } cases[] = {
        {"good", true, {80, 40}},    {"empty", false, {}},
        {"truncated", false, {}},    {"huge", false, {}},
        {"rotated", true, {40, 80}}, {"heic", true, {64, 48}},
        {"folder", false, {}},       {"vanished", false, {}},
        {"good", true, {80, 40}}, // a good picture after a failure swaps back
    };
    for (const auto& c : cases) {
        // Cleared per case so that the not-shown check sees only the lines logged for this file.
        log.clear();
        view.ShowPhotoFilePreview(Q(backup / c.name));
        // Exactly one of the picture view and the text label may be visible for each case.
        EXPECT_EQ(c.shown, view.photoView()->isVisible()) << c.name;
        EXPECT_EQ(!c.shown, view.text()->isVisible()) << c.name;
        if (c.shown) {
            EXPECT_EQ(c.size, view.photoView()->pixmap().size()) << c.name;
        } else {
            EXPECT_EQ(kNotResources, view.text()->text()) << c.name;
            EXPECT_FALSE(log.isEmpty()) << c.name; // the reason is logged
        }
    }
    // An empty diff string means the backup folder is byte-for-byte and entry-for-entry unchanged.
    EXPECT_EQ("", kit::FolderSnapshot::Take(backup).DiffFrom(before));
}

// A stored file is shown only from inside the backup: a picture or a text in a
// two-character folder made a link to a folder outside, or a pipe in a stored file's
// place, is refused at once; the same file inside the backup is shown.
TEST_F(Previews, StoredFilesBehindALinkedFolderOrAPipeAreNotShown) {
    QImage wide(80, 40, QImage::Format_RGB32);
    wide.fill(Qt::red);
    const fs::path outside = root.path() / "outside";
    fs::create_directories(outside);
    Write(outside / "cd01", Jpeg(wide));
    // "cd" is a directory link to the outside folder, so backup/cd/cd01 resolves to a readable
    // JPEG that lies outside the backup.
    fs::create_directory_symlink(outside, backup / "cd");
    fs::create_directories(backup / "ab");
    Write(backup / "ab" / "ab01", Jpeg(wide));
    fs::create_directories(backup / "ef");
    // A read-open of a named pipe blocks until a writer appears, so a preview that opened ef01
    // would hang; the watchdog is armed for 10 seconds.
    kit::PipeWatchdog watchdog(std::chrono::seconds(10));
    ASSERT_TRUE(watchdog.MakePipe(backup / "ef" / "ef01"));
    watchdog.Start();

    PhotoPreView photo;
    photo.showWindow();
    TxtPreView text;
    text.showWindow();
    // The refused paths come first and the good one last, so the same two windows also prove they
    // can still show a file after refusing.
    for (const char* stored : {"cd/cd01", "ef/ef01", "ab/ab01"}) {
        // Only ab/ab01 is a regular file reached without leaving the backup.
        const bool shown = std::string(stored) == "ab/ab01";
        photo.ShowPhotoFilePreview(Q(backup / stored));
        EXPECT_EQ(shown, photo.photoView()->isVisible()) << stored;
        // The image reader is also checked directly: Read must give a null image and SizeOf an
        // invalid size for the refused paths.
        EXPECT_EQ(shown, !ImageFileReader::Read(Q(backup / stored), QSize()).isNull()) << stored;
        EXPECT_EQ(shown, ImageFileReader::SizeOf(Q(backup / stored)).isValid()) << stored;
        text.ShowTxtPreview(Q(backup / stored));
        // The text view shows kNoFile on refusal; any other text, even JPEG bytes read as text,
        // counts as shown.
        EXPECT_EQ(shown, text.ShowText()->toPlainText() != kNoFile) << stored;
    }
    // Per the message, Stop returns true when a preview blocked on the pipe.
    EXPECT_FALSE(watchdog.Stop()) << "a preview blocked on the pipe";
}

TEST_F(Previews, HeicIsReadScaledAndItsPixelsAreRight) {
    const QString heic = QStringLiteral(TEST_DATA_DIR "/media/fixtures/photo-64x48.heic");
    EXPECT_EQ(QSize(64, 48), ImageFileReader::SizeOf(heic));
    const QImage full = ImageFileReader::Read(heic, QSize());
    ASSERT_FALSE(full.isNull());
    // Samples taken a quarter of the way in from each side on the middle row; the thresholds are
    // loose because the fixture is lossily coded.
    const QColor left = full.pixelColor(8, 24), right = full.pixelColor(56, 24);
    EXPECT_GT(left.red(), 200);
    EXPECT_LT(left.blue(), 60);
    EXPECT_GT(right.blue(), 200);
    EXPECT_LT(right.red(), 60);
    // A 32 x 32 bound with the aspect kept: 64 x 48 halves to 32 x 24.
    EXPECT_EQ(QSize(32, 24), ImageFileReader::Read(heic, QSize(32, 32)).size());
}

TEST_F(Previews, TextStatesCutAndReplacement) {
    Write(backup / "utf8", QByteArray("Grüße, 你好\nzweite Zeile"));
    // The literal is split so that "cd" is not read as part of the \xFE hex escape; \xFF and \xFE
    // are two bytes that are invalid in UTF-8, each shown as U+FFFD.
    Write(backup / "invalid", QByteArray("ab\xFF\xFE"
                                         "cd"));
    // The explicit length 8 keeps the NULs; binary content must still give some non-empty text
    // rather than a refusal.
    Write(backup / "binary", QByteArray("\x00\x01\x02\x89PNG\x00", 8));
    // 50 MiB of 'x', far beyond kMaxBytes, so that only a cut part can be shown.
    QByteArray big(50 * 1024 * 1024, 'x');
    // A newline at every 64th byte (indices 63, 127, ...) gives many short lines instead of one
    // huge one.
    for (qsizetype i = 63; i < big.size(); i += 64)
        big[i] = '\n';
    // E4 is the lead byte of a three-byte UTF-8 sequence; it is the last byte within kMaxBytes,
    // and its two continuation bytes lie beyond the cut.
    big[TxtPreView::kMaxBytes - 1] = char(0xE4); // a character across the cut
    big[TxtPreView::kMaxBytes] = char(0xBD);
    big[TxtPreView::kMaxBytes + 1] = char(0xA0);
    Write(backup / "big", big);
    // Frees the 50 MiB buffer before the views run.
    big.clear();
    const auto before = kit::FolderSnapshot::Take(backup);

    TxtPreView view;
    view.showWindow();
    view.ShowTxtPreview(Q(backup / "utf8"));
    EXPECT_EQ(QStringLiteral("Grüße, 你好\nzweite Zeile"), view.ShowText()->toPlainText());
    view.ShowTxtPreview(Q(backup / "invalid"));
    EXPECT_EQ(QStringLiteral("ab\uFFFD\uFFFDcd"), view.ShowText()->toPlainText());
    view.ShowTxtPreview(Q(backup / "binary"));
    EXPECT_FALSE(view.ShowText()->toPlainText().isEmpty());
    view.ShowTxtPreview(Q(backup / "missing"));
    EXPECT_EQ(kNoFile, view.ShowText()->toPlainText());
    // The backup folder itself is not a readable file, so it gets the same text as a missing path.
    view.ShowTxtPreview(Q(backup));
    EXPECT_EQ(kNoFile, view.ShowText()->toPlainText());
    view.ShowTxtPreview(Q(backup / "big"));
    const QString shown = view.ShowText()->toPlainText();
    // The cut text ends with a newline and an ellipsis.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\n…")));
    // The split character is left out: everything before it, then the line "…".
    EXPECT_EQ(TxtPreView::kMaxBytes - 1 + 2, shown.size());
    // No replacement character means that the lone lead byte was dropped rather than decoded as
    // invalid.
    EXPECT_FALSE(shown.contains(QChar(0xFFFD)));
    EXPECT_EQ("", kit::FolderSnapshot::Take(backup).DiffFrom(before));
}

// Seconds are truncated, not rounded: 59.5 gives 00:00:59, and 3725.9 is 3600 + 120 + 5, giving
// 01:02:05. 360000 is 100 hours, so the hour field grows past two digits; -1 and NaN give zeros.
// 596523 × 3600 + 14 × 60 + 7 = 2147483647, the largest 32-bit int, so 1e300 ends there.
TEST(AudioPreViewTime, StringFromTimeTable) {
    const struct {
        double t;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},       {59.5, "00:00:59"}, {3600, "01:00:00"},         {3725.9, "01:02:05"},
        {360000, "100:00:00"}, {-1, "00:00:00"},   {std::nan(""), "00:00:00"}, {1e300, "596523:14:07"}};
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromLatin1(c.text), AudioPreView::stringFromTime(c.t)) << c.t;
}

// Adds an audio window built on fake sound sinks and fake platform players, plus a set of voice
// files written into the backup.
class AudioPreviews : public Previews {
  protected:
    void SetUp() override {
        Previews::SetUp();
        // The fake sinks are the sound output (the test machine may have none).
        AudioPreView::SetOutputProbe([] { return true; });
        // Shared with each fake sink the factory makes; tests read `written` and `alive` from it.
        script = std::make_shared<kit::PcmSinkScript>();
        // Every platform player the view asks for is recorded in `players.made`.
        view = std::make_unique<AudioPreView>(kit::FakePcmSink::Factory(script), players.Factory());
        view->showWindow();
        fs::copy_file(fs::path(TEST_DATA_DIR) / "media/silk/fixtures/speech_24000.silk", backup / "silk");
        QFile f(Q(backup / "silk"));
        f.open(QIODevice::ReadOnly);
        const QByteArray silk = f.readAll();
        // Strips one leading 0x02 byte if there is one, so silk02 has exactly one and silk0 has
        // none; both must take the silk road.
        const QByteArray bare = silk.startsWith('\x02') ? silk.mid(1) : silk;
        Write(backup / "silk02", QByteArray(1, '\x02') + bare);
        Write(backup / "silk0", bare);
        QFile amr(QStringLiteral(TEST_DATA_DIR "/media/fixtures/voice-1s.amr"));
        amr.open(QIODevice::ReadOnly);
        amrBare = amr.readAll();
        // The raw AMR fixture without its text header, then (next line) with exactly one header.
        Write(backup / "amr", amrBare);
        Write(backup / "amrheader", QByteArray("#!AMR\n") + amrBare);
        // Five bytes of no known format.
        Write(backup / "short", QByteArray("12345"));
        Write(backup / "headeronly", QByteArray("#!AMR\n"));
        Write(backup / "empty", QByteArray());
        // The marker where the router looks, a header the decoder refuses.
        Write(backup / "damagedsilk", QByteArray("X#!SILK_V3\x05\x00\x01\x02\x03\x04\x05"));
        // Taken after the setup files are written, so the teardown diff sees only what the tests
        // changed.
        before = kit::FolderSnapshot::Take(backup);
    }
    void TearDown() override {
        // The view goes first so that its teardown still finds the probe and the fixture alive,
        // and so that nothing it does on closing escapes the snapshot.
        view.reset();
        AudioPreView::SetOutputProbe({});
        EXPECT_EQ("", kit::FolderSnapshot::Take(backup).DiffFrom(before));
        Previews::TearDown();
    }
    // The play button's "image" property names its icon; the tests compare the play and pause
    // names.
    QString image() const { return view->playButton()->property("image").toString(); }

    std::shared_ptr<kit::PcmSinkScript> script;
    kit::FakeMediaPlayers players;
    std::unique_ptr<AudioPreView> view;
    QByteArray amrBare;
    kit::FolderSnapshot before;
};

// Each file is routed by its bytes: silk to the in-process decoder (no player made), everything
// else that exists to a platform player with one AMR header, a missing file and a damaged silk
// file to the loading text.
TEST_F(AudioPreviews, RoutingByContent) {
    enum Road { Silk, Platform, Missing, Refused };
    const struct {
        const char* name;
        Road road;
        bool header; // platform road: "#!AMR\n" once at the start
    } cases[] = {
        {"silk02", Silk, false},       {"silk0", Silk, false},      {"amr", Platform, true},
        {"amrheader", Platform, true}, {"short", Platform, true},   {"headeronly", Platform, true},
        {"empty", Platform, true},     {"missing", Missing, false}, {"damagedsilk", Refused, false},
    };
    for (const auto& c : cases) {
        // The count of players before the call tells whether this case made one.
        const size_t before = players.made.size();
        view->ShowAudioPreview(Q(backup / c.name));
        switch (c.road) {
        case Silk:
            EXPECT_TRUE(view->onSilkRoad()) << c.name;
            EXPECT_EQ(before, players.made.size()) << c.name;
            EXPECT_TRUE(view->playView()->isVisible()) << c.name;
            EXPECT_GT(view->durationSeconds(), 0.5) << c.name;
            EXPECT_EQ(AudioPreView::stringFromTime(view->durationSeconds()), view->endText()->text());
            // On the silk road the position slider is disabled, so there is no seeking.
            EXPECT_FALSE(view->positionSlider()->isEnabled());
            break;
        case Platform: {
            ASSERT_EQ(before + 1, players.made.size()) << c.name;
            const QByteArray data = players.last()->sourceData;
            EXPECT_TRUE(data.startsWith("#!AMR\n")) << c.name;
            // The header appears once: a file that already has one does not get a second, and a
            // bare one gets one prepended.
            EXPECT_FALSE(data.mid(6).startsWith("#!AMR\n")) << c.name;
            EXPECT_FALSE(view->onSilkRoad());
            break;
        }
        case Missing:
            EXPECT_TRUE(view->loadingView()->isVisible()) << c.name;
            EXPECT_EQ(kNoFile, view->loadingText()->text());
            break;
        case Refused:
            EXPECT_TRUE(view->loadingView()->isVisible()) << c.name;
            EXPECT_EQ(kNotResources, view->loadingText()->text());
            break;
        }
    }
    // An empty path is treated like a missing file.
    view->ShowAudioPreview(QString());
    EXPECT_EQ(kNoFile, view->loadingText()->text());
}

// On the silk road play cannot be paused, and playback ends by ticks: the final tick stops the
// timers and resets the controls.
TEST_F(AudioPreviews, SilkRoadPlaysAndTheEndTickReturnsToReady) {
    view->ShowAudFilePreview(Q(backup / "silk02"));
    const double duration = view->durationSeconds();
    view->playEvent();
    EXPECT_TRUE(view->isPlaying());
    EXPECT_EQ(QStringLiteral("Audio_pause_bt"), image());
    EXPECT_TRUE(view->voicePlayer()->isFeeding());
    view->playEvent(); // no pause on this road
    EXPECT_TRUE(view->isPlaying());
    // The loop assumes that one AudFilePlayUpdate is about 0.1 s: a 1.2 s voice needs 12 ticks,
    // two more are allowed, and the loop stops as soon as playing ends.
    const int ticks = int(std::ceil(duration / 0.1));
    for (int i = 0; i < ticks + 2 && view->isPlaying(); ++i)
        view->AudFilePlayUpdate();
    // The ready state: timers stopped, start time 00:00:00, play icon, slider at 0.
    EXPECT_FALSE(view->isPlaying());
    EXPECT_FALSE(view->timersRunning());
    EXPECT_EQ(QStringLiteral("00:00:00"), view->beginText()->text());
    EXPECT_EQ(QStringLiteral("Audio_play_bt"), image());
    EXPECT_EQ(0, view->positionSlider()->value());
}

TEST_F(AudioPreviews, PlatformRoadPauseResumeStopAndEnd) {
    view->ShowAudioPreview(Q(backup / "amr"));
    kit::FakeMediaPlayer* p = players.last();
    EXPECT_TRUE(view->loadingView()->isVisible()); // spinner until loaded
    // The fake's values are set before Loaded is emitted so the view reads them on load: 1000 ms
    // shows as 00:00:01, volume 0.5 as slider value 50.
    p->durationMs = 1000;
    p->vol = 0.5f;
    p->emitStatus(Status::Loaded);
    EXPECT_TRUE(view->playView()->isVisible());
    EXPECT_EQ(QStringLiteral("00:00:01"), view->endText()->text());
    EXPECT_EQ(50, view->volumeSliderControl()->value());
    view->playEvent();
    EXPECT_TRUE(p->playing);
    // The fake player does not advance by itself; the position is set by hand and playProgress
    // reads it.
    p->positionMs = 400;
    view->playProgress();
    view->playEvent(); // pause
    EXPECT_FALSE(p->playing);
    EXPECT_FALSE(view->isPlaying());
    // Pausing keeps the position, so resuming continues at 400 ms.
    EXPECT_EQ(400, p->positionMs);
    view->playEvent(); // resume where it was
    EXPECT_TRUE(p->playing);
    EXPECT_EQ(400, p->positionMs);
    view->StopEvent();
    EXPECT_FALSE(p->playing);
    // Stop rewinds the player to 0 and resets the start time.
    EXPECT_EQ(0, p->positionMs);
    EXPECT_EQ(QStringLiteral("00:00:00"), view->beginText()->text());
    view->playEvent();
    p->positionMs = 950;
    // 950 ms of 1000 is within the last 0.1 s, so the view treats playback as finished.
    view->playProgress(); // within 0.1 s of the end
    EXPECT_FALSE(view->isPlaying());
    EXPECT_FALSE(view->timersRunning());
}

TEST_F(AudioPreviews, RefusedBytesShowTheTextAndPlayDoesNothing) {
    view->ShowAudioPreview(Q(backup / "short"));
    // Set before Failed so the view can log the player's reason (checked below).
    players.last()->errorText = QStringLiteral("no decoder");
    players.last()->emitStatus(Status::Failed);
    EXPECT_TRUE(view->loadingView()->isVisible());
    EXPECT_FALSE(view->playView()->isVisible());
    EXPECT_EQ(kNotResources, view->loadingText()->text());
    EXPECT_EQ(0.0, view->durationSeconds());
    EXPECT_TRUE(log.join('\n').contains(QStringLiteral("no decoder")));
    // The refused player is released.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->platformPlayer() == nullptr; }, 5000));
    // With no player, play must do nothing.
    view->playEvent();
    EXPECT_FALSE(view->isPlaying());
}

// The first half covers the platform road and the second the silk road; on both, a missing file
// stops playback, drops the player or feeding, and stops the timers.
TEST_F(AudioPreviews, MissingFileAfterPlayingStopsWhatPlayed) {
    view->ShowAudioPreview(Q(backup / "amr"));
    players.last()->durationMs = 1000;
    players.last()->emitStatus(Status::Loaded);
    view->playEvent();
    ASSERT_TRUE(players.last()->playing);
    view->ShowAudioPreview(Q(backup / "missing"));
    EXPECT_EQ(kNoFile, view->loadingText()->text());
    EXPECT_EQ(nullptr, view->platformPlayer());
    EXPECT_FALSE(view->isPlaying());
    EXPECT_FALSE(view->timersRunning());

    view->ShowAudioPreview(Q(backup / "silk0"));
    view->playEvent();
    ASSERT_TRUE(view->voicePlayer()->isFeeding());
    view->ShowAudioPreview(Q(backup / "missing"));
    EXPECT_EQ(kNoFile, view->loadingText()->text());
    EXPECT_FALSE(view->voicePlayer()->isFeeding());
    EXPECT_FALSE(view->onSilkRoad());
    EXPECT_FALSE(view->timersRunning());
}

TEST_F(AudioPreviews, CloseWhilePlayingSilencesAndAmrThenSilkTakesTheSilkRoad) {
    view->ShowAudioPreview(Q(backup / "amr"));
    players.last()->durationMs = 1000;
    players.last()->emitStatus(Status::Loaded);
    // Moving to a silk file releases the loaded platform player.
    view->ShowAudioPreview(Q(backup / "silk0"));
    EXPECT_EQ(nullptr, view->platformPlayer());
    view->playEvent();
    // Pulls one chunk of decoded sound into the fake sink, so `written` is non-empty before
    // closing.
    view->voicePlayer()->readNextPCMData();
    EXPECT_GT(script->written.size(), 0);
    view->CloesButtonEvent();
    EXPECT_FALSE(view->voicePlayer()->isFeeding());
    // No fake sink is left alive after closing.
    EXPECT_EQ(0, script->alive);
    EXPECT_FALSE(view->isPlaying());
}

// The content plus the 20 x 20 chrome is fitted into the area with its aspect kept and centred:
// 200 x 100 becomes 220 x 120 at ((1280 − 220)/2, (800 − 120)/2) = (530, 340).
TEST(PreviewGeometry, ContentIsScaledToTheAreaWithItsAspectAndCentred) {
    const QRect screen(0, 0, 1280, 800);
    const QMargins frame(4, 30, 4, 4);
    const QSize chrome(20, 20);
    const struct {
        QSize content;
        QRect available;
        QMargins frame;
        QRect expected;
    } cases[] = {
        {{200, 100}, screen, {}, {530, 340, 220, 120}},            // small: as it is, centred
        {{800, 600}, {0, 0, 800, 600}, {}, {3, 0, 793, 600}},      // squeezed into the whole area
        {{800, 600}, screen, frame, {226 + 4, 73 + 30, 820, 620}}, // fits with its frame: as it is
        {{4000, 1000}, screen, frame, {4, 216 + 30, 1272, 333}},   // wide: the width decides
        {{100, 100}, {1280, 100, 1000, 700}, {}, {1280 + 440, 100 + 290, 120, 120}}, // a second screen
        {{}, screen, {}, {629, 389, 21, 21}}, // nothing known: the chrome alone
    };
    // Centred on the window it is shown for, inside the area.
    EXPECT_EQ(QRect(150 + 4, 300 + 30, 220, 120),
              PreviewWindow::FitGeometry({200, 100}, chrome, frame, screen, QRect(100, 200, 328, 354)));
    // The rectangle over which the preview is centred lies at the bottom right, so the 228 x 154
    // framed window is pushed back until its edges meet the area's right and bottom edges.
    EXPECT_EQ(QRect(1280 - 228 + 4, 800 - 154 + 30, 220, 120),
              PreviewWindow::FitGeometry({200, 100}, chrome, frame, screen, QRect(1200, 750, 200, 100)));
    // In the table, 800 x 600 in 800 x 600 is limited by height: 580 high, 800 × 580 / 600 = 773
    // wide, plus chrome 793, x = 3. For 4000 x 1000 the width decides: 1272 − 20 = 1252 wide, 313
    // + 20 = 333 high. Empty content gives 21 x 21.
    for (const auto& c : cases) {
        const QRect got = PreviewWindow::FitGeometry(c.content, chrome, c.frame, c.available);
        EXPECT_EQ(c.expected, got) << c.content.width() << "x" << c.content.height();
        // The framed window lies inside the area.
        EXPECT_TRUE(c.available.contains(got.marginsAdded(c.frame))) << c.content.width();
    }
}

TEST_F(Previews, APhotoAsLargeAsTheScreenFitsWithItsAspect) {
    // The area a preview may use when no window is given; the cases fill it exactly, overflow its
    // width three times, and overflow its height twice.
    const QRect area = PreviewWindow::AvailableArea(nullptr);
    const struct {
        QSize size;
    } cases[] = {{area.size()}, {{area.width() * 3, area.height()}}, {{300, area.height() * 2}}};
    PhotoPreView view;
    view.showWindow();
    for (const auto& c : cases) {
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(Qt::blue);
        // The picture is encoded to PNG in place and overwrites the same file each round.
        Write(backup / "photo.png", [&] {
            QByteArray png;
            QBuffer b(&png);
            b.open(QIODevice::WriteOnly);
            image.save(&b, "PNG");
            return png;
        }());
        view.ShowPhotoFilePreview(Q(backup / "photo.png"));
        ASSERT_TRUE(view.photoView()->isVisible());
        // Lets the window apply its move and resize before its frame is read.
        QCoreApplication::processEvents();
        EXPECT_TRUE(area.contains(view.frameGeometry())) << c.size.width() << "x" << c.size.height();
        const QSize shown = view.photoView()->pixmap().size();
        EXPECT_LE(shown.width(), view.photoView()->width());
        EXPECT_LE(shown.height(), view.photoView()->height());
        // The shown picture keeps the source aspect within 0.02 after scaling.
        EXPECT_NEAR(double(c.size.width()) / c.size.height(), double(shown.width()) / shown.height(), 0.02);
    }
}

// Each preview, shown while the main window is active, becomes transient for it.
TEST_F(Previews, PreviewsOpenInFrontOfTheWindowTheUserWorksIn) {
    QWidget main;
    main.setWindowTitle(QStringLiteral("main"));
    main.resize(640, 480);
    main.show();
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    PhotoPreView photo;
    TxtPreView text;
    kit::FakeMediaPlayers players;
    AudioPreView audio(kit::FakePcmSink::Factory(std::make_shared<kit::PcmSinkScript>()), players.Factory());
    for (QWidget* w : std::initializer_list<QWidget*>{&photo, &text, &audio}) {
        SCOPED_TRACE(w->objectName().toStdString());
        // The main window is made active again before each preview, since the previous one took
        // the focus.
        QApplication::setActiveWindow(&main);
        if (w == &photo) photo.showWindow();
        if (w == &text) text.showWindow();
        if (w == &audio) audio.showWindow();
        EXPECT_TRUE(w->isVisible());
        ASSERT_NE(nullptr, w->windowHandle());
        EXPECT_EQ(main.windowHandle(), w->windowHandle()->transientParent());
        // Closed before the next preview so that it does not become the active window.
        w->close();
    }
}

// Every preview, the failed ones too, is a dialog window transient for the window the
// user works in (a window manager keeps such a window above it; a plain window goes
// behind at the first click on the main window), opens centred on that window and
// carries a title from the language tables.
TEST_F(Previews, PreviewsStayAboveOpenCentredOnTheirWindowAndAreTitled) {
    // English is chosen so that the titles come from one language table; LanguageText reads the
    // same table.
    QSettings().setValue("AppLanguage", "en");
    QWidget main;
    main.setWindowTitle(QStringLiteral("main"));
    // Off the middle of the screen, so that a preview centred on the screen is seen.
    const QRect area = PreviewWindow::AvailableArea(nullptr);
    // Offset from the area's corner and 3/4 of its size, so its centre differs from the area's
    // centre.
    main.setGeometry(area.x() + 10, area.y() + 10, area.width() * 3 / 4, area.height() * 3 / 4);
    main.show();
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    // The const char* argument becomes a QByteArray for Write.
    Write(backup / "notes.txt", "words");
    PhotoPreView photo;
    TxtPreView text;
    kit::FakeMediaPlayers audioPlayers;
    AudioPreView audio(kit::FakePcmSink::Factory(std::make_shared<kit::PcmSinkScript>()),
                       audioPlayers.Factory());
    kit::FakeMediaPlayers videoPlayers;
    VideoPreView video(videoPlayers.Factory());
    // Failed and empty previews are included, since a failure must still open centred, titled and
    // transient.
    const struct {
        const char* name;
        QWidget* window;
        std::function<void()> show;
        QString title;
    } cases[] = {
        {"photo that fails", &photo,
         [&] {
             photo.showWindow();
             photo.ShowPhotoFilePreview(Q(backup / "missing.jpg"));
         },
         LanguageText("PreviewPhotoTitle")},
        {"photo of no kind", &photo,
         [&] {
             photo.showWindow();
             photo.ShowNoPreview();
         },
         LanguageText("PreviewPhotoTitle")},
        {"text", &text,
         [&] {
             text.showWindow();
             text.ShowTxtPreview(Q(backup / "notes.txt"));
         },
         LanguageText("PreviewTextTitle")},
        {"audio", &audio,
         [&] {
             audio.showWindow();
             audio.ShowAudioPreview(Q(backup / "missing.amr"));
         },
         LanguageText("PreviewAudioTitle")},
        {"video that fails", &video,
         [&] {
             video.showWindow();
             video.ShowVideoFilePreView(Q(backup / "missing.mp4"));
         },
         LanguageText("PreviewVideoTitle")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::setActiveWindow(&main);
        c.show();
        // Lets the windows apply their geometry before it is measured.
        QCoreApplication::processEvents();
        ASSERT_TRUE(c.window->isVisible());
        EXPECT_EQ(Qt::Dialog, c.window->windowType());
        ASSERT_NE(nullptr, c.window->windowHandle());
        EXPECT_EQ(main.windowHandle(), c.window->windowHandle()->transientParent());
        EXPECT_EQ(c.title, c.window->windowTitle());
        EXPECT_FALSE(c.title.isEmpty());
        const QPoint off = c.window->frameGeometry().center() - main.frameGeometry().center();
        // Allows 2 pixels of rounding from halving odd sizes.
        EXPECT_LE(off.manhattanLength(), 2) << off.x() << "," << off.y();
        c.window->close();
    }
    // A title of the caller's stays until the window is shown again.
    photo.showWindow();
    // SetOwnTitle replaces the title until the next showWindow, which restores the table title.
    PreviewWindow::SetOwnTitle(&photo, QStringLiteral("IMG_0001.JPG"));
    EXPECT_EQ(QStringLiteral("IMG_0001.JPG"), photo.windowTitle());
    photo.showWindow();
    EXPECT_EQ(LanguageText("PreviewPhotoTitle"), photo.windowTitle());
    photo.close();
}

// A thumbnail shown in place of its missing picture says so, in the window and its title.
TEST_F(Previews, AThumbnailSaysItIsOne) {
    QSettings().setValue("AppLanguage", "en");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    Write(backup / "thumb", Jpeg(image));
    PhotoPreView view;
    view.showWindow();
    // A thumbnail shows as the picture plus a visible note and its own window title.
    view.ShowThumbnailPreview(Q(backup / "thumb"));
    ASSERT_TRUE(view.photoView()->isVisible());
    EXPECT_EQ(QSize(40, 30), view.photoView()->pixmap().size());
    EXPECT_TRUE(view.note()->isVisible());
    EXPECT_EQ(LanguageText("PreviewThumbnailNote"), view.note()->text());
    EXPECT_EQ(LanguageText("PreviewThumbnailTitle"), view.windowTitle());
    // The next picture is a whole one again.
    Write(backup / "full", Jpeg(image));
    // Showing a whole picture afterwards hides the note and restores the photo title.
    view.showWindow();
    view.ShowPhotoFilePreview(Q(backup / "full"));
    EXPECT_FALSE(view.note()->isVisible());
    EXPECT_EQ(LanguageText("PreviewPhotoTitle"), view.windowTitle());
    view.close();
}

// Esc closes each preview whether the window itself or a child (the text view, the volume slider)
// has the key.
TEST_F(Previews, EscClosesEveryPreview) {
    PhotoPreView photo;
    TxtPreView text;
    kit::FakeMediaPlayers players;
    AudioPreView audio(kit::FakePcmSink::Factory(std::make_shared<kit::PcmSinkScript>()), players.Factory());
    const struct {
        const char* name;
        QWidget* window;
        std::function<void()> show;
        QWidget* focus;
    } cases[] = {
        {"photo", &photo, [&] { photo.showWindow(); }, &photo},
        {"text", &text, [&] { text.showWindow(); }, text.ShowText()}, // the text view passes it on
        {"audio", &audio, [&] { audio.showWindow(); }, &audio},
        {"audio slider", &audio, [&] { audio.showWindow(); }, audio.volumeSliderControl()},
    };
    for (const auto& c : cases) {
        c.show();
        ASSERT_TRUE(c.window->isVisible()) << c.name;
        // The key goes to the widget in `focus`, so a child that swallowed Esc would leave its
        // window open.
        QTest::keyClick(c.focus, Qt::Key_Escape);
        EXPECT_FALSE(c.window->isVisible()) << c.name;
    }
    // Other keys leave the window open.
    photo.showWindow();
    // A plain key and Ctrl+Esc must both leave the window open.
    QTest::keyClick(&photo, Qt::Key_A);
    QTest::keyClick(&photo, Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_TRUE(photo.isVisible());
    photo.close();
}

// Opened by a double-click, the "cannot be previewed" window does not lie under the
// pointer: the second click lands in the main window, which the window manager makes
// active. When that click ends the preview takes the focus back, and Esc closes it. A
// click after the double-click's time leaves the focus where the user put it.
TEST_F(Previews, ThePreviewTakesTheFocusBackAfterTheSecondClickOfADoubleClick) {
    // Waits, with the default timeout, until the application's active window is `w`.
    auto active = [](QWidget* w) {
        return QTest::qWaitFor([w] { return QApplication::activeWindow() == w; });
    };
    QWidget main;
    main.resize(900, 700);
    main.show();
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(active(&main));
    PhotoPreView photo;
    photo.showWindow();
    photo.ShowNoPreview();
    ASSERT_TRUE(active(&photo));
    main.activateWindow(); // the second press, in the main window
    ASSERT_TRUE(active(&main));
    // The release of the second click lands in the main window.
    QTest::mouseClick(&main, Qt::LeftButton, {}, QPoint(20, 600));
    ASSERT_TRUE(active(&photo));
    // Sent to whatever window is active, which must be the preview for Esc to close it.
    QTest::keyClick(QApplication::activeWindow(), Qt::Key_Escape);
    EXPECT_FALSE(photo.isVisible());

    // Saved and then set to 1 ms, so that the next click comes after the double-click time.
    const int interval = QApplication::doubleClickInterval();
    QApplication::setDoubleClickInterval(1);
    photo.showWindow();
    photo.ShowNoPreview();
    ASSERT_TRUE(active(&photo));
    // Waits until the preview's child object named "previewSecondClickGuard" is gone, so the click
    // below comes after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !photo.findChild<QObject*>("previewSecondClickGuard"); }));
    main.activateWindow();
    ASSERT_TRUE(active(&main));
    QTest::mouseClick(&main, Qt::LeftButton, {}, QPoint(20, 600));
    QApplication::processEvents();
    // The late click leaves the main window active.
    EXPECT_EQ(&main, QApplication::activeWindow());
    QApplication::setDoubleClickInterval(interval);
    photo.close();
}

TEST_F(AudioPreviews, WithoutASoundOutputTheWindowSaysSo) {
    // With no output found, both roads show the no-output text and play does nothing.
    AudioPreView::SetOutputProbe([] { return false; });
    for (const char* name : {"silk0", "amr"}) {
        view->ShowAudioPreview(Q(backup / name));
        EXPECT_TRUE(view->loadingText()->isVisible()) << name;
        EXPECT_FALSE(view->playView()->isVisible()) << name;
        EXPECT_EQ(LanguageText("AudioNoOutput"), view->loadingText()->text()) << name;
        EXPECT_FALSE(view->loadingText()->text().isEmpty());
        view->playEvent();
        EXPECT_FALSE(view->isPlaying()) << name;
    }
    // With an output the controls come back.
    AudioPreView::SetOutputProbe([] { return true; });
    // Once an output is reported, the same file shows the controls again.
    view->ShowAudioPreview(Q(backup / "silk0"));
    EXPECT_TRUE(view->playView()->isVisible());
}

// The silk road plays a decoded file from the work folder; if that file disappears before play,
// the window says so with kNoFile instead of playing.
TEST_F(AudioPreviews, ADecodedVoiceThatVanishedIsSaidInWords) {
    view->ShowAudioPreview(Q(backup / "silk0"));
    ASSERT_TRUE(view->playView()->isVisible());
    // The decoded sound in the work folder is gone before play.
    for (auto& e : fs::recursive_directory_iterator(work.path()))
        if (e.is_regular_file()) fs::remove(e.path());
    view->playEvent();
    EXPECT_FALSE(view->isPlaying());
    EXPECT_TRUE(view->loadingText()->isVisible());
    EXPECT_EQ(kNoFile, view->loadingText()->text());
}

// A voice file in a two-character folder made a link to a folder outside the backup is
// neither played nor decoded.
TEST_F(AudioPreviews, VoiceBehindALinkedFolderIsNotPlayed) {
    const fs::path outside = root.path() / "outside";
    fs::create_directories(outside);
    fs::copy_file(backup / "silk02", outside / "cd01");
    fs::create_directory_symlink(outside, backup / "cd");
    // Retaken because this test added the link and the outside folder after the fixture's
    // snapshot.
    before = kit::FolderSnapshot::Take(backup);
    const size_t made = players.made.size();
    // ShowAudioPreview refuses the linked path as missing, while ShowAudFilePreview below refuses
    // it as not playable; neither makes a player nor takes the silk road.
    view->ShowAudioPreview(Q(backup / "cd" / "cd01"));
    EXPECT_TRUE(view->loadingView()->isVisible());
    EXPECT_EQ(kNoFile, view->loadingText()->text());
    view->ShowAudFilePreview(Q(backup / "cd" / "cd01"));
    EXPECT_TRUE(view->loadingView()->isVisible());
    EXPECT_EQ(kNotResources, view->loadingText()->text());
    EXPECT_FALSE(view->onSilkRoad());
    EXPECT_EQ(made, players.made.size());
}

// Loaded videos are sized from their natural size and centred: 1920 x 1080 becomes 960 x 540 at
// (480, 270), while 1080 x 720 stays as it is at (420, 180). 3840 x 2160 in 1280 x 800 fits the
// width, 1280 x 720 at y = 40, and 160 x 90 is raised to 320 x 200.
TEST(VideoGeometry, SizeAndPositionTable) {
    const QRect screen(0, 0, 1920, 1080);
    const struct {
        QSize natural;
        QRect available;
        QRect expected;
    } cases[] = {
        {{1920, 1080}, screen, {480, 270, 960, 540}},
        {{1280, 720}, screen, {640, 360, 640, 360}},
        {{1080, 720}, screen, {420, 180, 1080, 720}},
        {{3840, 2160}, {0, 0, 1280, 800}, {0, 40, 1280, 720}},
        {{1920, 1080}, {1920, 100, 1600, 900}, {1920 + 320, 100 + 180, 960, 540}},
        {{160, 90}, screen, {800, 440, 320, 200}}, // never below the view's minimum
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, VideoPreView::WindowGeometry(c.natural, c.available)) << c.natural.width();
    // Shown for a window: centred on that window's frame, moved inside the area.
    const struct {
        QSize natural;
        QRect over;
        QMargins frame;
        QRect expected;
    } anchored[] = {
        {{1920, 1080}, {100, 100, 800, 600}, {}, {20, 130, 960, 540}},
        {{640, 360}, {100, 100, 800, 600}, {1, 20, 1, 5}, {179 + 1, 207 + 20, 640, 360}},
        {{1920, 1080}, {1500, 900, 400, 150}, {}, {960, 540, 960, 540}}, // kept on the screen
    };
    // Centred on `over`: (100, 100, 800, 600) has centre (500, 400), so 960 x 540 lands at (20,
    // 130); with a frame, the framed 642 x 385 is centred and the frame's left and top are added
    // back.
    for (const auto& c : anchored)
        EXPECT_EQ(c.expected, VideoPreView::WindowGeometry(c.natural, screen, c.frame, c.over)) << c.over.x();
    // With a title bar and borders the framed window stays inside the area.
    const QMargins frame(4, 30, 4, 4);
    // Tall, wide, huge and tiny sizes, each checked with the frame added.
    for (const QSize natural : {QSize(1080, 720), QSize(720, 1080), QSize(3840, 2160), QSize(160, 90)}) {
        const QRect area(0, 0, 1280, 800);
        EXPECT_TRUE(area.contains(VideoPreView::WindowGeometry(natural, area, frame).marginsAdded(frame)))
            << natural.width() << "x" << natural.height();
    }
}

class VideoPreviews : public Previews {
  protected:
    void SetUp() override {
        Previews::SetUp();
        // The video window is a shared instance that reads its player factory statically, so the
        // factory is set before any window is made.
        VideoPreView::SetPlayerFactory(players.Factory());
        // Shortens the delay before a link is removed, so the waits below of up to 5 s suffice.
        VideoPreView::SetDeletionDelay(50);
        fs::copy_file(fs::path(TEST_DATA_DIR) / "media/fixtures/clip-1s.mp4", backup / "video");
        before = kit::FolderSnapshot::Take(backup);
    }
    void TearDown() override {
        // Drops the shared window; its link is then removed by that window's own timer.
        VideoPreView::DropInstance();
        // The dropped window's link goes on its own timer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return LinksInWork() == 0; }, 5000));
        // Cleared after the links are gone, since until then a dropped window may still be alive.
        VideoPreView::SetPlayerFactory({});
        EXPECT_EQ("", kit::FolderSnapshot::Take(backup).DiffFrom(before));
        Previews::TearDown();
    }
    kit::FakeMediaPlayers players;
    kit::FolderSnapshot before;
};

TEST_F(VideoPreviews, LinkLifeAcrossWindows) {
    VideoPreView* first = VideoPreView::shareInstance();
    first->showWindow();
    first->ShowVideoFilePreView(Q(backup / "video"));
    // DeleteFilePath is the link made in the work folder for the player; it is a symlink with an
    // .mp4 name and a "WXVideo-" prefix.
    const QString link1 = first->DeleteFilePath();
    ASSERT_FALSE(link1.isEmpty());
    EXPECT_TRUE(QFileInfo(link1).isSymLink());
    EXPECT_TRUE(link1.endsWith(QStringLiteral(".mp4")));
    EXPECT_TRUE(QFileInfo(link1).fileName().startsWith(QStringLiteral("WXVideo-")));
    // The player is given the link, not the stored path.
    EXPECT_EQ(link1, players.last()->sourceFile);
    // A second preview within the delay: the first window closes, its link goes, the second stays.
    VideoPreView* second = VideoPreView::shareInstance();
    second->showWindow();
    second->ShowVideoFilePreView(Q(backup / "video"));
    const QString link2 = second->DeleteFilePath();
    // Each window gets its own link, so removing the first does not touch the second.
    EXPECT_NE(link1, link2);
    // Each link goes on its window's deletion timer: wait for that, not for a time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo(link1).isSymLink(); }, 5000));
    EXPECT_TRUE(QFileInfo(link2).isSymLink());
    // Closing the second window starts its timer, which removes its link.
    second->CloesButtonEvent();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo(link2).isSymLink(); }, 5000));
    EXPECT_EQ(0u, LinksInWork());
}

TEST_F(VideoPreviews, MissingSourceLeavesNoLinkAndShowsTheText) {
    // "" stands for the backup folder itself; neither case may make a link or leave the loading
    // animation showing.
    for (const char* name : {"missing", ""}) {
        VideoPreView* v = VideoPreView::shareInstance();
        v->showWindow();
        v->ShowVideoFilePreView(name[0] ? Q(backup / name) : Q(backup));
        EXPECT_TRUE(v->loadingText()->isVisible()) << name;
        EXPECT_EQ(kNoFile, v->loadingText()->text());
        EXPECT_FALSE(v->loadAnimation()->isVisible());
        EXPECT_EQ(0u, LinksInWork());
    }
}

// The player reads the stored file that was opened and checked: the link it is given
// names that open file, not the file's path; a video in a two-character folder made a
// link to a folder outside the backup is not played.
TEST_F(VideoPreviews, ThePlayerReadsTheFileOpenedInsideTheBackup) {
    fs::create_directories(backup / "ab");
    fs::copy_file(backup / "video", backup / "ab" / "ab01");
    const fs::path outside = root.path() / "outside";
    fs::create_directories(outside);
    fs::copy_file(backup / "video", outside / "cd01");
    fs::create_directory_symlink(outside, backup / "cd");
    // Retaken because this test added files and a link after the fixture's snapshot.
    before = kit::FolderSnapshot::Take(backup);

    VideoPreView* v = VideoPreView::shareInstance();
    v->showWindow();
    v->ShowVideoFilePreView(Q(backup / "ab" / "ab01"));
    const QString link = v->DeleteFilePath();
    ASSERT_FALSE(link.isEmpty());
    const fs::path target = fs::read_symlink(link.toStdString());
    // rfind with position 0 is a starts-with test: the link points at a path under /proc/, which
    // names the open file and not its stored path.
    EXPECT_EQ(0u, target.string().rfind("/proc/", 0)) << target;
    // Whatever happens at the stored path now, the link reads the file opened.
    fs::remove(backup / "ab" / "ab01");
    // With the stored file removed, the link still reads as many bytes as the video, so it reaches
    // the file that was opened.
    EXPECT_EQ(fs::file_size(backup / "video"), fs::file_size(link.toStdString()));
    // Restored and re-snapshotted so that the teardown diff finds the backup as the test left it.
    fs::copy_file(backup / "video", backup / "ab" / "ab01");
    before = kit::FolderSnapshot::Take(backup);
    v->CloesButtonEvent();

    VideoPreView* linked = VideoPreView::shareInstance();
    linked->showWindow();
    const size_t made = players.made.size();
    linked->ShowVideoFilePreView(Q(backup / "cd" / "cd01"));
    EXPECT_TRUE(linked->loadingText()->isVisible());
    EXPECT_EQ(kNoFile, linked->loadingText()->text());
    // The linked path makes no player and no link.
    EXPECT_EQ(made, players.made.size());
    EXPECT_TRUE(linked->DeleteFilePath().isEmpty());
}

TEST_F(VideoPreviews, LoadedVideoIsSizedAndAFailureShowsTheText) {
    VideoPreView* v = VideoPreView::shareInstance();
    v->showWindow();
    v->ShowVideoFilePreView(Q(backup / "video"));
    // kFirstSize is the window's size before the player knows the video's size.
    EXPECT_EQ(VideoPreView::kFirstSize, v->size());
    EXPECT_TRUE(v->loadAnimation()->isVisible());
    kit::FakeMediaPlayer* p = players.last();
    // The fake's values are set before Loaded is emitted so the view reads them on load.
    p->video = true;
    p->size = QSize(1920, 1080);
    p->durationMs = 1000;
    p->emitStatus(Status::Loaded);
    EXPECT_TRUE(v->playView()->isVisible());
    EXPECT_FALSE(v->loadAnimation()->isVisible());
    // After loading, the geometry is what WindowGeometry gives for the natural size, the screen's
    // available area and this window's frame.
    EXPECT_EQ(VideoPreView::WindowGeometry(QSize(1920, 1080), v->screen()->availableGeometry(),
                                           PreviewWindow::FrameOf(v)),
              v->geometry());
    EXPECT_TRUE(v->screen()->availableGeometry().contains(v->frameGeometry()));
    // A failure after loading hides the play view and shows kNoFile.
    p->emitStatus(Status::Failed);
    EXPECT_FALSE(v->playView()->isVisible());
    EXPECT_EQ(kNoFile, v->loadingText()->text());
    EXPECT_TRUE(v->loadingText()->isVisible());

    // Audio only: no picture, the text, and the link still goes at closing.
    VideoPreView* audio = VideoPreView::shareInstance();
    audio->showWindow();
    audio->ShowVideoFilePreView(Q(backup / "video"));
    // Only a duration is set on the new fake player and no size, so the window stays at kFirstSize
    // and shows the text.
    players.last()->durationMs = 1000;
    players.last()->emitStatus(Status::Loaded);
    EXPECT_TRUE(audio->loadingText()->isVisible());
    EXPECT_EQ(VideoPreView::kFirstSize, audio->size());
}

// The widgets need a QApplication, not a QCoreApplication, so the test main builds one.
KIT_QT_TEST_MAIN(QApplication)
