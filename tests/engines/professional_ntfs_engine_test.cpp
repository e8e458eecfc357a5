// The deep NTFS rebuilder on small volumes assembled byte by byte: the damaged
// trees a real volume cannot be made to show (parent loops, reused parent
// records, unreadable parents), the cluster-size measurement, the readers'
// answers, and the operations without a catalogue.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engines/professional_ntfs_recovery.h"
#include "platform/fs.h"
#include "tests/engines/deep_ntfs_sweep.h"
#include "tests/engines/fat_test_support.h"
#include "tests/engines/mini_ntfs.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

using test::AppendRun;
using test::FoundEntry;
using test::MiniNtfs;
using test::NtfsRecordBuilder;
using test::PrivateStore;
using test::TempDir;

constexpr uint16_t kFile = 1, kDir = 3;

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class DeepNtfsEngine : public ::testing::Test {
 protected:
  void Sweep() {
    image_ = dir_.path() + "/mini.img";
    vol_.Write(image_);
    ASSERT_EQ(engine_.OpenImage(image_, 1001), 0);
    test::SweepDeepNtfs(engine_, image_, 0, engine_.RangeSectorCount());
    test::WalkFoundTree(engine_, files_, folders_);
    for (const FoundEntry& e : files_) paths_[e.path] = e;
  }
  TempDir dir_;
  PrivateStore store_;
  MiniNtfs vol_;
  std::string image_;
  CProfessionalNtfsRecovery engine_;
  std::vector<FoundEntry> files_, folders_;
  std::map<std::string, FoundEntry> paths_;
};

TEST_F(DeepNtfsEngine, DamagedParentChainsEndAndTheirFilesStayReachable) {
  // A/B/f.txt: a whole chain.
  vol_.PutRecord(20, vol_.Record(kDir, 20).AddFileName(5, u"A"));
  vol_.PutRecord(21, vol_.Record(kDir, 21).AddFileName(20, u"B"));
  vol_.PutRecord(30, vol_.Record(kFile, 30).AddFileName(21, u"f.txt").AddResident(0x80, Text("fff")));
  // A folder that names itself as its parent.
  vol_.PutRecord(22, vol_.Record(kDir, 22).AddFileName(22, u"Self"));
  vol_.PutRecord(31, vol_.Record(kFile, 31).AddFileName(22, u"g.txt").AddResident(0x80, Text("g")));
  // Two folders that are each other's parent.
  vol_.PutRecord(23, vol_.Record(kDir, 23).AddFileName(24, u"Loop1"));
  vol_.PutRecord(24, vol_.Record(kDir, 24).AddFileName(23, u"Loop2"));
  vol_.PutRecord(32, vol_.Record(kFile, 32).AddFileName(23, u"loop.txt").AddResident(0x80, Text("l")));
  // A parent of record 0 is taken as the top.
  vol_.PutRecord(33, vol_.Record(kFile, 33).AddFileName(0, u"top.txt").AddResident(0x80, Text("t")));
  // Parents whose slots were reused: by a file, and by a folder of another number.
  vol_.PutRecord(25, vol_.Record(kFile, 25).AddFileName(5, u"other.txt").AddResident(0x80, Text("o")));
  vol_.PutRecord(34, vol_.Record(kFile, 34).AddFileName(25, u"h.txt").AddResident(0x80, Text("h")));
  vol_.PutRecord(26, vol_.Record(kDir, 40).AddFileName(5, u"Moved"));
  vol_.PutRecord(35, vol_.Record(kFile, 35).AddFileName(26, u"i.txt").AddResident(0x80, Text("i")));
  // Before the table, a stray record of some older table: its parent lies past
  // the medium's end, so reading it fails; and it says its clusters are 64 KiB.
  std::vector<uint8_t> runs;
  AppendRun(runs, 1, 300);
  vol_.PutBytes(12 * 4096, vol_.Record(kFile, 27)
                               .AddFileName(0xFFFFF, u"stray.bin")
                               .AddNonResident(0x80, runs, 65536, 100, 100)
                               .Build());
  Sweep();
  if (HasFatalFailure()) return;

  EXPECT_TRUE(paths_.count("A/B/f.txt"));
  EXPECT_TRUE(paths_.count("Self/g.txt"));
  EXPECT_TRUE(paths_.count("top.txt"));
  EXPECT_TRUE(paths_.count("other.txt"));
  EXPECT_TRUE(paths_.count("LostFolder25/h.txt")) << "a file where the folder was ends the chain";
  EXPECT_TRUE(paths_.count("LostFolder26/i.txt")) << "a folder of another number ends the chain";
  // The failed read of the first folder met did not end the folder pass.
  EXPECT_TRUE(paths_.count("LostFolder1048575/stray.bin"));
  // The loop is not reachable from the top, but its file is kept and found.
  FoundFileList hits;
  engine_.SearchByExtension(WildcardToRegex("*.txt|"), hits);
  EXPECT_TRUE(std::any_of(hits.begin(), hits.end(),
                          [](const FoundFileRecord& r) { return test::NameOf(r) == "loop.txt"; }));
  // The stray record's odd clusters are its own volume's business: the files of
  // the table's volume keep the boot sector's 4 KiB.
  EXPECT_EQ(+paths_["A/B/f.txt"].record.ClusterSize, 4096);
  EXPECT_EQ(+paths_["LostFolder1048575/stray.bin"].record.ClusterSize, 65536);
  // Every directory is listed once.
  std::set<std::pair<uint64_t, uint32_t>> seen;
  for (const DirRecordInfo& d : engine_.DirectoryList())
    EXPECT_TRUE(seen.insert({d.VolumeStartSector, d.RecordNumber}).second) << d.RecordNumber;
}

TEST_F(DeepNtfsEngine, ARecordFoundWhereTheTableHoldsItIsPlacedOnThatTable) {
  std::vector<uint8_t> runs;
  AppendRun(runs, 2, 100);
  vol_.PutRecord(40, vol_.Record(kFile, 40).AddFileName(5, u"photo.jpg").AddNonResident(0x80, runs, 8192, 5000, 5000));
  vol_.PutCluster(100, test::Pattern(8192, 3));
  Sweep();
  if (HasFatalFailure()) return;
  ASSERT_EQ(engine_.TableMap().size(), 1u) << "record 0 named $MFT, found by the open and the sweep";
  EXPECT_EQ(engine_.TableMap().begin()->first, 16u * 8u);
  FoundFileRecord r{};
  for (const FoundFileRecord& x : test::AllRecords(engine_))
    if (test::NameOf(x) == "photo.jpg") r = x;
  ASSERT_EQ(test::NameOf(r), "photo.jpg");
  EXPECT_EQ(+r.MetadataSector, 16u * 8u + 40u * 2u);
  EXPECT_EQ(+r.VolumeStartSector, 0u);
  EXPECT_EQ(+r.ObjectId, 40u);
  EXPECT_EQ(+r.ClusterSize, 4096);
  EXPECT_EQ(+r.FileSize, 5000u);
  EXPECT_EQ(+r.HeaderOk, 0) << "its first cluster holds no JPEG";
  EXPECT_FALSE(paths_.count("photo.jpg")) << "a picture that fails its check is not listed";
  // Its data: the run at cluster 100, 8 sectors to the cluster.
  const std::string out = dir_.path() + "/photo.jpg";
  ASSERT_EQ(engine_.Recover(&r, out, 0), 0);
  const std::vector<uint8_t> want = test::Pattern(5000, 3);
  EXPECT_EQ(test::ReadFile(out), std::string(want.begin(), want.end()));
}

TEST_F(DeepNtfsEngine, ReadersRefuseAttributeListsAndForeignRanges) {
  std::vector<uint8_t> runs;
  AppendRun(runs, 1, 100);
  vol_.PutRecord(41, vol_.Record(kFile, 41)
                         .AddFileName(5, u"big.mov")
                         .AddAttributeList({{0x80, 41, 0}})
                         .AddNonResident(0x80, runs, 4096, 10, 10));
  Sweep();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(paths_.count("big.mov"));
  const FoundFileRecord& r = paths_["big.mov"].record;
  DataRunList got;
  EXPECT_EQ(engine_.ReadAttributeRuns(r.MetadataSector, kNtfsAttrData, got), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(engine_.GetDataRuns(r, kNtfsAttrData, got), NTFS_ATTRIBUTE_MISSING);
  EXPECT_EQ(engine_.ReadAttributeRuns(0, kNtfsAttrData, got), NTFS_NOT_FILE_RECORD);
  // To the person a record without its data is a damaged file, not an engine's own value.
  EXPECT_EQ(engine_.RecoverFile(&r, dir_.path() + "/big.mov"), ERROR_FILE_CORRUPT);
  EXPECT_FALSE(PathExists(dir_.path() + "/big.mov"));

  // A range that does not start with an NTFS boot sector opens with no table.
  const std::string blank = dir_.path() + "/blank.img";
  test::WriteFile(blank, std::string(1 << 20, '\0'));
  CProfessionalNtfsRecovery other;
  EXPECT_EQ(other.OpenImage(blank, 1002), 0);
  EXPECT_TRUE(other.TableMap().empty());
  EXPECT_EQ(other.RecordSize(), 1024u);
  EXPECT_EQ(other.SectorsPerCluster(), 8);

  // Without a boot sector a record's own allocated size is taken when it is a
  // record size; with one, the boot sector's size holds for every record.
  struct Row {
    const char* signature;
    uint32_t allocated;
    uint32_t without_boot;
  };
  const Row rows[] = {
      {"FILE", 4096, 4096}, {"FILE", 1024, 1024}, {"FILE", 2048, 1024},
      {"FILE", 0xFFFFF000u, 1024}, {"BAAD", 4096, 1024},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> header(512, 0);
    std::memcpy(header.data(), row.signature, 4);
    std::memcpy(header.data() + 0x1C, &row.allocated, 4);
    EXPECT_EQ(other.RecordSizeOf(header.data()), row.without_boot) << row.allocated;
    EXPECT_EQ(engine_.RecordSizeOf(header.data()), 1024u) << row.allocated;
  }
  // A record claiming more bytes than it is handed with is refused, not read past.
  other.CreateCatalogue(nullptr);
  std::vector<uint8_t> short_record(1024, 0);
  std::memcpy(short_record.data(), "FILE", 4);
  const uint32_t big = 4096;
  std::memcpy(short_record.data() + 0x1C, &big, 4);
  EXPECT_EQ(other.ParseFileRecordIfFile(short_record.data(), 64, short_record.size()), NTFS_NOT_FILE_RECORD);
  EXPECT_EQ(other.GetRecordCount(), 0u);
}

// A table in two pieces, the second named by record 0's attribute list through
// extension record 12: a file in the second piece is filed under its folder in
// the first, whether the table is known from the boot sector or met in the sweep.
TEST(DeepNtfsFragmentedTable, TheTablesAttributeListGivesItsOtherPieces) {
  for (const bool boot : {true, false}) {
    SCOPED_TRACE(boot ? "boot sector kept" : "boot sector zeroed");
    TempDir dir;
    PrivateStore store;
    MiniNtfs vol;  // 64 records from cluster 16; records 32 to 63 move to cluster 200
    std::vector<uint8_t> first, second;
    AppendRun(first, 8, 16);
    AppendRun(second, 8, 200);
    vol.PutRecord(0, vol.Record(1, 0)
                         .AddFileName(5, u"$MFT", 3)
                         .AddAttributeList({{0x30, 0, 0}, {0x80, 0, 0}, {0x80, 12, 8}})
                         .AddNonResident(0x80, first, 16 * 4096, 64 * 1024, 64 * 1024));
    vol.PutRecord(12, vol.Record(1, 12).AddNonResident(0x80, second, 0, 0, 0, 0, 8));
    vol.PutRecord(20, vol.Record(kDir, 20).AddFileName(5, u"Album"));
    const uint64_t note_at = 200 * 4096 + (40 - 32) * 1024;
    vol.PutBytes(note_at, vol.Record(kFile, 40).AddFileName(20, u"note.txt").AddResident(0x80, Text("hello")).Build());
    if (!boot) vol.PutBytes(0, std::vector<uint8_t>(512, 0));
    const std::string image = dir.path() + "/frag.img";
    vol.Write(image);

    CProfessionalNtfsRecovery engine;
    ASSERT_EQ(engine.OpenImage(image, 1001), 0);
    EXPECT_EQ(engine.TableMap().size(), boot ? 1u : 0u);
    test::SweepDeepNtfs(engine, image, 0, engine.RangeSectorCount());
    ASSERT_EQ(engine.TableMap().size(), 1u);
    const NtfsTableInfo& table = engine.TableMap().begin()->second;
    EXPECT_EQ(engine.TableMap().begin()->first, 16u * 8u);
    EXPECT_EQ(table.runs.size(), 2u);
    EXPECT_EQ(table.runs.TotalClusters(), 16u);
    EXPECT_EQ(table.sectors_per_cluster, 8) << "the whole allocation gives the cluster size";

    std::vector<FoundEntry> files, folders;
    test::WalkFoundTree(engine, files, folders);
    std::map<std::string, FoundEntry> paths;
    for (const FoundEntry& e : files) paths[e.path] = e;
    ASSERT_EQ(paths.count("Album/note.txt"), 1u) << (files.empty() ? "nothing" : files[0].path);
    EXPECT_EQ(+paths["Album/note.txt"].record.MetadataSector, note_at / 512);
    EXPECT_EQ(+paths["Album/note.txt"].record.VolumeStartSector, 0u);
  }
}

TEST(DeepNtfsMeasure, AdoptsOnlyAClusterSizeThatAccountsForTheAllocation) {
  struct Row {
    uint64_t allocated;
    uint64_t clusters;
    int expect;  // sectors per cluster, or 0 for none
  } rows[] = {
      {4096, 1, 8},       {65536 * 3, 3, 128}, {512 * 7, 7, 1},  {131072, 1, 0},  // 256 sectors
      {1536, 1, 0},  // 3 sectors
      {4097, 1, 0},       {0, 1, 0},           {4096, 0, 0},
  };
  TempDir dir;
  MiniNtfs vol;
  const std::string image = dir.path() + "/m.img";
  vol.Write(image);
  CProfessionalNtfsRecovery engine;
  ASSERT_EQ(engine.OpenImage(image, 1), 0);
  for (const Row& row : rows) {
    std::vector<uint8_t> runs;
    AppendRun(runs, row.clusters, 100);
    std::vector<uint8_t> rec =
        vol.Record(kFile, 50).AddFileName(5, u"x.bin").AddNonResident(0x80, runs, row.allocated, 1, 1).Build();
    int32_t spc = 42;
    const int rc = engine.MeasureClusterSize(rec.data(), spc);
    EXPECT_EQ(rc, row.expect ? 0 : ERROR_INVALID_PARAMETER) << row.allocated << "/" << row.clusters;
    EXPECT_EQ(spc, row.expect ? row.expect : 42) << row.allocated << "/" << row.clusters;
  }
  std::vector<uint8_t> resident = vol.Record(kFile, 51).AddFileName(5, u"y").AddResident(0x80, Text("y")).Build();
  int32_t spc = 42;
  EXPECT_EQ(engine.MeasureClusterSize(resident.data(), spc), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(spc, 42);
}

TEST(DeepNtfsQueries, WithoutACatalogueAndForNullRecords) {
  TempDir dir;
  PrivateStore store;
  CProfessionalNtfsRecovery engine;
  FoundFileList items;
  int32_t count = -1;
  EXPECT_EQ(engine.GetFolderItems(nullptr, 1, items), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(engine.GetFolderItems(nullptr, 0, items), 0);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(engine.GetFolderFileCount(nullptr, 0, count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(engine.GetRecordCount(), 0u);
  std::string path;
  EXPECT_EQ(engine.GetParentPath(nullptr, path), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(engine.SetSearchCallback(nullptr, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(engine.SearchByExtension("jpg", items), 0);
  EXPECT_EQ(engine.Scan(nullptr), 0);
  EXPECT_EQ(engine.ResolveLostFolders(), 0);
  const std::string out = dir.path() + "/none.jpg";
  EXPECT_EQ(engine.RecoverFile(nullptr, out), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(PathExists(out));

  // A new catalogue is named by the range start; a directory record adds nothing.
  MiniNtfs vol;
  const std::string image = dir.path() + "/m.img";
  vol.Write(image);
  ASSERT_EQ(engine.OpenImage(image, 1), 0);
  engine.CreateCatalogue(nullptr);
  ASSERT_NE(engine.Catalogue(), nullptr);
  EXPECT_NE(engine.Catalogue()->RecordPath().find("Pro_Ntfs_0_"), std::string::npos);
  std::vector<uint8_t> folder = vol.Record(kDir, 60).AddFileName(5, u"D").Build();
  EXPECT_EQ(engine.ParseFileRecordIfFile(folder.data(), 16 * 8 + 120, folder.size()), 0);
  EXPECT_EQ(engine.GetRecordCount(), 0u);
  EXPECT_EQ(engine.ResolveLostFolders(), 0);
  EXPECT_EQ(engine.GetRecordCount(), 0u) << "an empty sweep writes no folders";
}

}  // namespace
}  // namespace halvo
