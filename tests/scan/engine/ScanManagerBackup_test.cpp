// The media part of a scan over backup folders written by the test kit, in both
// manifest generations: every listed file is found on disk through the scan
// manager's path join, and the backup folder is left exactly as it was.
#include "ScanFakes.h"
#include "core/backup/CMbdbFileParser.h"
#include "core/records/MediaFileRecord.h"
#include "scan/engine/CScanManager.h"
#include "tests/kit/BackupBuilder.h"
#include "tests/kit/FolderSnapshot.h"
#include "tests/kit/RecordDamage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using scantest::RecordingProgress;

namespace {

// One backup entry handed to the builder; the single ctime value is passed for all three of the
// builder's timestamp arguments.
struct File {
    const char* domain;
    const char* relativePath;
    const char* content;
    int32_t ctime;
};

// Five entries across four domains, one for each media list the scan fills; each content string is
// distinct, so the order of read-back contents shows which entry each record came from.
const File kFiles[] = {
    {"CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.JPG", "photo one", 1500000000},
    {"CameraRollDomain", "Media/DCIM/100APPLE/IMG_0002.MOV", "video two", 1500000100},
    {"MediaDomain", "Media/Recordings/20170714 101010.m4a", "memo", 1500000050},
    {"MediaDomain", "Library/SMS/Attachments/0a/10/IMG_1.jpeg", "sms photo", 1500000200},
    {"AppDomain-com.tencent.xin", "Documents/abc/Img/x/1.pic", "wx photo", 1500000300},
};

// Reads the whole file as bytes; a path that cannot be opened leaves the stream failed, so the
// iterator range is empty and the result is an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ScanManagerBackupTest : public ::testing::TestWithParam<kit::BackupBuilder::Generation> {
  protected:
    void SetUp() override {
        // The generation's integer value and the process id go into the folder name, so the two
        // parameter instances and parallel test processes never share a root.
        root =
            fs::path(::testing::TempDir()) /
            ("scan_backup_" + std::to_string(static_cast<int>(GetParam())) + "_" + std::to_string(getpid()));
        // Clears anything a crashed earlier run left behind, so the snapshot starts from only what
        // the builder writes.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_P(ScanManagerBackupTest, ListedMediaLieUnderTheBackupRoot) {
    kit::BackupBuilder builder(root, GetParam());
    for (const File& f : kFiles)
        builder.AddFile(f.domain, f.relativePath, f.content, f.ctime, f.ctime, f.ctime);
    builder.Finish();
    // Taken after Finish and before the parser opens anything, so the final diff covers every
    // write made by the parser or the scan.
    const auto before = kit::FolderSnapshot::Take(root);
    CMbdbFileParser files;
    ASSERT_TRUE(files.Open(builder.ManifestPath().c_str(), root.c_str(), builder.IosMajorVersion()));
    const BackupEntryList* cameraRoll = files.GetEntryList(CategoryMedia);
    ASSERT_NE(nullptr, cameraRoll);
    // A copy made before the scan, so the later comparison can show the scan did not reorder the
    // reader's own list.
    const BackupEntryList manifestOrder = *cameraRoll;

    RecordingProgress progress;
    // Output and backup folder are the same root here, so anything the scan wrote as output would
    // also show up in the final snapshot diff.
    CScanManager m(ScanPhotos | ScanVideos | ScanVoiceMemos | ScanSmsAttachments | ScanWxAttachments,
                   root.c_str(), root.c_str(), builder.IosMajorVersion(), &progress, &files);
    // Semicolon-separated patterns per list; the backup names use upper-case suffixes such as
    // ".JPG" while the patterns are lower case, and the test still expects every file to be found.
    m.SetFileSuffixes("*.jpg;*.jpeg;*.pic;", "*.mov;", "*.m4a;", "*.txt;");
    m.Scan();

    // The progress reports are compared as one ordered sequence, including the trailing 0, so both
    // the set and the order of reported types are fixed.
    EXPECT_EQ((std::vector<int>{0x80, 0x100, 0x800, 0x200, 0x4000, 0}), progress.Types());
    std::vector<const MediaFileRecord*> listed;
    // Walks the five lists in a fixed order; each is singly linked through next and ends at a null
    // pointer.
    for (const auto* list :
         {&m.photoList, &m.videoList, &m.voiceMemoList, &m.smsAttachmentList, &m.wxAttachmentList})
        for (const MediaFileRecord* r = list->first; r; r = r->next)
            listed.push_back(r);
    ASSERT_EQ(5u, listed.size());
    std::vector<std::string> contents;
    for (const MediaFileRecord* r : listed) {
        // The stored path is joined by the scan manager itself; that the result is a regular file
        // with the expected bytes is what proves the join resolves into the backup root.
        const fs::path onDisk = m.BackupFilePath(r->storedPath);
        EXPECT_TRUE(fs::is_regular_file(onDisk)) << onDisk;
        contents.push_back(readFile(onDisk));
    }
    // Matches kFiles order because each list holds one record and the lists were walked in the
    // same order the entries were declared.
    EXPECT_EQ((std::vector<std::string>{"photo one", "video two", "memo", "sms photo", "wx photo"}),
              contents);
    EXPECT_EQ("000001.jpg", m.wxAttachmentList.first->displayName);
    EXPECT_EQ("000001.jpeg", m.smsAttachmentList.first->displayName);
    // The reader's own list is not reordered by the listing.
    EXPECT_EQ(manifestOrder, *files.GetEntryList(CategoryMedia));
    // An empty diff means the folder is byte-for-byte as the builder left it.
    EXPECT_EQ("", kit::FolderSnapshot::Take(root).DiffFrom(before));
}

// Manifest entries read past a damaged page are told once, as a table's rows read past
// damage are (nothing lost); a manifest that reads whole tells nothing.
TEST(ScanManagerManifestDamage, EntriesReadPastADamagedPageAreTold) {
    // No fixture here, so the folder is removed by hand before and after; a failed ASSERT returns
    // early and leaves it until the next run's removal.
    const fs::path root = fs::path(::testing::TempDir()) / ("scan_manifest_past_" + std::to_string(getpid()));
    fs::remove_all(root);
    kit::BackupBuilder builder(root, kit::BackupBuilder::Generation::ManifestDb);
    // 400 entries make the Files table span several leaf pages; the later check needs more than
    // four so a middle one can be damaged.
    for (int i = 0; i < 400; ++i)
        builder.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_" + std::to_string(1000 + i) + ".JPG",
                        "photo " + std::to_string(i), 1500000000 + i, 1500000000, 1500000000);
    builder.Finish();
    // Reopens the manifest on each call, so the second call reads the damaged file; it returns the
    // total count of losses, each of which must be a read past damage with data type 0, and still
    // expects all 400 photos.
    auto readPastTold = [&] {
        CMbdbFileParser files;
        EXPECT_TRUE(files.Open(builder.ManifestPath().c_str(), root.c_str(), builder.IosMajorVersion()));
        RecordingProgress progress;
        CScanManager m(ScanPhotos, (root / "out").c_str(), root.c_str(), builder.IosMajorVersion(), &progress,
                       &files);
        m.SetFileSuffixes("*.jpg;", "*.mov;", "*.m4a;", "*.txt;");
        m.Scan();
        int64_t told = 0;
        for (const ScanLoss& loss : m.losses) {
            EXPECT_EQ(ScanLoss::Kind::ReadPastDamage, loss.kind);
            EXPECT_EQ(0u, loss.dataType) << loss.what;
            told += loss.count;
        }
        EXPECT_EQ(400, m.photoList.count);
        return told;
    };
    // An intact manifest reports nothing.
    EXPECT_EQ(0, readPastTold());
    // A middle leaf of "Files" whose type byte says interior page.
    const std::vector<uint32_t> leaves = kit::RecordDamage::LeafPages(builder.ManifestPath(), "Files");
    ASSERT_GT(leaves.size(), 4u);
    std::string manifest = readFile(builder.ManifestPath());
    // In the SQLite file format the page size is the big-endian 16-bit value at offset 16, where 1
    // stands for 65536; for example bytes 0x10 0x00 give 4096, and bytes 0x01 0x00 compute as 256,
    // which the next line maps to 65536.
    const size_t pageSize = size_t(uint8_t(manifest[16])) << 8 | uint8_t(manifest[17]);
    // Page numbers start at 1, so page n begins at (n-1) times the page size; with six leaves,
    // leaves[3] = 7 and 4096-byte pages the flag byte at offset 24576 is overwritten.
    manifest[size_t(leaves[leaves.size() / 2] - 1) * (pageSize == 256 ? 65536 : pageSize)] = '\x05';
    // Rewrites the whole file with the single byte changed, truncating the old contents.
    std::ofstream(builder.ManifestPath(), std::ios::binary | std::ios::trunc) << manifest;
    EXPECT_GT(readPastTold(), 0);
    fs::remove_all(root);
}

// Runs every ScanManagerBackupTest case once per manifest generation.
INSTANTIATE_TEST_SUITE_P(BothGenerations, ScanManagerBackupTest,
                         ::testing::Values(kit::BackupBuilder::Generation::Mbdb,
                                           kit::BackupBuilder::Generation::ManifestDb));

} // namespace
