// The fast NTFS engine on real volumes made by mkntfs, filled with ntfscp and
// with files deleted by the ntfs-3g library: every deleted file is found with
// its folder path and written out byte for byte; The Sleuth Kit, run on the same
// image, names the same deleted files, gives the same bytes and the same free
// clusters.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "catalogue/scan_session.h"
#include "common/text.h"
#include "engines/fast_fat_recovery.h"
#include "engines/fast_ntfs_recovery.h"
#include "engines/recovery_engine_factory.h"
#include "platform/fs.h"
#include "tests/engines/fat_test_support.h"
#include "tests/support/command.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

using test::CaptureCommand;
using test::Fixture;
using test::FixtureKind;
using test::FoundEntry;
using test::HaveTool;
using test::PrivateStore;
using test::ReadFile;
using test::ShellQuote;
using test::TempDir;

std::string Strip(const std::string& image_path) {
  return image_path.size() && image_path[0] == '/' ? image_path.substr(1) : image_path;
}

class FastNtfsImages : public ::testing::TestWithParam<FixtureKind> {
 protected:
  // Builds the fixture, opens and scans it, and walks the found tree.
  void ScanFixture() {
    HALVO_BUILD_FIXTURE(GetParam(), dir_.path() + "/fx", fx_);
    ASSERT_EQ(engine_.OpenImage(fx_.image, 1001), 0);
    ASSERT_EQ(engine_.Scan(nullptr), 0);
    test::WalkFoundTree(engine_, files_, folders_);
    for (const FoundEntry& e : files_) by_path_[e.path] = e;
  }

  TempDir dir_;
  PrivateStore store_;
  Fixture fx_;
  CFastNtfsRecovery engine_;
  std::vector<FoundEntry> files_, folders_;
  std::map<std::string, FoundEntry> by_path_;
};

TEST_P(FastNtfsImages, FindsEveryDeletedFileWithItsPathAndRecoversItByteForByte) {
  ScanFixture();
  if (HasFatalFailure() || IsSkipped()) return;
  const auto& v = *fx_.Volume(0);
  EXPECT_EQ(engine_.BytesPerSector(), v.sector_size);
  EXPECT_EQ(engine_.SectorsPerCluster() * engine_.BytesPerSector(), v.cluster_size);
  // The records as mkntfs writes them pass the sweep's test and take their fix-ups.
  std::vector<uint8_t> rec(engine_.RecordSize());
  for (uint32_t n : {0u, 5u, 6u}) {
    ASSERT_EQ(engine_.ReadRecordByNumber(n, rec.data(), rec.size()), 0);
    EXPECT_EQ(IsNtfsFileRecord(rec.data(), engine_.RecordSize()), 1) << n;
    NtfsRecordHelper helper;
    helper.SetSectorSize(static_cast<int32_t>(engine_.BytesPerSector()));
    helper.SetRecordSize(engine_.RecordSize());
    EXPECT_EQ(helper.ApplyFixups(rec.data(), rec.size()), 0) << n;
  }

  std::set<std::string> wanted, found;
  for (const test::FixtureFile* f : fx_.DeletedFiles()) wanted.insert(Strip(f->image_path));
  for (const FoundEntry& e : files_) found.insert(e.path);
  EXPECT_EQ(found, wanted) << "only deleted files are reported, each under its folders";

  bool saw_resident = false, saw_fragmented = false;
  for (const test::FixtureFile* f : fx_.DeletedFiles()) {
    auto it = by_path_.find(Strip(f->image_path));
    if (it == by_path_.end()) continue;
    const FoundFileRecord& r = it->second.record;
    EXPECT_EQ(+r.EngineCode, ENGINE_FAST_NTFS);
    EXPECT_EQ(+r.SourceKey, 1001);
    EXPECT_EQ(+r.FileSize, f->size) << f->image_path;
    EXPECT_EQ(+r.HeaderOk, 1) << f->image_path << ": the fixture's files are what their names say";
    EXPECT_EQ(+r.ClusterSize, static_cast<int32_t>(v.cluster_size));
    saw_resident |= f->HasTag("resident");
    saw_fragmented |= f->HasTag("fragmented");
    const std::string out = dir_.path() + "/out/" + std::to_string(r.ObjectId) + "_" + test::NameOf(r);
    ASSERT_EQ(engine_.Recover(&r, out, 0), 0) << f->image_path;
    EXPECT_TRUE(ReadFile(out) == ReadFile(f->original)) << f->image_path << " differs";

    std::string parent;
    ASSERT_EQ(engine_.GetParentPath(&r, parent), 0);
    const std::string path = Strip(f->image_path);
    const size_t slash = path.rfind('/');
    EXPECT_EQ(parent, slash == std::string::npos ? "" : path.substr(0, slash + 1));
  }
  EXPECT_TRUE(saw_resident && saw_fragmented) << "the fixture lost its resident or fragmented file";

  // Searching by extension and previewing go through the same finds.
  size_t jpegs = 0;
  for (const std::string& p : wanted) {
    std::string ext;
    if (GetFileExt(p, ext) && ToLowerAscii(ext) == "jpg") ++jpegs;
  }
  FoundFileList hits;
  EXPECT_EQ(engine_.SearchByExtension(WildcardToRegex("*.jpg|"), hits), 1);
  EXPECT_EQ(hits.size(), jpegs);
  auto movie = by_path_.find("Old Videos/Birthday party.mp4");
  ASSERT_NE(movie, by_path_.end());
  std::string temp;
  int32_t len = 0;
  ASSERT_EQ(engine_.Preview(&movie->second.record, temp, nullptr, len, nullptr, nullptr), 0);
  EXPECT_EQ(temp, store_.StoreFolder() + "/tmp.avi");
  EXPECT_TRUE(ReadFile(temp) == ReadFile(fx_.Find("/Old Videos/Birthday party.mp4")->original));

  // The folders above the finds, live or deleted, keep their names.
  std::set<std::string> folder_paths;
  for (const FoundEntry& e : folders_) folder_paths.insert(e.path);
  for (const char* p : {"DCIM", "DCIM/100CANON", "DCIM/100CANON/Edits", "Old Videos", "Old Videos/Stills"})
    EXPECT_TRUE(folder_paths.count(p)) << p;
}


TEST_P(FastNtfsImages, RecoversADeletedFolderWithItsTree) {
  ScanFixture();
  if (HasFatalFailure() || IsSkipped()) return;
  const FoundEntry* old = nullptr;
  for (const FoundEntry& e : folders_)
    if (e.path == "Old Videos") old = &e;
  ASSERT_NE(old, nullptr);
  const std::string out = dir_.path() + "/restore/Old Videos";
  int seps = 0;
  CountPathSeparators(out, seps);
  // The chosen folder's depth comes out as the depth its children are listed at.
  ASSERT_EQ(engine_.Recover(&old->record, out, seps - old->depth), 0);
  int checked = 0;
  for (const test::FixtureFile* f : fx_.DeletedFiles()) {
    const std::string p = Strip(f->image_path);
    if (p.rfind("Old Videos/", 0) != 0) continue;
    EXPECT_TRUE(ReadFile(dir_.path() + "/restore/" + p) == ReadFile(f->original)) << p;
    ++checked;
  }
  EXPECT_EQ(checked, 4);
  EXPECT_TRUE(IsDirectory(out + "/Stills"));
}

TEST_P(FastNtfsImages, AgreesWithTheSleuthKit) {
  if (!HaveTool("fls") || !HaveTool("icat") || !HaveTool("blkls")) GTEST_SKIP() << "sleuthkit is missing";
  ScanFixture();
  if (HasFatalFailure() || IsSkipped()) return;

  // fls: "-/r * 79-128-2:<TAB>DCIM/100CANON/Edits/tiny.png". Stale index entries
  // (inode 0) and the reserved records it lists as orphans are no files.
  std::string listing;
  ASSERT_EQ(CaptureCommand("fls -r -d -p " + ShellQuote(fx_.image), listing), 0);
  std::map<std::string, uint32_t> tsk;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    const size_t star = line.find(" * ");
    if (tab == std::string::npos || star == std::string::npos || line.size() < 3 || line[2] != 'r')
      continue;
    const uint32_t inode = static_cast<uint32_t>(std::strtoul(line.c_str() + star + 3, nullptr, 10));
    const std::string path = line.substr(tab + 1);
    if (inode == 0 || path.rfind("$OrphanFiles", 0) == 0) continue;
    tsk[path] = inode;
  }
  std::map<std::string, uint32_t> ours;
  for (const FoundEntry& e : files_) ours[e.path] = e.record.ObjectId;
  EXPECT_EQ(ours, tsk);
  EXPECT_GE(tsk.size(), 10u);

  for (const auto& [path, inode] : tsk) {
    auto it = by_path_.find(path);
    if (it == by_path_.end()) continue;
    const std::string mine = dir_.path() + "/mine_" + std::to_string(inode);
    const std::string theirs = dir_.path() + "/icat_" + std::to_string(inode);
    ASSERT_EQ(engine_.Recover(&it->second.record, mine, 0), 0);
    ASSERT_EQ(test::RunCommand("icat " + ShellQuote(fx_.image) + " " + std::to_string(inode) + " > " +
                               ShellQuote(theirs)),
              0);
    EXPECT_TRUE(ReadFile(mine) == ReadFile(theirs)) << path;
  }

  // Free clusters: blkls -l lists every unallocated cluster as "addr|f".
  std::string blocks;
  ASSERT_EQ(CaptureCommand("blkls -l " + ShellQuote(fx_.image), blocks), 0);
  std::set<uint64_t> tsk_free;
  std::istringstream bl(blocks);
  while (std::getline(bl, line)) {
    const size_t bar = line.find('|');
    if (bar == std::string::npos || line.substr(bar) != "|f") continue;
    tsk_free.insert(std::strtoull(line.c_str(), nullptr, 10));
  }
  ASSERT_FALSE(tsk_free.empty());
  ASSERT_EQ(engine_.LoadAllocationBitmap(), 0);
  // Extents count in the image's 512-byte sectors, whatever the volume's sector size.
  const uint64_t per_cluster = engine_.SectorsPerCluster() * engine_.BytesPerSector() / 512;
  std::set<uint64_t> ours_free;
  uint64_t pos = 0, len = 0, guard = 0;
  while (++guard < 10000000) {
    engine_.GetNextFreeExtent(pos, len);
    if (len == 0) break;
    EXPECT_EQ(pos % per_cluster, 0u);
    for (uint64_t c = pos / per_cluster; c < (pos + len + per_cluster - 1) / per_cluster; ++c) ours_free.insert(c);
    pos += len;
  }
  EXPECT_EQ(ours_free, tsk_free);
}

// Current formatters write clusters above 128 sectors as a negative power of
// two in the boot sector (0xF4 for 2 MiB); such a volume is read like any other.
TEST(FastNtfsLargeClusters, FindsAndRecoversAFileOn2MiBClusters) {
  const std::string tool = test::NtfsToolPath();
  if (tool.empty() || !HaveTool("mkntfs") || !HaveTool("ntfscp")) GTEST_SKIP() << "ntfs-3g tools are missing";
  TempDir dir;
  PrivateStore store;
  const std::string image = dir / "ntfs2m.img";
  std::string data(3 * 1048576 + 1234, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 4096);
  test::WriteFile(dir / "clip.bin", data);
  ASSERT_EQ(test::RunCommand("truncate -s 64M " + ShellQuote(image) + " && mkntfs -F -q -Q -c 2097152 " +
                             ShellQuote(image) + " > /dev/null 2>&1 && ntfscp -q " + ShellQuote(image) + " " +
                             ShellQuote(dir / "clip.bin") + " clip.bin > /dev/null 2>&1 && " +
                             ShellQuote(tool) + " " + ShellQuote(image) + " rm /clip.bin > /dev/null 2>&1"),
            0);
  ASSERT_EQ(ReadFile(image).substr(0x0D, 1), std::string(1, '\xF4'));

  CFastNtfsRecovery engine;
  ASSERT_EQ(engine.OpenImage(image, 1001), 0);
  EXPECT_EQ(engine.SectorsPerCluster(), 4096u);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  std::vector<FoundEntry> files, folders;
  test::WalkFoundTree(engine, files, folders);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "clip.bin");
  EXPECT_EQ(+files[0].record.ClusterSize, 2097152);
  ASSERT_EQ(engine.Recover(&files[0].record, dir / "out.bin", 0), 0);
  EXPECT_TRUE(ReadFile(dir / "out.bin") == data);
}

// Scans in one scan folder in one minute: a rescan, a second engine on the same
// source and an engine of the other kind on a range with the same start each keep
// a catalogue of their own.
TEST(FastCatalogues, EveryScanStartsACatalogueOfItsOwn) {
  TempDir dir;
  PrivateStore store;
  Fixture ntfs, fat;
  HALVO_BUILD_FIXTURE(FixtureKind::kNtfs, dir.path() + "/ntfs", ntfs);
  HALVO_BUILD_FIXTURE(FixtureKind::kFat16, dir.path() + "/fat", fat);
  const auto files_of = [](IFileRecoveryParse& engine) {
    std::vector<FoundEntry> files, folders;
    test::WalkFoundTree(engine, files, folders);
    std::multiset<std::string> paths;
    for (const FoundEntry& e : files) paths.insert(e.path);
    return paths;
  };
  const auto codes_found = [](IFileRecoveryParse& engine) {
    FoundFileList hits;
    engine.SearchByExtension(".\\.jpg|.\\.png|.\\.txt|.\\.mp4|.\\.avi|.\\.mov|.\\.wav|.\\.mp3|", hits);
    std::set<int> codes;
    for (const FoundFileRecord& r : hits) codes.insert(+r.EngineCode);
    return codes;
  };

  CFastFatRecovery fat_engine;
  ASSERT_EQ(fat_engine.OpenImage(fat.image, 1001), 0);
  ASSERT_EQ(fat_engine.Scan(nullptr), 0);
  const auto fat_files = files_of(fat_engine);
  ASSERT_FALSE(fat_files.empty());

  CFastNtfsRecovery first;
  ASSERT_EQ(first.OpenImage(ntfs.image, 1002), 0);
  ASSERT_EQ(first.Scan(nullptr), 0);
  const uint64_t records = first.GetRecordCount();
  const auto ntfs_files = files_of(first);
  ASSERT_EQ(ntfs_files.size(), ntfs.DeletedFiles().size());
  ASSERT_EQ(first.Scan(nullptr), 0);  // the same engine again
  EXPECT_EQ(first.GetRecordCount(), records);
  EXPECT_EQ(files_of(first), ntfs_files);

  CFastNtfsRecovery second;  // another engine on the same source
  ASSERT_EQ(second.OpenImage(ntfs.image, 1002), 0);
  ASSERT_EQ(second.Scan(nullptr), 0);
  EXPECT_EQ(second.GetRecordCount(), records);
  EXPECT_EQ(files_of(second), ntfs_files);
  EXPECT_EQ(files_of(first), ntfs_files);

  EXPECT_EQ(files_of(fat_engine), fat_files);
  EXPECT_EQ(codes_found(fat_engine), std::set<int>{int(ENGINE_FAST_FAT)});
  EXPECT_EQ(codes_found(second), std::set<int>{int(ENGINE_FAST_NTFS)});

  // Every catalogue lies in the one scan folder, each under a name of its own.
  std::vector<FolderEntry> entries;
  ASSERT_EQ(ListFolder(GetScanSessionManager().GetSessionFolder(), entries), 0);
  size_t record_files = 0;
  for (const FolderEntry& e : entries)
    if (e.name.rfind("Fast_0_", 0) == 0 && e.name.find("_Relation") == std::string::npos &&
        e.name.find("_DirInfo") == std::string::npos)
      ++record_files;
  EXPECT_EQ(record_files, 4u);
}

// The preview files go into the store the program uses, also when that is not
// the per-user default.
TEST(FastNtfsPreview, WritesIntoTheStoreWhereverItIs) {
  TempDir dir, store_dir;
  PrivateStore home;  // the per-user default lies in its own temporary folder
  Fixture fx;
  HALVO_BUILD_FIXTURE(FixtureKind::kNtfs, dir.path() + "/fx", fx);
  ResetScanSessionManager(store_dir / "store");
  CFastNtfsRecovery engine;
  ASSERT_EQ(engine.OpenImage(fx.image, 1001), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  std::vector<FoundEntry> files, folders;
  test::WalkFoundTree(engine, files, folders);
  const FoundEntry* picture = nullptr;
  for (const FoundEntry& e : files)
    if (e.path == "photo1.jpg") picture = &e;
  ASSERT_NE(picture, nullptr);
  std::string temp;
  int32_t length = 0;
  ASSERT_EQ(engine.Preview(&picture->record, temp, nullptr, length, nullptr, nullptr), 0);
  EXPECT_EQ(temp, store_dir / "store/tmp.jpg");
  EXPECT_TRUE(ReadFile(temp) == ReadFile(fx.Find("/photo1.jpg")->original));
  EXPECT_FALSE(PathExists(JoinPath(DefaultStoreFolder(), "tmp.jpg")));
  DeleteFilePath(temp);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FastNtfsImages,
                         ::testing::Values(FixtureKind::kNtfs, FixtureKind::kNtfsSector4K,
                                           FixtureKind::kNtfsCluster64K, FixtureKind::kNtfsRecord4K),
                         [](const auto& info) { return std::string(test::FixtureKindName(info.param)); });

}  // namespace
}  // namespace halvo
