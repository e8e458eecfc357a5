// The fast FAT engine on real volumes made with mkfs.fat and mtools: the deleted
// files of the manifest are found with their names and folders, listed, counted,
// searched by extension and written out byte for byte; The Sleuth Kit, run on the
// same image, names the same deleted files and the same used clusters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "common/output_names.h"
#include "common/text.h"
#include "engines/fast_fat_recovery.h"
#include "platform/fs.h"
#include "tests/engines/fat_test_support.h"
#include "tests/support/command.h"
#include "tests/support/fixtures.h"
#include "tests/support/loop_device.h"

namespace halvo::test {
namespace {

std::string Lower(std::string s) { return ToLowerAscii(s); }

std::string BaseName(const std::string& p) { return p.substr(p.rfind('/') + 1); }
std::string DirName(const std::string& p) {
  const size_t slash = p.rfind('/');
  return slash == 0 || slash == std::string::npos ? "" : p.substr(1, slash - 1);
}

// The name the engine gives a deleted file of the manifest: a plain short name
// is lower-cased and loses its first character to "!".
std::string ExpectedName(const FixtureFile& f) {
  std::string name = BaseName(f.image_path);
  if (f.HasTag("8.3")) {
    name = Lower(name);
    name[0] = '!';
  }
  return name;
}

// Folder path and name, compared without regard to case (short folder names are
// lower-cased by the engine).
std::string ExpectedPath(const FixtureFile& f) {
  const std::string dir = DirName(f.image_path);
  return Lower((dir.empty() ? "" : dir + "/") + ExpectedName(f));
}

struct OpenedVolume {
  const FixtureVolume* volume;
  std::vector<const FixtureFile*> deleted;
};

std::vector<const FixtureFile*> DeletedOn(const Fixture& fx, int volume) {
  std::vector<const FixtureFile*> out;
  for (const FixtureFile* f : fx.DeletedFiles())
    if (f->volume == volume) out.push_back(f);
  return out;
}

// Everything a scan of one volume must give.
void CheckVolume(CFastFatRecovery& engine, const Fixture& fx, int volume, const TempDir& out) {
  ASSERT_EQ(engine.Scan(nullptr), 0);
  const std::vector<const FixtureFile*> deleted = DeletedOn(fx, volume);
  ASSERT_FALSE(deleted.empty());

  std::vector<FoundEntry> files, folders;
  WalkFoundTree(engine, files, folders);

  // Every deleted file, once, under its folder; nothing else.
  std::multiset<std::string> found, expected;
  for (const FoundEntry& e : files) found.insert(Lower(e.path));
  for (const FixtureFile* f : deleted) expected.insert(ExpectedPath(*f));
  EXPECT_EQ(found, expected);

  // The parent path of each record names the folders it was listed under.
  for (const FoundEntry& e : files) {
    std::string parent;
    ASSERT_EQ(engine.GetParentPath(&e.record, parent), 0);
    EXPECT_EQ(Lower(parent + NameOf(e.record)), Lower(e.path));
    EXPECT_EQ(+e.record.EngineCode, ENGINE_FAST_FAT);
    EXPECT_EQ(+e.record.IsFolder, 0);
    EXPECT_EQ(+e.record.HeaderOk, 1) << e.path;
  }

  // Counts: the whole tree from the top, each folder's subtree, and the records.
  int32_t count = -1;
  ASSERT_EQ(engine.GetFolderFileCount(nullptr, 0, count), 0);
  EXPECT_EQ(count, static_cast<int32_t>(deleted.size()));
  for (const FoundEntry& folder : folders) {
    int32_t n = -1;
    ASSERT_EQ(engine.GetFolderFileCount(&folder.record, folder.depth, n), 0);
    const std::string prefix = Lower(folder.path) + "/";
    const auto inside = std::count_if(expected.begin(), expected.end(), [&](const std::string& p) {
      return p.rfind(prefix, 0) == 0;
    });
    EXPECT_EQ(n, inside) << folder.path;
    EXPECT_EQ(+folder.record.IsFolder, 1);
  }
  EXPECT_EQ(engine.GetRecordCount(), files.size() + folders.size());

  // Search by extension: each extension finds exactly its files.
  std::map<std::string, std::multiset<std::string>> by_ext;
  for (const FixtureFile* f : deleted) {
    std::string ext;
    GetFileExt(ExpectedName(*f), ext);
    by_ext[Lower(ext)].insert(Lower(ExpectedName(*f)));
  }
  for (const auto& [ext, names] : by_ext) {
    FoundFileList hits;
    EXPECT_EQ(engine.SearchByExtension(WildcardToRegex("*." + ext + "|"), hits), 1);
    std::multiset<std::string> got;
    for (const FoundFileRecord& r : hits) {
      std::string e;
      GetFileExt(NameOf(r), e);
      if (Lower(e) == ext) got.insert(Lower(NameOf(r)));
    }
    EXPECT_EQ(got, names) << ext;
  }

  // Every file comes out byte for byte.
  int index = 0;
  for (const FoundEntry& e : files) {
    const FixtureFile* source = nullptr;
    for (const FixtureFile* f : deleted)
      if (ExpectedPath(*f) == Lower(e.path)) source = f;
    ASSERT_NE(source, nullptr) << e.path;
    const std::string target = out / ("v" + std::to_string(volume) + "/" + std::to_string(index++) +
                                      "_" + CleanNameComponent(NameOf(e.record)));
    ASSERT_EQ(engine.Recover(&e.record, target, 0), 0) << e.path;
    EXPECT_TRUE(ReadFile(target) == ReadFile(source->original)) << e.path;
  }
}

class FastFatImages : public ::testing::TestWithParam<FixtureKind> {};

TEST_P(FastFatImages, FindsListsSearchesAndRecoversEveryDeletedFile) {
  PrivateStore store;
  TempDir dir, out;
  Fixture fx;
  HALVO_BUILD_FIXTURE(GetParam(), dir.path(), fx);
  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fx.image, 1001), 0);
  CheckVolume(engine, fx, 0, out);
}

// A recovered folder keeps its tree: the deleted "Old Videos" with its subfolder.
TEST_P(FastFatImages, RecoversADeletedFolderWithItsTree) {
  PrivateStore store;
  TempDir dir, out;
  Fixture fx;
  HALVO_BUILD_FIXTURE(GetParam(), dir.path(), fx);
  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fx.image, 1001), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);

  FoundFileList top;
  ASSERT_EQ(engine.GetFolderItems(nullptr, 0, top), 0);
  const FoundFileRecord* old_videos = nullptr;
  for (const FoundFileRecord& r : top)
    if (r.IsFolder && NameOf(r) == "Old Videos") old_videos = &r;
  ASSERT_NE(old_videos, nullptr);
  EXPECT_EQ(+old_videos->IsDeleted, 1);

  // The folder is one level down: the base count makes its depth come out as 1.
  const std::string target = out / "Old Videos";
  int separators = 0;
  CountPathSeparators(target, separators);
  ProgressLog log;
  engine.SetCallbacks(nullptr, &ProgressLog::OnRecover, &log, 100);
  ASSERT_EQ(engine.Recover(old_videos, target, separators - 1), 0);

  size_t checked = 0;
  for (const FixtureFile* f : fx.DeletedFiles()) {
    if (f->image_path.rfind("/Old Videos/", 0) != 0) continue;
    std::string rel = DirName(f->image_path).substr(std::string("Old Videos").size());
    const std::string path = target + rel + "/" + ExpectedName(*f);
    ASSERT_TRUE(IsRegularFile(path)) << path;
    EXPECT_TRUE(ReadFile(path) == ReadFile(f->original)) << path;
    ++checked;
  }
  EXPECT_EQ(checked, 4u);
  EXPECT_TRUE(IsDirectory(target + "/Stills"));
  for (int e : log.errors) EXPECT_EQ(e, 0);
}

// The Sleuth Kit names the same deleted files, and its table shows the same used
// clusters as the engine's allocation bitmap.
TEST_P(FastFatImages, AgreesWithTheSleuthKit) {
  if (!HaveTool("fls") || !HaveTool("fsstat")) GTEST_SKIP() << "sleuthkit is not installed";
  PrivateStore store;
  TempDir dir;
  Fixture fx;
  HALVO_BUILD_FIXTURE(GetParam(), dir.path(), fx);
  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fx.image, 1001), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  std::vector<FoundEntry> files, folders;
  WalkFoundTree(engine, files, folders);

  std::string listing;
  ASSERT_EQ(CaptureCommand("fls -r -d " + ShellQuote(fx.image), listing), 0);
  std::multiset<std::string> theirs, ours;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("r/r", 0) != 0) continue;  // files only
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    theirs.insert(Lower(line.substr(tab + 1)));
  }
  for (const FoundEntry& e : files) {
    // A lost first character: "!" here, "_" there.
    std::string path = Lower(e.path);
    const size_t name_at = path.rfind('/') + 1;
    if (path[name_at] == '!') path[name_at] = '_';
    ours.insert(path);
  }
  EXPECT_EQ(ours, theirs);

  // Used clusters: the sector runs of fsstat's table against the bitmap.
  ASSERT_EQ(engine.LoadAllocationBitmap(), 0);
  std::string stat;
  ASSERT_EQ(CaptureCommand("fsstat " + ShellQuote(fx.image), stat), 0);
  std::set<uint32_t> used;
  std::istringstream st(stat.substr(stat.find("FAT CONTENTS")));
  const uint64_t first_data = engine.DataStart();
  for (std::string line; std::getline(st, line);) {
    unsigned long long a = 0, b = 0;
    if (std::sscanf(line.c_str(), "%llu-%llu", &a, &b) != 2) continue;
    for (uint64_t s = a; s <= b; s += engine.SectorsPerCluster())
      used.insert(static_cast<uint32_t>((s - first_data) / engine.SectorsPerCluster() + 2));
  }
  ASSERT_FALSE(used.empty());
  std::set<uint32_t> marked;
  for (uint32_t c = 2; c < engine.ClusterCount() + 2; ++c)
    if (engine.Bitmap()[(c - 2) / 8] & (1u << ((c - 2) % 8))) marked.insert(c);
  EXPECT_EQ(marked, used);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FastFatImages,
                         ::testing::Values(FixtureKind::kFat12, FixtureKind::kFat16,
                                           FixtureKind::kFat32, FixtureKind::kFat32Sector4K),
                         [](const auto& info) { return std::string(FixtureKindName(info.param)); });

// A partitioned disk stood in for a physical drive: each volume opened by its
// start and length, in 512-byte sectors; and a 4 KiB-sector image opened as a
// drive whose sectors are 4 KiB.
TEST(FastFatDisks, ScansEachPartitionOfADisk) {
  PrivateStore store;
  TempDir dir, out;
  Fixture fx;
  HALVO_BUILD_FIXTURE(FixtureKind::kMbrDisk, dir.path(), fx);
  ScopedEnv map("HALVO_DRIVE_MAP", "7=" + fx.image);
  ASSERT_EQ(fx.volumes.size(), 2u);
  for (const FixtureVolume& v : fx.volumes) {
    SCOPED_TRACE(v.number);
    CFastFatRecovery engine;
    ASSERT_EQ(engine.OpenDisk(7, v.offset / 512, v.length / 512, 3), 0);
    EXPECT_EQ(engine.VolumeStart(), v.offset / 512);
    EXPECT_EQ(engine.Kind(), v.fs == "fat32" ? FatKind::Fat32 : FatKind::Fat16);
    CheckVolume(engine, fx, v.number, out);

    if (HaveTool("fls")) {
      std::string listing;
      ASSERT_EQ(CaptureCommand("fls -r -d -o " + std::to_string(v.offset / 512) + " " +
                                   ShellQuote(fx.image),
                               listing),
                0);
      for (const FixtureFile* f : DeletedOn(fx, v.number)) {
        std::string name = ExpectedName(*f);
        if (name[0] == '!') name[0] = '_';
        EXPECT_NE(Lower(listing).find(Lower(name)), std::string::npos) << name;
      }
    }
  }
}

TEST(FastFatDisks, ScansADriveOf4096ByteSectors) {
  PrivateStore store;
  TempDir dir, out;
  Fixture fx;
  HALVO_BUILD_FIXTURE(FixtureKind::kFat32Sector4K, dir.path(), fx);
  ScopedEnv map("HALVO_DRIVE_MAP", "5=" + fx.image + "@4096");
  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenDisk(5, 0, fx.volumes[0].length / 4096, 9), 0);
  EXPECT_EQ(engine.BytesPerSector(), 4096);
  CheckVolume(engine, fx, 0, out);
}

// A copy of a fixture's image 1 MiB into a new image ("" when dd fails).
std::string ShiftedImage(const Fixture& fx, const TempDir& dir) {
  const std::string shifted = dir / "shifted.img";
  std::string ignored;
  if (CaptureCommand("dd if=" + ShellQuote(fx.image) + " of=" + ShellQuote(shifted) +
                         " bs=1M seek=1 conv=sparse status=none",
                     ignored) != 0)
    return "";
  return shifted;
}

// The catalogue is named by the range's start in the medium's sectors, as every
// engine names its own, also for a volume of 4096-byte sectors.
TEST(FastFatDisks, TheCatalogueIsNamedByTheRangesStart) {
  if (!HaveTool("dd")) GTEST_SKIP() << "dd is not installed";
  PrivateStore store;
  TempDir dir;
  Fixture fx;
  HALVO_BUILD_FIXTURE(FixtureKind::kFat32Sector4K, dir.path(), fx);
  const std::string shifted = ShiftedImage(fx, dir);
  ASSERT_FALSE(shifted.empty());
  ScopedEnv map("HALVO_DRIVE_MAP", "6=" + shifted);
  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenDisk(6, 2048, fx.volumes[0].length / 512, 9), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  ASSERT_NE(engine.Catalogue(), nullptr);
  const std::string path = engine.Catalogue()->RecordPath();
  EXPECT_EQ(path.substr(path.rfind('/') + 1).rfind("Fast_2048_", 0), 0u) << path;
}

// A volume of 4096-byte sectors 1 MiB into an image read as 512-byte sectors:
// the free extents a deep sweep is given are in the medium's sectors from the
// start of the range, and cover exactly the clusters The Sleuth Kit sees unused.
TEST(FastFatDisks, FreeExtentsAreInTheMediumsSectors) {
  if (!HaveTool("fsstat") || !HaveTool("dd")) GTEST_SKIP() << "sleuthkit or dd is not installed";
  PrivateStore store;
  TempDir dir;
  Fixture fx;
  HALVO_BUILD_FIXTURE(FixtureKind::kFat32Sector4K, dir.path(), fx);
  const std::string shifted = ShiftedImage(fx, dir);
  ASSERT_FALSE(shifted.empty());
  ScopedEnv map("HALVO_DRIVE_MAP", "6=" + shifted);
  const uint64_t range = fx.volumes[0].length / 512;
  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenDisk(6, 2048, range, 9), 0);
  ASSERT_EQ(engine.BytesPerSector(), 4096);
  ASSERT_EQ(engine.LoadAllocationBitmap(), 0);
  constexpr uint64_t kPer = 8;  // medium sectors per volume sector

  // Used clusters from fsstat's table (its sectors are the volume's).
  std::string stat;
  ASSERT_EQ(CaptureCommand("fsstat " + ShellQuote(fx.image), stat), 0);
  const uint64_t spc = engine.SectorsPerCluster(), data = engine.DataStart();
  const uint64_t clusters = engine.ClusterCount();
  std::vector<bool> used(clusters + 2, false);
  std::istringstream st(stat.substr(stat.find("FAT CONTENTS")));
  for (std::string line; std::getline(st, line);) {
    unsigned long long a = 0, b = 0;
    if (std::sscanf(line.c_str(), "%llu-%llu", &a, &b) != 2) continue;
    for (uint64_t sct = a; sct <= b; sct += spc) used[(sct - data) / spc + 2] = true;
  }
  std::vector<std::pair<uint64_t, uint64_t>> expected, got;
  for (uint64_t c = 2; c < clusters + 2; ++c) {
    if (used[c]) continue;
    const uint64_t at = (data + (c - 2) * spc) * kPer;
    if (!expected.empty() && expected.back().first + expected.back().second == at)
      expected.back().second += spc * kPer;
    else
      expected.push_back({at, spc * kPer});
  }
  ASSERT_FALSE(expected.empty());
  const uint64_t data_end = (data + clusters * spc) * kPer;

  // The sweep's own walk: from 0, then from the end of each extent.
  uint64_t s = 0, k = 0;
  for (int steps = 0; steps < 1000000; ++steps) {
    ASSERT_EQ(engine.GetNextFreeExtent(s, k), 1);
    if (k == 0) break;
    ASSERT_GE(s, data * kPer);
    ASSERT_LE(s + k, range);
    // Past the last cluster the extent is no cluster's; not in the table.
    if (s < data_end) got.push_back({s, std::min(s + k, data_end) - s});
    s += k;
  }
  EXPECT_EQ(got, expected);
  // Inside the boot and table sectors nothing is free; beyond the range nothing.
  s = 9, k = 5;
  engine.GetNextFreeExtent(s, k);
  EXPECT_EQ(s, 9u);
  EXPECT_EQ(k, 0u);
  s = range + 3, k = 5;
  engine.GetNextFreeExtent(s, k);
  EXPECT_EQ(s, range);
  EXPECT_EQ(k, 0u);
}

}  // namespace
}  // namespace halvo::test
