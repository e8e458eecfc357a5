// The fast FAT engine's table window, chain rules, allocation bitmap and free
// extents, and its walk over damaged volumes: FAT images made here with mkfs.fat
// and mtools, then edited in place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "common/text.h"
#include "engines/fast_fat_recovery.h"
#include "platform/fs.h"
#include "tests/engines/fat_sector_builder.h"
#include "tests/engines/fat_test_support.h"
#include "tests/support/fake_sector_source.h"
#include "tests/support/media_files.h"
#include "tests/support/process_io.h"

namespace halvo::test {
namespace {

constexpr const char* kMtools = "MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null ";

// A FAT image made with mkfs.fat in a temporary folder, filled with mtools.
class SmallFat {
 public:
  SmallFat(const TempDir& dir, const std::string& mkfs_args, uint64_t kib)
      : image_(dir / "fat.img") {
    ok_ = HaveTool("mkfs.fat") && HaveTool("mcopy") &&
          RunCommand("mkfs.fat -C --invariant " + mkfs_args + " '" + image_ + "' " +
                     std::to_string(kib) + " > /dev/null 2>&1") == 0;
  }
  bool ok() const { return ok_; }
  const std::string& image() const { return image_; }
  // An mtools command with "IMG" standing for the image.
  void Run(std::string command) const {
    for (size_t at; (at = command.find("IMG")) != std::string::npos;)
      command.replace(at, 3, "'" + image_ + "'");
    ASSERT_EQ(RunCommand(std::string(kMtools) + command + " > /dev/null 2>&1"), 0) << command;
  }

 private:
  std::string image_;
  bool ok_ = false;
};

#define REQUIRE_FAT(fat) \
  if (!(fat).ok()) GTEST_SKIP() << "mkfs.fat or mtools missing"

uint64_t ClusterOffset(const CFastFatRecovery& e, uint32_t c) {
  return (e.VolumeStart() + e.DataStart() + uint64_t(c - 2) * e.SectorsPerCluster()) *
         uint64_t(e.BytesPerSector());
}
uint64_t TableOffset(const CFastFatRecovery& e) { return e.TableStart() * uint64_t(e.BytesPerSector()); }

// The byte offset of a short entry (11 name bytes; a deleted one starts 0xE5) in
// a region of the image.
uint64_t FindShortEntry(const std::string& image, uint64_t from, uint64_t length,
                        const std::string& name11) {
  const std::vector<uint8_t> bytes = ReadFileAt(image, from, static_cast<size_t>(length));
  for (size_t i = 0; i + 32 <= bytes.size(); i += 32) {
    const bool same = std::equal(name11.begin() + 1, name11.end(), bytes.begin() + i + 1);
    if (same && (bytes[i] == uint8_t(name11[0]) || bytes[i] == 0xE5) && bytes[i + 11] != 0x0F)
      return from + i;
  }
  ADD_FAILURE() << "no entry " << name11;
  return 0;
}

// Opens and scans the image; the one folder listed at the top of what was found.
void ScanForTheTopFolder(CFastFatRecovery& engine, const std::string& image, FoundFileRecord& out) {
  ASSERT_EQ(engine.OpenImage(image, 1001), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  FoundFileList top;
  ASSERT_EQ(engine.GetFolderItems(nullptr, 0, top), 0);
  ASSERT_EQ(top.size(), 1u);
  out = top[0];
}

std::string Junk(size_t n, uint8_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  return s;
}

TEST(FastFatTable, Fat32NextClusterRules) {
  TempDir dir;
  SmallFat fat(dir, "-F 32 -S 512 -s 1", 40960);
  REQUIRE_FAT(fat);
  uint64_t table = 0;
  {
    CFastFatRecovery probe;
    ASSERT_EQ(probe.OpenImage(fat.image(), 1001), 0);
    table = TableOffset(probe);
  }
  struct Case {
    uint32_t cluster, entry, next;
  };
  const Case cases[] = {
      {1000, 0x1000000A, 10},  // the top four bits do not count
      {1001, 0x0FFFFFFF, 0},   // end marks
      {1002, 0xFFFFFFF8, 0},
      {1003, 0x0FFFFFF7, 0},   // a bad-cluster mark lies outside the data area
      {1004, 0x00FFFFFF, 0},   // beyond the last cluster
      {1005, 1, 0},            // cluster 1 is no data cluster
      {1010, 0, 1011},         // free entries: a deleted file goes on through them
      {1011, 0, 1012},
      {1012, 0, 0},            // ... and ends before the first used one
      {1013, 77, 77},
  };
  for (const Case& c : cases) PatchLe32(fat.image(), table + 4ull * c.cluster, c.entry);

  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fat.image(), 1001), 0);
  EXPECT_EQ(engine.Kind(), FatKind::Fat32);
  uint32_t raw = 0;
  EXPECT_EQ(engine.ReadFatEntry(1000, raw), 0);
  EXPECT_EQ(raw, 0x1000000Au);
  for (const Case& c : cases) {
    uint32_t next = 12345;
    engine.NextCluster(c.cluster, next);
    EXPECT_EQ(next, c.next) << c.cluster;
  }
  // An entry beyond the table cannot be read.
  EXPECT_EQ(engine.ReadFatEntry(0xFFFFFFF0u, raw), ERROR_INVALID_PARAMETER);
}

TEST(FastFatTable, SixteenAndTwelveBitEntries) {
  TempDir dir;
  {
    SmallFat fat16(dir, "-F 16 -S 512 -s 4", 20480);
    REQUIRE_FAT(fat16);
    CFastFatRecovery probe;
    ASSERT_EQ(probe.OpenImage(fat16.image(), 1001), 0);
    const uint64_t table = TableOffset(probe);
    PatchLe16(fat16.image(), table + 2 * 500, 0xFFF8);
    PatchLe16(fat16.image(), table + 2 * 501, 0x0100);
    CFastFatRecovery engine;
    ASSERT_EQ(engine.OpenImage(fat16.image(), 1001), 0);
    EXPECT_EQ(engine.Kind(), FatKind::Fat16);
    uint32_t next = 1;
    engine.NextCluster(500, next);
    EXPECT_EQ(next, 0u);
    engine.NextCluster(501, next);
    EXPECT_EQ(next, 0x100u);
  }
  {
    TempDir dir12;
    SmallFat fat12(dir12, "-F 12", 1440);
    REQUIRE_FAT(fat12);
    CFastFatRecovery probe;
    ASSERT_EQ(probe.OpenImage(fat12.image(), 1001), 0);
    EXPECT_EQ(probe.Kind(), FatKind::Fat12);
    // Entries 600 (even) = 0x123 and 601 (odd) = 0xFF8 share bytes 900-902.
    const uint8_t packed[3] = {0x23, 0x81, 0xFF};
    PatchFile(fat12.image(), TableOffset(probe) + 900, packed, 3);
    CFastFatRecovery engine;
    ASSERT_EQ(engine.OpenImage(fat12.image(), 1001), 0);
    uint32_t v = 0;
    ASSERT_EQ(engine.ReadFatEntry(600, v), 0);
    EXPECT_EQ(v, 0x123u);
    ASSERT_EQ(engine.ReadFatEntry(601, v), 0);
    EXPECT_EQ(v, 0xFF8u);
    uint32_t next = 1;
    engine.NextCluster(600, next);
    EXPECT_EQ(next, 0x123u);
    engine.NextCluster(601, next);
    EXPECT_EQ(next, 0u);
  }
}

// A run read at once from the table window is what NextCluster gives step by
// step: used entries that point at the next cluster, free entries followed by
// free ones, up to an end mark, a jump, a bad or used entry, the volume's end.
TEST(FastFatTable, RunsAreWhatTheChainRulesGiveStepByStep) {
  struct Format {
    const char* args;
    uint64_t kib;
    FatKind kind;
  } formats[] = {
      {"-F 32 -S 512 -s 1", 40960, FatKind::Fat32},
      {"-F 16 -S 512 -s 4", 20480, FatKind::Fat16},
      {"-F 12", 1440, FatKind::Fat12},
  };
  constexpr uint32_t kBase = 300;
  // Entries from kBase on; what follows them stays free to the volume's end.
  const uint32_t entries[] = {kBase + 1, kBase + 2, kBase + 3, 0x0FFFFFFF, 0, 0, 0, kBase + 9,
                              kBase + 9, kBase + 10, 1, 0, kBase + 13, kBase + 14, 0, kBase + 16};
  for (const Format& f : formats) {
    SCOPED_TRACE(f.args);
    TempDir dir;
    SmallFat fat(dir, f.args, f.kib);
    REQUIRE_FAT(fat);
    uint64_t table = 0;
    {
      CFastFatRecovery probe;
      ASSERT_EQ(probe.OpenImage(fat.image(), 1001), 0);
      ASSERT_EQ(probe.Kind(), f.kind);
      table = TableOffset(probe);
    }
    const uint32_t mask = f.kind == FatKind::Fat32 ? 0x0FFFFFFFu : f.kind == FatKind::Fat16 ? 0xFFFFu : 0xFFFu;
    for (uint32_t i = 0; i < std::size(entries); ++i) {
      const uint32_t c = kBase + i, v = entries[i] & mask;
      if (f.kind == FatKind::Fat32) PatchLe32(fat.image(), table + 4ull * c, v);
      if (f.kind == FatKind::Fat16) PatchLe16(fat.image(), table + 2ull * c, static_cast<uint16_t>(v));
      if (f.kind == FatKind::Fat12) {
        const uint64_t at = table + c + c / 2;
        const std::vector<uint8_t> b = ReadFileAt(fat.image(), at, 2);
        uint16_t two = static_cast<uint16_t>(b[0] | b[1] << 8);
        two = (c & 1) ? static_cast<uint16_t>((two & 0x000F) | v << 4) : static_cast<uint16_t>((two & 0xF000) | v);
        PatchLe16(fat.image(), at, two);
      }
    }
    CFastFatRecovery engine;
    ASSERT_EQ(engine.OpenImage(fat.image(), 1001), 0);
    for (uint32_t c = kBase - 2; c < kBase + std::size(entries) + 2; ++c) {
      for (uint32_t limit : {1u, 3u, 0xFFFFFFFFu}) {
        uint32_t expected = 0;
        for (uint32_t n = c, next = 0; expected < limit; ++n, ++expected) {
          engine.NextCluster(n, next);
          if (next != n + 1) break;
        }
        EXPECT_EQ(engine.RunAfter(c, limit), expected) << c << " " << limit;
      }
    }
  }
}

// A floppy's root region is 224 entries (14 sectors), not 32 sectors: the data
// area starts where the volume says, and the whole volume is smaller than the
// table window.
TEST(FastFatTable, Fat12GeometryComesFromTheBootSector) {
  TempDir dir;
  SmallFat fat(dir, "-F 12", 1440);
  REQUIRE_FAT(fat);
  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fat.image(), 1001), 0);
  EXPECT_EQ(engine.Kind(), FatKind::Fat12);
  EXPECT_EQ(engine.RootSectors(), 14u);
  EXPECT_EQ(engine.DataStart(), 1u + 2 * 9 + 14);
  EXPECT_EQ(engine.RootFolderId(), 0u);
  EXPECT_EQ(engine.LoadAllocationBitmap(), 0);
}

// An image cut short keeps the table entries its boot sector says: a FAT16 volume
// of 10,211 clusters cut to 16,000 sectors (under 4,085 clusters left) is still
// read with 16-bit entries, so the deleted files wholly inside it come out whole.
TEST(FastFatTable, AVolumeCutShortKeepsItsEntryWidth) {
  PrivateStore store;
  TempDir dir, out;
  SmallFat fat(dir, "-F 16 -S 512 -s 4", 20480);
  REQUIRE_FAT(fat);
  std::map<std::string, std::string> originals;
  std::string names;
  for (int i = 0; i < 10; ++i) {
    const std::string name = "FILE" + std::to_string(i) + ".BIN";
    originals[name] = Junk(40000 + 3000 * i, static_cast<uint8_t>(i + 1));
    WriteFile(dir / name, originals[name]);
    names += " '" + (dir / name) + "'";
  }
  fat.Run("mcopy -i IMG" + names + " ::/");
  for (const auto& [name, bytes] : originals) fat.Run("mdel -i IMG ::/" + name);
  ASSERT_EQ(::truncate(fat.image().c_str(), 16000 * 512), 0);

  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fat.image(), 1001), 0);
  EXPECT_EQ(engine.Kind(), FatKind::Fat16);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  std::vector<FoundEntry> files, folders;
  WalkFoundTree(engine, files, folders);
  std::set<std::string> recovered;
  for (const FoundEntry& e : files) {
    const std::string name = NameOf(e.record).substr(1);  // the deleted entry lost its first letter
    const auto it = std::find_if(originals.begin(), originals.end(),
                                 [&](const auto& o) { return ToLowerAscii(o.first.substr(1)) == ToLowerAscii(name); });
    ASSERT_NE(it, originals.end()) << NameOf(e.record);
    const std::string target = out / name;
    ASSERT_EQ(engine.Recover(&e.record, target, 0), 0) << it->first;
    EXPECT_TRUE(ReadFile(target) == it->second) << it->first;
    recovered.insert(it->first);
  }
  EXPECT_EQ(recovered.size(), originals.size());
}

TEST(FastFatBitmap, TenDataClustersGiveTwoBytes) {
  TempDir dir;
  SmallFat fat(dir, "-F 12", 1440);
  REQUIRE_FAT(fat);
  uint64_t table = 0;
  uint32_t data_start = 0;
  {
    CFastFatRecovery probe;
    ASSERT_EQ(probe.OpenImage(fat.image(), 1001), 0);
    table = TableOffset(probe);
    data_start = probe.DataStart();
  }
  PatchLe16(fat.image(), 19, static_cast<uint16_t>(data_start + 10));  // 16-bit total
  // Cluster 11 (odd) used: bytes 16-17 hold entries 10 and 11.
  const uint8_t packed[2] = {0x00, 0xF0};
  PatchFile(fat.image(), table + 15, packed, 2);
  const uint8_t high[1] = {0xFF};
  PatchFile(fat.image(), table + 17, high, 1);
  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fat.image(), 1001), 0);
  EXPECT_EQ(engine.ClusterCount(), 10u);
  ASSERT_EQ(engine.LoadAllocationBitmap(), 0);
  ASSERT_EQ(engine.BitmapBytes(), 2u);
  EXPECT_EQ(engine.Bitmap()[0], 0x00);
  EXPECT_EQ(engine.Bitmap()[1], 0x02);  // bit 9: cluster 11
}

TEST(FastFatBitmap, FreeExtentsFollowTheBitmap) {
  TempDir dir;
  SmallFat fat(dir, "-F 16 -S 512 -s 4", 20480);
  REQUIRE_FAT(fat);
  CFastFatRecovery probe;
  ASSERT_EQ(probe.OpenImage(fat.image(), 1001), 0);
  const uint32_t n = probe.ClusterCount();
  const uint32_t spc = probe.SectorsPerCluster();
  const uint64_t data = probe.DataStart();
  const uint64_t count = probe.VolumeSectorCount();
  // Every cluster used but 5, 6 and 7.
  std::string table(2ull * (n + 2), '\xFF');
  for (uint32_t c : {5u, 6u, 7u}) table[2 * c] = table[2 * c + 1] = 0;
  PatchFile(fat.image(), TableOffset(probe), table.data(), table.size());

  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fat.image(), 1001), 0);
  ASSERT_EQ(engine.LoadAllocationBitmap(), 0);
  // The volume's 16-bit total (under 65536 sectors) sizes the bitmap.
  EXPECT_EQ(engine.BitmapBytes(), (n + 7) / 8);
  struct Case {
    uint64_t from, sector, length;
  };
  constexpr uint64_t kAnySector = ~0ull;
  const Case cases[] = {
      {0, data + 3 * spc, 3 * spc},            // the only free run
      {data + 6 * spc, kAnySector, 0},         // nothing free after it
      {count + 5, count, 0},                   // beyond the volume
      {1, 1, 0},                               // inside the reserved sectors
  };
  for (const Case& c : cases) {
    uint64_t s = c.from, k = 99;
    EXPECT_EQ(engine.GetNextFreeExtent(s, k), 1);
    if (c.sector != kAnySector) {
      EXPECT_EQ(s, c.sector) << c.from;
    }
    EXPECT_EQ(k, c.length) << c.from;
  }
  // Fully used: no extent at all.
  table[10] = table[11] = table[12] = table[13] = table[14] = table[15] = '\xFF';
  PatchFile(fat.image(), TableOffset(probe), table.data(), table.size());
  CFastFatRecovery full;
  ASSERT_EQ(full.OpenImage(fat.image(), 1001), 0);
  ASSERT_EQ(full.LoadAllocationBitmap(), 0);
  uint64_t s = 0, k = 99;
  full.GetNextFreeExtent(s, k);
  EXPECT_EQ(k, 0u);
}

// A table that cannot be read gives no bitmap (one that marked everything used
// would make a deep sweep skip the whole volume). The table here is larger than
// the window, and the medium ends inside it after the engine opened.
TEST(FastFatBitmap, AnUnreadableTableGivesNoBitmap) {
  TempDir dir;
  SmallFat fat(dir, "-F 32 -S 512 -s 1", 2200000);
  REQUIRE_FAT(fat);
  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fat.image(), 1001), 0);
  const uint64_t window_end = TableOffset(engine) + CFastFatRecovery::kWindowBytes;
  ASSERT_EQ(::truncate(fat.image().c_str(), static_cast<off_t>(window_end + 4096)), 0);
  EXPECT_NE(engine.LoadAllocationBitmap(), 0);
  EXPECT_EQ(engine.BitmapBytes(), 0u);
  // Without a bitmap no extent is offered as free.
  uint64_t s = 0, k = 7;
  engine.GetNextFreeExtent(s, k);
  EXPECT_EQ(k, 0u);
}

// The walk on damaged volumes ends, and finds each deleted file once.
class FastFatDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    fat_ = std::make_unique<SmallFat>(dir_, "-F 32 -S 512 -s 1", 40960);
    if (!fat_->ok()) GTEST_SKIP() << "mkfs.fat or mtools missing";
  }
  // Scans a fresh engine on the image; the files found, by listed path.
  std::vector<FoundEntry> ScanFiles(CFastFatRecovery& engine) {
    EXPECT_EQ(engine.OpenImage(fat_->image(), 1001), 0);
    EXPECT_EQ(engine.Scan(nullptr), 0);
    std::vector<FoundEntry> files, folders;
    WalkFoundTree(engine, files, folders);
    return files;
  }
  const FoundFileRecord* FindRecord(const std::vector<FoundEntry>& files, const std::string& name) {
    for (const FoundEntry& e : files)
      if (NameOf(e.record) == name) return &e.record;
    return nullptr;
  }

  PrivateStore store_;
  TempDir dir_, out_;
  std::unique_ptr<SmallFat> fat_;
};

TEST_F(FastFatDamage, ALoopInAFoldersChainEnds) {
  // "." and ".." and 46 short entries fill three 512-byte clusters of one folder
  // to the last entry, so only the chain ends the folder.
  fat_->Run("mmd -i IMG ::/BIG");
  for (int i = 0; i < 46; ++i) {
    const std::string src = dir_ / ("f" + std::to_string(i) + ".txt");
    WriteFile(src, Junk(100, static_cast<uint8_t>(i)));
    fat_->Run("mcopy -i IMG '" + src + "' ::/BIG/F" + std::to_string(i) + ".TXT");
  }
  for (int i : {3, 17, 38}) fat_->Run("mdel -i IMG ::/BIG/F" + std::to_string(i) + ".TXT");

  CFastFatRecovery probe;
  std::vector<FoundEntry> before = ScanFiles(probe);
  ASSERT_EQ(before.size(), 3u);
  FoundFileList top;
  ASSERT_EQ(probe.GetFolderItems(nullptr, 0, top), 0);
  ASSERT_EQ(top.size(), 1u);
  // The folder's chain: its last cluster made to point back to its first.
  std::vector<uint32_t> chain{top[0].ObjectId};
  for (uint32_t next = 0; probe.NextCluster(chain.back(), next), next != 0;) chain.push_back(next);
  ASSERT_EQ(chain.size(), 3u);
  PatchLe32(fat_->image(), TableOffset(probe) + 4ull * chain.back(), chain.front());

  CFastFatRecovery engine;
  std::vector<FoundEntry> after = ScanFiles(engine);
  EXPECT_EQ(after.size(), 3u);
}

TEST_F(FastFatDamage, ALoopInTheFolderTreeEnds) {
  fat_->Run("mmd -i IMG ::/AAA ::/AAA/BBB ::/AAA/BBB/CCC");
  const std::string src = dir_ / "x.txt";
  WriteFile(src, Junk(3000, 1));
  fat_->Run("mcopy -i IMG '" + src + "' ::/AAA/BBB/CCC/GONE.TXT");
  fat_->Run("mdel -i IMG ::/AAA/BBB/CCC/GONE.TXT");
  CFastFatRecovery probe;
  ASSERT_EQ(ScanFiles(probe).size(), 1u);

  // In BBB, after its entries, an entry for a folder LOOP whose cluster is AAA's:
  // by the time CCC is walked, AAA's parent is BBB, whose parent is AAA.
  FoundFileList top, inside;
  ASSERT_EQ(probe.GetFolderItems(nullptr, 0, top), 0);
  ASSERT_EQ(top.size(), 1u);
  const FoundFileRecord aaa = top[0];
  ASSERT_EQ(probe.GetFolderItems(&aaa, 1, inside), 0);
  ASSERT_EQ(inside.size(), 1u);
  const uint64_t bbb_dir = ClusterOffset(probe, inside[0].ObjectId);
  const uint64_t root_dir = ClusterOffset(probe, probe.RootFolderId());
  const uint64_t aaa_entry = FindShortEntry(fat_->image(), root_dir, 512, "AAA        ");
  std::vector<uint8_t> entry = ReadFileAt(fat_->image(), aaa_entry, 32);
  std::memcpy(entry.data(), "LOOP       ", 11);
  const std::vector<uint8_t> bbb = ReadFileAt(fat_->image(), bbb_dir, 512);
  size_t free_slot = 0;
  while (free_slot < 512 && bbb[free_slot] != 0) free_slot += 32;
  ASSERT_LT(free_slot, 512u);
  PatchFile(fat_->image(), bbb_dir + free_slot, entry.data(), 32);

  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fat_->image(), 1001), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  // Every query over the looped tree ends.
  EXPECT_GE(engine.GetRecordCount(), 1u);
  int32_t count = -1;
  EXPECT_EQ(engine.GetFolderFileCount(nullptr, 0, count), 0);
  FoundFileList hits;
  EXPECT_EQ(engine.SearchByExtension(".\\.txt|", hits), 1);
  ASSERT_EQ(hits.size(), 1u);
  std::string parent;
  EXPECT_EQ(engine.GetParentPath(&hits[0], parent), 0);
  EXPECT_NE(parent.find("ccc/"), std::string::npos) << parent;
  // Recovering the folder that is now its own grandchild ends too, with the file
  // written once.
  FoundFileRecord looped;
  ASSERT_EQ(engine.Catalogue()->FindFolderRecord(aaa.ObjectId, looped), 0);
  const std::string target = out_ / "loop";
  int separators = 0;
  CountPathSeparators(target, separators);
  EXPECT_EQ(engine.Recover(&looped, target, separators - 1), 0);
  std::vector<std::string> written;
  ListFilesUnder(target, written);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(ReadFile(written[0]), ReadFile(src));
}

// A FAT32 root need not be the lowest cluster (a volume's root can be moved):
// the folders above a deleted file are written up to the root whatever their
// cluster numbers, so the file stays in the found tree.
TEST_F(FastFatDamage, FoldersBelowTheRootsClusterStayInTheTree) {
  fat_->Run("mmd -i IMG ::/AAA ::/AAA/BBB");
  const std::string src = dir_ / "x.txt";
  WriteFile(src, Junk(700, 4));
  fat_->Run("mcopy -i IMG '" + src + "' ::/AAA/BBB/GONE.TXT");
  fat_->Run("mdel -i IMG ::/AAA/BBB/GONE.TXT");
  // The root's one cluster copied to a free cluster near the end, made the root.
  CFastFatRecovery probe;
  ASSERT_EQ(probe.OpenImage(fat_->image(), 1001), 0);
  const uint32_t root = probe.RootFolderId(), moved = probe.ClusterCount() - 10;
  uint32_t next = 0;
  ASSERT_EQ(probe.ReadFatEntry(moved, next), 0);
  ASSERT_EQ(next, 0u);
  const std::vector<uint8_t> dir = ReadFileAt(fat_->image(), ClusterOffset(probe, root), 512);
  PatchFile(fat_->image(), ClusterOffset(probe, moved), dir.data(), dir.size());
  PatchLe32(fat_->image(), TableOffset(probe) + 4ull * moved, 0x0FFFFFFF);
  PatchLe32(fat_->image(), 44, moved);

  CFastFatRecovery engine;
  const std::vector<FoundEntry> files = ScanFiles(engine);
  ASSERT_EQ(engine.RootFolderId(), moved);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "aaa/bbb/!one.txt");
}

TEST_F(FastFatDamage, ChainsLeavingTheDataAreaEndTheCopy) {
  const std::string src = dir_ / "x.bin";
  const std::string data = Junk(5000, 2);  // ten 512-byte clusters
  WriteFile(src, data);
  fat_->Run("mcopy -i IMG '" + src + "' ::/ONE.BIN");
  fat_->Run("mcopy -i IMG '" + src + "' ::/TWO.BIN");
  fat_->Run("mdel -i IMG ::/ONE.BIN ::/TWO.BIN");
  CFastFatRecovery probe;
  ASSERT_EQ(probe.OpenImage(fat_->image(), 1001), 0);
  const uint64_t root_dir = ClusterOffset(probe, probe.RootFolderId());
  // ONE's entry names a first cluster far beyond the volume; TWO's first table
  // entry leads there.
  const uint64_t one = FindShortEntry(fat_->image(), root_dir, 512, "ONE     BIN");
  PatchLe16(fat_->image(), one + 20, 0x0FFF);
  const uint64_t two = FindShortEntry(fat_->image(), root_dir, 512, "TWO     BIN");
  const uint32_t two_first = ReadFileAt(fat_->image(), two + 26, 2)[0] |
                             (ReadFileAt(fat_->image(), two + 27, 1)[0] << 8);
  PatchLe32(fat_->image(), TableOffset(probe) + 4ull * two_first, 0x0FFFFF00);

  CFastFatRecovery engine;
  std::vector<FoundEntry> files = ScanFiles(engine);
  struct Case {
    const char* name;
    size_t written;
  };
  for (const Case& c : {Case{"!ne.bin", 0}, Case{"!wo.bin", 512}}) {
    const FoundFileRecord* r = FindRecord(files, c.name);
    ASSERT_NE(r, nullptr) << c.name;
    ProgressLog log;
    engine.SetCallbacks(nullptr, &ProgressLog::OnRecover, &log, 100);
    const std::string target = out_ / c.name;
    EXPECT_EQ(engine.Recover(r, target, 0), ERROR_HANDLE_EOF) << c.name;
    EXPECT_EQ(ReadFile(target), data.substr(0, c.written)) << c.name;
    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(log.errors.back(), ERROR_HANDLE_EOF);
    EXPECT_EQ(log.percents.back(), 100);
  }
}

// A deleted file whose free clusters end (at a used cluster) before its size is
// reached: the copy stops there and says so; what it wrote stays.
TEST_F(FastFatDamage, AChainEndingBeforeTheSizeIsAFailure) {
  const std::string first = Junk(3000, 3), second = Junk(2000, 4);
  WriteFile(dir_ / "a.bin", first);
  WriteFile(dir_ / "b.bin", second);
  fat_->Run("mcopy -i IMG '" + (dir_ / "a.bin") + "' ::/A.BIN");
  fat_->Run("mcopy -i IMG '" + (dir_ / "b.bin") + "' ::/B.BIN");
  fat_->Run("mdel -i IMG ::/A.BIN");
  CFastFatRecovery probe;
  ASSERT_EQ(probe.OpenImage(fat_->image(), 1001), 0);
  const uint64_t entry = FindShortEntry(fat_->image(), ClusterOffset(probe, probe.RootFolderId()),
                                        512, "A       BIN");
  PatchLe32(fat_->image(), entry + 28, 3000 + 4096);

  CFastFatRecovery engine;
  std::vector<FoundEntry> files = ScanFiles(engine);
  const FoundFileRecord* r = FindRecord(files, "!.bin");
  ASSERT_NE(r, nullptr);
  ProgressLog log;
  engine.SetCallbacks(nullptr, &ProgressLog::OnRecover, &log, 100);
  const std::string target = out_ / "a.bin";
  EXPECT_EQ(engine.Recover(r, target, 0), ERROR_HANDLE_EOF);
  const std::string got = ReadFile(target);
  ASSERT_EQ(got.size(), 3072u);  // A's six clusters, up to B's first
  EXPECT_EQ(got.substr(0, 3000), first);
  EXPECT_EQ(log.errors.back(), ERROR_HANDLE_EOF);
  EXPECT_EQ(log.percents.back(), 100);
}

// Deleted FAT32 entries that lost the high word of their first cluster: a file
// gets it back from its first sector's signature, a folder from its "." and "..".
TEST(FastFatHighWord, IsFoundAgainBeyondCluster65535) {
  PrivateStore store;
  TempDir dir, out;
  SmallFat fat(dir, "-F 32 -S 512 -s 1", 40960);
  REQUIRE_FAT(fat);
  // 34 MB of filler puts what follows beyond cluster 65535.
  ASSERT_EQ(RunCommand("head -c 34000000 /dev/zero > '" + (dir / "fill") + "'"), 0);
  const std::string jpg = MakeMedia(dir, "p.jpg", std::string(kConvert) + " -size 64x64 xc:red {out}");
  ASSERT_FALSE(jpg.empty());
  fat.Run("mcopy -i IMG '" + (dir / "fill") + "' ::/FILL");
  fat.Run("mmd -i IMG ::/KEEP ::/GONE");
  fat.Run("mcopy -i IMG '" + jpg + "' ::/KEEP/PIC.JPG");
  fat.Run("mcopy -i IMG '" + jpg + "' ::/GONE/IN.JPG");
  fat.Run("mcopy -i IMG '" + jpg + "' ::/KEEP/MISS.JPG");
  fat.Run("mdel -i IMG ::/KEEP/PIC.JPG ::/KEEP/MISS.JPG");
  fat.Run("mdeltree -i IMG ::/GONE");

  CFastFatRecovery probe;
  ASSERT_EQ(probe.OpenImage(fat.image(), 1001), 0);
  ASSERT_EQ(probe.Scan(nullptr), 0);
  std::vector<FoundEntry> files, folders;
  WalkFoundTree(probe, files, folders);
  std::map<std::string, uint32_t> truth;
  for (const FoundEntry& e : files) truth[e.path] = e.record.ObjectId;
  for (const FoundEntry& e : folders) truth[e.path] = e.record.ObjectId;
  ASSERT_GT(truth["keep/!ic.jpg"], 0xFFFFu);
  ASSERT_GT(truth["!one"], 0xFFFFu);

  // Zero the high words (bytes 20-21); MISS's first sector is overwritten too.
  const uint64_t root_dir = ClusterOffset(probe, probe.RootFolderId());
  const uint64_t keep_dir = ClusterOffset(probe, truth["keep"]);
  PatchLe16(fat.image(), FindShortEntry(fat.image(), root_dir, 512, "GONE       ") + 20, 0);
  PatchLe16(fat.image(), FindShortEntry(fat.image(), keep_dir, 512, "PIC     JPG") + 20, 0);
  PatchLe16(fat.image(), FindShortEntry(fat.image(), keep_dir, 512, "MISS    JPG") + 20, 0);
  PatchFile(fat.image(), ClusterOffset(probe, truth["keep/!iss.jpg"]), std::string(512, 'x').data(), 512);

  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fat.image(), 1001), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  files.clear();
  folders.clear();
  WalkFoundTree(engine, files, folders);
  std::map<std::string, FoundFileRecord> now;
  for (const FoundEntry& e : files) now[e.path] = e.record;
  for (const FoundEntry& e : folders) now[e.path] = e.record;
  EXPECT_EQ(+now["keep/!ic.jpg"].ObjectId, truth["keep/!ic.jpg"]);
  EXPECT_EQ(+now["!one"].ObjectId, truth["!one"]);
  EXPECT_EQ(+now["!one/!n.jpg"].ObjectId, truth["!one/!n.jpg"]);
  // No candidate matches: the low word alone, and the header check says no (so
  // the picture is left out of listings).
  bool seen_miss = false;
  for (const FoundFileRecord& r : AllRecords(engine)) {
    if (NameOf(r) != "!iss.jpg") continue;
    seen_miss = true;
    EXPECT_EQ(+r.ObjectId, truth["keep/!iss.jpg"] & 0xFFFFu);
    EXPECT_EQ(+r.HeaderOk, 0);
  }
  EXPECT_TRUE(seen_miss);
  EXPECT_EQ(now.count("keep/!iss.jpg"), 0u);
  ASSERT_EQ(engine.Recover(&now["keep/!ic.jpg"], out / "pic.jpg", 0), 0);
  EXPECT_EQ(ReadFile(out / "pic.jpg"), ReadFile(jpg));
}

// A deleted FAT32 entry with no high word is read once for both the high-word
// search and the signature check, and neighbouring entries' files share reads:
// the scan reads at most once per deleted entry besides its directories.
TEST(FastFatHighWord, EachDeletedEntryCostsAtMostOneRead) {
  if (test::ReadSyscalls() < 0) GTEST_SKIP() << "no per-process read counts";
  PrivateStore store;
  TempDir dir;
  SmallFat fat(dir, "-F 32 -S 512 -s 1", 40960);
  REQUIRE_FAT(fat);
  const std::string jpg = MakeMedia(dir, "p.jpg", std::string(kConvert) + " -size 8x8 xc:red {out}");
  ASSERT_FALSE(jpg.empty());
  constexpr int kFiles = 60;
  std::string names;
  for (int i = 0; i < kFiles; ++i) {
    const std::string copy = dir / ("P" + std::to_string(i) + ".JPG");
    ASSERT_EQ(RunCommand("cp '" + jpg + "' '" + copy + "'"), 0);
    names += " '" + copy + "'";
  }
  fat.Run("mmd -i IMG ::/D");
  fat.Run("mcopy -i IMG" + names + " ::/D/");
  fat.Run("mdel -i IMG ::/D/*.JPG");

  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fat.image(), 1001), 0);
  const long long before = test::ReadSyscalls();
  ASSERT_EQ(engine.Scan(nullptr), 0);
  const long long reads = test::ReadSyscalls() - before;
  // Besides the entries: the root's and D's clusters, the table and D's depth.
  EXPECT_LE(reads, kFiles + 8);
  int listed = 0;
  for (const FoundFileRecord& r : AllRecords(engine)) listed += r.HeaderOk == 1 && !r.IsFolder;
  EXPECT_EQ(listed, kFiles) << "every picture still passes its signature check";
}

// Deleted files whose data lie in the reverse order of their entries, more of
// them than one batch of reads: each keeps the cluster and header verdict its own
// entry gives (the high word found again or not), records go out in the entries'
// order, and the reads of the files' sectors go forwards but for a few turns.
TEST(FastFatReadOrder, FilesLaidBackwardsKeepTheirResultsAndOrder) {
  PrivateStore store;
  TempDir dir;
  SmallFat fat(dir, "-F 32 -S 512 -s 1", 40960);  // 512-byte clusters, about 81,000
  REQUIRE_FAT(fat);
  FatGeometry g{};
  const std::vector<uint8_t> boot = ReadFileAt(fat.image(), 0, 512);
  ASSERT_TRUE(ReadFatGeometry(boot.data(), boot.size(), g));
  ASSERT_GT(g.ClusterCount, 80000u);
  const auto at = [&](uint32_t c) { return (uint64_t(g.DataStart) + (c - 2)) * 512; };
  const uint8_t jpeg[16] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1};
  // Kinds by entry: a picture whose entry keeps its high word; one beyond cluster
  // 65535 whose high word is gone; and such a one whose first sector is no
  // picture (the search finds nothing: the low word alone, header check failed).
  // Each kind's clusters run downwards as the entries go on; the low words of the
  // last two kinds point at free clusters.
  struct Kind {
    uint32_t base;
    bool high_word_gone, picture;
  } const kinds[] = {{20000, false, true}, {70000, true, true}, {75000, true, false}};
  constexpr uint32_t kFiles = 1300, kDirCluster = 100;
  const uint32_t dir_clusters = ((kFiles + 2) * 32 + 511) / 512;
  std::vector<uint8_t> folder(size_t{dir_clusters} * 512, 0);
  std::memcpy(&folder[0], ShortEntry(".          ", 0x10, kDirCluster, 0).data(), 32);
  std::memcpy(&folder[32], ShortEntry("..         ", 0x10, 0, 0).data(), 32);
  std::vector<uint32_t> truth(kFiles);
  for (uint32_t i = 0; i < kFiles; ++i) {
    const Kind& k = kinds[i % 3];
    const uint32_t cluster = k.base + (kFiles / 3 - i / 3) * 4;
    char name[12];
    std::snprintf(name, sizeof name, "F%07uJPG", i);
    DirEntryBytes e = ShortEntry(name, 0x20, cluster, 512);
    e[0] = 0xE5;
    if (k.high_word_gone) PutLe16(&e[20], 0);
    std::memcpy(&folder[32 * (i + 2)], e.data(), 32);
    if (k.picture) PatchFile(fat.image(), at(cluster), jpeg, sizeof jpeg);
    truth[i] = k.picture ? cluster : cluster & 0xFFFF;
  }
  PatchFile(fat.image(), at(kDirCluster), folder.data(), folder.size());
  for (uint32_t t = 0; t < g.NumberOfFats; ++t)
    for (uint32_t c = kDirCluster; c < kDirCluster + dir_clusters; ++c)
      PatchLe32(fat.image(), (uint64_t(g.FatStart) + uint64_t(t) * g.SectorsPerFat) * 512 + 4ull * c,
                c + 1 == kDirCluster + dir_clusters ? 0x0FFFFFFF : c + 1);
  PatchFile(fat.image(), at(g.RootFolderId), ShortEntry("D          ", 0x10, kDirCluster, 0).data(), 32);

  // Served from memory, every read's place noted.
  struct Noting : FakeSectorSource {
    Noting(std::vector<uint8_t> bytes, std::vector<uint64_t>* log)
        : FakeSectorSource(std::move(bytes)), log_(log) {}
    int ReadAt(uint64_t offset, void* buffer, size_t length, size_t& got) override {
      log_->push_back(offset);
      return FakeSectorSource::ReadAt(offset, buffer, length, got);
    }
    std::vector<uint64_t>* log_;
  };
  const std::string text = ReadFile(fat.image());
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  std::vector<uint64_t> reads;
  ImageSourceOverride serve(ServeImage(fat.image(), [&] { return std::make_unique<Noting>(bytes, &reads); }));
  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fat.image(), 1001), 0);
  reads.clear();
  ASSERT_EQ(engine.Scan(nullptr), 0);

  uint32_t next = 0;
  for (const FoundFileRecord& r : AllRecords(engine)) {
    if (r.IsFolder) continue;
    ASSERT_LT(next, kFiles);
    char name[16];
    std::snprintf(name, sizeof name, "!%07u.jpg", next);
    EXPECT_EQ(NameOf(r), name);
    EXPECT_EQ(+r.ObjectId, truth[next]) << name;
    EXPECT_EQ(+r.HeaderOk, kinds[next % 3].picture ? 1 : 0) << name;
    ++next;
  }
  EXPECT_EQ(next, kFiles);
  // In the entries' order nearly every read would go backwards.
  int backwards = 0;
  uint64_t last = 0;
  for (uint64_t offset : reads) {
    if (offset < at(4000)) continue;  // the table and the folder
    backwards += offset < last;
    last = offset;
  }
  EXPECT_LE(backwards, 8);
}

// A deleted file is listed whatever its attribute bits say, as long as it is
// neither a folder nor the volume label.
TEST(FastFatAttributes, FilesWithoutTheArchiveBitAreFound) {
  for (const char* mkfs : {"-F 16 -S 512 -s 4", "-F 32 -S 512 -s 1"}) {
    SCOPED_TRACE(mkfs);
    PrivateStore store;
    TempDir dir;
    SmallFat fat(dir, mkfs, mkfs[3] == '1' ? 20480 : 40960);
    REQUIRE_FAT(fat);
    WriteFile(dir / "x.txt", Junk(700, 3));
    fat.Run("mmd -i IMG ::/D");
    for (const char* name : {"ARCH.TXT", "PLAIN.TXT", "RO.TXT", "HS.TXT"})
      fat.Run("mcopy -i IMG '" + (dir / "x.txt") + "' ::/D/" + name);
    fat.Run("mattrib -i IMG -a ::/D/PLAIN.TXT");
    fat.Run("mdel -i IMG ::/D/ARCH.TXT ::/D/PLAIN.TXT ::/D/RO.TXT ::/D/HS.TXT");

    CFastFatRecovery probe;
    FoundFileRecord folder;
    ASSERT_NO_FATAL_FAILURE(ScanForTheTopFolder(probe, fat.image(), folder));
    const uint64_t folder_at = ClusterOffset(probe, folder.ObjectId);
    const uint64_t folder_bytes = uint64_t(probe.SectorsPerCluster()) * probe.BytesPerSector();
    EXPECT_EQ(ReadFileAt(fat.image(), FindShortEntry(fat.image(), folder_at, folder_bytes,
                                                     "PLAIN   TXT") + 11, 1)[0], 0x00);
    // Read-only alone; hidden and system (mtools will not delete a read-only file).
    const uint8_t ro = 0x01, hs = 0x06;
    PatchFile(fat.image(), FindShortEntry(fat.image(), folder_at, folder_bytes, "RO      TXT") + 11, &ro, 1);
    PatchFile(fat.image(), FindShortEntry(fat.image(), folder_at, folder_bytes, "HS      TXT") + 11, &hs, 1);

    CFastFatRecovery engine;
    ASSERT_EQ(engine.OpenImage(fat.image(), 1001), 0);
    ASSERT_EQ(engine.Scan(nullptr), 0);
    std::vector<FoundEntry> files, folders;
    WalkFoundTree(engine, files, folders);
    std::set<std::string> paths;
    for (const FoundEntry& e : files) paths.insert(e.path);
    EXPECT_EQ(paths, (std::set<std::string>{"d/!rch.txt", "d/!lain.txt", "d/!o.txt", "d/!s.txt"}));
  }
}

// A deleted folder whose second cluster is not the one after its first: the
// cluster in between holds a file's data, which is not read as entries.
TEST(FastFatDeletedFolders, AGuessedContinuationThatHoldsNoEntriesEndsTheFolder) {
  PrivateStore store;
  TempDir dir;
  SmallFat fat(dir, "-F 32 -S 512 -s 1", 40960);
  REQUIRE_FAT(fat);
  // ".", ".." and 13 empty files; DATA.BIN takes the last slot of the first cluster
  // and the cluster after it; three more entries take a third cluster.
  fat.Run("mmd -i IMG ::/GONE");
  std::string first, later;
  for (int i = 1; i <= 13; ++i) {
    const std::string name = "E" + std::to_string(10 + i) + ".TXT";
    WriteFile(dir / name, "");
    first += " '" + (dir / name) + "'";
  }
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "L" + std::to_string(10 + i) + ".TXT";
    WriteFile(dir / name, "");
    later += " '" + (dir / name) + "'";
  }
  WriteFile(dir / "DATA.BIN", std::string(512, 'd'));
  fat.Run("mcopy -i IMG" + first + " ::/GONE/");
  fat.Run("mcopy -i IMG '" + (dir / "DATA.BIN") + "' ::/GONE/DATA.BIN");
  fat.Run("mcopy -i IMG" + later + " ::/GONE/");
  fat.Run("mdel -i IMG ::/GONE/E11.TXT");  // a live folder with a deleted file: listed

  CFastFatRecovery probe;
  FoundFileRecord folder;
  ASSERT_NO_FATAL_FAILURE(ScanForTheTopFolder(probe, fat.image(), folder));
  const uint32_t a = folder.ObjectId;
  uint32_t second = 0;
  probe.NextCluster(a, second);
  ASSERT_EQ(second, a + 2) << "the folder's clusters are not laid out as this test needs";
  // The data cluster between them: one entry that looks like a file, then junk.
  std::vector<uint8_t> data = ReadFileAt(fat.image(), ClusterOffset(probe, a) + 2 * 32, 32);
  std::memcpy(data.data(), "\xE5HOST   TXT", 11);
  const std::string junk = Junk(480, 7);
  data.insert(data.end(), junk.begin(), junk.end());
  PatchFile(fat.image(), ClusterOffset(probe, a + 1), data.data(), data.size());
  fat.Run("mdeltree -i IMG ::/GONE");

  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fat.image(), 1001), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  std::set<std::string> names;
  for (const FoundFileRecord& r : AllRecords(engine))
    if (!r.IsFolder) names.insert(NameOf(r));
  EXPECT_EQ(names.count("!host.txt"), 0u);
  // The first cluster's files are all found; the third cluster is left to the deep pass.
  EXPECT_EQ(names.size(), 14u);
  EXPECT_EQ(names.count("!ata.bin"), 1u);
  EXPECT_EQ(names.count("!13.txt"), 1u);
}

// Long names read from the disk: one whose UTF-8 passes the record's field keeps
// its extension; characters that would leave the folder are cleaned on the way out.
TEST(FastFatNames, LongAndUnsafeNamesFromTheDisk) {
  PrivateStore store;
  TempDir dir, out;
  SmallFat fat(dir, "-F 32 -S 512 -s 1", 40960);
  REQUIRE_FAT(fat);
  const std::string jpg = MakeMedia(dir, "p.jpg", std::string(kConvert) + " -size 32x32 xc:blue {out}");
  ASSERT_FALSE(jpg.empty());
  WriteFile(dir / "t.txt", Junk(700, 9));
  fat.Run("mmd -i IMG ::/DIR");
  fat.Run("mcopy -i IMG '" + jpg + "' '::/DIR/" + std::string(100, 'a') + ".jpg'");
  fat.Run("mcopy -i IMG '" + (dir / "t.txt") + "' '::/DIR/Evil one.txt'");
  fat.Run("mdeltree -i IMG ::/DIR");

  CFastFatRecovery probe;
  FoundFileRecord folder;
  ASSERT_NO_FATAL_FAILURE(ScanForTheTopFolder(probe, fat.image(), folder));
  // In the long names: every "a" becomes U+65E5 (three bytes in UTF-8), every blank "/".
  const uint64_t dir_at = ClusterOffset(probe, folder.ObjectId);
  std::vector<uint8_t> block = ReadFileAt(fat.image(), dir_at, 512);
  for (size_t e = 0; e < block.size(); e += 32) {
    if (block[e + 11] != 0x0F) continue;
    for (size_t u : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
      uint8_t* p = &block[e + u];
      if (p[0] == 'a' && p[1] == 0) p[0] = 0xE5, p[1] = 0x65;
      if (p[0] == ' ' && p[1] == 0) p[0] = '/';
    }
  }
  PatchFile(fat.image(), dir_at, block.data(), block.size());

  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fat.image(), 1001), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  FoundFileList hits;
  ASSERT_EQ(engine.SearchByExtension(".\\.jpg|", hits), 1);
  ASSERT_EQ(hits.size(), 1u) << AllRecords(engine).size();
  const std::string name = NameOf(hits[0]);
  EXPECT_LE(name.size(), kFoundNameSize - 1);
  EXPECT_EQ(name.substr(name.size() - 4), ".jpg");
  EXPECT_EQ(name.substr(0, 3), "\xE6\x97\xA5");

  FoundFileList top_now;
  ASSERT_EQ(engine.GetFolderItems(nullptr, 0, top_now), 0);
  ASSERT_EQ(top_now.size(), 1u);
  const std::string target = out / "dir";
  int separators = 0;
  CountPathSeparators(target, separators);
  ASSERT_EQ(engine.Recover(&top_now[0], target, separators - 1), 0);
  std::vector<std::string> written;
  ListFilesUnder(out.path(), written);
  ASSERT_EQ(written.size(), 2u);
  std::set<std::string> names;
  for (const std::string& p : written) names.insert(p.substr(target.size() + 1));
  EXPECT_EQ(names.count("Evil_one.txt"), 1u);
  for (const std::string& n : names) {
    EXPECT_LE(n.size(), 255u) << n;
    EXPECT_EQ(n.find('/'), std::string::npos) << n;
  }
  EXPECT_EQ(ReadFile(target + "/Evil_one.txt"), ReadFile(dir / "t.txt"));
}

// The source is only read: a read-only image serves every operation and keeps
// its bytes.
TEST(FastFatSource, IsOpenedReadOnly) {
  PrivateStore store;
  TempDir dir, out;
  SmallFat fat(dir, "-F 16 -S 512 -s 4", 20480);
  REQUIRE_FAT(fat);
  WriteFile(dir / "a.txt", Junk(9000, 5));
  fat.Run("mcopy -i IMG '" + (dir / "a.txt") + "' ::/A.TXT");
  fat.Run("mdel -i IMG ::/A.TXT");
  ASSERT_EQ(::chmod(fat.image().c_str(), 0444), 0);
  const std::string before = ReadFile(fat.image());

  CFastFatRecovery engine;
  ASSERT_EQ(engine.OpenImage(fat.image(), 1001), 0);
  ASSERT_EQ(engine.Scan(nullptr), 0);
  ASSERT_EQ(engine.LoadAllocationBitmap(), 0);
  FoundFileList items;
  ASSERT_EQ(engine.GetFolderItems(nullptr, 0, items), 0);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(engine.Recover(&items[0], out / "a.txt", 0), 0);
  EXPECT_EQ(ReadFile(out / "a.txt"), ReadFile(dir / "a.txt"));
  std::string temp;
  std::vector<uint8_t> buf(100);
  int32_t len = 100;
  EXPECT_EQ(engine.Preview(&items[0], temp, buf.data(), len, nullptr, nullptr), 0);
  EXPECT_EQ(len, 100);
  EXPECT_TRUE(ReadFile(fat.image()) == before);
}

}  // namespace
}  // namespace halvo::test
