/*
 * Exercises the copying of a range of sectors from a drive or a supplied source into an image
 * file, against a 2 MiB pattern file that an environment variable maps to drive numbers. The
 * fixture prepares that file and map before each test, and Record, passed as the progress
 * callback, logs each report into a Recorder, can cancel the copy by its answer, and inspects the
 * source's open mode while the copy runs. FaultySource stands in for a damaged or pulled medium by
 * failing chosen sectors. Expected figures rest on the copy going in pieces of 64 KiB, which is
 * 128 sectors of 512 bytes.
 */
#include "storage/disk_image_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/system_roots.h"
#include "platform/win_errors.h"
#include "tests/storage/fake_system.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

constexpr uint64_t kDiskSectors = 4096;  // 2 MiB of 512-byte sectors

// Every 8 bytes of a sector hold the sector's number and the place within it.
std::string PatternDisk(uint64_t sectors) {
  std::string s(sectors * 512, '\0');
  for (uint64_t i = 0; i < s.size() / 8; ++i) {
    // No two words of the disk are alike, so a piece written at the wrong place shows up in a
    // comparison. Word 65 lies in sector 1 at place 1 and holds 0x10001.
    const uint64_t v = (i * 8 / 512) << 16 | (i % 64);
    std::memcpy(&s[i * 8], &v, 8);
  }
  return s;
}

// One call of the progress callback. done and total count sectors, not bytes; seconds_left is -1
// until there is a first estimate.
struct Report {
  int32_t percent;
  uint64_t done, total;
  int32_t seconds_left;
};

struct Recorder {
  std::vector<Report> reports;
  // With -1 no report matches, because indexes start at 0, and the copy runs to its end.
  int answer_at = -1;  // index of the report that answers `answer`
  int answer = 0;
  std::string source_path;     // checked for a read-only descriptor at the first report
  bool source_read_only = false;
  bool source_seen = false;
};

// The access mode of every descriptor this process has open on `path`.
void CheckOpenModes(const std::string& path, Recorder& r) {
  char real[PATH_MAX];
  // The links under /proc/self/fd name resolved paths, so the path is resolved as well before
  // comparing. If that fails, source_seen stays false and the test notices.
  if (!::realpath(path.c_str(), real)) return;
  std::vector<FolderEntry> fds;
  ListFolder("/proc/self/fd", fds);
  // Starts true and falls with the first writable descriptor. It would also stay true if no
  // descriptor were found, so it means something only together with source_seen.
  r.source_read_only = true;
  for (const auto& e : fds) {
    char target[PATH_MAX];
    // readlink adds no terminator; one byte is kept back for it. A descriptor that has closed
    // since the listing has no link left and is skipped.
    const ssize_t n = ::readlink(("/proc/self/fd/" + e.name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::string(target) != real) continue;
    r.source_seen = true;
    const int flags = ::fcntl(std::stoi(e.name), F_GETFL);
    if ((flags & O_ACCMODE) != O_RDONLY) r.source_read_only = false;
  }
}

int Record(void* ctx, int32_t percent, uint64_t done, uint64_t total, int32_t seconds_left) {
  auto* r = static_cast<Recorder*>(ctx);
  // The modes can be looked up only from inside the callback, as the source is closed again once
  // CreateImage returns.
  if (r->reports.empty() && !r->source_path.empty()) CheckOpenModes(r->source_path, *r);
  r->reports.push_back({percent, done, total, seconds_left});
  if (static_cast<int>(r->reports.size()) - 1 == r->answer_at) return r->answer;
  return 0;
}

class ImageWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = dir_ / "disk.img";
    content_ = PatternDisk(kDiskSectors);
    test::WriteFile(disk_, content_);
    // Both drives are the same file: drive 0 with 512-byte sectors, drive 1 with 4096-byte ones,
    // where sector 3 begins at byte 12288.
    map_ = std::make_unique<test::ScopedEnv>("HALVO_DRIVE_MAP", ("0=" + disk_ + ";1=" + disk_ + "@4096").c_str());
  }

  test::FakeSystem fake_;  // no disks but the mapped ones
  test::TempDir dir_;
  std::string disk_, content_;
  std::unique_ptr<test::ScopedEnv> map_;
};

// A count of 0 asks for everything from start to the end of the disk, so expect_count holds the
// real number: from 4000 it is 4096 - 4000 = 96. start and count are in sectors of bps bytes.
struct CopyCase {
  const char* name;
  int drive;
  uint64_t start, count;
  uint32_t bps;
  uint64_t expect_count;
};

class ImageCopyTest : public ImageWriterTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(ImageCopyTest, CopiesTheRangeByteForByteWithProgress) {
  const CopyCase& c = GetParam();
  const std::string out = dir_ / "out.img";
  Recorder r;
  r.source_path = disk_;
  CDiskImageWriter w;
  ASSERT_EQ(0, w.CreateImage(c.drive, c.start, c.count, out, Record, &r));
  EXPECT_EQ(static_cast<int32_t>(c.bps), w.BytesPerSector());
  EXPECT_TRUE(test::ReadFile(out) == content_.substr(c.start * c.bps, c.expect_count * c.bps));
  EXPECT_EQ(c.expect_count, w.SectorsCopied());
  EXPECT_EQ(0u, w.UnreadableSectors());
  EXPECT_FALSE(w.IsSourceOpen());
  EXPECT_FALSE(w.IsImageOpen());
  EXPECT_TRUE(r.source_seen);
  EXPECT_TRUE(r.source_read_only) << "the source was open for writing";

  ASSERT_FALSE(r.reports.empty());
  // A piece is 128 sectors of 512 bytes but only 16 of 4096; a range shorter than a piece is done
  // at the first report.
  EXPECT_EQ(std::min<uint64_t>(c.expect_count, 65536 / c.bps), r.reports.front().done);  // after the first 64 KiB
  for (size_t i = 0; i < r.reports.size(); ++i) {
    EXPECT_EQ(c.expect_count, r.reports[i].total);
    if (i > 0) {
      EXPECT_GE(r.reports[i].percent, r.reports[i - 1].percent);
    }
  }
  EXPECT_EQ(100, r.reports.back().percent);
  EXPECT_EQ(c.expect_count, r.reports.back().done);
  // One report per piece, with a short last piece counted in full: 1000 sectors are 512000 bytes,
  // 7.8 pieces, hence 8 reports.
  EXPECT_EQ((c.expect_count * c.bps + 65535) / 65536, r.reports.size());
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ImageCopyTest,
    ::testing::Values(CopyCase{"Partition", 0, 100, 1000, 512, 1000},
                      CopyCase{"WholeDisk", 0, 0, 0, 512, kDiskSectors},
                      CopyCase{"HundredSectorsInOnePiece", 0, 5, 100, 512, 100},
                      CopyCase{"RestOfTheDiskFromAStart", 0, 4000, 0, 512, 96},
                      CopyCase{"FourKilobyteSectors", 1, 3, 20, 4096, 20}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

TEST_F(ImageWriterTest, ReplacesALongerFileOfTheSameName) {
  const std::string out = dir_ / "out.img";
  // The old file is 3 MiB and the new image 5120 bytes, so any tail left from the old one breaks
  // the comparison.
  test::WriteFile(out, std::string(3 << 20, 'z'));
  CDiskImageWriter w;
  ASSERT_EQ(0, w.CreateImage(0, 0, 10, out, nullptr, nullptr));
  EXPECT_TRUE(test::ReadFile(out) == content_.substr(0, 5120));
}

TEST_F(ImageWriterTest, EstimatesTheTimeLeftEveryFiveSecondsFromTheAverageSpeed) {
  CDiskImageWriter w;
  uint64_t now = 0;
  // The expected times rest on one look at the clock before the copy and one per report, which
  // puts report n at 2n seconds. A further look anywhere in the loop would shift them.
  w.SetClock([&now] {
    const uint64_t t = now;
    now += 2000;  // every look at the clock is two seconds on
    return t;
  });
  Recorder r;
  ASSERT_EQ(0, w.CreateImage(0, 0, 1280, dir_ / "out.img", Record, &r));  // ten pieces of 64 KiB
  std::vector<int32_t> left;
  for (const auto& rep : r.reports) left.push_back(rep.seconds_left);
  // At 6 s: 3 pieces done, 32 KiB/s, 7 pieces left = 14 s; at 12 s: 4 left = 8 s; at 18 s: 1 left = 2 s.
  EXPECT_EQ((std::vector<int32_t>{-1, -1, 14, 14, 14, 8, 8, 8, 2, 2}), left);
}

TEST_F(ImageWriterTest, CancelStopsAfterTheReportAndKeepsThePartialFile) {
  const std::string out = dir_ / "out.img";
  Recorder r;
  r.answer_at = 0;
  r.answer = RECOVERY_CANCELLED;
  CDiskImageWriter w;
  EXPECT_EQ(RECOVERY_CANCELLED, w.CreateImage(0, 0, 0, out, Record, &r));
  EXPECT_EQ(1u, r.reports.size());
  // The piece being reported is already written and counted when the callback answers, so
  // cancelling at the first report leaves 128 sectors in the file.
  EXPECT_EQ(128u, w.SectorsCopied());
  EXPECT_FALSE(w.IsSourceOpen());
  EXPECT_FALSE(w.IsImageOpen());
  EXPECT_TRUE(test::ReadFile(out) == content_.substr(0, 65536));
}

TEST_F(ImageWriterTest, FailuresBeforeTheCopyCreateNoFile) {
  struct Case {
    const char* name;
    int drive;
    uint64_t start, count;
    int want;
  } cases[] = {
      {"NoSuchDrive", 5, 0, 0, ERROR_FILE_NOT_FOUND},
      {"RangePastTheEnd", 0, kDiskSectors - 10, 20, ERROR_INVALID_PARAMETER},
      {"StartPastTheEnd", 0, kDiskSectors + 1, 0, ERROR_INVALID_PARAMETER},
      {"StartAtTheEndWithNothingLeft", 0, kDiskSectors, 0, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own file name, so a file left by one cannot be mistaken for another's.
    const std::string out = dir_ / (std::string(c.name) + ".img");
    CDiskImageWriter w;
    EXPECT_EQ(c.want, w.CreateImage(c.drive, c.start, c.count, out, nullptr, nullptr));
    EXPECT_FALSE(PathExists(out));
    EXPECT_FALSE(w.IsSourceOpen());
  }
  CDiskImageWriter w;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, w.CreateImage(0, 0, 10, dir_ / "no/such/folder.img", nullptr, nullptr));
}

TEST_F(ImageWriterTest, NeverWritesOverItsSource) {
  CDiskImageWriter w;
  EXPECT_EQ(ERROR_ACCESS_DENIED, w.CreateImage(0, 0, 0, disk_, nullptr, nullptr));
  // A link has a different path but leads to the same file, so comparing path texts would not be
  // enough to refuse it.
  ASSERT_EQ(0, ::symlink(disk_.c_str(), (dir_ / "link.img").c_str()));
  EXPECT_EQ(ERROR_ACCESS_DENIED, w.CreateImage(0, 0, 0, dir_ / "link.img", nullptr, nullptr));
  EXPECT_TRUE(test::ReadFile(disk_) == content_);
}

TEST_F(ImageWriterTest, AFullDestinationIsReportedWithItsError) {
  CDiskImageWriter w;
  EXPECT_EQ(ERROR_DISK_FULL, w.CreateImage(0, 0, 0, "/dev/full", nullptr, nullptr));
  // Writes to /dev/full fail for lack of space. Sectors count as copied only once written, so none
  // are.
  EXPECT_EQ(0u, w.SectorsCopied());

  // A small file system that fills up part way.
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  const std::string folder = dir_ / "small";
  ASSERT_EQ(0, CreateDirectories(folder));
  if (test::RunCommand("mount -t tmpfs -o size=256k tmpfs '" + folder + "' > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "mount refused";
  // Unmounts on every way out of the test, and before the fixture's temporary folder goes, since
  // locals are destroyed first.
  struct Unmount {
    std::string folder;
    ~Unmount() { test::RunCommand("umount '" + folder + "' > /dev/null 2>&1"); }
  } unmount{folder};
  EXPECT_EQ(ERROR_DISK_FULL, w.CreateImage(0, 0, 0, folder + "/out.img", nullptr, nullptr));
  EXPECT_LT(w.SectorsCopied(), kDiskSectors);
  uint64_t size = 0;
  EXPECT_EQ(0, GetFileSize(folder + "/out.img", size));
  EXPECT_LE(size, 256u * 1024);
}

// A source that fails reads touching chosen sectors, as a damaged card does.
class FaultySource : public IImageSource {
 public:
  // vanish: after the first failure the medium reports no length, as a pulled
  // device does; fail_code: the error of a failing read.
  FaultySource(const std::string& path, std::set<uint64_t> bad, bool vanish,
               std::vector<size_t>* reads = nullptr, int fail_code = ERROR_READ_FAULT)
      : reads_(reads), bad_(std::move(bad)), vanish_(vanish), fail_code_(fail_code) {
    EXPECT_EQ(0, inner_.Open(path));
  }
  int ReadAt(uint64_t offset, void* buffer, size_t length, size_t& got) override {
    // Logged before the fault check, so failing reads are in the list too.
    if (reads_) reads_->push_back(length);
    got = 0;
    // Visits each 512-byte sector the read touches, the end rounded up. A read of 65536 bytes at 0
    // covers sectors 0 to 127, so a bad sector 128 fails only the next piece.
    for (uint64_t s = offset / 512; s < (offset + length + 511) / 512; ++s) {
      if (bad_.count(s)) {
        failed_ = true;
        return fail_code_;
      }
    }
    return inner_.ReadAt(offset, buffer, length, got);
  }
  int Length(uint64_t& bytes) override {
    if (vanish_ && failed_) {
      bytes = 0;  // the way a pulled device answers
      return 0;
    }
    return inner_.Length(bytes);
  }

 private:
  // Not owned: the caller's vector must outlive the source, which the writer takes over.
  std::vector<size_t>* reads_;  // the length of every read, when given
  FileImageSource inner_;
  std::set<uint64_t> bad_;
  bool vanish_;
  int fail_code_;
  bool failed_ = false;
};

TEST_F(ImageWriterTest, UnreadableSectorsBecomeZerosAndAreCounted) {
  const std::string out = dir_ / "out.img";
  const std::set<uint64_t> bad = {127, 128, 300, kDiskSectors - 1};  // at piece edges, inside, at the end
  Recorder r;
  CDiskImageWriter w;
  ASSERT_EQ(0, w.CreateImageFromSource(std::make_unique<FaultySource>(disk_, bad, false), 512, 0, kDiskSectors,
                                       out, Record, &r));
  EXPECT_EQ(bad.size(), w.UnreadableSectors());
  EXPECT_EQ(kDiskSectors, w.SectorsCopied());
  std::string want = content_;
  // Zeroed in place: a bad sector keeps its room in the image, so all later sectors stay at their
  // offsets.
  for (uint64_t s : bad) std::memset(&want[s * 512], 0, 512);
  EXPECT_TRUE(test::ReadFile(out) == want);
  EXPECT_EQ(100, r.reports.back().percent);
}

// A lost medium must not be taken for bad sectors and filled with zeros to the end. In the first
// case only the length of 0 gives it away, in the other two the error code does while the length
// still looks right; the caller gets ERROR_READ_FAULT each time.
TEST_F(ImageWriterTest, AMediumThatWentAwayEndsTheCopy) {
  struct Case {
    const char* name;
    bool vanish;
    int fail_code;
  } cases[] = {
      {"LengthGone", true, ERROR_READ_FAULT},
      {"DeviceGone", false, ERROR_DEVICE_NOT_CONNECTED},
      {"MediumGone", false, ERROR_NOT_READY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDiskImageWriter w;
    EXPECT_EQ(ERROR_READ_FAULT,
              w.CreateImageFromSource(
                  std::make_unique<FaultySource>(disk_, std::set<uint64_t>{300}, c.vanish, nullptr, c.fail_code),
                  512, 0, kDiskSectors, dir_ / "out.img", nullptr, nullptr));
    // Sector 300 lies in the third piece, 256 to 383. Nothing of that piece counts, not even the
    // good sectors before 300.
    EXPECT_EQ(256u, w.SectorsCopied());  // the two pieces before the failing one
    EXPECT_EQ(0u, w.UnreadableSectors());
  }
}

TEST_F(ImageWriterTest, ReadsARangeOfOnePieceInOneRead) {
  std::vector<size_t> reads;
  Recorder r;
  CDiskImageWriter w;
  ASSERT_EQ(0, w.CreateImageFromSource(std::make_unique<FaultySource>(disk_, std::set<uint64_t>{}, false, &reads),
                                       512, 7, 100, dir_ / "out.img", Record, &r));
  // 100 sectors are 51200 bytes, less than a piece, so the range goes in a single read although it
  // starts at sector 7, off any piece boundary.
  EXPECT_EQ((std::vector<size_t>{51200}), reads);
  ASSERT_EQ(1u, r.reports.size());
  EXPECT_EQ(100, r.reports[0].percent);
}

}  // namespace
}  // namespace halvo
