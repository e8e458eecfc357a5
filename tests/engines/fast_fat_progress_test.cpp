// The fast FAT engine's progress reports, cancels, previews and the contract of
// the operations around a scan, on the FAT32 test image.
#include <gtest/gtest.h>

#include "common/text.h"
#include "engines/fast_fat_recovery.h"
#include "platform/fs.h"
#include "tests/engines/fat_test_support.h"
#include "tests/support/fixtures.h"

namespace halvo::test {
namespace {

// Runs one recovery engine over a generated FAT32 image and compares what it reports, lists and
// writes with the fixture's original files. SetUp opens the image but does not scan it, so a test
// that needs found entries calls ScanAll first; that fills files_ and folders_, where File then
// looks up paths. Progress goes to a ProgressLog on the test's stack, which can also answer a
// chosen report with a cancel. The last test uses no fixture and takes a bare engine from
// unopened, through refused images, to a finished scan.
class FastFatOnFat32 : public ::testing::Test {
 protected:
  void SetUp() override {
    HALVO_BUILD_FIXTURE(FixtureKind::kFat32, dir_.path(), fx_);
    // 1001 is the source key; FolderRecordsSayWhatWasDeleted expects it back in SourceKey.
    ASSERT_EQ(engine_.OpenImage(fx_.image, 1001), 0);
  }
  // The lists are cleared first, so a second call does not double them. A failing ASSERT here
  // leaves only this helper, and the calling test still goes on.
  void ScanAll() {
    ASSERT_EQ(engine_.Scan(nullptr), 0);
    files_.clear();
    folders_.clear();
    WalkFoundTree(engine_, files_, folders_);
  }
  // Returns a reference into files_, valid until the next ScanAll. A miss records a failure and
  // hands back one shared empty entry, so callers need no null check.
  const FoundEntry& File(const std::string& path) {
    for (const FoundEntry& e : files_)
      if (e.path == path) return e;
    ADD_FAILURE() << "not found: " << path;
    static FoundEntry none{};
    return none;
  }
  // A path the fixture does not know gives an empty string, so comparing it with non-empty output
  // fails.
  std::string Original(const std::string& image_path) {
    const FixtureFile* f = fx_.Find(image_path);
    return f ? ReadFile(f->original) : std::string();
  }

  // Members are destroyed in reverse order: engine_ goes before the folder that holds its image
  // and before the store.
  PrivateStore store_;
  TempDir dir_, out_;
  Fixture fx_;
  CFastFatRecovery engine_;
  std::vector<FoundEntry> files_, folders_;
};

TEST_F(FastFatOnFat32, ScanReportsRiseTo100AndACancelStopsIt) {
  ProgressLog log;
  engine_.SetCallbacks(&ProgressLog::OnScan, nullptr, &log, 100);
  ASSERT_EQ(engine_.Scan(nullptr), 0);
  EXPECT_EQ(log.percents.front(), 1);
  EXPECT_TRUE(log.RisesTo100());

  for (int at : {0, 1, 2}) {  // the first report, the one at 80, the last
    ProgressLog cancel;
    cancel.answer = RECOVERY_CANCELLED;
    cancel.answer_at = at;
    // The same engine scans again each time, so a cancelled scan must not block the next one.
    engine_.SetCallbacks(&ProgressLog::OnScan, nullptr, &cancel, 100);
    EXPECT_EQ(engine_.Scan(nullptr), RECOVERY_CANCELLED) << at;
    // answer_at counts from 0: a cancel at 1 leaves two reports, so nothing may be reported after
    // the cancel.
    EXPECT_EQ(cancel.percents.size(), static_cast<size_t>(at + 1));
  }
}

TEST_F(FastFatOnFat32, RecoverReportsRiseTo100AndACancelStopsIt) {
  ScanAll();
  // Deleting a FAT entry overwrites the first byte of its short name, so IMG_0100.JPG is listed
  // with "!" in place of the "I".
  const FoundEntry& big = File("dcim/100canon/!mg_0100.jpg");  // about 300 KiB
  ProgressLog log;
  engine_.SetCallbacks(nullptr, &ProgressLog::OnRecover, &log, 100);
  ASSERT_EQ(engine_.Recover(&big.record, out_ / "big.jpg", 0), 0);
  EXPECT_GT(log.percents.size(), 3u);
  EXPECT_TRUE(log.RisesTo100());
  EXPECT_EQ(ReadFile(out_ / "big.jpg"), Original("/DCIM/100CANON/IMG_0100.JPG"));

  ProgressLog cancel;
  cancel.answer = RECOVERY_CANCELLED;
  cancel.answer_at = 1;
  engine_.SetCallbacks(nullptr, &ProgressLog::OnRecover, &cancel, 100);
  EXPECT_EQ(engine_.Recover(&big.record, out_ / "cancelled.jpg", 0), RECOVERY_CANCELLED);
  EXPECT_EQ(cancel.percents.size(), 2u);
}

TEST_F(FastFatOnFat32, PreviewWritesTheTemporaryFilesOrTheBuffer) {
  ScanAll();
  struct Case {
    const char* found;
    const char* original;
    const char* file;  // null: the buffer
  };
  const Case cases[] = {
      {"Old Videos/Birthday party.mp4", "/Old Videos/Birthday party.mp4", "tmp.avi"},
      {"Music/Voice memo from Tuesday.wav", "/Music/Voice memo from Tuesday.wav", "tmp.avi"},
      {"!hoto1.jpg", "/photo1.jpg", "tmp.jpg"},
      {"Docs/Shopping list for the weekend.txt", "/Docs/Shopping list for the weekend.txt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.found);
    std::string temp;
    std::vector<uint8_t> buffer(1000);
    int32_t length = 1000;
    ProgressLog log;
    ASSERT_EQ(engine_.Preview(&File(c.found).record, temp, buffer.data(), length,
                              &ProgressLog::OnPreview, &log),
              0);
    EXPECT_TRUE(log.RisesTo100());
    if (c.file) {
      EXPECT_EQ(temp, store_.StoreFolder() + "/" + c.file);
      // Read back inside the loop because the second case reuses tmp.avi, replacing the first
      // one's content.
      EXPECT_EQ(ReadFile(temp), Original(c.original));
    } else {
      ASSERT_EQ(length, 1000);
      // The whole buffer is compared, so the original text must be at least 1000 bytes long.
      EXPECT_EQ(std::string(buffer.begin(), buffer.end()), Original(c.original).substr(0, 1000));
    }
  }

  ProgressLog cancel;
  cancel.answer = RECOVERY_CANCELLED;
  cancel.answer_at = 0;
  std::string temp;
  int32_t length = 0;
  // The cases above left a tmp.avi behind; without this the check that a cancelled preview leaves
  // none would see the old file.
  DeleteFilePath(store_.StoreFolder() + "/tmp.avi");
  EXPECT_EQ(engine_.Preview(&File("Old Videos/Birthday party.mp4").record, temp, nullptr, length,
                            &ProgressLog::OnPreview, &cancel),
            RECOVERY_CANCELLED);
  EXPECT_FALSE(PathExists(store_.StoreFolder() + "/tmp.avi"));
}

TEST_F(FastFatOnFat32, FolderRecordsSayWhatWasDeleted) {
  ScanAll();
  std::map<std::string, int32_t> deleted;
  for (const FoundEntry& e : folders_) deleted[ToLowerAscii(e.path)] = e.record.IsDeleted;
  const std::map<std::string, int32_t> expected{
      {"dcim", 0},       {"dcim/100canon", 0}, {"dcim/100canon/edits", 0}, {"music", 0},
      {"docs", 0},       {"old videos", 1},    {"old videos/stills", 1}};
  // Comparing whole maps also catches a missing or an unexpected folder.
  EXPECT_EQ(deleted, expected);
  // A deleted file in the top folder is filed under it, with no folder record.
  FoundFileList top;
  ASSERT_EQ(engine_.GetFolderItems(nullptr, 0, top), 0);
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(NameOf(top.front()), "!hoto1.jpg");
  // The unary plus passes a copy, so the macro, which takes its arguments by reference, does not
  // bind to the record's field itself.
  EXPECT_EQ(+top.front().VolumeStartSector, 0u);
  EXPECT_EQ(+top.front().DataAreaSector, engine_.DataStart());
  EXPECT_EQ(+top.front().ClusterSize, 512);
  EXPECT_EQ(+top.front().SourceKey, 1001);
  EXPECT_NE(+top.front().MetadataSector, 0u);
  EXPECT_NE(+top.front().LastWriteTime, 0u);
}

// A saved scan's catalogue reopens by name without scanning.
TEST_F(FastFatOnFat32, AScanByNameReopensTheCatalogue) {
  ScanAll();
  const std::string path = engine_.Catalogue()->RecordPath();
  // Only the part after the last slash is passed on: "/a/b/x" gives "x".
  const std::string name = path.substr(path.rfind('/') + 1);
  const uint64_t records = engine_.GetRecordCount();

  // A second engine has no results of its own, so its records must come from the saved catalogue.
  CFastFatRecovery again;
  ASSERT_EQ(again.OpenImage(fx_.image, 1001), 0);
  ProgressLog log;
  again.SetCallbacks(&ProgressLog::OnScan, nullptr, &log, 100);
  ASSERT_EQ(again.Scan(name.c_str()), 0);
  // Even a scan of an empty volume reports 1, 80 and 100, so an empty log shows that none ran.
  EXPECT_TRUE(log.percents.empty());
  EXPECT_EQ(again.GetRecordCount(), records);
  std::vector<FoundEntry> files, folders;
  WalkFoundTree(again, files, folders);
  EXPECT_EQ(files.size(), files_.size());
}

TEST_F(FastFatOnFat32, SearchReportsAndCanBeCancelled) {
  ScanAll();
  ProgressLog log;
  EXPECT_EQ(engine_.SetSearchCallback(&ProgressLog::OnPreview, &log), 0);
  FoundFileList hits;
  // The return value is not the number of hits: it is 1 here with two files found.
  EXPECT_EQ(engine_.SearchByExtension(WildcardToRegex("*.png|"), hits), 1);
  EXPECT_EQ(hits.size(), 2u);
  EXPECT_TRUE(log.RisesTo100());

  ProgressLog cancel;
  cancel.answer = RECOVERY_CANCELLED;
  cancel.answer_at = 0;
  engine_.SetSearchCallback(&ProgressLog::OnPreview, &cancel);
  hits.clear();
  EXPECT_EQ(engine_.SearchByExtension(WildcardToRegex("*.png|"), hits), RECOVERY_CANCELLED);
}

TEST(FastFatContract, OperationsBeforeAndAroundAScan) {
  PrivateStore store;
  TempDir dir;
  CFastFatRecovery engine;
  FoundFileList list;
  int32_t count = 0;
  std::string text;
  // With 1 as the second argument a folder record is required, so null is refused; with 0 null
  // stands for the top folder, which is valid even before a scan.
  EXPECT_EQ(engine.GetFolderItems(nullptr, 1, list), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(engine.GetFolderFileCount(nullptr, 1, count), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(engine.GetFolderItems(nullptr, 0, list), 0);
  EXPECT_EQ(engine.GetRecordCount(), 0u);
  EXPECT_EQ(engine.GetParentPath(nullptr, text), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(engine.SearchByExtension("jpg", list), 0);
  EXPECT_EQ(engine.SetSearchCallback(nullptr, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_NE(engine.LoadAllocationBitmap(), 0);
  EXPECT_NE(engine.Scan(nullptr), 0);
  EXPECT_NE(engine.OpenImage(dir / "missing.img", 1001), 0);

  // Not a FAT volume: refused, and a later open may still succeed.
  WriteFile(dir / "zeros.img", std::string(1 << 20, '\0'));
  EXPECT_NE(engine.OpenImage(dir / "zeros.img", 1001), 0);
  EXPECT_FALSE(engine.IsOpen());

  // A fresh volume with nothing deleted: no records, reports 1, 80 and 100.
  ASSERT_EQ(RunCommand("mkfs.fat -C -F 16 '" + (dir / "empty.img") + "' 20480 > /dev/null 2>&1"), 0);
  // Sector sizes above 4096 bytes (or not a power of two) are refused.
  for (uint16_t bps : {8192, 1536, 0}) {
    const std::string odd = dir / ("bps" + std::to_string(bps) + ".img");
    WriteFile(odd, ReadFile(dir / "empty.img"));
    // Offset 11 of a FAT boot sector holds the bytes per sector. The rest of the copy stays as
    // mkfs.fat made it, so this field alone causes the refusal: 8192 is too large, 1536 is three
    // times 512 and no power of two.
    PatchLe16(odd, 11, bps);
    // A new engine each time, since one that is already open answers 0 to any further open.
    CFastFatRecovery refused;
    EXPECT_NE(refused.OpenImage(odd, 1001), 0) << bps;
    EXPECT_NE(refused.Scan(nullptr), 0) << bps;
  }
  ASSERT_EQ(engine.OpenImage(dir / "empty.img", 1001), 0);
  // zeros.img was refused above, so a 0 here shows that the second path is not examined; the scan
  // below still runs on empty.img.
  EXPECT_EQ(engine.OpenImage(dir / "zeros.img", 1001), 0);  // already open: nothing done
  EXPECT_TRUE(engine.IsOpen());
  ProgressLog log;
  engine.SetCallbacks(&ProgressLog::OnScan, nullptr, &log, 100);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  EXPECT_EQ(engine.GetRecordCount(), 0u);
  EXPECT_EQ(log.percents, (std::vector<int>{1, 80, 100}));
  EXPECT_EQ(engine.GetFolderItems(nullptr, 1, list), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace halvo::test
