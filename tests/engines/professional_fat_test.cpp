// The deep FAT rebuilder, driven the way the deep sweep drives it (every sector of
// an image handed to the subdirectory or directory handler), on real volumes made
// with mkfs.fat and mtools whose boot sector and tables were then wiped or which
// were quick-formatted over themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "common/output_names.h"
#include "common/text.h"
#include "engines/core/fat_structures.h"
#include "engines/professional_fat_recovery.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tests/engines/fat_test_support.h"
#include "tests/support/command.h"
#include "tests/support/fixtures.h"
#include "tests/support/media_files.h"
#include "tests/support/temp_dir.h"

namespace halvo::test {
namespace {

std::string Lower(std::string s) { return ToLowerAscii(s); }
std::string BaseName(const std::string& p) { return p.substr(p.rfind('/') + 1); }

// What the deep sweep does with each sector of [start, start + count).
void Sweep(CProfessionalFatRecovery& engine, const std::string& image, uint64_t start,
           uint64_t count) {
  PlatformFile f;
  ASSERT_EQ(f.OpenReadOnly(image), 0);
  const uint32_t bps = static_cast<uint32_t>(engine.BytesPerSector());
  std::vector<uint8_t> chunk(65536);
  const uint64_t per_chunk = chunk.size() / bps;
  for (uint64_t s = start; s < start + count;) {
    const uint64_t n = std::min<uint64_t>(per_chunk, start + count - s);
    size_t got = 0;
    ASSERT_EQ(f.ReadAt(s * bps, chunk.data(), n * bps, got), 0);
    for (uint64_t i = 0; i < got / bps; ++i) {
      const uint8_t* p = chunk.data() + i * bps;
      if (IsDotDotPair(p, bps))
        engine.OnSubdirectorySector(p, s + i);
      else if (IsFatDirectoryCluster(p, bps))
        engine.OnDirectorySector(p, s + i);
    }
    if (got == 0) break;
    s += n;
  }
}

void RunScan(CProfessionalFatRecovery& engine, const std::string& image) {
  ASSERT_EQ(engine.BeginScan(nullptr), 0);
  engine.ReadBootSector();
  Sweep(engine, image, engine.RangeStart(), engine.SectorCount());
  ASSERT_EQ(engine.FinishScan(), 0);
}

// A found path with a leading "LostFolderN" written as "*".
std::string WithLostTop(const std::string& path) {
  const std::string lower = Lower(path);
  if (lower.rfind("lostfolder", 0) != 0) return lower;
  const size_t slash = lower.find('/');
  return "*" + (slash == std::string::npos ? "" : lower.substr(slash));
}

// The name the deep engine gives a file of the manifest.
std::string ExpectedName(const FixtureFile& f) {
  std::string name = BaseName(f.image_path);
  if (f.HasTag("8.3")) {
    name = Lower(name);
    if (f.deleted) name[0] = '!';
  }
  return name;
}

enum class Damage { kBootAndTablesZeroed, kQuickFormatted };

struct ImageCase {
  FixtureKind kind;
  Damage damage;
  const char* format;  // the mkfs.fat options of the kind, for the quick format
};

void PrintTo(const ImageCase& c, std::ostream* os) {
  *os << FixtureKindName(c.kind)
      << (c.damage == Damage::kQuickFormatted ? "_reformatted" : "_wiped");
}

// Zeroes the reserved sectors and both tables (a lost boot area), or formats the
// volume again over itself (a fresh, empty table and root).
void DamageVolume(const Fixture& fx, const ImageCase& c) {
  if (c.damage == Damage::kQuickFormatted) {
    ASSERT_EQ(RunCommand(std::string("mkfs.fat ") + c.format + " " + ShellQuote(fx.image) +
                         " >/dev/null 2>&1"),
              0);
    return;
  }
  const std::vector<uint8_t> boot = ReadFileHead(fx.image, 4096);
  FatGeometry g{};
  ASSERT_TRUE(ReadFatGeometry(boot.data(), boot.size(), g));
  const uint64_t bytes =
      (static_cast<uint64_t>(g.ReservedSectors) + uint64_t{g.NumberOfFats} * g.SectorsPerFat) *
      g.BytesPerSector;
  const std::vector<uint8_t> zeros(bytes, 0);
  PatchFile(fx.image, 0, zeros.data(), zeros.size());
}

class DeepFatImages : public ::testing::TestWithParam<ImageCase> {};

TEST_P(DeepFatImages, FindsNamesAndFoldersAndRecoversTheFiles) {
  const ImageCase c = GetParam();
  PrivateStore store;
  TempDir dir, out;
  Fixture fx;
  HALVO_BUILD_FIXTURE(c.kind, dir.path(), fx);
  DamageVolume(fx, c);

  CProfessionalFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fx.image, 1001), 0);
  RunScan(engine, fx.image);
  ASSERT_FALSE(engine.Volumes().empty());

  std::vector<FoundEntry> files, folders;
  WalkFoundTree(engine, files, folders);
  std::map<std::string, const FoundEntry*> found;
  for (const FoundEntry& e : files) found[WithLostTop(e.path)] = &e;

  // Every file in a folder, live or deleted, under its folder path; where the
  // top folder's own entry went with the root, that folder is a LostFolder.
  const bool root_gone = c.damage == Damage::kQuickFormatted;
  size_t checked = 0;
  for (const FixtureFile& f : fx.files) {
    const std::string rel = f.image_path.substr(1);
    const size_t slash = rel.find('/');
    if (slash == std::string::npos) continue;  // the root's files go with a fresh root
    const std::string folder = Lower(rel.substr(0, rel.rfind('/') + 1));
    std::string want = folder + Lower(ExpectedName(f));
    if (root_gone) want = "*" + want.substr(slash);
    auto it = found.find(want);
    ASSERT_NE(it, found.end()) << f.image_path << " as " << want;
    const FoundFileRecord& r = it->second->record;
    EXPECT_EQ(+r.EngineCode, ENGINE_PRO_FAT);
    EXPECT_EQ(+r.FileSize, f.size) << f.image_path;

    // Contiguous files come out whole; a fragmented one gives its first cluster.
    const std::string target = out / (std::to_string(checked++) + "_" + CleanNameComponent(NameOf(r)));
    const std::string original = ReadFile(f.original);
    const int rc = engine.Recover(&r, target, 0);
    if (f.HasTag("interleaved") || f.HasTag("fragmented")) {
      const std::string got = ReadFile(target);
      const size_t first = std::min<size_t>(static_cast<size_t>(r.ClusterSize), original.size());
      ASSERT_GE(got.size(), first) << f.image_path;
      EXPECT_TRUE(got.compare(0, first, original, 0, first) == 0) << f.image_path;
    } else {
      EXPECT_EQ(rc, 0) << f.image_path;
      EXPECT_TRUE(ReadFile(target) == original) << f.image_path;
    }
    DeleteFilePath(target);
  }
  EXPECT_GT(checked, 10u);

  // The folders of the manifest, named or lost, with the files below them counted.
  std::set<std::string> folder_paths;
  for (const FoundEntry& e : folders) folder_paths.insert(WithLostTop(e.path));
  EXPECT_TRUE(folder_paths.count(root_gone ? "*/100canon" : "dcim/100canon")) << "dcim/100canon";
  EXPECT_TRUE(folder_paths.count(root_gone ? "*/stills" : "old videos/stills"));
  if (root_gone) {
    size_t lost = 0;
    for (const FoundEntry& e : folders) lost += NameOf(e.record).rfind("LostFolder", 0) == 0;
    EXPECT_GE(lost, 4u) << "DCIM, Music, Docs and Old Videos lost their entries";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DeepFatImages,
    ::testing::Values(
        ImageCase{FixtureKind::kFat12, Damage::kBootAndTablesZeroed, ""},
        ImageCase{FixtureKind::kFat12, Damage::kQuickFormatted, "-F 12 -S 512 -s 1 -r 224"},
        ImageCase{FixtureKind::kFat16, Damage::kBootAndTablesZeroed, ""},
        ImageCase{FixtureKind::kFat16, Damage::kQuickFormatted, "-F 16 -S 512 -s 4"},
        ImageCase{FixtureKind::kFat32, Damage::kBootAndTablesZeroed, ""},
        ImageCase{FixtureKind::kFat32, Damage::kQuickFormatted, "-F 32 -S 512 -s 1"},
        ImageCase{FixtureKind::kFat32Sector4K, Damage::kBootAndTablesZeroed, ""},
        ImageCase{FixtureKind::kFat32Sector4K, Damage::kQuickFormatted, "-F 32 -S 4096 -s 1"}),
    [](const ::testing::TestParamInfo<ImageCase>& info) {
      std::ostringstream os;
      PrintTo(info.param, &os);
      return os.str();
    });

}  // namespace
}  // namespace halvo::test
