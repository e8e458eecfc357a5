// The deep NTFS rebuilder on real volumes made by mkntfs and filled through the
// ntfs-3g library, swept sector by sector as the deep scan sweeps them: whole,
// then with the boot sector zeroed, the start of the table zeroed, a folder's
// record zeroed, or a new volume formatted over the old one. Every file whose
// record survives is found, live or deleted, under the folders whose records
// survive ("LostFolder<n>" for the first one that does not), with the record
// numbers The Sleuth Kit gives, and comes back byte for byte where its clusters
// survive.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <set>
#include <sstream>

#include "common/text.h"
#include "engines/fast_ntfs_recovery.h"
#include "engines/professional_ntfs_recovery.h"
#include "platform/fs.h"
#include "tests/engines/deep_ntfs_sweep.h"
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
using test::ReadFileRange;
using test::ShellQuote;
using test::TempDir;

enum class Damage { kNone, kBootZeroed, kTableStartZeroed, kFolderRecordZeroed, kReformatted };

const char* DamageName(Damage d) {
  switch (d) {
    case Damage::kNone: return "whole";
    case Damage::kBootZeroed: return "boot_zeroed";
    case Damage::kTableStartZeroed: return "table_start_zeroed";
    case Damage::kFolderRecordZeroed: return "folder_record_zeroed";
    case Damage::kReformatted: return "reformatted";
  }
  return "?";
}

struct Case {
  FixtureKind kind;
  Damage damage;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << test::FixtureKindName(c.kind) << " " << DamageName(c.damage);
}

std::string Strip(const std::string& p) { return p.size() && p[0] == '/' ? p.substr(1) : p; }

// The deep pass over a whole image.
struct DeepScan {
  CProfessionalNtfsRecovery engine;
  std::vector<FoundEntry> files, folders;
  std::map<std::string, FoundEntry> by_path;
  test::DeepNtfsSweepStats stats;

  // Each scan writes a catalogue of its own name.
  void Run(const std::string& image, const char* catalogue) {
    ASSERT_EQ(engine.OpenImage(image, 1001), 0);
    stats = test::SweepDeepNtfs(engine, image, 0, engine.RangeSectorCount(), 127, catalogue);
    test::WalkFoundTree(engine, files, folders);
    for (const FoundEntry& e : files) by_path[e.path] = e;
  }
};

// fls -r -p: path -> record number of every file, live or deleted.
std::map<std::string, uint32_t> SleuthKitFiles(const std::string& image, uint64_t sector_offset) {
  std::string listing;
  std::string cmd = "fls -r -p ";
  if (sector_offset) cmd += "-o " + std::to_string(sector_offset) + " ";
  EXPECT_EQ(CaptureCommand(cmd + ShellQuote(image), listing), 0);
  std::map<std::string, uint32_t> out;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.size() < 3 || line[2] != 'r') continue;
    size_t at = line.find(' ');
    if (at == std::string::npos) continue;
    while (at < tab && (line[at] == ' ' || line[at] == '*')) ++at;
    const uint32_t inode = static_cast<uint32_t>(std::strtoul(line.c_str() + at, nullptr, 10));
    const std::string path = line.substr(tab + 1);
    if (inode <= 11 || path[0] == '$' || path.find(':') != std::string::npos) continue;
    out[path] = inode;
  }
  return out;
}

class DeepNtfsImages : public ::testing::TestWithParam<Case> {
 protected:
  TempDir dir_;
  PrivateStore store_;
};

TEST_P(DeepNtfsImages, FindsTheFilesWhoseRecordsSurviveWithTheirFoldersAndData) {
  const Case c = GetParam();
  Fixture fx;
  HALVO_BUILD_FIXTURE(c.kind, dir_.path() + "/fx", fx);
  const test::FixtureVolume& v = *fx.Volume(0);

  // The whole volume first: the reference for what a damaged one still holds.
  DeepScan whole;
  whole.Run(fx.image, "Pro_Ntfs_whole");
  if (HasFatalFailure()) return;
  EXPECT_EQ(whole.by_path.size(), whole.files.size()) << "a file is listed twice";
  EXPECT_EQ(whole.engine.BytesPerSector(), 512u) << "an image has 512-byte sectors, whatever its volume says";
  EXPECT_EQ(whole.engine.RecordSize(), v.sector_size == 512 && fx.kind != "ntfs_4krec" ? 1024u : 4096u);
  for (const test::FixtureFile& f : fx.files) {
    auto it = whole.by_path.find(Strip(f.image_path));
    ASSERT_NE(it, whole.by_path.end()) << f.image_path << ": live and deleted files are reported";
    const FoundFileRecord& r = it->second.record;
    EXPECT_EQ(+r.EngineCode, ENGINE_PRO_NTFS);
    EXPECT_EQ(+r.SourceKey, 1001);
    EXPECT_EQ(+r.FileSize, f.size) << f.image_path;
    EXPECT_EQ(+r.VolumeStartSector, 0u);
    EXPECT_EQ(+r.HeaderOk, 1) << f.image_path;
    if (!f.HasTag("resident")) {
      EXPECT_EQ(+r.ClusterSize, static_cast<int32_t>(v.cluster_size)) << f.image_path;
    }
    const std::string out = dir_.path() + "/whole/" + std::to_string(r.ObjectId);
    ASSERT_EQ(whole.engine.Recover(&r, out, 0), 0) << f.image_path;
    EXPECT_TRUE(ReadFile(out) == ReadFile(f.original)) << f.image_path << " differs";
  }
  if (HaveTool("fls")) {
    std::map<std::string, uint32_t> ours;
    for (const FoundEntry& e : whole.files) ours[e.path] = e.record.ObjectId;
    EXPECT_EQ(ours, SleuthKitFiles(fx.image, 0));
  }
  if (c.damage == Damage::kNone) {
    EXPECT_GT(whole.stats.read_again, 0u) << "no record crossed a chunk's end";
    return;
  }

  // The damaged copy.
  const std::string before = dir_.path() + "/before.img";
  ASSERT_EQ(test::RunCommand("cp --sparse=always " + ShellQuote(fx.image) + " " + ShellQuote(before)), 0);
  const std::string boot = ReadFileRange(fx.image, 0, 512);
  uint64_t mft_cluster = 0;
  std::memcpy(&mft_cluster, boot.data() + 0x30, 8);
  const uint64_t table_offset = mft_cluster * v.cluster_size;
  uint32_t zeroed_folder = 0;
  switch (c.damage) {
    case Damage::kBootZeroed: {
      // The backup at the volume's end goes too: nothing says the record size.
      uint16_t bps = 0;
      uint64_t total = 0;
      std::memcpy(&bps, boot.data() + 0x0B, 2);
      std::memcpy(&total, boot.data() + 0x28, 8);
      const uint64_t backup = total * bps;
      ASSERT_EQ(ReadFileRange(fx.image, backup + 3, 8), "NTFS    ");
      for (uint64_t at : {uint64_t(0), backup}) test::PatchFile(fx.image, at, std::string(512, '\0').data(), 512);
      break;
    }
    case Damage::kTableStartZeroed:
      test::PatchFile(fx.image, table_offset, std::string(65536, '\0').data(), 65536);
      break;
    case Damage::kFolderRecordZeroed: {
      auto it = std::find_if(whole.folders.begin(), whole.folders.end(),
                             [](const FoundEntry& e) { return e.path == "DCIM/100CANON"; });
      ASSERT_NE(it, whole.folders.end());
      zeroed_folder = it->record.ObjectId;
      const uint64_t at = table_offset + static_cast<uint64_t>(zeroed_folder) * whole.engine.RecordSize();
      test::PatchFile(fx.image, at, std::string(whole.engine.RecordSize(), '\0').data(), whole.engine.RecordSize());
      break;
    }
    case Damage::kReformatted: {
      if (!HaveTool("mkntfs")) GTEST_SKIP() << "needs mkntfs";
      const bool as512 = fx.kind == "ntfs_4krec";
      const std::string cmd = "mkntfs -F -q -Q -T -s " + std::to_string(as512 ? 4096 : v.sector_size) +
                              " -c " + std::to_string(v.cluster_size) + " -p 0 -H 255 -S 63 -L NEWVOL " +
                              ShellQuote(fx.image) + " >/dev/null 2>&1";
      ASSERT_EQ(test::RunCommand(cmd), 0);
      if (as512) {  // the same rewrite the fixture made
        std::string b = ReadFileRange(fx.image, 0, 512);
        uint64_t total = 0;
        std::memcpy(&total, b.data() + 0x28, 8);
        for (uint64_t at : {uint64_t(0), total * 4096}) {
          b = ReadFileRange(fx.image, at, 512);
          if (b.size() < 512 || b.compare(3, 8, "NTFS    ") != 0) continue;
          b[0x0B] = 0x00, b[0x0C] = 0x02, b[0x0D] = static_cast<char>(b[0x0D] * 8);
          const uint64_t t8 = total * 8;
          std::memcpy(&b[0x28], &t8, 8);
          test::PatchFile(fx.image, at, b.data(), 512);
        }
      }
      break;
    }
    case Damage::kNone: break;
  }
  ASSERT_EQ(::chmod(fx.image.c_str(), 0444), 0) << "sources are read, never written";
  const std::string damaged_bytes = ReadFile(fx.image);

  DeepScan hurt;
  hurt.Run(fx.image, "Pro_Ntfs_hurt");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(ReadFile(fx.image) == damaged_bytes);

  // What survives: a record whose bytes are unchanged, found where it was.
  const auto survives = [&](const FoundFileRecord& r) {
    const uint64_t at = r.MetadataSector * 512;
    return ReadFileRange(before, at, whole.engine.RecordSize()) ==
           ReadFileRange(fx.image, at, whole.engine.RecordSize());
  };
  std::map<std::string, const FoundEntry*> folder_by_path;
  for (const FoundEntry& e : whole.folders) folder_by_path[e.path] = &e;

  size_t expected = 0, lost_paths = 0;
  for (const FoundEntry& w : whole.files) {
    if (!survives(w.record)) continue;
    ++expected;
    // The path: the folders from the file up to the first whose record is gone.
    std::vector<std::string> parts;
    std::string path = w.path;
    for (size_t s; (s = path.find('/')) != std::string::npos; path = path.substr(s + 1)) parts.push_back(path.substr(0, s));
    std::string tail = test::NameOf(w.record);
    for (size_t k = parts.size(); k-- > 0;) {
      std::string prefix;
      for (size_t j = 0; j <= k; ++j) prefix += (j ? "/" : "") + parts[j];
      const FoundEntry* folder = folder_by_path[prefix];
      ASSERT_NE(folder, nullptr) << prefix;
      if (!survives(folder->record)) {
        tail = "LostFolder" + std::to_string(folder->record.ObjectId) + "/" + tail;
        ++lost_paths;
        break;
      }
      tail = parts[k] + "/" + tail;
    }
    const std::string want = tail;
    auto it = hurt.by_path.find(want);
    ASSERT_NE(it, hurt.by_path.end()) << want << " (was " << w.path << ")";
    const FoundFileRecord& r = it->second.record;
    EXPECT_EQ(+r.ObjectId, +w.record.ObjectId) << want;
    EXPECT_EQ(+r.MetadataSector, +w.record.MetadataSector) << want;
    EXPECT_EQ(+r.FileSize, +w.record.FileSize) << want;

    // Its data comes back where its clusters survive.
    DataRunList runs;
    bool clusters_survive = true;
    if (whole.engine.GetDataRuns(w.record, kNtfsAttrData, runs) == 0) {
      for (const PlacedRun& p : PlaceRuns(runs)) {
        if (p.hole) continue;
        const uint64_t off = p.lcn * v.cluster_size, len = p.clusters * v.cluster_size;
        if (ReadFileRange(before, off, len) != ReadFileRange(fx.image, off, len)) clusters_survive = false;
      }
    }
    if (!clusters_survive) continue;
    const std::string out = dir_.path() + "/hurt/" + std::to_string(r.ObjectId);
    ASSERT_EQ(hurt.engine.Recover(&r, out, 0), 0) << want;
    const test::FixtureFile* f = fx.Find("/" + w.path);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(ReadFile(out) == ReadFile(f->original)) << want << " differs";
  }
  EXPECT_GE(expected, fx.files.size() / 2) << "the damage left too little to test";
  // Nothing is found twice.
  EXPECT_EQ(hurt.by_path.size(), hurt.files.size());

  if (c.damage == Damage::kFolderRecordZeroed) {
    EXPECT_GT(lost_paths, 0u);
    EXPECT_TRUE(std::any_of(hurt.folders.begin(), hurt.folders.end(), [&](const FoundEntry& e) {
      return e.path == "LostFolder" + std::to_string(zeroed_folder);
    }));
  }
}

std::vector<Case> Cases() {
  std::vector<Case> out;
  for (FixtureKind k : {FixtureKind::kNtfs, FixtureKind::kNtfsSector4K, FixtureKind::kNtfsCluster64K,
                        FixtureKind::kNtfsRecord4K}) {
    for (Damage d : {Damage::kNone, Damage::kBootZeroed, Damage::kTableStartZeroed,
                     Damage::kFolderRecordZeroed, Damage::kReformatted}) {
      // With the boot sector zeroed the 4 KiB kinds' records tell their own size.
      out.push_back({k, d});
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeepNtfsImages, ::testing::ValuesIn(Cases()), [](const auto& info) {
  return std::string(test::FixtureKindName(info.param.kind)) + "_" + DamageName(info.param.damage);
});

// Two volumes in one range: each file is placed on its own volume (its data read
// from there), each volume's folders are its own even where their record numbers
// are the same, and each volume keeps its own cluster size.
TEST(DeepNtfsTwoVolumes, TellsTheVolumesApart) {
  TempDir dir;
  PrivateStore store;
  Fixture fx;
  HALVO_BUILD_FIXTURE(FixtureKind::kNtfsDisk, dir.path() + "/fx", fx);
  DeepScan scan;
  scan.Run(fx.image, nullptr);
  if (HasFatalFailure()) return;
  std::set<uint32_t> folder_ids;
  for (const FoundEntry& e : scan.folders) folder_ids.insert(+e.record.ObjectId);
  EXPECT_EQ(folder_ids.size(), scan.folders.size()) << "two folders share an id";
  for (const test::FixtureFile& f : fx.files) {
    const test::FixtureVolume& v = *fx.Volume(f.volume);
    auto it = scan.by_path.find(Strip(f.image_path));
    ASSERT_NE(it, scan.by_path.end()) << f.image_path << " of volume " << f.volume;
    const FoundFileRecord& r = it->second.record;
    EXPECT_EQ(+r.VolumeStartSector, v.offset / 512) << f.image_path;
    if (!f.HasTag("resident")) {
      EXPECT_EQ(+r.ClusterSize, static_cast<int32_t>(v.cluster_size)) << f.image_path;
    }
    const std::string out = dir.path() + "/out/" + std::to_string(f.volume) + "_" + std::to_string(r.ObjectId);
    ASSERT_EQ(scan.engine.Recover(&r, out, 0), 0) << f.image_path;
    EXPECT_TRUE(ReadFile(out) == ReadFile(f.original)) << f.image_path;
  }
  // The folders of the two volumes that share a record number stay apart.
  const auto find_folder = [&](const std::string& path) -> const FoundEntry* {
    for (const FoundEntry& e : scan.folders)
      if (e.path == path) return &e;
    return nullptr;
  };
  const FoundEntry* dcim = find_folder("DCIM");
  const FoundEntry* camera = find_folder("Camera");
  ASSERT_TRUE(dcim && camera);
  EXPECT_NE(+dcim->record.ObjectId, +camera->record.ObjectId);
  EXPECT_EQ(scan.engine.VolumeSectorsPerCluster(fx.Volume(1)->offset / 512), 8);
  EXPECT_EQ(scan.engine.VolumeSectorsPerCluster(fx.Volume(2)->offset / 512), 128);
  if (HaveTool("fls")) {
    for (int n : {1, 2}) {
      std::map<std::string, uint32_t> ours;
      for (const test::FixtureFile& f : fx.files) {
        if (f.volume != n) continue;
        auto it = scan.by_path.find(Strip(f.image_path));
        if (it != scan.by_path.end()) ours[Strip(f.image_path)] = it->second.record.ObjectId;
      }
      std::map<std::string, uint32_t> tsk = SleuthKitFiles(fx.image, fx.Volume(n)->offset / 512);
      EXPECT_EQ(ours, tsk) << "volume " << n;
    }
  }
}

// The second volume of a disk lost its table's record 0 (and its copy in the
// mirror): its records match no table. They are placed on the volume whose
// boot sector, else backup boot sector, tells where it starts, and come back
// whole; with neither, they are listed, and a file whose data lies in clusters
// is refused rather than read from the disk's start.
TEST(DeepNtfsTwoVolumes, RecordsWithoutTheirTableAreReadFromTheirOwnVolume) {
  struct Loss {
    const char* name;
    bool boot, backup;
  };
  for (const Loss loss : {Loss{"table only", false, false}, Loss{"and boot sector", true, false},
                          Loss{"and both boot sectors", true, true}}) {
    SCOPED_TRACE(loss.name);
    TempDir dir;
    PrivateStore store;
    Fixture fx;
    HALVO_BUILD_FIXTURE(FixtureKind::kNtfsDisk, dir.path() + "/fx", fx);
    const test::FixtureVolume& v2 = *fx.Volume(2);
    const std::string boot = ReadFileRange(fx.image, v2.offset, 512);
    ASSERT_EQ(boot.size(), 512u);
    uint64_t mft = 0, mirror = 0, total = 0;
    std::memcpy(&total, boot.data() + 0x28, 8);
    std::memcpy(&mft, boot.data() + 0x30, 8);
    std::memcpy(&mirror, boot.data() + 0x38, 8);
    const uint64_t spc = static_cast<uint8_t>(boot[0x0D]);
    const std::vector<uint8_t> zeros(1024, 0);
    for (uint64_t cluster : {mft, mirror})
      test::PatchFile(fx.image, v2.offset + cluster * spc * 512, zeros.data(), zeros.size());
    if (loss.boot) test::PatchFile(fx.image, v2.offset, zeros.data(), 512);
    if (loss.backup) test::PatchFile(fx.image, v2.offset + total * 512, zeros.data(), 512);

    DeepScan scan;
    scan.Run(fx.image, nullptr);
    if (HasFatalFailure()) return;
    std::map<std::string, const FoundEntry*> by_name;
    for (const FoundEntry& e : scan.files) by_name[test::NameOf(e.record)] = &e;
    size_t checked = 0;
    for (const test::FixtureFile& f : fx.files) {
      if (f.volume != 2) continue;
      const std::string name = f.image_path.substr(f.image_path.rfind('/') + 1);
      auto it = by_name.find(name);
      ASSERT_NE(it, by_name.end()) << f.image_path << " is listed";
      const FoundFileRecord& r = it->second->record;
      const std::string out = dir.path() + "/out/" + name;
      const int rc = scan.engine.Recover(&r, out, 0);
      if (!loss.backup) {
        EXPECT_EQ(+r.VolumeStartSector, v2.offset / 512) << f.image_path;
        ASSERT_EQ(rc, 0) << f.image_path;
        EXPECT_TRUE(ReadFile(out) == ReadFile(f.original)) << f.image_path;
      } else if (f.HasTag("resident")) {
        EXPECT_EQ(rc, 0) << f.image_path << ": its bytes are in its record";
      } else {
        EXPECT_EQ(rc, ERROR_UNRECOGNIZED_VOLUME) << f.image_path;
        EXPECT_FALSE(PathExists(out)) << f.image_path;
      }
      ++checked;
    }
    EXPECT_GE(checked, 4u);
  }
}

}  // namespace
}  // namespace halvo
