// The deep FAT rebuilder, driven the way the deep sweep drives it (every sector of
// an image handed to the subdirectory or directory handler), on real volumes made
// with mkfs.fat and mtools whose boot sector and tables were then wiped or which
// were quick-formatted over themselves.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "common/output_names.h"
#include "common/text.h"
#include "engines/core/boot_sector.h"
#include "engines/core/fat_structures.h"
#include "engines/deep_scan_state.h"
#include "engines/fast_fat_recovery.h"
#include "engines/professional_fat_recovery.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tests/engines/fat_sector_builder.h"
#include "tests/engines/fat_test_support.h"
#include "tests/support/command.h"
#include "tests/support/fixtures.h"
#include "tests/support/loop_device.h"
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
      HandToFatRebuilder(engine, chunk.data() + i * bps, s + i, bps);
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
  if (c.damage == Damage::kQuickFormatted) {
    // The new boot sector gives the volume, with the root region its entry count needs.
    const std::vector<uint8_t> boot = ReadFileHead(fx.image, 4096);
    FatGeometry g{};
    ASSERT_TRUE(ReadFatGeometry(boot.data(), boot.size(), g));
    EXPECT_EQ(engine.Volumes()[0].RootSectors, g.RootSectors * g.BytesPerSector / 512);
    EXPECT_EQ(engine.Volumes()[0].VolumeStart + engine.Volumes()[0].DataStart,
              uint64_t{g.DataStart} * g.BytesPerSector / 512);
  }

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

// ---- volumes inferred from subdirectory starts -------------------------------------

TEST(DeepFatInference, PairsOfSubdirectoryStarts) {
  struct Case {
    const char* name;
    FatAnchor a, b;
    bool found;
    uint32_t spc;
    uint64_t cluster2;
  };
  const uint64_t far = uint64_t{1} << 33;  // past 32-bit sector numbers
  const Case cases[] = {
      {"spc 8", {100, 10000}, {200, 10800}, true, 8, 9216},
      {"either order", {200, 10800}, {100, 10000}, true, 8, 9216},
      {"600 / 100 is no power of two", {100, 10000}, {200, 10600}, false, 0, 0},
      {"spc 8 near the start", {5, 100}, {105, 900}, true, 8, 76},
      {"cluster 2 before sector 0", {5, 10}, {105, 810}, false, 0, 0},
      {"a remainder", {100, 10000}, {103, 10025}, false, 0, 0},
      {"one cluster", {7, 5000}, {7, 6000}, false, 0, 0},
      {"spc 256 is too large", {2, 0}, {3, 256}, false, 0, 0},
      {"beyond 2^32 sectors", {100, far + 10000}, {200, far + 10800}, true, 8, far + 9216},
  };
  for (const Case& c : cases) {
    CProfessionalFatRecovery engine;
    EXPECT_EQ(engine.DeriveVolumeGeometry(c.a, c.b), c.found) << c.name;
    ASSERT_EQ(engine.Volumes().size(), c.found ? 1u : 0u) << c.name;
    if (!c.found) continue;
    const FatVolumeInfo& v = engine.Volumes().front();
    EXPECT_EQ(v.SectorsPerCluster, c.spc) << c.name;
    EXPECT_EQ(v.VolumeStart + v.DataStart, c.cluster2) << c.name;
    EXPECT_EQ(v.RootSectors, kFatDefaultRootSectors) << c.name;
  }

  // A third subdirectory start of the same volume is placed at once.
  CProfessionalFatRecovery engine;
  ASSERT_TRUE(engine.DeriveVolumeGeometry({100, 10000}, {200, 10800}));
  EXPECT_NE(engine.FindVolumeByClusterStart(12000, 350), nullptr);
  EXPECT_EQ(engine.FindVolumeByClusterStart(12001, 350), nullptr);
  EXPECT_NE(engine.FindVolumeForCluster(12007, 350), nullptr);
  EXPECT_EQ(engine.FindVolumeForCluster(12008, 350), nullptr);
}

// ---- hand-made directory sectors -----------------------------------------------------

// A 512-byte-sector image of `sectors` zeros with the given sectors laid in.
class HandMadeImage {
 public:
  explicit HandMadeImage(uint64_t sectors) : bytes_(sectors * 512, 0) {}
  void Put(uint64_t sector, const DirSector& d) {
    std::memcpy(bytes_.data() + sector * 512, d.bytes().data(), 512);
  }
  void PutData(uint64_t sector, const std::string& data) {
    std::memcpy(bytes_.data() + sector * 512, data.data(), data.size());
  }
  std::string Write(const TempDir& dir) const {
    const std::string path = dir / "hand.img";
    WriteFile(path, std::string(bytes_.begin(), bytes_.end()));
    return path;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Cluster c of the hand-made volume: 4 sectors a cluster, cluster 2 at sector 100.
constexpr uint64_t HandCluster(uint32_t c) { return 100 + (uint64_t{c} - 2) * 4; }

// File contents that tell each offset's place in its period.
std::string Pattern(size_t n, char from, int period) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(from + static_cast<int>(i % period));
  return s;
}

std::map<std::string, FoundEntry> FoundFiles(CProfessionalFatRecovery& engine) {
  std::vector<FoundEntry> files, folders;
  WalkFoundTree(engine, files, folders);
  std::map<std::string, FoundEntry> out;
  for (const FoundEntry& e : files) out[e.path] = e;
  return out;
}

TEST(DeepFatSectors, PendingFilesSplitNamesAndLostFolders) {
  PrivateStore store;
  TempDir dir;
  HandMadeImage image(400);
  // Folder 10 (its own entry gone) holds ONE.TXT and folder B (cluster 20), which
  // holds TWO.TXT and a long name whose last piece and short entry open the next sector.
  DirSector a;
  a.Dots(10, 0)
      .Add(ShortEntry("ONE     TXT", kFatAttrArchive, 40, 10))
      .Add(ShortEntry("B          ", kFatAttrDirectory, 20, 0));
  image.Put(HandCluster(10), a);
  const char* split11 = "ALONGN~1TXT";
  const auto pieces = LongNamePieces(u"A long name split over sectors.txt", split11);
  ASSERT_EQ(pieces.size(), 3u);
  DirSector b;
  b.Dots(20, 10).Add(ShortEntry("TWO     TXT", kFatAttrArchive, 30, 3000));
  while (b.used() < 512 - 64) b.Add(ShortEntry("FILLER  TXT", kFatAttrArchive, 0, 0));
  b.Add(pieces[0]).Add(pieces[1]);
  DirSector b2;
  b2.Add(pieces[2]).Add(ShortEntry(split11, kFatAttrArchive, 50, 5));
  image.Put(HandCluster(20), b);
  image.Put(HandCluster(20) + 1, b2);
  const std::string two = Pattern(3000, 'a', 23);
  image.PutData(HandCluster(30), two);
  const std::string path = image.Write(dir);

  CProfessionalFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(path, 1001), 0);
  ASSERT_EQ(engine.BeginScan(nullptr), 0);
  EXPECT_NE(engine.ReadBootSector(), 0) << "no boot sector";
  // Folder 10 comes first, before any volume is known: its files wait.
  Sweep(engine, path, 0, HandCluster(20));
  EXPECT_TRUE(engine.Volumes().empty());
  EXPECT_EQ(engine.PendingFileCount(), 1u);
  // Folder 20's start gives the volume, which places the waiting file.
  Sweep(engine, path, HandCluster(20), 400 - HandCluster(20));
  ASSERT_EQ(engine.Volumes().size(), 1u);
  EXPECT_EQ(engine.Volumes()[0].SectorsPerCluster, 4u);
  EXPECT_EQ(engine.Volumes()[0].VolumeStart + engine.Volumes()[0].DataStart, 100u);
  ASSERT_EQ(engine.FinishScan(), 0);

  const auto found = FoundFiles(engine);
  std::set<std::string> names;
  for (const auto& [p, e] : found) names.insert(p);
  const std::set<std::string> want{"LostFolder10/one.txt",
                                   "LostFolder10/b/two.txt",
                                   "LostFolder10/b/A long name split over sectors.txt",
                                   "LostFolder10/b/filler.txt"};
  EXPECT_EQ(names, want);

  // Written once, with its volume's fields, in the medium's sectors.
  size_t ones = 0;
  for (const FoundFileRecord& r : AllRecords(engine)) ones += NameOf(r) == "one.txt";
  EXPECT_EQ(ones, 1u);
  const FoundFileRecord& one = found.at("LostFolder10/one.txt").record;
  EXPECT_EQ(one.VolumeStartSector + one.DataAreaSector, 100u);
  EXPECT_EQ(+one.ClusterSize, 2048);
  EXPECT_EQ(+one.MetadataSector, HandCluster(10));

  // A file of two clusters comes out whole: its first cluster and the next.
  TempDir out;
  const FoundFileRecord& r = found.at("LostFolder10/b/two.txt").record;
  ASSERT_EQ(engine.Recover(&r, out / "two.txt", 0), 0);
  EXPECT_TRUE(ReadFile(out / "two.txt") == two);
}

TEST(DeepFatSectors, LongNamesJoinTheirShortEntriesOnlyWhole) {
  PrivateStore store;
  TempDir dir;
  HandMadeImage image(400);
  auto gone = [](DirEntryBytes e) {
    e[0] = kFatEntryDeleted;
    return e;
  };
  // Folder 10 names folder B (cluster 20), deleted with all in it: its first
  // cluster ends with the two pieces of a long name whose short entry opens its
  // second cluster, cluster 30, far from the first.
  DirSector top;
  top.Dots(10, 0).Add(ShortEntry("B          ", kFatAttrDirectory, 20, 0));
  image.Put(HandCluster(10), top);
  const char* serial11 = "SERIAL~1TXT";
  const auto serial = LongNamePieces(u"Serial shot 0005.txt", serial11);
  ASSERT_EQ(serial.size(), 2u);
  for (int k = 0; k < 4; ++k) {
    DirSector b;
    if (k == 0) b.Dots(20, 10);
    while (b.used() < 512 - (k == 3 ? 64 : 0)) b.Add(gone(ShortEntry("FILLER  TXT", kFatAttrArchive, 0, 0)));
    if (k == 3) b.Add(gone(serial[0])).Add(gone(serial[1]));
    image.Put(HandCluster(20) + k, b);
  }
  DirSector b2;
  b2.Add(gone(ShortEntry(serial11, kFatAttrArchive, 40, 600)))
      .Add(gone(ShortEntry("AFTER   TXT", kFatAttrArchive, 41, 10)));
  image.Put(HandCluster(30), b2);
  // Cluster 50 of a live folder whose first cluster is gone starts with the piece
  // next to a short entry: the name's start, without its end and extension.
  const char* bell11 = "DOORBE~1WAV";
  const auto bell = LongNamePieces(u"doorbell_chime_2.wav", bell11);
  ASSERT_EQ(bell.size(), 2u);
  DirSector c;
  c.Add(bell[1]).Add(ShortEntry(bell11, kFatAttrArchive, 60, 100));
  image.Put(HandCluster(50), c);
  const std::string photo = Pattern(600, 'A', 19);
  image.PutData(HandCluster(40), photo);
  const std::string path = image.Write(dir);

  CProfessionalFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(path, 1001), 0);
  RunScan(engine, path);
  const auto found = FoundFiles(engine);
  EXPECT_TRUE(found.count("LostFolder10/b/Serial shot 0005.txt"));
  EXPECT_TRUE(found.count("LostFolder10/b/!fter.txt")) << "the rest of the cluster stays in the folder";
  EXPECT_TRUE(found.count("LostFolder50/doorbe~1.wav"));
  std::string listed;
  for (const auto& [p, e] : found)
    listed += " " + p;
  EXPECT_EQ(found.size(), 4u) << listed;  // the fillers share one path
  auto it = found.find("LostFolder10/b/Serial shot 0005.txt");
  ASSERT_NE(it, found.end());
  TempDir out;
  ASSERT_EQ(engine.Recover(&it->second.record, out / "p.txt", 0), 0);
  EXPECT_TRUE(ReadFile(out / "p.txt") == photo);
}

// Files waiting for their volume beyond the memory bound go to a file in the
// scan's folder; every one lands where it would have without the bound: those a
// later volume places, and those only the nearest volume takes at the end.
// Twelve files in folder 10 that wait for a volume until folder 20 (whose ".."
// is 10) gives it, and three in a folder start that no volume places.
HandMadeImage PendingFilesImage() {
  HandMadeImage image(400);
  DirSector a;
  a.Dots(10, 0);
  for (int i = 0; i < 12; ++i) {
    char name11[12];
    std::snprintf(name11, sizeof name11, "P%02d     TXT", i);
    a.Add(ShortEntry(name11, kFatAttrArchive, static_cast<uint16_t>(40 + i), static_cast<uint32_t>(10 + i)));
  }
  image.Put(HandCluster(10), a);
  // A folder start one sector off where its volume puts cluster 15: no volume
  // places it, the nearest one takes its files at the end.
  DirSector off;
  off.Dots(15, 0);
  for (const char* n : {"Q0      TXT", "Q1      TXT", "Q2      TXT"}) off.Add(ShortEntry(n, kFatAttrArchive, 60, 7));
  image.Put(HandCluster(15) + 1, off);
  DirSector b;
  b.Dots(20, 10).Add(ShortEntry("TWO     TXT", kFatAttrArchive, 30, 3000));
  image.Put(HandCluster(20), b);
  return image;
}

// `orphans` directory sectors from sector 1 that no volume places until the two
// folder starts at first_anchor and 800 sectors later.
HandMadeImage OrphanSectorsImage(uint64_t orphans, uint64_t first_anchor) {
  HandMadeImage image(first_anchor + 1000);
  for (uint64_t i = 0; i < orphans; ++i) {
    char name11[12];
    std::snprintf(name11, sizeof name11, "F%07lluTXT", static_cast<unsigned long long>(i));
    DirSector d;
    d.Add(ShortEntry(name11, kFatAttrArchive, 0, 0));
    image.Put(1 + i, d);
  }
  DirSector x, y;
  x.Dots(100, 0);
  y.Dots(200, 0);
  image.Put(first_anchor, x);
  image.Put(first_anchor + 800, y);
  return image;
}

TEST(DeepFatSectors, PendingFilesAreBoundedInMemoryAndEveryOneLands) {
  PrivateStore store;
  TempDir dir;
  const std::string path = PendingFilesImage().Write(dir);

  struct Found {
    uint64_t size, metadata, data_start;
    bool operator==(const Found&) const = default;
  };
  std::map<std::string, Found> reference;
  for (size_t bound : {CProfessionalFatRecovery::kPendingMemoryBytes, 2 * sizeof(PendingFile), size_t{0}}) {
    SCOPED_TRACE(bound);
    CProfessionalFatRecovery engine(bound);
    ASSERT_EQ(engine.OpenImage(path, 1001), 0);
    ASSERT_EQ(engine.BeginScan(nullptr), 0);
    Sweep(engine, path, 0, HandCluster(20));
    EXPECT_TRUE(engine.Volumes().empty());
    EXPECT_LE(engine.PendingFileCount() * sizeof(PendingFile), bound);
    EXPECT_EQ(engine.PendingFileCount() + engine.SpilledPendingFiles(), 15u);
    const std::string spill = engine.PendingSpillPath();
    if (bound < 15 * sizeof(PendingFile)) {
      EXPECT_GT(engine.SpilledPendingFiles(), 0u);
      EXPECT_TRUE(IsRegularFile(spill));
      EXPECT_EQ(ParentPath(spill), ParentPath(engine.Catalogue()->RecordPath()));
    }
    Sweep(engine, path, HandCluster(20), 400 - HandCluster(20));
    ASSERT_EQ(engine.Volumes().size(), 1u);
    // The volume wrote the files it places as soon as it was found, spilled or not.
    size_t written = 0;
    for (const FoundFileRecord& r : AllRecords(engine)) written += !r.IsFolder;
    EXPECT_EQ(written, 13u);
    ASSERT_EQ(engine.FinishScan(), 0);
    EXPECT_FALSE(IsRegularFile(spill));

    std::map<std::string, Found> found;
    size_t files = 0;
    for (const auto& [p, e] : FoundFiles(engine)) {
      found[p] = Found{e.record.FileSize, e.record.MetadataSector,
                       e.record.VolumeStartSector + e.record.DataAreaSector};
    }
    for (const FoundFileRecord& r : AllRecords(engine)) files += !r.IsFolder;
    EXPECT_EQ(files, found.size()) << "a file written twice or outside every folder";
    EXPECT_EQ(found.size(), 16u);
    EXPECT_EQ(found.count("LostFolder10/p00.txt"), 1u);
    EXPECT_EQ(found.count("LostFolder10/p11.txt"), 1u);
    EXPECT_EQ(found.count("LostFolder15/q2.txt"), 1u);
    if (reference.empty()) reference = found;
    EXPECT_EQ(found, reference);
  }
}

TEST(DeepFatSectors, AScanThatFindsNoVolumeWritesNoFile) {
  PrivateStore store;
  TempDir dir;
  HandMadeImage image(64);
  DirSector a;
  a.Dots(10, 0).Add(ShortEntry("ONE     TXT", kFatAttrArchive, 40, 10));
  a.Add(ShortEntry("SUB        ", kFatAttrDirectory, 11, 0));
  DirSector b;
  b.Add(ShortEntry("TWO     TXT", kFatAttrArchive, 41, 10));
  image.Put(10, a);
  image.Put(30, b);
  const std::string path = image.Write(dir);
  CProfessionalFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(path, 1001), 0);
  RunScan(engine, path);
  EXPECT_TRUE(engine.Volumes().empty());
  for (const FoundFileRecord& r : AllRecords(engine)) EXPECT_EQ(+r.IsFolder, 1) << NameOf(r);
  FoundFileList top;
  ASSERT_EQ(engine.GetFolderItems(nullptr, 0, top), 0);
  EXPECT_TRUE(top.empty());
}

// Orphan sectors beyond the memory bound go to a file in the scan's folder and
// all come back at the end.
TEST(DeepFatSectors, OrphansAreBoundedInMemoryAndNoneIsDropped) {
  PrivateStore store;
  TempDir dir;
  const uint64_t orphans = CProfessionalFatRecovery::kOrphanMemoryBytes / 512 + 3000;
  const uint64_t first_anchor = orphans + 2000;
  const std::string path = OrphanSectorsImage(orphans, first_anchor).Write(dir);

  CProfessionalFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(path, 1001), 0);
  ASSERT_EQ(engine.BeginScan(nullptr), 0);
  Sweep(engine, path, 0, engine.SectorCount());
  ASSERT_EQ(engine.Volumes().size(), 1u);
  EXPECT_LE(engine.OrphanBytesInMemory(), CProfessionalFatRecovery::kOrphanMemoryBytes);
  EXPECT_GT(engine.SpilledOrphans(), 0u);
  EXPECT_EQ(engine.OrphansInMemory() + engine.SpilledOrphans(), orphans);
  const std::string spill = engine.SpillPath();
  EXPECT_EQ(ParentPath(spill), ParentPath(engine.Catalogue()->RecordPath()));
  EXPECT_TRUE(IsRegularFile(spill));
  ASSERT_EQ(engine.FinishScan(), 0);
  EXPECT_FALSE(IsRegularFile(spill));

  std::set<std::string> names;
  for (const FoundFileRecord& r : AllRecords(engine))
    if (!r.IsFolder) names.insert(NameOf(r));
  EXPECT_EQ(names.size(), orphans);
  EXPECT_EQ(*names.begin(), "f0000000.txt");
}

// Every record of the engine's catalogue, in record order, as text.
std::vector<std::string> RecordTexts(CProfessionalFatRecovery& engine) {
  std::vector<std::string> out;
  for (const FoundFileRecord& r : AllRecords(engine))
    out.push_back(std::to_string(r.RecordNumber) + " " + NameOf(r) + (r.IsFolder ? "/" : "") + " in " +
                  std::to_string(r.ObjectId) + " at " + std::to_string(uint64_t{r.MetadataSector}) +
                  " size " + std::to_string(r.FileSize));
  return out;
}

// A scan whose state is saved after [0, save_at) and which is then killed (a
// child process sweeps on and ends without cleaning up, as SIGKILL leaves its
// files) or stopped (it ends the scan and closes); a new engine takes the catalogue back to the saved count, loads the
// state and sweeps from save_at. Its records at the end.
std::vector<std::string> ResumedFrom(const std::string& image, size_t bound, uint64_t save_at,
                                     bool stopped, const TempDir& dir) {
  const std::string saved = dir / "saved";
  const pid_t child = ::fork();
  if (child == 0) {
    auto engine = std::make_unique<CProfessionalFatRecovery>(bound);
    if (engine->OpenImage(image, 1001) != 0 || engine->BeginScan(nullptr) != 0) ::_exit(3);
    engine->ReadBootSector();
    Sweep(*engine, image, 0, save_at);
    if (engine->SpilledPendingFiles() + engine->SpilledOrphans() == 0) ::_exit(6);  // nothing spilled
    if (engine->Catalogue()->Flush() != 0) ::_exit(4);
    CStateWriter out;
    const std::string name = BaseName(engine->Catalogue()->RecordPath());
    out.U32(static_cast<uint32_t>(name.size()));
    out.Bytes(name.data(), name.size());
    out.U32(engine->Catalogue()->GetRecordCount());
    if (!engine->SaveScanState(out)) ::_exit(5);
    WriteFile(saved, out.Buffer());
    if (stopped) {
      // A stop: the end of the scan for the results, then the engine closes.
      engine->KeepSpillsForResume();
      engine->FinishScan();
      engine.reset();
    } else {
      Sweep(*engine, image, save_at, engine->SectorCount() - save_at);
      engine->Catalogue()->Flush();
    }
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string bytes = ReadFile(saved);
  CStateReader in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::string name(in.U32(), '\0');
  in.Bytes(name.data(), name.size());
  const uint32_t count = in.U32();
  CProfessionalFatRecovery engine(bound);
  EXPECT_EQ(engine.OpenImage(image, 1001), 0);
  EXPECT_EQ(engine.BeginScan(name.c_str()), 0);
  EXPECT_GE(engine.Catalogue()->GetRecordCount(), count);
  EXPECT_EQ(engine.Catalogue()->CutTo(count), 0);
  engine.ReadBootSector();
  EXPECT_TRUE(engine.LoadScanState(in));
  EXPECT_TRUE(in.Ok());
  Sweep(engine, image, save_at, engine.SectorCount() - save_at);
  EXPECT_EQ(engine.FinishScan(), 0);
  return RecordTexts(engine);
}

// The spill files (pending files, orphan sectors) live on beside the state: a
// scan killed or stopped after a save and resumed from it ends as the scan that
// ran through.
TEST(DeepFatSectors, SpilledFilesAndOrphansComeBackWithTheSavedState) {
  PrivateStore store;
  TempDir dir;
  // Pending files, spilled two by two (folder 30 comes after the volume), and
  // more orphan sectors than memory keeps (they go out twice, a quarter at a time).
  HandMadeImage pending = PendingFilesImage();
  DirSector c;
  c.Dots(30, 20).Add(ShortEntry("THREE   TXT", kFatAttrArchive, 31, 300));
  pending.Put(HandCluster(30), c);
  TempDir pending_dir, lost_dir;
  const std::string pending_path = pending.Write(pending_dir);
  const uint64_t orphans = CProfessionalFatRecovery::kOrphanMemoryBytes / 512 + 6000;
  const uint64_t first_anchor = orphans + 2000;
  const std::string lost_path = OrphanSectorsImage(orphans, first_anchor).Write(lost_dir);

  struct Case {
    const char* what;
    std::string image;
    size_t bound;
    uint64_t save_at;
  } cases[] = {
      {"pending files spilled, none placed yet", pending_path, 2 * sizeof(PendingFile), HandCluster(20)},
      {"spilled files placed by a volume", pending_path, 2 * sizeof(PendingFile), HandCluster(20) + 1},
      {"orphans spilled, more after the save", lost_path, CProfessionalFatRecovery::kPendingMemoryBytes,
       orphans - 3000},
      {"orphans spilled, the volume found", lost_path, CProfessionalFatRecovery::kPendingMemoryBytes,
       first_anchor + 801},
  };
  for (const Case& k : cases) {
    CProfessionalFatRecovery whole(k.bound);
    ASSERT_EQ(whole.OpenImage(k.image, 1001), 0);
    RunScan(whole, k.image);
    const std::vector<std::string> want = RecordTexts(whole);
    ASSERT_GT(want.size(), 10u);
    for (bool stopped : {false, true}) {
      SCOPED_TRACE(std::string(k.what) + (stopped ? ", stopped" : ", killed"));
      EXPECT_EQ(ResumedFrom(k.image, k.bound, k.save_at, stopped, dir), want);
    }
  }
}

// Both FAT engines count a record's sectors in the medium's sectors, so that the
// same file found by each has the same first sector (on 4096-byte volume sectors
// in an image read as 512-byte sectors too).
TEST(DeepFatImagesSectorRule, BothFatEnginesGiveTheSameSectors) {
  for (FixtureKind kind : {FixtureKind::kFat16, FixtureKind::kFat32Sector4K}) {
    PrivateStore store;
    TempDir dir;
    Fixture fx;
    HALVO_BUILD_FIXTURE(kind, dir.path(), fx);
    CFastFatRecovery fast;
    ASSERT_EQ(fast.OpenImage(fx.image, 1001), 0);
    ASSERT_EQ(fast.Scan(nullptr), 0);
    CProfessionalFatRecovery deep;
    ASSERT_EQ(deep.OpenImage(fx.image, 1001), 0);
    RunScan(deep, fx.image);
    std::map<std::string, FoundFileRecord> deep_files;
    for (const FoundFileRecord& r : AllRecords(deep))
      if (!r.IsFolder) deep_files[NameOf(r)] = r;
    auto first_sector = [](const FoundFileRecord& r) {
      return r.VolumeStartSector + r.DataAreaSector + (uint64_t{r.ObjectId} - 2) * (r.ClusterSize / 512);
    };
    size_t compared = 0;
    for (const FoundFileRecord& f : AllRecords(fast)) {
      if (f.IsFolder) continue;
      auto d = deep_files.find(NameOf(f));
      ASSERT_NE(d, deep_files.end()) << NameOf(f);
      EXPECT_EQ(+f.ObjectId, +d->second.ObjectId) << NameOf(f);
      EXPECT_EQ(+f.ClusterSize, +d->second.ClusterSize) << NameOf(f);
      EXPECT_EQ(first_sector(f), first_sector(d->second)) << NameOf(f);
      EXPECT_EQ(f.VolumeStartSector + f.DataAreaSector,
                d->second.VolumeStartSector + d->second.DataAreaSector);
      // The entry's sector: the deep engine names the block's first sector.
      const uint64_t block = uint64_t{static_cast<uint32_t>(f.ClusterSize)} / 512;
      EXPECT_LE(+d->second.MetadataSector, +f.MetadataSector) << NameOf(f);
      EXPECT_LT(f.MetadataSector - d->second.MetadataSector, std::max<uint64_t>(block, 32)) << NameOf(f);
      ++compared;
    }
    EXPECT_GT(compared, 5u) << FixtureKindName(kind);
    EXPECT_EQ(fast.DataStart() * static_cast<uint64_t>(fast.BytesPerSector()) / 512,
              +AllRecords(fast).back().DataAreaSector);
  }
}

// A partitioned disk's two FAT volumes are told apart: each file's record
// names its own volume, and comes out whole.
TEST(DeepFatImagesTwoVolumes, ADiskWithTwoFatPartitions) {
  PrivateStore store;
  TempDir dir, out;
  Fixture fx;
  HALVO_BUILD_FIXTURE(FixtureKind::kMbrDisk, dir.path(), fx);
  // Volumes are inferred from two folder starts: the second partition, which
  // holds one folder, gets two more, with a file.
  const FixtureVolume* p2 = fx.Volume(2);
  ASSERT_NE(p2, nullptr);
  const std::string at = ShellQuote(fx.image + "@@" + std::to_string(p2->offset));
  const std::string extra = out / "extra.bin";
  std::string bytes(5000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  WriteFile(extra, bytes);
  ASSERT_EQ(RunCommand("mmd -i " + at + " ::/Extra1 ::/Extra2"), 0);
  ASSERT_EQ(RunCommand("mcopy -i " + at + " " + ShellQuote(extra) + " ::/Extra2/EXTRA.BIN"), 0);
  CProfessionalFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fx.image, 1001), 0);
  RunScan(engine, fx.image);
  ASSERT_GE(engine.Volumes().size(), 2u);
  std::vector<FoundEntry> files, folders;
  WalkFoundTree(engine, files, folders);
  std::map<std::string, const FoundEntry*> by_name;
  for (const FoundEntry& e : files) by_name[Lower(NameOf(e.record))] = &e;
  std::map<std::string, int> holders;
  for (const FixtureFile& f : fx.files) ++holders[Lower(ExpectedName(f))];
  size_t checked = 0;
  for (const FixtureFile& f : fx.files) {
    if (f.image_path.find('/', 1) == std::string::npos) continue;  // the roots
    if (f.HasTag("interleaved") || f.HasTag("fragmented")) continue;
    // The folders added above may have taken the clusters of a deleted file there.
    if (f.volume == 2 && f.deleted) continue;
    if (holders[Lower(ExpectedName(f))] != 1) continue;
    auto it = by_name.find(Lower(ExpectedName(f)));
    ASSERT_NE(it, by_name.end()) << f.image_path;
    const FoundFileRecord& r = it->second->record;
    const FixtureVolume* v = fx.Volume(f.volume);
    ASSERT_NE(v, nullptr);
    const uint64_t start = v->offset / 512, end = (v->offset + v->length) / 512;
    EXPECT_GE(r.VolumeStartSector + r.DataAreaSector, start) << f.image_path;
    EXPECT_LT(r.VolumeStartSector + r.DataAreaSector, end) << f.image_path;
    const std::string target = out / std::to_string(checked++);
    EXPECT_EQ(engine.Recover(&r, target, 0), 0) << f.image_path;
    EXPECT_TRUE(ReadFile(target) == ReadFile(f.original)) << f.image_path;
    DeleteFilePath(target);
  }
  EXPECT_GE(checked, 8u);
  auto it = by_name.find("extra.bin");
  ASSERT_NE(it, by_name.end());
  EXPECT_GE(it->second->record.VolumeStartSector + it->second->record.DataAreaSector, p2->offset / 512);
  ASSERT_EQ(engine.Recover(&it->second->record, out / "extra.out", 0), 0);
  EXPECT_TRUE(ReadFile(out / "extra.out") == bytes);
}

// Two FAT16 partitions, found by inference alone (the range is the whole disk):
// each has its first folder at cluster 2, and each folder keeps its own name and
// its own files.
TEST(DeepFatImagesTwoVolumes, FoldersOfTheSameClusterInTwoVolumesStayApart) {
  if (!HaveTool("sfdisk") || !HaveTool("mkfs.fat") || !HaveTool("mcopy")) GTEST_SKIP() << "tools missing";
  PrivateStore store;
  TempDir dir;
  const std::string img = dir / "two16.img";
  const uint64_t p1 = 2048, p2 = 2048 + 40960;
  ASSERT_EQ(RunCommand("truncate -s 48M " + ShellQuote(img) +
                       " && printf 'label: dos\\nstart=2048, size=40960, type=6\\nstart=43008, "
                       "size=40960, type=6\\n' | sfdisk -q " + ShellQuote(img)),
            0);
  struct Part {
    uint64_t start;
    const char* first;   // the folder at cluster 2
    const char* second;  // a second folder start, for the inference
    const char* file;
  };
  const Part parts[] = {{p1, "ALPHA", "BETA", "AONE.TXT"}, {p2, "GAMMA", "DELTA", "GONE.TXT"}};
  std::map<std::string, std::string> expected;  // path -> bytes
  for (const Part& p : parts) {
    ASSERT_EQ(RunCommand("mkfs.fat --invariant -F 16 -s 4 --offset " + std::to_string(p.start) + " " +
                         ShellQuote(img) + " 20480 >/dev/null 2>&1"),
              0);
    const std::string at = ShellQuote(img + "@@" + std::to_string(p.start * 512));
    ASSERT_EQ(RunCommand("mmd -i " + at + " ::/" + p.first + " ::/" + p.second), 0);
    std::string bytes(3000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + p.first[0]);
    const std::string src = dir / p.file;
    WriteFile(src, bytes);
    ASSERT_EQ(RunCommand("mcopy -i " + at + " " + ShellQuote(src) + " ::/" + p.first + "/" + p.file), 0);
    expected[Lower(std::string(p.first) + "/" + p.file)] = bytes;
  }
  CProfessionalFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(img, 1001), 0);
  RunScan(engine, img);
  ASSERT_EQ(engine.Volumes().size(), 2u);
  std::vector<FoundEntry> files, folders;
  WalkFoundTree(engine, files, folders);
  std::set<std::string> folder_names;
  for (const FoundEntry& e : folders) folder_names.insert(Lower(e.path));
  for (const char* name : {"alpha", "gamma"}) EXPECT_TRUE(folder_names.count(name)) << name;
  std::map<std::string, const FoundEntry*> found;
  for (const FoundEntry& e : files) found[Lower(e.path)] = &e;
  EXPECT_EQ(found.size(), expected.size());
  for (const auto& [path, bytes] : expected) {
    auto it = found.find(path);
    ASSERT_NE(it, found.end()) << path;
    const std::string target = dir / "out.bin";
    ASSERT_EQ(engine.Recover(&it->second->record, target, 0), 0) << path;
    EXPECT_TRUE(ReadFile(target) == bytes) << path;
    DeleteFilePath(target);
  }
}

// A FAT16 partition whose boot sector is gone, on a disk scanned whole: its root
// region and the first folder's sectors after its "."/".." sector are met before
// the volume is inferred and wait as orphans. Drained, the folder's sectors go
// to the folder, not to the root region drained before them.
TEST(DeepFatImagesTwoVolumes, AFirstFolderDrainedAfterTheRootRegionKeepsItsFiles) {
  if (!HaveTool("sfdisk") || !HaveTool("mkfs.fat") || !HaveTool("mcopy")) GTEST_SKIP() << "tools missing";
  PrivateStore store;
  TempDir dir;
  const std::string img = dir / "disk16.img";
  ASSERT_EQ(RunCommand("truncate -s 24M " + ShellQuote(img) +
                       " && printf 'label: dos\\nstart=2048, size=40960, type=6\\n' | sfdisk -q " +
                       ShellQuote(img) + " && mkfs.fat --invariant -F 16 -s 4 --offset 2048 " +
                       ShellQuote(img) + " 20480 >/dev/null 2>&1"),
            0);
  const std::string at = ShellQuote(img + "@@" + std::to_string(2048 * 512));
  ASSERT_EQ(RunCommand("mmd -i " + at + " ::/PHOTOS ::/OTHER"), 0);
  std::string sources;
  for (int i = 0; i < 62; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.TXT", i);
    WriteFile(dir / name, std::string(100 + i, static_cast<char>('a' + i % 26)));
    sources += " " + ShellQuote(dir / name);
  }
  ASSERT_EQ(RunCommand("mcopy -i " + at + sources + " ::/PHOTOS/"), 0);
  ASSERT_EQ(RunCommand("mcopy -i " + at + " " + ShellQuote(dir / "F00.TXT") + " ::/TOP.TXT"), 0);
  const std::vector<uint8_t> zeros(512, 0);
  PatchFile(img, 2048 * 512, zeros.data(), zeros.size());
  CProfessionalFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(img, 1001), 0);
  RunScan(engine, img);
  std::vector<FoundEntry> files, folders;
  WalkFoundTree(engine, files, folders);
  size_t in_folder = 0;
  std::set<std::string> at_top;
  for (const FoundEntry& e : files) {
    const std::string path = Lower(e.path);
    if (path.rfind("photos/f", 0) == 0) ++in_folder;
    if (path.find('/') == std::string::npos) at_top.insert(path);
  }
  EXPECT_EQ(in_folder, 62u);
  EXPECT_EQ(at_top, (std::set<std::string>{"top.txt"}));
}

// Opened on one partition of a disk, the engine reads only that range, read-only:
// its sector count is the partition's, the volume its boot sector gives is
// placed at the partition's start, and the disk is left as it was.
TEST(DeepFatImagesTwoVolumes, OnePartitionOfADiskReadOnly) {
  PrivateStore store;
  TempDir dir;
  Fixture fx;
  HALVO_BUILD_FIXTURE(FixtureKind::kMbrDisk, dir.path(), fx);
  ASSERT_EQ(::chmod(fx.image.c_str(), 0444), 0);
  const std::string before = ReadFile(fx.image);
  ScopedEnv map("HALVO_DRIVE_MAP", "42=" + fx.image);
  const FixtureVolume* p2 = fx.Volume(2);
  ASSERT_NE(p2, nullptr);
  CProfessionalFatRecovery engine;
  ASSERT_EQ(engine.OpenDisk(42, p2->offset / 512, p2->length / 512, 1001), 0);
  EXPECT_EQ(engine.RangeStart(), p2->offset / 512);
  EXPECT_EQ(engine.SectorCount(), p2->length / 512);
  ASSERT_EQ(engine.BeginScan(nullptr), 0);
  ASSERT_EQ(engine.ReadBootSector(), 0);
  ASSERT_EQ(engine.Volumes().size(), 1u);
  const FatVolumeInfo v = engine.Volumes()[0];
  EXPECT_EQ(v.VolumeStart, p2->offset / 512);
  EXPECT_EQ(v.SectorsPerCluster, 4u);
  // FAT16: the root region is the boot sector's 512 entries, 32 sectors.
  EXPECT_EQ(v.RootSectors, 32u);
  Sweep(engine, fx.image, engine.RangeStart(), engine.SectorCount());
  ASSERT_EQ(engine.FinishScan(), 0);
  std::vector<FoundEntry> files, folders;
  WalkFoundTree(engine, files, folders);
  std::set<std::string> names;
  for (const FoundEntry& e : files) names.insert(Lower(e.path));
  EXPECT_TRUE(names.count("camera/img_2001.jpg"));
  EXPECT_TRUE(names.count("note.txt"));
  EXPECT_FALSE(names.count("dcim/100canon/img_0001.jpg")) << "the first partition is not read";
  EXPECT_TRUE(ReadFile(fx.image) == before);
  ::chmod(fx.image.c_str(), 0644);
}

// Damaged folder links end every walk: a folder that names itself as its parent,
// two folders that name each other, and a folder entry naming its own folder.
TEST(DeepFatSectors, FoldersThatLoopEndTheWalks) {
  PrivateStore store;
  TempDir dir;
  HandMadeImage image(400);
  DirSector self, a, b;
  self.Dots(10, 10).Add(ShortEntry("SELF    TXT", kFatAttrArchive, 40, 10))
      .Add(ShortEntry("ME         ", kFatAttrDirectory, 10, 0));
  a.Dots(20, 30).Add(ShortEntry("A       TXT", kFatAttrArchive, 41, 10))
      .Add(ShortEntry("B          ", kFatAttrDirectory, 30, 0));
  b.Dots(30, 20).Add(ShortEntry("B       TXT", kFatAttrArchive, 42, 10))
      .Add(ShortEntry("A          ", kFatAttrDirectory, 20, 0));
  image.Put(HandCluster(10), self);
  image.Put(HandCluster(20), a);
  image.Put(HandCluster(30), b);
  const std::string path = image.Write(dir);
  CProfessionalFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(path, 1001), 0);
  RunScan(engine, path);
  ASSERT_EQ(engine.Volumes().size(), 1u);
  std::set<std::string> names;
  for (const FoundFileRecord& r : AllRecords(engine))
    if (!r.IsFolder) names.insert(NameOf(r));
  EXPECT_EQ(names, (std::set<std::string>{"self.txt", "a.txt", "b.txt"}));
  for (const FoundFileRecord& r : AllRecords(engine)) {
    std::string parent;
    EXPECT_EQ(engine.GetParentPath(&r, parent), 0);
  }
}

// The byte offset of the short entry `name11` in the directory block at `at`.
uint64_t EntryOffset(const std::string& image, uint64_t at, uint64_t bytes, const char* name11) {
  for (uint64_t p = at; p + 32 <= at + bytes && p + 32 <= image.size(); p += 32)
    if (std::memcmp(image.data() + p, name11, 11) == 0) return p;
  return 0;
}

uint32_t EntryClusterAt(const std::string& image, uint64_t entry) {
  return static_cast<uint8_t>(image[entry + 26]) | (static_cast<uint8_t>(image[entry + 27]) << 8);
}

// Every record a catalogue holds can be reached by walking the engine's tree.
template <typename Engine>
void ExpectEveryRecordReachable(Engine& engine, size_t& records, std::set<std::string>& paths) {
  std::vector<FoundEntry> files, folders;
  WalkFoundTree(engine, files, folders);
  for (const FoundEntry& e : files) paths.insert(Lower(e.path));
  std::set<uint32_t> reached;
  for (const FoundEntry& e : files) reached.insert(+e.record.RecordNumber);
  for (const FoundEntry& e : folders) reached.insert(+e.record.RecordNumber);
  const std::vector<FoundFileRecord> all = AllRecords(engine);
  records = all.size();
  for (const FoundFileRecord& r : all) EXPECT_TRUE(reached.count(+r.RecordNumber)) << NameOf(r);
}

// Damaged folder links hide no find, in the fast walk and in the deep rebuild: a
// folder entry in A/B names A's cluster again (a loop), and D's "." names a
// cluster that holds no folder. Every file was deleted first.
TEST(DeepFatImagesLoops, EveryRecordStaysInTheTree) {
  if (!HaveTool("mkfs.fat") || !HaveTool("mcopy")) GTEST_SKIP() << "mtools or mkfs.fat missing";
  PrivateStore store;
  TempDir dir;
  const std::string img = dir / "loop16.img";
  const std::string at = ShellQuote(img);
  ASSERT_EQ(RunCommand("mkfs.fat -C --invariant -F 16 -s 4 " + at + " 20480 >/dev/null"), 0);
  ASSERT_EQ(RunCommand("mmd -i " + at + " ::/A ::/A/B ::/A/B/C ::/D"), 0);
  std::vector<std::string> deleted;
  for (const char* folder : {"A", "A/B", "A/B/C", "D"}) {
    for (int i = 0; i < 3; ++i) {
      const std::string name = "F" + std::to_string(i) + ".TXT";
      const std::string src = dir / name;
      WriteFile(src, std::string(700 + 10 * i, static_cast<char>('k' + i)));
      const std::string target = std::string("::/") + folder + "/" + name;
      ASSERT_EQ(RunCommand("mcopy -i " + at + " " + ShellQuote(src) + " " + target), 0);
      deleted.push_back(target);
    }
  }
  for (const std::string& target : deleted) ASSERT_EQ(RunCommand("mdel -i " + at + " " + target), 0);
  std::string image = ReadFile(img);
  FatGeometry g{};
  ASSERT_TRUE(ReadFatGeometry(reinterpret_cast<const uint8_t*>(image.data()), 512, g));
  const uint64_t cluster_bytes = uint64_t{g.SectorsPerCluster} * 512;
  const uint64_t data = uint64_t{g.DataStart} * 512, root = data - uint64_t{g.RootSectors} * 512;
  auto cluster_at = [&](uint32_t c) { return data + (uint64_t{c} - 2) * cluster_bytes; };
  const uint64_t a = EntryOffset(image, root, data - root, "A          ");
  const uint64_t d = EntryOffset(image, root, data - root, "D          ");
  ASSERT_NE(a, 0u);
  ASSERT_NE(d, 0u);
  const uint32_t a_cluster = EntryClusterAt(image, a);
  const uint64_t b = EntryOffset(image, cluster_at(a_cluster), cluster_bytes, "B          ");
  ASSERT_NE(b, 0u);
  const uint64_t c = EntryOffset(image, cluster_at(EntryClusterAt(image, b)), cluster_bytes, "C          ");
  ASSERT_NE(c, 0u);
  PatchLe16(img, c + 26, static_cast<uint16_t>(a_cluster));
  PatchLe16(img, cluster_at(EntryClusterAt(image, d)) + 26, 4000);  // D's "."

  CFastFatRecovery fast;
  ASSERT_EQ(fast.OpenImage(img, 1001), 0);
  ASSERT_EQ(fast.Scan(nullptr), 0);
  size_t records = 0;
  std::set<std::string> paths;
  ExpectEveryRecordReachable(fast, records, paths);
  EXPECT_GE(records, 9u) << "the files of A, B and D";
  // The loop is broken at the repeat: A and B keep their places.
  for (const char* path : {"a/!0.txt", "a/b/!2.txt"}) EXPECT_TRUE(paths.count(path)) << path;
  CProfessionalFatRecovery deep;
  ASSERT_EQ(deep.OpenImage(img, 1001), 0);
  RunScan(deep, img);
  paths.clear();
  ExpectEveryRecordReachable(deep, records, paths);
  EXPECT_GE(records, 12u) << "the files of A, B, C and D";
  for (const char* path : {"a/!0.txt", "a/b/!2.txt"}) EXPECT_TRUE(paths.count(path)) << path;
}

// A FAT32 volume at the range start, its root at cluster 2, and after it a
// FAT16 volume whose first folder is at cluster 2 too: the root's files stay at
// the top, the folder's under the folder, and every record is in the tree.
TEST(DeepFatImagesLoops, AFat32RootAndAnotherVolumesFolderOfItsClusterStayApart) {
  if (!HaveTool("mkfs.fat") || !HaveTool("mcopy")) GTEST_SKIP() << "mtools or mkfs.fat missing";
  PrivateStore store;
  TempDir dir;
  const std::string img32 = dir / "a32.img", img16 = dir / "b16.img", img = dir / "both.img";
  ASSERT_EQ(RunCommand("mkfs.fat -C --invariant -F 32 -s 1 " + ShellQuote(img32) + " 40960 >/dev/null"), 0);
  ASSERT_EQ(RunCommand("mkfs.fat -C --invariant -F 16 -s 4 " + ShellQuote(img16) + " 20480 >/dev/null"), 0);
  WriteFile(dir / "ROOT.TXT", std::string(900, 'r'));
  WriteFile(dir / "INNER.TXT", std::string(800, 'i'));
  ASSERT_EQ(RunCommand("mcopy -i " + ShellQuote(img32) + " " + ShellQuote(dir / "ROOT.TXT") + " ::/"), 0);
  ASSERT_EQ(RunCommand("mmd -i " + ShellQuote(img16) + " ::/INNER ::/OTHER"), 0);
  ASSERT_EQ(RunCommand("mcopy -i " + ShellQuote(img16) + " " + ShellQuote(dir / "INNER.TXT") + " ::/INNER/"), 0);
  ASSERT_EQ(RunCommand("cat " + ShellQuote(img32) + " " + ShellQuote(img16) + " > " + ShellQuote(img)), 0);
  CProfessionalFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(img, 1001), 0);
  RunScan(engine, img);
  ASSERT_EQ(engine.RootFolderId(), 2u);
  size_t records = 0;
  std::set<std::string> paths;
  ExpectEveryRecordReachable(engine, records, paths);
  EXPECT_TRUE(paths.count("root.txt"));
  EXPECT_TRUE(paths.count("inner/inner.txt"));
}

// Large clusters: a FAT16 volume of 16 sectors a cluster and a FAT12 one of 64,
// nested folders, a deleted file, boot sector and tables wiped.
TEST(DeepFatImagesClusters, LargeClustersAreInferred) {
  if (!HaveTool("mkfs.fat") || !HaveTool("mcopy")) GTEST_SKIP() << "mtools or mkfs.fat missing";
  for (const auto& [spc, fat] : {std::pair{16, "16"}, std::pair{64, "12"}}) {
    PrivateStore store;
    TempDir dir, out;
    const std::string img = dir / "big.img";
    const std::string q = ShellQuote(img);
    ASSERT_EQ(RunCommand("mkfs.fat -C " + q + " 65536 -F " + fat + " -s " + std::to_string(spc) +
                         " >/dev/null 2>&1"),
              0);
    ASSERT_EQ(RunCommand("mmd -i " + q + " ::/Photos ::/Photos/Trip ::/Photos/Trip/Day2"), 0);
    // Not pictures: their bytes are no picture, and would fail the listing's check.
    std::map<std::string, std::string> files{{"Photos/first.dat", ""},
                                             {"Photos/Trip/Beach picture.dat", ""},
                                             {"Photos/Trip/Day2/sunset.dat", ""},
                                             {"Photos/Trip/Day2/deleted clip.mp4", ""}};
    int n = 0;
    for (auto& [path, data] : files) {
      data.resize(40000 + 9000 * n++);
      for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + n);
      const std::string src = dir / ("src" + std::to_string(n));
      WriteFile(src, data);
      ASSERT_EQ(RunCommand("mcopy -i " + q + " " + ShellQuote(src) + " " + ShellQuote("::/" + path)), 0);
    }
    ASSERT_EQ(RunCommand("mdel -i " + q + " " + ShellQuote("::/Photos/Trip/Day2/deleted clip.mp4")), 0);
    const std::vector<uint8_t> boot = ReadFileHead(img, 4096);
    FatGeometry g{};
    ASSERT_TRUE(ReadFatGeometry(boot.data(), boot.size(), g));
    const std::vector<uint8_t> zeros(
        (uint64_t{g.ReservedSectors} + uint64_t{g.NumberOfFats} * g.SectorsPerFat) * 512, 0);
    PatchFile(img, 0, zeros.data(), zeros.size());

    CProfessionalFatRecovery engine;
    ASSERT_EQ(engine.OpenImage(img, 1001), 0);
    RunScan(engine, img);
    ASSERT_EQ(engine.Volumes().size(), 1u) << spc;
    EXPECT_EQ(engine.Volumes()[0].SectorsPerCluster, static_cast<uint32_t>(spc));
    std::map<std::string, FoundEntry> found;
    for (auto& [p, e] : FoundFiles(engine)) found[Lower(p)] = e;
    for (const auto& [path, data] : files) {
      std::string want = Lower(path);
      if (want.find("deleted") != std::string::npos) want = "photos/trip/day2/deleted clip.mp4";
      auto it = found.find(want);
      ASSERT_NE(it, found.end()) << spc << " " << want;
      ASSERT_EQ(engine.Recover(&it->second.record, out / "f", 0), 0);
      EXPECT_TRUE(ReadFile(out / "f") == data) << spc << " " << want;
      DeleteFilePath(out / "f");
    }
  }
}

// A range that begins inside an old volume: cluster 2 lies before the range's
// start, and the volume is still placed right.
TEST(DeepFatSectors, ClusterTwoBeforeTheRangeStart) {
  PrivateStore store;
  TempDir dir;
  HandMadeImage image(3000);
  // 8 sectors a cluster, cluster 2 at sector 716; the range starts at 1000.
  auto at = [](uint32_t c) { return 716 + (uint64_t{c} - 2) * 8; };
  DirSector a, b;
  a.Dots(100, 0).Add(ShortEntry("DATA    BIN", kFatAttrArchive, 150, 1000));
  b.Dots(200, 0);
  image.Put(at(100), a);
  image.Put(at(200), b);
  std::string data(1000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  image.PutData(at(150), data);
  const std::string path = image.Write(dir);
  ScopedEnv map("HALVO_DRIVE_MAP", "43=" + path);
  CProfessionalFatRecovery engine;
  ASSERT_EQ(engine.OpenDisk(43, 1000, 2000, 1001), 0);
  ASSERT_EQ(engine.BeginScan(nullptr), 0);
  Sweep(engine, path, 1000, 2000);
  ASSERT_EQ(engine.FinishScan(), 0);
  ASSERT_EQ(engine.Volumes().size(), 1u);
  EXPECT_EQ(engine.Volumes()[0].VolumeStart + engine.Volumes()[0].DataStart, 716u);
  const auto found = FoundFiles(engine);
  ASSERT_EQ(found.count("LostFolder100/data.bin"), 1u);
  TempDir out;
  ASSERT_EQ(engine.Recover(&found.at("LostFolder100/data.bin").record, out / "data.bin", 0), 0);
  EXPECT_TRUE(ReadFile(out / "data.bin") == data);
}

}  // namespace
}  // namespace halvo::test
