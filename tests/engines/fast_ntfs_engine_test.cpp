// The fast NTFS engine on small volumes assembled byte by byte: the cases a
// real volume cannot be made to show on demand.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/text.h"
#include "engines/fast_ntfs_recovery.h"
#include "platform/fs.h"
#include "tests/engines/fat_test_support.h"
#include "tests/engines/mini_ntfs.h"
#include "tests/support/fake_sector_source.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

using test::AppendRun;
using test::Bytes;
using test::FoundEntry;
using test::MiniNtfs;
using test::Pattern;
using test::PrivateStore;
using test::ProgressLog;
using test::ReadFile;
using test::TempDir;

const std::vector<uint8_t> kJpegStart = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1};

class FastNtfsEngine : public ::testing::Test {
 protected:
  std::string Image(MiniNtfs& v) {
    const std::string path = dir_ / "volume.img";
    v.Write(path);
    return path;
  }
  void OpenAndScan(MiniNtfs& v) {
    ASSERT_EQ(engine_.OpenImage(Image(v), 1001), 0);
    ASSERT_EQ(engine_.Scan(nullptr), 0);
    files_.clear();
    folders_.clear();
    test::WalkFoundTree(engine_, files_, folders_);
  }
  const FoundEntry* File(const std::string& path) const {
    for (const FoundEntry& e : files_)
      if (e.path == path) return &e;
    return nullptr;
  }
  std::set<std::string> FilePaths() const {
    std::set<std::string> s;
    for (const FoundEntry& e : files_) s.insert(e.path);
    return s;
  }

  TempDir dir_;
  PrivateStore store_;
  CFastNtfsRecovery engine_;
  std::vector<FoundEntry> files_, folders_;
};

TEST_F(FastNtfsEngine, OpensOnlyTheSectorSizesItsBuffersAreMadeFor) {
  struct Case {
    uint16_t bps_field;
    int want;
    uint32_t bps, record;
  } cases[] = {{0, 0, 512, 1024}, {512, 0, 512, 1024}, {8192, ERROR_INVALID_PARAMETER, 0, 0},
               {1536, ERROR_INVALID_PARAMETER, 0, 0}};
  for (const Case& c : cases) {
    MiniNtfs v;
    std::memcpy(&v.image[0x0B], &c.bps_field, 2);
    CFastNtfsRecovery e;
    EXPECT_EQ(e.OpenImage(Image(v), 1), c.want) << c.bps_field;
    if (c.want == 0) {
      EXPECT_EQ(e.BytesPerSector(), c.bps);
      EXPECT_EQ(e.RecordSize(), c.record);
      EXPECT_EQ(e.MftRuns().size(), 1u);
    } else {
      EXPECT_TRUE(e.MftRuns().empty());
    }
  }
}

TEST_F(FastNtfsEngine, ReadsAVolumeOf4096ByteSectorsInsideAnImage) {
  MiniNtfs v(4096, 1, 512, 16, 64, 40);
  v.PutRecord(20, v.Record(0, 20).AddFileName(5, u"note.txt", 1, 5).AddResident(0x80, Bytes("hello")));
  OpenAndScan(v);
  EXPECT_EQ(engine_.RecordSize(), 4096u);
  EXPECT_EQ(engine_.MediumSectorSize(), 512u);
  // Record 20 at cluster 16 + 20 of 4 KiB: in 512-byte sectors of the image.
  EXPECT_EQ(engine_.LocateMftRecord(20), (16u + 20u) * 8u);
  const FoundEntry* f = File("note.txt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(+f->record.MetadataSector, (16u + 20u) * 8u);
  ASSERT_EQ(engine_.Recover(&f->record, dir_ / "note.txt", 0), 0);
  EXPECT_EQ(ReadFile(dir_ / "note.txt"), "hello");
}

// Folders live, deleted and gone; names from several namespaces; system records.
TEST_F(FastNtfsEngine, FilesDeletedRecordsUnderTheFoldersTheirNamesSay) {
  MiniNtfs v;
  v.PutRecord(16, v.Record(3, 16).AddFileName(5, u"Photos"));      // live folder
  v.PutRecord(17, v.Record(2, 17).AddFileName(5, u"Trip"));        // deleted folder
  v.PutRecord(18, v.Record(1, 18).AddFileName(5, u"reused.txt"));  // a folder's record now a file
  v.PutRecord(19, v.Record(2, 19).AddFileName(17, u"Day 1"));      // deleted, inside Trip
  v.PutRecord(25, v.Record(3, 25).AddFileName(26, u"LoopA"));      // two folders naming each other
  v.PutRecord(26, v.Record(3, 26).AddFileName(25, u"LoopB"));
  auto jpeg = kJpegStart;
  jpeg.resize(100, 0x11);
  v.PutRecord(20, v.Record(0, 20).AddFileName(16, u"a.jpg").AddResident(0x80, jpeg));
  v.PutRecord(21, v.Record(0, 21).AddFileName(19, u"b.txt").AddResident(0x80, Bytes("bee")));
  v.PutRecord(22, v.Record(0, 22).AddFileName(18, u"c.txt").AddResident(0x80, Bytes("sea")));
  v.PutRecord(23, v.Record(1, 23).AddFileName(5, u"live.txt").AddResident(0x80, Bytes("alive")));
  v.PutRecord(24, v.Record(0, 24)
                      .AddFileName(5, u"LONGNA~1.TXT", 2)
                      .AddFileName(5, u"Long name.txt", 0)
                      .AddResident(0x80, Bytes("long")));
  v.PutRecord(27, v.Record(0, 27).AddFileName(25, u"looped.txt").AddResident(0x80, Bytes("loop")));
  v.PutRecord(28, v.Record(0, 28).AddFileName(5, u"empty.txt").AddResident(0x80, {}));
  v.PutRecord(29, v.Record(0, 29).AddFileName(5, u"noext").AddResident(0x80, Bytes("data")));
  v.PutRecord(30, v.Record(0, 30).AddFileName(5, u"bad.jpg").AddResident(0x80, Pattern(100, 3)));
  v.PutRecord(9, v.Record(0, 9).AddFileName(5, u"system.txt").AddResident(0x80, Bytes("sys")));
  OpenAndScan(v);

  EXPECT_EQ(FilePaths(), (std::set<std::string>{"Photos/a.jpg", "Trip/Day 1/b.txt", "LostFolder18/c.txt",
                                                "Long name.txt", "empty.txt", "noext"}))
      << "live files, system records and a picture failing its header check are not listed";
  // The looped folders are recorded but lie under no folder that reaches the root.
  EXPECT_EQ(engine_.GetRecordCount(), 14u);

  std::map<std::string, const FoundEntry*> folder;
  for (const FoundEntry& e : folders_) folder[e.path] = &e;
  ASSERT_TRUE(folder.count("Trip") && folder.count("Trip/Day 1") && folder.count("LostFolder18"));
  EXPECT_EQ(+folder["LostFolder18"]->record.ClusterSize, -1);
  EXPECT_EQ(+folder["LostFolder18"]->record.ObjectId, 18u);
  EXPECT_EQ(+folder["Trip"]->record.ClusterSize, 4096);
  EXPECT_EQ(+folder["Trip"]->record.IsFolder, 1);

  // Keys: a child of a folder d levels down is filed under (d, folder).
  FoundFileList items;
  FoundFileRecord day1 = folder["Trip/Day 1"]->record;
  ASSERT_EQ(engine_.GetFolderItems(&day1, 2, items), 0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_STREQ(items[0].Name, "b.txt");
  EXPECT_EQ(engine_.GetFolderItems(nullptr, 1, items), ERROR_INVALID_PARAMETER);
  int32_t count = -1;
  ASSERT_EQ(engine_.GetFolderFileCount(nullptr, 0, count), 0);
  EXPECT_EQ(count, 7) << "counting does not apply the listing rule: bad.jpg counts";

  EXPECT_EQ(+File("Photos/a.jpg")->record.HeaderOk, 1);
  EXPECT_EQ(+File("empty.txt")->record.HeaderOk, 0);
  EXPECT_EQ(+File("noext")->record.HeaderOk, 1);
  const FoundFileRecord& b = File("Trip/Day 1/b.txt")->record;
  EXPECT_EQ(+b.ObjectId, 21u);
  EXPECT_EQ(+b.MetadataSector, engine_.LocateMftRecord(21));
  EXPECT_EQ(+b.FileSize, 3u);
  EXPECT_EQ(+b.CreationTime, 0x01D0000000000001ull);
  EXPECT_EQ(+b.LastWriteTime, 0x01D0000000000002ull);
  EXPECT_EQ(+b.LastAccessTime, 0x01D0000000000004ull);
  std::string parent;
  ASSERT_EQ(engine_.GetParentPath(&b, parent), 0);
  EXPECT_EQ(parent, "Trip/Day 1/");
}


// A record is read and walked as the record it is: an attribute whose length
// runs on into the next record ends the walk, and a record in the last
// kilobyte of the medium is read like any other.
TEST_F(FastNtfsEngine, ReadsExactlyOneRecordAlsoAtTheEndOfTheMedium) {
  // The table fills the last 16 clusters of the volume: record 63 starts 5 KiB
  // before the end of the image.
  MiniNtfs v(512, 8, 512, 495, 64, 40);
  const auto lender = v.Record(1, 31).AddFileName(5, u"lender.txt").AddResident(0x80, Bytes("NOT YOURS"));
  size_t lender_data = 0;
  {
    const auto plain = lender.Plain();
    NtfsAttributeWalker w(plain.data(), plain.size(), 1024);
    NtfsAttributeRef a;
    while (w.Next(a))
      if (a.type == 0x80) lender_data = static_cast<size_t>(a.data - plain.data());
    ASSERT_GT(lender_data, 0u);
  }
  auto borrower = v.Record(0, 30).AddFileName(5, u"borrower.txt", 1, 6).NoEndMarker().Plain();
  {
    // An attribute whose length leads past this record into the next one's $DATA.
    test::NtfsRecordBuilder probe(1024, 0, 30);
    probe.AddFileName(5, u"borrower.txt", 1, 6);
    const size_t at = probe.Plain()[0x18] | (probe.Plain()[0x19] << 8);  // bytes in use: where it ends
    const size_t end_of_name = at - 8;                                    // before the end marker
    test::PutU32(borrower, end_of_name, 0x40);
    test::PutU32(borrower, end_of_name + 4, static_cast<uint32_t>(1024 - end_of_name + lender_data));
    test::PutU32(borrower, 0x18, 1024);
  }
  // Protect it as a volume would.
  for (uint32_t i = 0; i < 2; ++i) {
    std::memcpy(&borrower[0x32 + 2 * i], &borrower[(i + 1) * 512 - 2], 2);
    test::PutU16(borrower, (i + 1) * 512 - 2, 7);
  }
  v.PutRecordBytes(30, borrower);
  v.PutRecord(31, lender);
  v.PutRecord(63, v.Record(0, 63).AddFileName(5, u"last.txt").AddResident(0x80, Bytes("the very end")));
  OpenAndScan(v);
  ASSERT_GT(v.RecordOffset(63) + 8192, v.image.size());

  const FoundEntry* last = File("last.txt");
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(engine_.Recover(&last->record, dir_ / "last.txt", 0), 0);
  EXPECT_EQ(ReadFile(dir_ / "last.txt"), "the very end");

  const FoundEntry* b = File("borrower.txt");
  ASSERT_NE(b, nullptr);
  std::vector<uint8_t> data;
  EXPECT_EQ(engine_.ReadResidentData(b->record.MetadataSector, data), NTFS_DATA_NONRESIDENT);
  EXPECT_NE(engine_.Recover(&b->record, dir_ / "borrower.txt", 0), 0) << "it has no data of its own";
  EXPECT_FALSE(PathExists(dir_ / "borrower.txt"));
}

// A file whose data is described in extension records through its attribute
// list gets every extent, in order.
TEST_F(FastNtfsEngine, FollowsTheAttributeListToEveryExtent) {
  MiniNtfs v;
  const auto a = Pattern(2 * 4096, 1), b = Pattern(3 * 4096, 9);
  v.PutCluster(100, a);
  v.PutCluster(200, b);
  const uint64_t size = 5 * 4096 - 100;
  std::vector<uint8_t> r1, r2;
  AppendRun(r1, 2, 100);
  AppendRun(r2, 3, 200);  // each extent's first run is absolute
  using E = test::NtfsRecordBuilder::ListEntry;
  v.PutRecord(40, v.Record(0, 40)
                      .AddAttributeList({E{0x30, 40, 0}, E{0x80, 41, 0}, E{0x80, 42, 2}})
                      .AddFileName(5, u"spread.bin", 1, 0));
  v.PutRecord(41, v.Record(0, 41).AddNonResident(0x80, r1, 5 * 4096, size, size, 0, 0));
  v.PutRecord(42, v.Record(0, 42).AddNonResident(0x80, r2, 0, 0, 0, 0, 2));
  // A list that names one extent twice and skips ahead: the copy stops short.
  v.PutRecord(43, v.Record(0, 43)
                      .AddAttributeList({E{0x30, 43, 0}, E{0x80, 41, 0}, E{0x80, 41, 0}, E{0x80, 42, 2}})
                      .AddFileName(5, u"twice.bin", 1, size));
  // Both extents in one extension record: the list names that record twice.
  v.PutRecord(45, v.Record(0, 45)
                      .AddAttributeList({E{0x30, 45, 0}, E{0x80, 46, 0}, E{0x80, 46, 2}})
                      .AddFileName(5, u"together.bin", 1, 0));
  v.PutRecord(46, v.Record(0, 46)
                      .AddNonResident(0x80, r1, 5 * 4096, size, size, 0, 0)
                      .AddNonResident(0x80, r2, 0, 0, 0, 0, 2));
  // A list too large to be real is not read at all.
  std::vector<uint8_t> huge_runs;
  AppendRun(huge_runs, 1, 300);
  v.PutRecord(44, v.Record(0, 44)
                      .AddNonResident(0x20, huge_runs, uint64_t(1) << 40, uint64_t(1) << 40, uint64_t(1) << 40)
                      .AddFileName(5, u"huge.bin", 1, 10));
  OpenAndScan(v);

  const FoundEntry* f = File("spread.bin");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(+f->record.FileSize, size) << "the size comes from the first extent";
  ASSERT_EQ(engine_.Recover(&f->record, dir_ / "spread.bin", 0), 0);
  std::string want(a.begin(), a.end());
  want.append(b.begin(), b.end());
  want.resize(size);
  EXPECT_TRUE(ReadFile(dir_ / "spread.bin") == want);

  const FoundEntry* g = File("together.bin");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(engine_.Recover(&g->record, dir_ / "together.bin", 0), 0);
  EXPECT_TRUE(ReadFile(dir_ / "together.bin") == want) << "two extents of one record";

  ProgressLog log;
  engine_.SetCallbacks(nullptr, ProgressLog::OnRecover, &log, 100);
  const FoundEntry* t = File("twice.bin");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(engine_.Recover(&t->record, dir_ / "twice.bin", 0), ERROR_HANDLE_EOF);
  ASSERT_FALSE(log.errors.empty());
  EXPECT_EQ(log.errors.back(), ERROR_HANDLE_EOF) << "a short copy is reported as a failure";
  EXPECT_EQ(ReadFile(dir_ / "twice.bin").size(), 2u * 4096) << "what could be read is kept";

  const FoundEntry* h = File("huge.bin");
  ASSERT_NE(h, nullptr);
  DataRunList runs;
  EXPECT_EQ(engine_.ReadMftRecord(h->record.MetadataSector, 0x80, runs), NTFS_ATTRIBUTE_MISSING);
}

// The bitmap: one bit per cluster, 1 used; extents in sectors from the volume start.
TEST_F(FastNtfsEngine, HandsOutTheFreeRunsOfTheBitmap) {
  MiniNtfs v;
  std::fill(v.bitmap.begin(), v.bitmap.end(), 0xFF);
  v.bitmap[0] = 0x0F;   // clusters 4..7 free
  v.bitmap[1] = 0xF0;   // clusters 8..11 free
  v.bitmap[63] = 0x03;  // clusters 506..510 free: the end of the volume (511 holds the backup boot sector)
  ASSERT_EQ(engine_.OpenImage(Image(v), 1), 0);
  uint64_t s = 0, n = 99;
  engine_.GetNextFreeExtent(s, n);
  EXPECT_EQ(n, 0u) << "no bitmap before it is loaded";
  ASSERT_EQ(engine_.LoadAllocationBitmap(), 0);
  EXPECT_EQ(engine_.Bitmap().size(), 64u);

  struct Case {
    uint64_t from, want_start, want_len;
  } cases[] = {
      {0, 32, 64},       // from a used cluster to the next free run
      {40, 40, 56},      // inside a free run: the rest of it
      {37, 37, 59},      // inside a cluster
      {96, 4048, 40},    // across full bytes to the run that ends the volume
      {4085, 4085, 3},   // the last sectors of it
      {4090, 4090, 0},   // the cluster after the volume's last is never free
      {5000, 4096, 0},   // beyond the range: moved back to its end
  };
  for (const Case& c : cases) {
    s = c.from;
    engine_.GetNextFreeExtent(s, n);
    EXPECT_EQ(s, c.want_start) << c.from;
    EXPECT_EQ(n, c.want_len) << c.from;
  }
  v.bitmap[63] = 0xFF;
  CFastNtfsRecovery full;
  ASSERT_EQ(full.OpenImage(Image(v), 1), 0);
  ASSERT_EQ(full.LoadAllocationBitmap(), 0);
  s = 96;
  full.GetNextFreeExtent(s, n);
  EXPECT_EQ(s, 96u) << "all used from here on: the position stays";
  EXPECT_EQ(n, 0u);
}

TEST_F(FastNtfsEngine, SizesTheBitmapFromTheVolumeNotFromTheDisk) {
  {
    MiniNtfs v;
    v.bitmap_data_size = uint64_t(1) << 40;  // claims a terabyte
    CFastNtfsRecovery e;
    ASSERT_EQ(e.OpenImage(Image(v), 1), 0);
    ASSERT_EQ(e.LoadAllocationBitmap(), 0);
    EXPECT_EQ(e.Bitmap().size(), 64u);
  }
  {
    MiniNtfs v;
    v.bitmap_data_size = 10;  // covers 80 of 512 clusters
    CFastNtfsRecovery e;
    ASSERT_EQ(e.OpenImage(Image(v), 1), 0);
    EXPECT_NE(e.LoadAllocationBitmap(), 0) << "a bitmap that leaves clusters out would hide them";
    uint64_t s = 0, n = 1;
    e.GetNextFreeExtent(s, n);
    EXPECT_EQ(n, 0u);
  }
}

TEST_F(FastNtfsEngine, ScanReportsProgressAndStopsWhenAsked) {
  MiniNtfs v(512, 8, 1024, 16, 3072, 900);  // 3 chunks of 1024 records
  v.PutRecord(20, v.Record(0, 20).AddFileName(5, u"a.txt").AddResident(0x80, Bytes("a")));
  ASSERT_EQ(engine_.OpenImage(Image(v), 1), 0);
  ProgressLog log;
  engine_.SetCallbacks(ProgressLog::OnScan, nullptr, &log, 9);
  ASSERT_EQ(engine_.Scan(nullptr), 0);
  EXPECT_EQ(log.percents, (std::vector<int>{33, 66, 100, 100}));

  ProgressLog stop;
  stop.answer = RECOVERY_CANCELLED;
  stop.answer_at = 0;
  engine_.SetCallbacks(ProgressLog::OnScan, nullptr, &stop, 9);
  EXPECT_EQ(engine_.Scan(nullptr), RECOVERY_CANCELLED);
  EXPECT_EQ(stop.percents.size(), 1u);
}

// A chunk of the table that cannot be read loses only its own records; reads
// that keep failing (the medium has gone) end the scan with the read error.
TEST_F(FastNtfsEngine, AnUnreadableChunkOfTheTableLosesOnlyItsRecords) {
  constexpr uint32_t kChunk = CFastNtfsRecovery::kRecordsPerChunk;
  constexpr uint32_t kChunks = CFastNtfsRecovery::kMaxFailedChunksInARow + 2;
  struct Case {
    const char* what;
    uint32_t first_failed_chunk, failed_chunks;
    int result;
    std::set<std::string> found;
  } cases[] = {
      {"one chunk", 1, 1, 0, {"a.txt", "c.txt"}},
      {"the bound less one", 1, CFastNtfsRecovery::kMaxFailedChunksInARow - 1, 0, {"a.txt", "c.txt"}},
      {"the medium gone", 1, kChunks - 1, ERROR_READ_FAULT, {"a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrivateStore store;  // a catalogue of its own for each case
    MiniNtfs v(512, 8, 4096, 16, kChunks * kChunk, 3000);
    const uint32_t last = kChunks * kChunk - 1;
    v.PutRecord(100, v.Record(0, 100).AddFileName(5, u"a.txt").AddResident(0x80, Bytes("a")));
    v.PutRecord(kChunk + 5, v.Record(0, kChunk + 5).AddFileName(5, u"b.txt").AddResident(0x80, Bytes("b")));
    v.PutRecord(last, v.Record(0, last).AddFileName(5, u"c.txt").AddResident(0x80, Bytes("c")));
    const std::string path = Image(v);
    const uint64_t from = v.RecordOffset(c.first_failed_chunk * kChunk);
    const uint64_t length = uint64_t(c.failed_chunks) * kChunk * v.RecordSize();
    ImageSourceOverride swap(test::ServeImage(path, [&] {
      auto fake = std::make_unique<test::FakeSectorSource>(v.image);
      fake->FailRange(from, length);
      return fake;
    }));
    CFastNtfsRecovery engine;
    ASSERT_EQ(engine.OpenImage(path, 1001), 0);
    EXPECT_EQ(engine.Scan(nullptr), c.result);
    std::vector<FoundEntry> files, folders;
    test::WalkFoundTree(engine, files, folders);
    std::set<std::string> names;
    for (const FoundEntry& e : files) names.insert(e.path);
    EXPECT_EQ(names, c.found);
  }
}

// A table whose own run claims more clusters than the volume has: the part
// inside the volume is read, so its records are still found.
TEST_F(FastNtfsEngine, ATableRunPastTheVolumeEndIsClippedToIt) {
  MiniNtfs v;
  std::vector<uint8_t> runs;
  AppendRun(runs, 100000, 16);
  const uint64_t claimed = 100000ull * v.ClusterBytes();
  v.PutRecord(0, v.Record(1, 0).AddFileName(5, u"$MFT", 3).AddNonResident(0x80, runs, claimed, claimed, claimed));
  v.PutRecord(20, v.Record(0, 20).AddFileName(5, u"kept.txt").AddResident(0x80, Bytes("kept")));
  OpenAndScan(v);
  EXPECT_EQ(FilePaths(), (std::set<std::string>{"kept.txt"}));
}

TEST_F(FastNtfsEngine, ATableOutsideTheRangeIsNotReadAndReportsOnce) {
  MiniNtfs w;
  const uint64_t far = 1u << 20;
  std::memcpy(&w.image[0x30], &far, 8);
  CFastNtfsRecovery e;
  ASSERT_EQ(e.OpenImage(Image(w), 1), 0);
  ProgressLog one;
  e.SetCallbacks(ProgressLog::OnScan, nullptr, &one, 9);
  ASSERT_EQ(e.Scan(nullptr), 0);
  EXPECT_EQ(one.percents, (std::vector<int>{100}));
  EXPECT_EQ(e.GetRecordCount(), 0u);
}

// Deleted files in a recovered folder keep their tree; same names get "(n)".
TEST_F(FastNtfsEngine, RecoversAFolderTreeWithCleanUniqueNames) {
  MiniNtfs v;
  v.PutRecord(16, v.Record(2, 16).AddFileName(5, u"Album"));
  v.PutRecord(17, v.Record(2, 17).AddFileName(16, u"Sub"));
  v.PutRecord(20, v.Record(0, 20).AddFileName(16, u"same.txt").AddResident(0x80, Bytes("first")));
  v.PutRecord(21, v.Record(0, 21).AddFileName(16, u"same.txt").AddResident(0x80, Bytes("second")));
  v.PutRecord(22, v.Record(0, 22).AddFileName(16, u"..").AddResident(0x80, Bytes("dots")));
  v.PutRecord(23, v.Record(0, 23).AddFileName(17, u"a/b\\c.txt").AddResident(0x80, Bytes("slashes")));
  OpenAndScan(v);
  const FoundEntry* album = nullptr;
  for (const FoundEntry& e : folders_)
    if (e.path == "Album") album = &e;
  ASSERT_NE(album, nullptr);
  const std::string out = dir_ / "restored/Album";
  int seps = 0;
  CountPathSeparators(out, seps);
  ASSERT_EQ(engine_.Recover(&album->record, out, seps - album->depth), 0);
  std::set<std::string> contents{ReadFile(out + "/same.txt"), ReadFile(out + "/same(1).txt")};
  EXPECT_EQ(contents, (std::set<std::string>{"first", "second"}));
  EXPECT_EQ(ReadFile(out + "/__"), "dots");
  EXPECT_EQ(ReadFile(out + "/Sub/a_b_c.txt"), "slashes");
  std::vector<FolderEntry> top;
  ASSERT_EQ(ListFolder(dir_ / "restored", top), 0);
  EXPECT_EQ(top.size(), 1u) << "nothing is written outside the chosen folder";
}

}  // namespace
}  // namespace halvo
