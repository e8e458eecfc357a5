// The copy that both NTFS engines share, over a source whose answers the test
// chooses: runs, holes, sizes, flags and folder listings.
#include "engines/ntfs_file_copy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "platform/fs.h"
#include "tests/engines/fat_test_support.h"
#include "tests/engines/mini_ntfs.h"
#include "tests/support/close_failures.h"
#include "tests/support/fake_sector_source.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

using test::Pattern;
using test::ProgressLog;
using test::ReadFile;
using test::TempDir;

constexpr uint32_t kCluster = 4096;
// The medium is 64 * 4096 = 262144 bytes, so clusters 0 to 63 exist. Every run a test expects to
// be read must lie inside that range; a run placed at cluster 1000 is the deliberate exception.
constexpr uint64_t kClusters = 64;

// Keeps the same bytes in memory, for the expected content, and in an image file, for the reader.
// The callbacks built by Source() capture this object, so it has to outlive every source taken
// from it. They look the maps up when called, so entries added after Source() still count.
struct FakeVolume {
  FakeVolume() {
    image = Pattern(kClusters * kCluster, 5);
    test::WriteFile(dir / "medium.img", std::string(image.begin(), image.end()));
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed open
    // is only recorded here and the test carries on.
    EXPECT_EQ(reader.OpenImageFile(dir / "medium.img"), 0);
  }
  // Despite its name it can span clusters: Cluster(3, 8000) starts at byte 12288 and runs on into
  // cluster 4. Nothing checks the range, so lcn * 4096 + n must stay within the image.
  std::string Cluster(uint64_t lcn, size_t n = kCluster) const {
    return std::string(image.begin() + static_cast<long>(lcn * kCluster),
                       image.begin() + static_cast<long>(lcn * kCluster + n));
  }
  NtfsCopySource Source() {
    NtfsCopySource s;
    s.reader = &reader;
    s.medium_sector_size = 512;
    s.volume_bytes = kClusters * kCluster;
    // An id without resident bytes answers NTFS_DATA_NONRESIDENT, which sends the copy on to
    // read_runs. A test therefore picks the path by filling one map or the other; an id present in
    // both would be served from the resident one.
    s.read_resident = [this](const FoundFileRecord& r, std::vector<uint8_t>& out) {
      auto it = resident.find(+r.ObjectId);
      if (it == resident.end()) return NTFS_DATA_NONRESIDENT;
      out = it->second;
      return 0;
    };
    s.read_runs = [this](const FoundFileRecord& r, DataRunList& out) {
      auto it = runs.find(+r.ObjectId);
      if (it == runs.end()) return NTFS_ATTRIBUTE_MISSING;
      out = it->second;
      return 0;
    };
    s.list_folder = [this](const FoundFileRecord* f, int32_t depth, FoundFileList& out) {
      // Noted on every call, also for a folder without children, so the folder tree test can check
      // both the depth passed down and the number of listings.
      depths.push_back(depth);
      // A null folder is looked up under id 5. A folder with no entry in the map gives an empty
      // listing and still succeeds, and children are appended to whatever the list already holds.
      auto it = children.find(f ? +f->ObjectId : 5u);
      if (it != children.end()) out.insert(out.end(), it->second.begin(), it->second.end());
      return 0;
    };
    return s;
  }

  TempDir dir;
  std::vector<uint8_t> image;
  CSectorReader reader;
  std::map<uint32_t, std::vector<uint8_t>> resident;
  std::map<uint32_t, DataRunList> runs;
  std::map<uint32_t, FoundFileList> children;
  std::vector<int32_t> depths;
};

// The name is copied with strcpy, so it must fit the record's Name array together with its
// terminator. The cluster size has to match the one the image is laid out in, or the runs would
// point at other bytes.
FoundFileRecord FileRecord(uint32_t id, const char* name, uint64_t size, bool folder = false) {
  FoundFileRecord r = MakeEmptyRecord();
  r.ObjectId = id;
  r.IsFolder = folder ? 1 : 0;
  r.FileSize = size;
  r.ClusterSize = kCluster;
  r.HeaderOk = 1;
  std::strcpy(r.Name, name);
  return r;
}

// Each tuple is a cluster count, a start relative to the previous located run, and whether it is a
// hole. For example {1, 3}, {2, 0, hole}, {1, 5} reads cluster 3, gives two clusters of zeros,
// then reads cluster 3 + 5 = 8, since a hole does not move the position. The default initialized
// size is the largest value, so no byte counts as uninitialised unless a test asks for it.
DataRunList Runs(std::initializer_list<std::tuple<uint64_t, int64_t, bool>> runs, uint16_t flags = 0,
                 uint64_t initialized = UINT64_MAX) {
  DataRunList l;
  for (auto [count, delta, hole] : runs) l.Add({count, delta}, hole);
  l.has_header = true;
  l.attribute_flags = flags;
  l.initialized_size = initialized;
  return l;
}

TEST(NtfsFileCopy, WritesRunsHolesAndSizesAsTheRecordDescribesThem) {
  FakeVolume v;
  const std::string zeros(2 * kCluster, '\0');
  // One damaged or unusual record and what its copy must give. Refusals that come before any data
  // leave no file, while a copy that runs out of runs keeps what it has written, hence file_left
  // apart from the result.
  struct Case {
    const char* what;
    DataRunList runs;
    // Often not a multiple of the cluster size: 8000 bytes take two clusters, 8192 bytes, and the
    // last 192 must not reach the output.
    uint64_t size;
    int want;
    // For a size the volume cannot hold, zeros are expected only where located data follows the
    // hole. Runs of 1, 8 sparse and 1 clusters give 10 clusters, the last one read from cluster 3
    // + 7 = 10, and the sparse run of 4096 after them adds nothing.
    std::string content;
    bool file_left;
  } cases[] = {
      {"one run", Runs({{2, 3, false}}), 8000, 0, v.Cluster(3, 8000), true},
      {"a hole reads as zeros, not as the previous run's clusters",
       Runs({{1, 3, false}, {2, 0, true}, {1, 5, false}}), 4 * kCluster, 0,
       v.Cluster(3) + zeros + v.Cluster(8), true},
      {"past the initialised size: zeros", Runs({{2, 3, false}}, 0, 5000), 8000,
       0, v.Cluster(3, 5000) + std::string(3000, '\0'), true},
      {"runs that end before the size: a failure, with what was read kept", Runs({{1, 3, false}}),
       3 * kCluster, ERROR_HANDLE_EOF, v.Cluster(3), true},
      {"compressed data is refused, not copied raw", Runs({{2, 3, false}}, 0x0001), 8000,
       ERROR_COMPRESSED_FILE_NOT_SUPPORTED, "", false},
      {"encrypted data is refused", Runs({{2, 3, false}}, 0x4000), 8000, ERROR_FILE_ENCRYPTED, "", false},
      {"size 0 with runs: an empty file", Runs({{2, 3, false}}), 0, 0, "", true},
      {"a run beyond the medium", Runs({{2, 1000, false}}), 8000, ERROR_SECTOR_NOT_FOUND, "", false},
      {"positions that overflow", Runs({{2, INT64_MAX / 2, false}}), 8000, ERROR_INVALID_PARAMETER, "", false},
      // A damaged record: sparse runs claiming far more than the volume holds
      // are not written out as zeros; the located runs are, and the copy is short.
      {"a size the volume cannot hold", Runs({{2, 3, false}, {4096, 0, true}}), 4096ull * kCluster,
       ERROR_HANDLE_EOF, v.Cluster(3, 2 * kCluster), true},
      {"a size the volume cannot hold, data after a hole", Runs({{1, 3, false}, {8, 0, true}, {1, 7, false}, {4096, 0, true}}),
       4096ull * kCluster, ERROR_HANDLE_EOF, v.Cluster(3) + std::string(8 * kCluster, '\0') + v.Cluster(10), true},
  };
  // Each case has its own id, which also names its output file. A shared name would make the later
  // copies go to a "(1)" name and the checks read the wrong file.
  uint32_t id = 100;
  for (Case& c : cases) {
    v.runs[id] = c.runs;
    FoundFileRecord r = FileRecord(id, "f.bin", c.size);
    CNtfsFileCopier copier;
    ProgressLog log;
    copier.SetRecoverCallback(ProgressLog::OnRecover, &log);
    const std::string out = v.dir / ("out" + std::to_string(id));
    EXPECT_EQ(copier.Recover(v.Source(), &r, out, 0), c.want) << c.what;
    EXPECT_EQ(PathExists(out), c.file_left) << c.what;
    if (c.file_left) {
      EXPECT_TRUE(ReadFile(out) == c.content) << c.what;
    }
    if (c.want > 0) {
      // An assertion rather than an expectation, because back() on an empty vector is undefined.
      ASSERT_FALSE(log.errors.empty()) << c.what;
      EXPECT_EQ(log.errors.back(), c.want) << c.what << ": reported once at its end";
    }
    if (c.size == 0) {
      EXPECT_EQ(log.percents, std::vector<int>{100}) << c.what << ": an empty file has its final report too";
    }
    ++id;
  }

  // An engine that knows no volume size (the deep one): the medium bounds the
  // size instead, so a sparse record claiming 4 PB is a damaged file, copied as
  // far as its runs reach, and not a destination without room.
  v.runs[id] = Runs({{2, 3, false}, {uint64_t{1} << 40, 0, true}});
  NtfsCopySource unknown = v.Source();
  unknown.volume_bytes = 0;
  // 2^40 clusters of 4096 bytes are 2^52 bytes, while the located run gives only 8192. Those 8192
  // bytes are all that is expected in the output.
  const FoundFileRecord huge = FileRecord(id, "huge.bin", (uint64_t{1} << 40) * kCluster);
  CNtfsFileCopier copier;
  EXPECT_EQ(copier.Recover(unknown, &huge, v.dir / "huge.bin", 0), ERROR_HANDLE_EOF);
  EXPECT_TRUE(ReadFile(v.dir / "huge.bin") == v.Cluster(3, 2 * kCluster));
}

// The whole pieces of a run are read and handed over in large batches: the
// bytes, the reports and the result are those of the copy piece by piece, also
// when a read, the sink or the answer to a report stops it inside a batch.
TEST(NtfsFileCopy, BatchedCopyEndsWhereThePieceByPieceCopyEnds) {
  FakeVolume v;
  // One copy run twice under the same limits. In fail_at and stop_at, -1 means that nothing fails
  // and nothing is cancelled.
  struct Case {
    const char* what;
    DataRunList runs;
    uint64_t size;
    int64_t fail_at;  // a byte of the medium that cannot be read
    uint64_t room;    // what the destination holds
    int stop_at;      // the report answered with a cancel
    int result;
  };
  const uint64_t all = UINT64_MAX;
  const Case cases[] = {
      {"one run, a short last piece", Runs({{60, 2, false}}), 60 * kCluster - 100, -1, all, -1, 0},
      {"runs, a hole, zeros past the initialised size",
       Runs({{20, 2, false}, {4, 0, true}, {30, 28, false}}, 0, 70000), 54 * kCluster, -1, all, -1, 0},
      {"read failure inside a batch", Runs({{60, 2, false}}), 60 * kCluster, 2 * kCluster + 100000, all, -1,
       ERROR_READ_FAULT},
      {"cancel inside a batch", Runs({{60, 2, false}}), 60 * kCluster, -1, all, 1, RECOVERY_CANCELLED},
      {"full destination inside a batch", Runs({{40, 2, false}, {20, 46, false}}), 60 * kCluster, -1, 100000,
       -1, ERROR_DISK_FULL},
  };
  // The cases take the ids from 300 upward in table order, and their runs stay in the volume after
  // the loop. The last check of this test uses id 301 again, so it depends on the case with the
  // hole and the initialised size staying second.
  uint32_t id = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    v.runs[id] = c.runs;
    const FoundFileRecord r = FileRecord(id++, "f.bin", c.size);
    auto fake = std::make_unique<test::FakeSectorSource>(v.image);
    // The run starts at cluster 2, so the medium's byte 2 * 4096 + 100000 is byte 100000 of the
    // file.
    if (c.fail_at >= 0) fake->FailRange(static_cast<uint64_t>(c.fail_at), 1);
    CSectorReader reader;
    ASSERT_EQ(reader.OpenSource(std::move(fake)), 0);
    NtfsCopySource source = v.Source();
    // Only the reader is replaced: the runs still come from the volume's map, but the sectors now
    // come from the source that can fail.
    source.reader = &reader;
    test::CopyRecorder pieces, batched;
    for (test::CopyRecorder* rec : {&pieces, &batched}) {
      rec->room = c.room;
      rec->stop_at = c.stop_at;
    }
    // Without a rewind argument the copy goes piece by piece, and this run is the reference. The
    // next call passes one and may batch, since it can then take the sink back when a batch does
    // not end as planned.
    EXPECT_EQ(CopyNtfsFileData(source, r, c.size, pieces.Sink(), pieces.Progress()), c.result);
    EXPECT_EQ(CopyNtfsFileData(source, r, c.size, batched.Sink(), batched.Progress(), nullptr, batched.Rewind()),
              c.result);
    EXPECT_EQ(batched.reports, pieces.reports);
    EXPECT_EQ(batched.bytes.size(), pieces.bytes.size());
    EXPECT_TRUE(batched.bytes == pieces.bytes);
    if (c.result == 0) EXPECT_EQ(batched.bytes.size(), c.size);
  }
  // A batch that meets a bad sector goes on piece by piece to the batch's end,
  // not batch after shorter batch: each piece is read at most twice.
  {
    v.runs[400] = Runs({{60, 2, false}});
    const FoundFileRecord r = FileRecord(400, "f.bin", 60 * kCluster);
    uint64_t reads[2] = {};
    for (int batched = 0; batched < 2; ++batched) {
      auto fake = std::make_unique<test::FakeSectorSource>(v.image);
      fake->FailRange(2 * kCluster + 140000, 1);
      // Taken before the move, because the unique_ptr is empty afterwards. The count must be read
      // inside the loop body, while the reader that received the source still exists.
      const test::FakeSectorSource* seen = fake.get();
      CSectorReader reader;
      ASSERT_EQ(reader.OpenSource(std::move(fake)), 0);
      NtfsCopySource source = v.Source();
      source.reader = &reader;
      test::CopyRecorder rec;
      EXPECT_EQ(CopyNtfsFileData(source, r, r.FileSize, rec.Sink(), rec.Progress(), nullptr,
                                 batched ? rec.Rewind() : nullptr),
                ERROR_READ_FAULT);
      reads[batched] = seen->Reads();
    }
    // A failed batch costs one read of its pieces and the way through them singly another, which
    // is where the factor of two comes from. Retrying with ever shorter batches would read the
    // early pieces more often.
    EXPECT_LE(reads[1], 2 * reads[0]);
  }

  // The zeros past the initialised size land where they belong in a batch.
  test::CopyRecorder zeroed;
  // The initialised size of 70000 falls inside the first run of 20 clusters, 81920 bytes. The rest
  // of that run, the hole and the whole second run must therefore come out as zeros, although the
  // second run has bytes on the medium.
  EXPECT_EQ(CopyNtfsFileData(v.Source(), FileRecord(301, "f.bin", 54 * kCluster), 54 * kCluster, zeroed.Sink(),
                             zeroed.Progress(), nullptr, zeroed.Rewind()),
            0);
  EXPECT_TRUE(zeroed.bytes == v.Cluster(2, 70000) + std::string(54 * kCluster - 70000, '\0'));
}

// A destination without room for the file is refused before anything is
// written: no partial file, one report of the full disk.
TEST(NtfsFileCopy, ADestinationWithoutRoomIsRefusedBeforeWriting) {
  FakeVolume v;
  test::SmallFileSystem small(v.dir / "small", 64 * 1024);
  if (!small.mounted()) GTEST_SKIP() << "a small file system cannot be mounted here";
  // 32 clusters are 131072 bytes, twice the 64 KiB file system, so the size alone decides the
  // refusal.
  v.runs[7] = Runs({{32, 3, false}});
  FoundFileRecord r = FileRecord(7, "big.bin", 32 * kCluster);
  CNtfsFileCopier copier;
  ProgressLog log;
  copier.SetRecoverCallback(ProgressLog::OnRecover, &log);
  EXPECT_EQ(copier.Recover(v.Source(), &r, small.path() + "/big.bin", 0), ERROR_DISK_FULL);
  EXPECT_FALSE(PathExists(small.path() + "/big.bin"));
  EXPECT_EQ(log.errors, std::vector<int>{ERROR_DISK_FULL});

  // A preview without a buffer writes a temporary file, so it must make the same check of the room
  // before creating it.
  FoundFileRecord clip = FileRecord(7, "clip.mp4", 32 * kCluster);
  std::string temp;
  int32_t length = 0;
  EXPECT_EQ(copier.Preview(v.Source(), small.path(), &clip, temp, nullptr, length, nullptr, nullptr),
            ERROR_DISK_FULL);
  EXPECT_FALSE(PathExists(small.path() + "/tmp.avi"));
  // What fits is written.
  FoundFileRecord fits = FileRecord(7, "fits.bin", 2 * kCluster);
  // The same runs with a smaller size: the record's size decides how much room is needed and how
  // much is copied, and the refusals before it leave the copier usable.
  EXPECT_EQ(copier.Recover(v.Source(), &fits, small.path() + "/fits.bin", 0), 0);
  EXPECT_TRUE(ReadFile(small.path() + "/fits.bin") == v.Cluster(3, 2 * kCluster));
}

TEST(NtfsFileCopy, ReportsEachStepOfACopy) {
  FakeVolume v;
  v.runs[1] = Runs({{32, 2, false}});
  FoundFileRecord r = FileRecord(1, "big.bin", 65536 + 100);
  ProgressLog log;
  CNtfsFileCopier copier;
  copier.SetRecoverCallback(ProgressLog::OnRecover, &log);
  ASSERT_EQ(copier.Recover(v.Source(), &r, v.dir / "big.bin", 0), 0);
  // After the first 65536 of 65636 bytes the share is 99.8 percent, reported as 99 because it is
  // rounded down. The value 100 is kept for the end.
  EXPECT_EQ(log.percents, (std::vector<int>{99, 100}));
  EXPECT_EQ(ReadFile(v.dir / "big.bin").size(), 65536u + 100);

  v.resident[2] = Pattern(200, 1);
  FoundFileRecord small = FileRecord(2, "small.txt", 200);
  ProgressLog log2;
  copier.SetRecoverCallback(ProgressLog::OnRecover, &log2);
  ASSERT_EQ(copier.Recover(v.Source(), &small, v.dir / "small.txt", 0), 0);
  EXPECT_EQ(ReadFile(v.dir / "small.txt").size(), 200u);
  EXPECT_EQ(log2.percents, (std::vector<int>{100}));

  ProgressLog stop;
  stop.answer = RECOVERY_CANCELLED;
  stop.answer_at = 0;
  copier.SetRecoverCallback(ProgressLog::OnRecover, &stop);
  EXPECT_EQ(copier.Recover(v.Source(), &r, v.dir / "stopped.bin", 0), RECOVERY_CANCELLED);
}

TEST(NtfsFileCopy, NeverOverwritesAnExistingFile) {
  FakeVolume v;
  v.resident[1] = test::Bytes("new");
  FoundFileRecord r = FileRecord(1, "a.txt", 3);
  // The old content is longer than the new, so a write over it would show even if the file were
  // not truncated.
  test::WriteFile(v.dir / "a.txt", "an older and longer file");
  CNtfsFileCopier copier;
  ASSERT_EQ(copier.Recover(v.Source(), &r, v.dir / "a.txt", 0), 0);
  EXPECT_EQ(ReadFile(v.dir / "a.txt"), "an older and longer file");
  EXPECT_EQ(ReadFile(v.dir / "a(1).txt"), "new");
}

TEST(NtfsFileCopy, AFolderTreeKeepsItsNamesInsideTheDestinationAndStopsOnCancel) {
  FakeVolume v;
  FoundFileRecord top = FileRecord(10, "Top", 0, true);
  FoundFileRecord sub = FileRecord(11, "Sub", 0, true);
  // Two children share a name and one carries a path separator. The second "same.txt" must become
  // "same(1).txt", and "../up.txt" must become ".._up.txt", so that it cannot climb out of the
  // folder.
  v.children[10] = {FileRecord(20, "same.txt", 1), FileRecord(21, "same.txt", 1), FileRecord(22, "../up.txt", 2),
                    sub};
  v.children[11] = {FileRecord(23, "deep.txt", 4)};
  v.resident[20] = test::Bytes("1");
  v.resident[21] = test::Bytes("2");
  v.resident[22] = test::Bytes("up");
  v.resident[23] = test::Bytes("deep");
  CNtfsFileCopier copier;
  const std::string out = v.dir / "dest/Top";
  int seps = 0;
  CountPathSeparators(out, seps);
  // The last argument is the number of separators that do not count towards the depth. With three
  // fewer than the path has, the chosen folder is listed at depth 3 and its subfolder at 4.
  ASSERT_EQ(copier.Recover(v.Source(), &top, out, seps - 3), 0);
  EXPECT_EQ(v.depths, (std::vector<int32_t>{3, 4})) << "each level one deeper than the chosen folder";
  EXPECT_EQ(ReadFile(out + "/same.txt") + ReadFile(out + "/same(1).txt"), "12");
  EXPECT_EQ(ReadFile(out + "/.._up.txt"), "up");
  EXPECT_EQ(ReadFile(out + "/Sub/deep.txt"), "deep");
  EXPECT_EQ(copier.QueuedFolders(), 0u);

  // A cancel at the second child ends the whole recovery; the next one starts afresh.
  ProgressLog stop;
  stop.answer = RECOVERY_CANCELLED;
  stop.answer_at = 0;
  copier.SetRecoverCallback(ProgressLog::OnRecover, &stop);
  EXPECT_EQ(copier.Recover(v.Source(), &top, v.dir / "again/Top", 0), RECOVERY_CANCELLED);
  // A folder left in the queue by the cancel would be copied as part of the next recovery.
  EXPECT_EQ(copier.QueuedFolders(), 0u);
  // The log would answer the next recovery with a cancel as well, so it is detached first.
  copier.SetRecoverCallback(nullptr, nullptr);
  ASSERT_EQ(copier.Recover(v.Source(), &sub, v.dir / "third/Sub", 0), 0);
  EXPECT_EQ(ReadFile(v.dir / "third/Sub/deep.txt"), "deep");
}

// Links planted where folders of the output path go are passed by for "name(1)";
// a failed close fails the copy in its one 100 % report, and a failed copy that
// kept nothing leaves nothing.
TEST(NtfsFileCopy, OutputsStayInTheChosenFolderAndEndWithTheirCloses) {
  FakeVolume v;
  const FoundFileRecord top = FileRecord(10, "Top", 0, true);
  v.children[10] = {FileRecord(11, "Sub", 0, true)};
  v.children[11] = {FileRecord(23, "deep.txt", 4)};
  v.resident[23] = test::Bytes("deep");
  v.resident[24] = test::Bytes("note");
  const std::string chosen = v.dir / "chosen";
  ASSERT_EQ(CreateDirectories(chosen + "/video/Top"), 0);
  ASSERT_EQ(::mkdir((v.dir / "elsewhere").c_str(), 0700), 0);
  // One link stands in for a folder above a single file, the other for a subfolder met inside a
  // folder copy, so both ways of creating folders are covered.
  for (const char* at : {"/photo", "/video/Top/Sub"})
    ASSERT_EQ(::symlink((v.dir / "elsewhere").c_str(), (chosen + at).c_str()), 0);
  int seps = 0;
  CountPathSeparators(chosen, seps);
  CNtfsFileCopier copier;
  const FoundFileRecord note = FileRecord(24, "note.txt", 4);
  ASSERT_EQ(copier.Recover(v.Source(), &note, chosen + "/photo/note.txt", seps), 0);
  EXPECT_EQ(ReadFile(chosen + "/photo(1)/note.txt"), "note");
  // The real folder video/Top already exists and is used as it is; only the link below it is
  // replaced by a new name.
  ASSERT_EQ(copier.Recover(v.Source(), &top, chosen + "/video/Top", seps), 0);
  EXPECT_EQ(ReadFile(chosen + "/video/Top/Sub(1)/deep.txt"), "deep");
  std::vector<std::string> outside;
  test::ListFilesUnder(v.dir / "elsewhere", outside);
  EXPECT_TRUE(outside.empty());

  v.runs[30] = Runs({{2, 3, false}});
  const FoundFileRecord big = FileRecord(30, "big.bin", 2 * kCluster);
  // Stays in force until the end of the test, so the copies that must succeed come before it.
  test::CloseFailuresUnder failing(chosen, ERROR_WRITE_FAULT);
  // The first record is resident and the second has runs, so a failing close is checked on both
  // ways of writing a file.
  for (const FoundFileRecord* r : {&note, &big}) {
    ProgressLog log;
    copier.SetRecoverCallback(ProgressLog::OnRecover, &log);
    EXPECT_EQ(copier.Recover(v.Source(), r, chosen + "/closes/" + r->Name, seps), ERROR_WRITE_FAULT) << r->Name;
    ASSERT_FALSE(log.percents.empty());
    EXPECT_EQ(log.percents.back(), 100) << r->Name;
    EXPECT_EQ(log.errors.back(), ERROR_WRITE_FAULT) << r->Name;
    // A single final report means that 100 percent cannot be sent before the result of the close
    // is known.
    EXPECT_EQ(std::count(log.percents.begin(), log.percents.end(), 100), 1) << r->Name;
  }
}

TEST(NtfsFileCopy, PreviewGoesToTheTemporaryFileOrTheBuffer) {
  FakeVolume v;
  const std::string store = v.dir / "store";
  v.runs[1] = Runs({{2, 3, false}});
  // The capital extension must still be recognised as a movie, whose temporary file is named
  // tmp.avi whatever the original extension.
  FoundFileRecord movie = FileRecord(1, "Clip.MP4", 6000);
  CNtfsFileCopier copier;
  std::string temp;
  int32_t len = 0;
  ProgressLog log;
  ASSERT_EQ(copier.Preview(v.Source(), store, &movie, temp, nullptr, len, ProgressLog::OnPreview, &log), 0);
  EXPECT_EQ(temp, store + "/tmp.avi");
  EXPECT_TRUE(ReadFile(temp) == v.Cluster(3, 6000));
  EXPECT_EQ(log.percents.back(), 100);

  FoundFileRecord text = FileRecord(1, "notes.txt", 6000);
  std::vector<uint8_t> buffer(1000, 0);
  std::string untouched = "keep";
  // The length goes in as the buffer's capacity and comes back as the bytes filled: of a 6000 byte
  // file, 1000 are delivered, and the path argument is left alone.
  len = 1000;
  ASSERT_EQ(copier.Preview(v.Source(), store, &text, untouched, buffer.data(), len, nullptr, nullptr), 0);
  EXPECT_EQ(untouched, "keep");
  EXPECT_EQ(len, 1000);
  EXPECT_TRUE(std::string(buffer.begin(), buffer.end()) == v.Cluster(3, 1000));

  v.runs[2] = Runs({{2, 3, false}}, 0x0001);
  FoundFileRecord packed = FileRecord(2, "photo.jpg", 6000);
  // It still holds the path of the movie preview, which would hide whether the failed call sets
  // one.
  temp.clear();
  EXPECT_EQ(copier.Preview(v.Source(), store, &packed, temp, nullptr, len, nullptr, nullptr),
            ERROR_COMPRESSED_FILE_NOT_SUPPORTED);
  EXPECT_TRUE(temp.empty());
  EXPECT_FALSE(PathExists(store + "/tmp.jpg")) << "a failed preview leaves no file";
  EXPECT_EQ(copier.Preview(v.Source(), store, nullptr, temp, nullptr, len, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace halvo
