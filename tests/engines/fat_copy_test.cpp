// The copy routine both FAT engines share, on a plain image of numbered sectors:
// the next-cluster rule, size and cluster bounds, preview targets, and output
// names read from a disk that must never leave the destination folder.
#include "engines/fat_copy.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "common/output_names.h"
#include "common/text.h"
#include "platform/fs.h"
#include "tests/engines/fat_test_support.h"
#include "tests/support/close_failures.h"
#include "tests/support/fake_sector_source.h"

namespace halvo::test {
namespace {

constexpr uint32_t kSectors = 2048;  // 1 MiB

// Every byte of sector s is (s * 7 + offset) & 0xFF, so any misplaced read shows.
std::string NumberedImage() {
  std::string data(kSectors * 512, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i / 512) * 7 + i % 512);
  return data;
}

FoundFileRecord FileRecord(const std::string& name, uint32_t first, uint64_t size,
                           int32_t cluster_bytes = 1024) {
  FoundFileRecord r = MakeEmptyRecord();
  r.EngineCode = ENGINE_PRO_FAT;
  r.ObjectId = first;
  r.ClusterSize = cluster_bytes;
  r.FileSize = size;
  r.DataAreaSector = 4;
  r.HeaderOk = 1;
  CopyToField(r.Name, kFoundNameSize, name);
  return r;
}

FoundFileRecord FolderRecord(const std::string& name, uint32_t id) {
  FoundFileRecord r = FileRecord(name, id, 0);
  r.IsFolder = 1;
  return r;
}

class FatCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = NumberedImage();
    WriteFile(dir_ / "disk.img", image_);
    ASSERT_EQ(reader_.OpenImageFile(dir_ / "disk.img"), 0);
    source_.reader = &reader_;
    source_.bytes_per_sector = 512;
    source_.next_cluster = [](uint32_t c) { return c + 1; };  // the deep engine's rule
    source_.list_folder = [this](const FoundFileRecord* folder, int32_t, FoundFileList& out) {
      auto it = children_.find(uint32_t{folder->ObjectId});
      if (it != children_.end()) out = it->second;
      return 0;
    };
  }
  // The bytes of clusters in order (clusters of cluster_bytes from sector 4).
  std::string Clusters(std::initializer_list<uint32_t> list, size_t take, size_t cluster_bytes = 1024) {
    std::string out;
    for (uint32_t c : list) out += image_.substr(4 * 512 + (c - 2) * cluster_bytes, cluster_bytes);
    return out.substr(0, take);
  }

  TempDir dir_, out_;
  PrivateStore store_;
  std::string image_;
  CSectorReader reader_;
  FatCopySource source_;
  std::map<uint32_t, FoundFileList> children_;  // folder id -> its listing
  CFatFileCopier copier_;
};

TEST(FatChainGuardTest, KnowsTheClustersAChainPassed) {
  FatChainGuard g;
  for (uint32_t c : {10u, 11u, 12u, 30u, 31u, 9u, 13u}) EXPECT_TRUE(g.Visit(c)) << c;
  for (uint32_t c : {9u, 10u, 12u, 13u, 30u, 31u}) EXPECT_FALSE(g.Visit(c)) << c;
  EXPECT_TRUE(g.Visit(29u));
  EXPECT_TRUE(g.Visit(0xFFFFFFFFu));
  EXPECT_FALSE(g.Visit(0xFFFFFFFFu));
}

// A run taken at once stops where visiting its clusters one by one would, and
// leaves the guard knowing the same clusters.
TEST(FatChainGuardTest, TakesARunAsItsClustersOneByOne) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> before;  // runs visited first
    uint32_t first, count;
  } cases[] = {
      {"nothing passed", {}, 10, 50},
      {"grows the run it continues", {{5, 10}}, 11, 20},
      {"stops at a passed run", {{5, 10}, {30, 40}}, 11, 50},
      {"joins a run it meets", {{5, 10}, {30, 40}}, 11, 19},
      {"first cluster passed", {{5, 10}}, 7, 5},
      {"a gap of one", {{5, 10}, {12, 20}}, 11, 5},
      {"up to the last cluster number", {{0xFFFFFFF0u, 0xFFFFFFF0u}}, 0xFFFFFFF1u, 100},
      {"nothing asked", {}, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FatChainGuard run, single;
    for (const auto& [a, b] : c.before)
      for (uint64_t n = a; n <= b; ++n) {
        run.Visit(static_cast<uint32_t>(n));
        single.Visit(static_cast<uint32_t>(n));
      }
    uint32_t expected = 0;
    while (expected < c.count && uint64_t{c.first} + expected <= UINT32_MAX &&
           single.Visit(c.first + expected))
      ++expected;
    EXPECT_EQ(run.VisitRun(c.first, c.count), expected);
    for (uint64_t n = c.first >= 3 ? c.first - 3 : 0; n <= std::min<uint64_t>(uint64_t{c.first} + c.count + 3, UINT32_MAX); ++n)
      EXPECT_EQ(run.Visit(static_cast<uint32_t>(n)), single.Visit(static_cast<uint32_t>(n))) << n;
  }
}

// The one difference between the engines: the rule for the cluster that follows.
TEST_F(FatCopy, FollowsTheNextClusterRuleItIsGiven) {
  const FoundFileRecord r = FileRecord("a.bin", 2, 3000);
  ASSERT_EQ(copier_.RecoverFile(source_, &r, out_ / "deep.bin"), 0);
  EXPECT_EQ(ReadFile(out_ / "deep.bin"), Clusters({2, 3, 4}, 3000));

  const std::map<uint32_t, uint32_t> table{{2, 7}, {7, 3}, {3, 0}};
  source_.next_cluster = [&](uint32_t c) { return table.count(c) ? table.at(c) : 0; };
  ASSERT_EQ(copier_.RecoverFile(source_, &r, out_ / "fast.bin"), 0);
  EXPECT_EQ(ReadFile(out_ / "fast.bin"), Clusters({2, 7, 3}, 3000));
}

TEST_F(FatCopy, BoundsSizesAndClusters) {
  struct Case {
    const char* what;
    FoundFileRecord record;
    uint32_t max_cluster;
    int result;
    size_t written;
  };
  const Case cases[] = {
      {"empty file", FileRecord("e.bin", 2, 0), ~0u, 0, 0},
      {"cluster above 100 MiB", FileRecord("h.bin", 2, 10, 0x6400001), ~0u, ERROR_WRITE_FAULT, 0},
      {"no cluster size", FileRecord("z.bin", 2, 10, 0), ~0u, ERROR_INVALID_PARAMETER, 0},
      // (c - 2) x 128 sectors is 2^32: in 32 bits it would read cluster 2's sectors.
      {"cluster x sectors past 32 bits", FileRecord("w.bin", 0x02000002, 100, 65536), ~0u,
       ERROR_SECTOR_NOT_FOUND, 0},
      {"first cluster outside the data area", FileRecord("o.bin", 900, 100), 800, ERROR_HANDLE_EOF, 0},
      // The chain reaches the last cluster of the data area before the size.
      {"chain leaves the data area", FileRecord("l.bin", 798, 5000), 800, ERROR_HANDLE_EOF, 3072},
      // The medium ends before the file: its clusters up to the end are kept.
      {"medium ends", FileRecord("m.bin", 1020, 100000), ~0u, ERROR_SECTOR_NOT_FOUND, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    source_.max_cluster = c.max_cluster;
    ProgressLog log;
    copier_.SetRecoverCallback(&ProgressLog::OnRecover, &log);
    const std::string path = out_ / NameOf(c.record);
    EXPECT_EQ(copier_.RecoverFile(source_, &c.record, path), c.result);
    // A failed copy that kept nothing leaves no empty file behind.
    ASSERT_EQ(IsRegularFile(path), c.result == 0 || c.written > 0);
    if (IsRegularFile(path)) {
      EXPECT_EQ(ReadFile(path).size(), c.written);
    }
    ASSERT_FALSE(log.percents.empty());
    EXPECT_EQ(log.percents.back(), 100);
    EXPECT_EQ(log.errors.back(), c.result);
  }
}

TEST_F(FatCopy, ALoopInAFilesChainIsNoData) {
  source_.next_cluster = [](uint32_t c) { return c == 3 ? 2u : c + 1; };
  const FoundFileRecord r = FileRecord("loop.bin", 2, 4096);
  EXPECT_EQ(copier_.RecoverFile(source_, &r, out_ / "loop.bin"), ERROR_HANDLE_EOF);
  EXPECT_EQ(ReadFile(out_ / "loop.bin"), Clusters({2, 3}, 2048));
}

TEST_F(FatCopy, ProgressRisesTo100AndCancelStops) {
  const FoundFileRecord r = FileRecord("big.bin", 2, 300000);
  ProgressLog log;
  copier_.SetRecoverCallback(&ProgressLog::OnRecover, &log);
  ASSERT_EQ(copier_.RecoverFile(source_, &r, out_ / "big.bin"), 0);
  EXPECT_GT(log.percents.size(), 3u);
  EXPECT_TRUE(log.RisesTo100());
  EXPECT_EQ(ReadFile(out_ / "big.bin"), image_.substr(4 * 512, 300000));

  ProgressLog cancel;
  cancel.answer = RECOVERY_CANCELLED;
  cancel.answer_at = 1;
  copier_.SetRecoverCallback(&ProgressLog::OnRecover, &cancel);
  EXPECT_EQ(copier_.RecoverFile(source_, &r, out_ / "cancelled.bin"), RECOVERY_CANCELLED);
  EXPECT_EQ(cancel.percents.size(), 2u);  // not reported again
  // The file holds what the two reports covered, however much was read at once.
  EXPECT_EQ(ReadFile(out_ / "cancelled.bin"), image_.substr(4 * 512, 2 * kFatCopyStepBytes));
}

// Steps that follow each other are read and handed over in large batches: the
// bytes, the reports and the result are those of the copy step by step, also
// when a read, the sink or the answer to a report stops it inside a batch.
TEST_F(FatCopy, BatchedCopyEndsWhereTheStepByStepCopyEnds) {
  struct Case {
    const char* what;
    int32_t cluster_bytes;
    uint64_t size;
    std::map<uint32_t, uint32_t> jumps;  // the next cluster where it is not c + 1
    int64_t fail_at;                     // a byte of the medium that cannot be read
    uint64_t room;                       // what the destination holds
    int stop_at;                         // the report answered with a cancel
    int result;
    uint32_t max_cluster = 0xFFFFFFFFu;
  };
  const uint64_t all = UINT64_MAX;
  const int64_t data = 4 * 512;
  const Case cases[] = {
      {"clusters in one run", 1024, 700000, {}, -1, all, -1, 0},
      {"fragmented chain", 1024, 560000, {{201, 400}, {599, 250}, {399, 0}}, -1, all, -1, 0},
      {"chain ends before the size", 1024, 700000, {{500, 0}}, -1, all, -1, ERROR_HANDLE_EOF},
      {"read failure inside a batch", 1024, 700000, {}, data + 200 * 1024 + 100, all, -1, ERROR_READ_FAULT},
      {"read failure after a jump", 1024, 560000, {{201, 400}}, data + 410 * 1024, all, -1, ERROR_READ_FAULT},
      {"cancel inside a batch", 1024, 700000, {}, -1, all, 4, RECOVERY_CANCELLED},
      {"full destination inside a batch", 1024, 250000, {}, -1, 100000, -1, ERROR_DISK_FULL},
      {"full destination, fragmented", 1024, 560000, {{201, 400}}, -1, 300000, -1, ERROR_DISK_FULL},
      {"48 KiB steps, read failure", 24576, 900000, {}, data + 10 * 24576 + 5, all, -1, ERROR_READ_FAULT},
      {"clusters larger than a step, cancel", 131072, 900000, {}, -1, all, 3, RECOVERY_CANCELLED},
      {"chain that comes back on itself", 1024, 700000, {{300, 100}}, -1, all, -1, ERROR_HANDLE_EOF},
      {"chain into its own run's start", 1024, 700000, {{150, 2}}, -1, all, -1, ERROR_HANDLE_EOF},
      {"volume ends before the size", 1024, 700000, {}, -1, all, -1, ERROR_HANDLE_EOF, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fake = std::make_unique<FakeSectorSource>(std::vector<uint8_t>(image_.begin(), image_.end()));
    if (c.fail_at >= 0) fake->FailRange(static_cast<uint64_t>(c.fail_at), 1);
    CSectorReader reader;
    ASSERT_EQ(reader.OpenSource(std::move(fake)), 0);
    FatCopySource source = source_;
    source.reader = &reader;
    source.next_cluster = [&](uint32_t n) { return c.jumps.count(n) ? c.jumps.at(n) : n + 1; };
    source.max_cluster = c.max_cluster;
    const FoundFileRecord r = FileRecord("f.bin", 2, c.size, c.cluster_bytes);
    std::string truth;  // the chain's bytes
    for (uint32_t n = 2; n != 0 && n <= c.max_cluster && truth.size() < c.size; n = source.next_cluster(n))
      truth += image_.substr(data + (n - 2) * static_cast<size_t>(c.cluster_bytes), c.cluster_bytes);
    truth.resize(std::min<size_t>(truth.size(), c.size));

    // Runs of the same rule, at most 37 clusters an answer, so that they end
    // inside steps and leave steps to the rule itself.
    FatCopySource runs = source;
    runs.run_after = [&](uint32_t n, uint32_t limit) {
      uint32_t k = 0;
      while (k < std::min(limit, 37u) && !c.jumps.count(n + k)) ++k;
      return k;
    };

    CopyRecorder steps, batched, walked;
    for (CopyRecorder* rec : {&steps, &batched, &walked}) {
      rec->room = c.room;
      rec->stop_at = c.stop_at;
    }
    EXPECT_EQ(CopyFatClusters(source, r, c.size, steps.Sink(), steps.Progress()), c.result);
    EXPECT_EQ(CopyFatClusters(source, r, c.size, batched.Sink(), batched.Progress(), batched.Rewind()),
              c.result);
    EXPECT_EQ(CopyFatClusters(runs, r, c.size, walked.Sink(), walked.Progress(), walked.Rewind()),
              c.result);
    for (const CopyRecorder* rec : {&batched, &walked}) {
      EXPECT_EQ(rec->reports, steps.reports);
      EXPECT_EQ(rec->bytes.size(), steps.bytes.size());
      EXPECT_TRUE(rec->bytes == steps.bytes);
    }
    EXPECT_TRUE(batched.bytes == truth.substr(0, batched.bytes.size()));
    if (c.result == 0) EXPECT_EQ(batched.bytes.size(), c.size);
  }
}

// Whatever is at an output path stays as it was: a file, a link to a file outside
// the destination, a dangling link. The copy goes to the "(n)" name and is
// reported there.
TEST_F(FatCopy, NeverWritesOverOrThroughWhatIsAtTheOutputPath) {
  const FoundFileRecord r = FileRecord("a.bin", 2, 1500);
  const std::string outside = dir_ / "outside.txt";
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
  } cases[] = {
      {"a file", [](const std::string& at) { WriteFile(at, "older"); }},
      {"a link to a file", [&](const std::string& at) { ASSERT_EQ(::symlink(outside.c_str(), at.c_str()), 0); }},
      {"a dangling link", [&](const std::string& at) {
         ASSERT_EQ(::symlink((dir_ / "nothing").c_str(), at.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir out;
    WriteFile(outside, "outside");
    c.plant(out / "a.bin");
    struct Paths {
      std::vector<std::string> seen;
      static int On(void* ctx, int32_t, int32_t, int32_t, const char* path) {
        static_cast<Paths*>(ctx)->seen.push_back(path);
        return 0;
      }
    } paths;
    copier_.SetRecoverCallback(&Paths::On, &paths);
    ASSERT_EQ(copier_.Recover(source_, &r, out / "a.bin", 0), 0);
    EXPECT_EQ(ReadFile(outside), "outside");
    EXPECT_FALSE(PathExists(dir_ / "nothing"));
    EXPECT_TRUE(ReadFile(out / "a(1).bin") == Clusters({2, 3}, 1500));
    ASSERT_FALSE(paths.seen.empty());
    for (const std::string& p : paths.seen) EXPECT_EQ(p, out / "a(1).bin");
  }
  // A folder whose place holds a link to a folder outside: nothing goes through it.
  TempDir out;
  ASSERT_EQ(::mkdir((dir_ / "elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((dir_ / "elsewhere").c_str(), (out / "top").c_str()), 0);
  const FoundFileRecord folder = FolderRecord("top", 40);
  children_[40] = {FileRecord("in.bin", 2, 100), FolderRecord("sub", 41)};
  children_[41] = {FileRecord("deep.bin", 3, 100)};
  copier_.SetRecoverCallback(nullptr, nullptr);
  int separators = 0;
  CountPathSeparators(out / "top", separators);
  ASSERT_EQ(copier_.Recover(source_, &folder, out / "top", separators - 1), 0);
  std::vector<std::string> elsewhere;
  ListFilesUnder(dir_ / "elsewhere", elsewhere);
  EXPECT_TRUE(elsewhere.empty());
  EXPECT_TRUE(ReadFile(out / "top(1)/in.bin") == Clusters({2}, 100));
}

TEST_F(FatCopy, PreviewGoesWhereTheKindSays) {
  struct Case {
    const char* name;
    const char* file;  // null: the buffer
  };
  const Case cases[] = {
      {"clip.mp4", "tmp.avi"}, {"song.MP3", "tmp.avi"}, {"movie.mkv", "tmp.avi"},
      {"photo.thm", "tmp.jpg"}, {"photo.JPG", "tmp.jpg"}, {"notes.txt", nullptr},
      {"noextension", nullptr}, {"trailing.", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FoundFileRecord r = FileRecord(c.name, 2, 5000);
    std::string temp;
    std::vector<uint8_t> buffer(1000, 0);
    int32_t length = 1000;
    ProgressLog log;
    ASSERT_EQ(copier_.Preview(source_, store_.StoreFolder(), &r, temp, buffer.data(), length,
                              &ProgressLog::OnPreview, &log),
              0);
    EXPECT_TRUE(log.RisesTo100());
    if (c.file) {
      EXPECT_EQ(temp, store_.StoreFolder() + "/" + c.file);
      EXPECT_EQ(ReadFile(temp), Clusters({2, 3, 4, 5, 6}, 5000));
      struct stat st {};
      ASSERT_EQ(::stat(temp.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0077, 0u);  // the user's own
      EXPECT_EQ(length, 0);
    } else {
      EXPECT_EQ(length, 1000);  // cut to the buffer
      EXPECT_EQ(std::string(buffer.begin(), buffer.end()), Clusters({2}, 1000));
    }
  }
}

// A link planted where a folder of the output path goes (the category folder, or
// a recovered folder's own place) is passed by for "name(1)": nothing lands in
// its target.
TEST_F(FatCopy, NoFolderOfTheOutputPathIsFollowedThroughALink) {
  children_[40] = {FileRecord("in.bin", 2, 100), FolderRecord("sub", 41)};
  children_[41] = {FileRecord("deep.bin", 3, 100)};
  struct Case {
    const char* what;
    FoundFileRecord record;
    const char* output;  // below the chosen folder
    const char* link;    // where the link is planted
    const char* file;    // where the (first) file lands
  } cases[] = {
      {"a file, link at its category folder", FileRecord("a.bin", 2, 1500), "photo/a.bin", "photo",
       "photo(1)/a.bin"},
      {"a folder, link at its category folder", FolderRecord("top", 40), "photo/top", "photo",
       "photo(1)/top/in.bin"},
      {"a folder, link below its category folder", FolderRecord("top", 40), "photo/top/x", "photo/top",
       "photo/top(1)/x/in.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir chosen, elsewhere;
    const std::string link = chosen / c.link;
    ASSERT_TRUE(CreateDirectories(ParentPath(link)) == 0);
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), link.c_str()), 0);
    int separators = 0;
    CountPathSeparators(chosen.path(), separators);
    ASSERT_EQ(copier_.Recover(source_, &c.record, chosen / c.output, separators), 0);
    std::vector<std::string> outside;
    ListFilesUnder(elsewhere.path(), outside);
    EXPECT_TRUE(outside.empty());
    EXPECT_TRUE(IsRegularFile(chosen / c.file));
  }
}

// A destination whose close fails (a network or FUSE file system, a full disk):
// the copy fails, and its last report, the only one at 100 %, carries the error.
TEST_F(FatCopy, AFailedCloseIsTheCopysFinalReport) {
  const FoundFileRecord file = FileRecord("a.bin", 2, 200 * 1024);
  test::CloseFailuresUnder failing(out_.path(), ERROR_WRITE_FAULT);
  ProgressLog log;
  copier_.SetRecoverCallback(&ProgressLog::OnRecover, &log);
  EXPECT_EQ(copier_.Recover(source_, &file, out_ / "a.bin", 0), ERROR_WRITE_FAULT);
  ASSERT_FALSE(log.percents.empty());
  EXPECT_EQ(log.percents.back(), 100);
  EXPECT_EQ(log.errors.back(), ERROR_WRITE_FAULT);
  EXPECT_EQ(std::count(log.percents.begin(), log.percents.end(), 100), 1);
}

// The same on a real file system that fails its closes (FUSE, flush gives EIO).
TEST_F(FatCopy, AFailedCloseOnAFuseDestinationIsTheCopysFinalReport) {
  test::FailingCloseMount fuse;
  if (fuse.path.empty()) GTEST_SKIP() << "FUSE cannot be mounted here";
  const FoundFileRecord file = FileRecord("a.bin", 2, 200 * 1024);
  ProgressLog log;
  copier_.SetRecoverCallback(&ProgressLog::OnRecover, &log);
  int separators = 0;
  CountPathSeparators(fuse.path, separators);
  EXPECT_EQ(copier_.Recover(source_, &file, fuse.path + "/photo/a.bin", separators), ERROR_WRITE_FAULT);
  ASSERT_FALSE(log.percents.empty());
  EXPECT_EQ(log.percents.back(), 100);
  EXPECT_EQ(log.errors.back(), ERROR_WRITE_FAULT);
  EXPECT_EQ(std::count(log.percents.begin(), log.percents.end(), 100), 1);
}

TEST_F(FatCopy, AFailedOrCancelledPreviewLeavesNoFile) {
  const std::string avi = store_.StoreFolder() + "/tmp.avi";
  std::string temp;
  int32_t length = 0;
  ProgressLog cancel;
  cancel.answer = RECOVERY_CANCELLED;
  cancel.answer_at = 0;
  const FoundFileRecord clip = FileRecord("clip.avi", 2, 200000);
  EXPECT_EQ(copier_.Preview(source_, store_.StoreFolder(), &clip, temp, nullptr, length,
                            &ProgressLog::OnPreview, &cancel),
            RECOVERY_CANCELLED);
  EXPECT_FALSE(PathExists(avi));

  source_.max_cluster = 4;  // the chain ends after three clusters
  ProgressLog log;
  EXPECT_EQ(copier_.Preview(source_, store_.StoreFolder(), &clip, temp, nullptr, length,
                            &ProgressLog::OnPreview, &log),
            ERROR_HANDLE_EOF);
  EXPECT_FALSE(PathExists(avi));
  EXPECT_EQ(log.errors.back(), ERROR_HANDLE_EOF);

  std::vector<uint8_t> buffer(100000);
  length = 100000;
  ProgressLog buffered;
  buffered.answer = RECOVERY_CANCELLED;
  buffered.answer_at = 0;
  const FoundFileRecord text = FileRecord("a.txt", 2, 50000);
  EXPECT_EQ(copier_.Preview(source_, store_.StoreFolder(), &text, temp, buffer.data(), length,
                            &ProgressLog::OnPreview, &buffered),
            RECOVERY_CANCELLED);
  EXPECT_EQ(copier_.Preview(source_, store_.StoreFolder(), nullptr, temp, buffer.data(), length,
                            nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
}

// A destination without room for the file is refused before anything is
// written: no partial file, one report of the full disk.
TEST_F(FatCopy, ADestinationWithoutRoomIsRefusedBeforeWriting) {
  SmallFileSystem small(out_ / "small", 64 * 1024);
  if (!small.mounted()) GTEST_SKIP() << "a small file system cannot be mounted here";
  const FoundFileRecord big = FileRecord("big.bin", 2, 200000);
  ProgressLog log;
  copier_.SetRecoverCallback(ProgressLog::OnRecover, &log);
  EXPECT_EQ(copier_.Recover(source_, &big, small.path() + "/big.bin", 0), ERROR_DISK_FULL);
  EXPECT_FALSE(PathExists(small.path() + "/big.bin"));
  EXPECT_EQ(log.errors, std::vector<int>{ERROR_DISK_FULL});

  const FoundFileRecord clip = FileRecord("clip.avi", 2, 200000);
  std::string temp;
  int32_t length = 0;
  ProgressLog preview;
  EXPECT_EQ(copier_.Preview(source_, small.path(), &clip, temp, nullptr, length, &ProgressLog::OnPreview,
                            &preview),
            ERROR_DISK_FULL);
  EXPECT_FALSE(PathExists(small.path() + "/tmp.avi"));
  EXPECT_EQ(preview.errors, std::vector<int>{ERROR_DISK_FULL});

  const FoundFileRecord fits = FileRecord("fits.bin", 2, 3000);
  EXPECT_EQ(copier_.Recover(source_, &fits, small.path() + "/fits.bin", 0), 0);
  EXPECT_EQ(ReadFile(small.path() + "/fits.bin"), Clusters({2, 3, 4}, 3000));
}

// Names come from the disk: "/", "\", "..", control characters, NUL and overlong
// names are cleaned into one component each, and same names made unique, so that
// nothing is written outside the destination or over a sibling.
TEST_F(FatCopy, FolderNamesFromTheDiskStayInsideTheDestination) {
  // 256 bytes: within the record's field, beyond what a file system takes.
  const std::string long_name = std::string(252, 'n') + ".jpg";
  children_[50] = {
      FileRecord("../../escape.txt", 2, 100), FileRecord("a/b.txt", 2, 100),
      FileRecord("back\\slash.txt", 2, 100),  FileRecord("..", 2, 100),
      FileRecord(".", 2, 100),                FileRecord("", 2, 100),
      FileRecord("\x01" "ctl\x7f.txt", 2, 100), FileRecord("same.txt", 2, 100),
      FileRecord("same.txt", 3, 100),         FileRecord(long_name, 2, 100),
      FolderRecord("..", 60),                 FolderRecord("sub", 70),
      FolderRecord("sub", 80),
  };
  FoundFileRecord with_nul = FileRecord("abc", 2, 100);
  std::memcpy(with_nul.Name, "abc\0../x", 8);
  children_[50].push_back(with_nul);
  children_[60] = {FileRecord("deep.txt", 2, 100)};
  children_[70] = {FileRecord("x.txt", 2, 100)};
  children_[80] = {FileRecord("x.txt", 3, 100)};

  const std::string dest = out_ / "inner/dest";
  const FoundFileRecord top = FolderRecord("top", 50);
  int separators = 0;
  CountPathSeparators(dest, separators);
  ProgressLog log;
  copier_.SetRecoverCallback(&ProgressLog::OnRecover, &log);
  ASSERT_EQ(copier_.Recover(source_, &top, dest, separators), 0);

  std::vector<std::string> written;
  ListFilesUnder(out_.path(), written);
  std::set<std::string> names;
  for (const std::string& p : written) {
    ASSERT_EQ(p.rfind(dest + "/", 0), 0u) << p;
    names.insert(p.substr(dest.size() + 1));
  }
  const std::string short_long = ShortenNameKeepingExtension(long_name);
  const std::set<std::string> expected{
      ".._.._escape.txt", "a_b.txt", "back_slash.txt", "__", "_", "_(1)", "_ctl_.txt",
      "same.txt", "same(1).txt", short_long, "abc", "__(1)/deep.txt", "sub/x.txt",
      "sub(1)/x.txt"};
  EXPECT_EQ(names, expected);
  EXPECT_LE(short_long.size(), 255u);
  EXPECT_EQ(short_long.substr(short_long.size() - 4), ".jpg");
  EXPECT_EQ(ReadFile(dest + "/same(1).txt"), Clusters({3}, 100));
  for (int e : log.errors) EXPECT_EQ(e, 0);
}

// Paths have no fixed length: deeper than the old 520-character buffers works;
// past the system's limit the recovery fails with an error it reports.
TEST_F(FatCopy, PathLengthsAreTheSystemsOnly) {
  std::string deep = out_.path();
  while (deep.size() < 700) deep += "/" + std::string(60, 'd');
  children_[50] = {FileRecord("file.txt", 2, 100)};
  const FoundFileRecord top = FolderRecord("top", 50);
  int separators = 0;
  CountPathSeparators(deep, separators);
  ASSERT_EQ(copier_.Recover(source_, &top, deep, separators), 0);
  EXPECT_EQ(ReadFile(deep + "/file.txt"), Clusters({2}, 100));

  std::string too_deep = deep;
  while (too_deep.size() < PATH_MAX + 100) too_deep += "/" + std::string(200, 'e');
  ProgressLog log;
  copier_.SetRecoverCallback(&ProgressLog::OnRecover, &log);
  const FoundFileRecord file = FileRecord("f.txt", 2, 100);
  const int rc = copier_.Recover(source_, &file, too_deep + "/f.txt", 0);
  EXPECT_NE(rc, 0);
  ASSERT_FALSE(log.errors.empty());
  EXPECT_EQ(log.errors.back(), rc);
  EXPECT_EQ(log.percents.back(), 100);
}

TEST_F(FatCopy, ACancelStopsAFolderRecovery) {
  children_[50] = {FileRecord("one.txt", 2, 3000), FileRecord("two.txt", 2, 3000)};
  const FoundFileRecord top = FolderRecord("top", 50);
  ProgressLog log;
  log.answer = RECOVERY_CANCELLED;
  log.answer_at = 0;
  copier_.SetRecoverCallback(&ProgressLog::OnRecover, &log);
  EXPECT_EQ(copier_.Recover(source_, &top, out_ / "top", 0), RECOVERY_CANCELLED);
  EXPECT_FALSE(PathExists(out_ / "top/two.txt"));
  EXPECT_EQ(copier_.Recover(source_, nullptr, out_ / "x", 0), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace halvo::test
