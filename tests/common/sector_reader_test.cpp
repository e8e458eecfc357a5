/*
 * Checks CSectorReader against files, mapped drives and in-memory sources, plus the ReadFileFully
 * and GetDriveFreeBytes helpers next to it. The tests write or build a medium of known bytes, open
 * it, and compare the return code, the count and the buffer with the same range of the original
 * data. Counts and results are often preset to odd values such as 77 or 4242, so that a call that
 * must leave them alone can be told from one that writes. The drive map variable, key mount points
 * and image openers are process-wide state, so each test that sets one takes it down again before
 * the next runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/sector_reader.h"
#include "platform/drives.h"
#include "platform/win_errors.h"
#include "tests/support/fake_sector_source.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

using test::TempDir;

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // Within a sector the bytes repeat every 256, and the sector number is added on top, so
  // neighbouring sectors differ: sector 7 starts with byte 7, sector 8 with byte 8. Sectors 256
  // apart are identical.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 512) & 0xFF);
  return s;
}

TEST(SectorReader, ImageRangeCheck) {
  TempDir dir;
  test::WriteFile(dir / "m.img", Pattern(1000000));
  CSectorReader r;
  ASSERT_EQ(r.OpenImageFile(dir / "m.img"), 0);
  // 1,000,000 / 512 = 1953.125, and the trailing 64 bytes do not count as a sector.
  EXPECT_EQ(r.TotalSectors(), 1953u);

  std::vector<unsigned char> buf(4096);
  uint32_t got = 77;
  EXPECT_EQ(r.ReadSectors(buf.data(), 1, 1952, 512, got), 0);
  EXPECT_EQ(got, 1u);
  got = 77;
  // Sector 1952 is the last one, so two sectors from there would end at 1954. The refusal comes
  // before the count is written, which the 77 shows.
  EXPECT_EQ(r.ReadSectors(buf.data(), 2, 1952, 512, got), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(got, 77u);  // untouched
  // start + count would wrap a 64-bit sum: still refused.
  EXPECT_EQ(r.ReadSectors(buf.data(), 2, ~0ULL, 512, got), ERROR_INVALID_PARAMETER);
  // ~0 / 512 is 2^55 - 1, whose byte offset 2^64 - 512 still fits in 64 bits; adding the one
  // sector wraps the end to 0. Multiplying without overflow is therefore not enough of a check.
  EXPECT_EQ(r.ReadSectors(buf.data(), 1, ~0ULL / 512, 512, got), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(r.ReadSectors(buf.data(), 1, 0, 0, got), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(r.ReadSectors(buf.data(), 0, 1953, 512, got), 0);  // empty read at the end
  // 4096-byte sectors of a volume inside the image are bounded in bytes.
  EXPECT_EQ(r.ReadSectors(buf.data(), 1, 243, 4096, got), 0);
  // The limit is 1953 x 512 = 999,936 bytes. Sector 243 of 4096 bytes ends at 999,424 and fits;
  // sector 244 would end at 1,003,520.
  EXPECT_EQ(r.ReadSectors(buf.data(), 1, 244, 4096, got), ERROR_INVALID_PARAMETER);
}

TEST(SectorReader, LargeReadsComeBackWhole) {
  TempDir dir;
  const std::string data = Pattern(512 * 400);
  test::WriteFile(dir / "m.img", data);
  CSectorReader r;
  ASSERT_EQ(r.OpenImageFile(dir / "m.img"), 0);
  std::vector<char> buf(512 * 300);
  uint32_t got = 0;
  // 300 sectors = 65,536 + 65,536 + 22,528 bytes in three pieces.
  ASSERT_EQ(r.ReadSectors(buf.data(), 300, 7, 512, got), 0);
  EXPECT_EQ(got, 300u);
  // The second piece begins 128 sectors after the first, where each Pattern byte is off by 128, so
  // reading the first piece's offset twice would show here.
  EXPECT_EQ(std::string(buf.data(), buf.size()), data.substr(7 * 512, 300 * 512));
}

TEST(SectorReader, DataRunningOutReportsReadFaultWithCount) {
  TempDir dir;
  test::WriteFile(dir / "m.img", Pattern(512 * 40));
  CSectorReader r;
  ASSERT_EQ(r.OpenImageFile(dir / "m.img"), 0);
  // The medium shrinks under the reader (a card pulled, an image cut): 10 of 20 sectors remain.
  ASSERT_EQ(::truncate((dir / "m.img").c_str(), 512 * 10), 0);
  std::vector<char> buf(512 * 20);
  uint32_t got = 0;
  // The range check must pass on the 40 sectors found at opening. Measuring the file again would
  // give 10 sectors and ERROR_INVALID_PARAMETER instead of a read fault with a partial count.
  EXPECT_EQ(r.ReadSectors(buf.data(), 20, 0, 512, got), ERROR_READ_FAULT);
  EXPECT_EQ(got, 10u);
}

TEST(SectorReader, OpenFailuresAndReopen) {
  TempDir dir;
  CSectorReader r;
  EXPECT_EQ(r.OpenImageFile(dir / "none.img"), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(r.IsOpen());
  std::vector<char> buf(512);
  uint32_t got = 0;
  // A closed reader is a medium of no sectors: any sector is past its end.
  const struct {
    uint32_t count;
    uint64_t start;
    int rc;
  } closed[] = {
      {1, 0, ERROR_INVALID_PARAMETER},
      {1, 5, ERROR_INVALID_PARAMETER},
      {0, 1, ERROR_INVALID_PARAMETER},
      {0, 0, ERROR_INVALID_HANDLE},  // nothing past the end, but nothing to read from
  };
  // The order of checks matters: range first, then handle. An empty read at sector 1 is already
  // past the end of nothing, while one at sector 0 passes the range check and only then meets the
  // missing handle.
  for (const auto& c : closed) {
    got = 55;
    EXPECT_EQ(r.ReadSectors(buf.data(), c.count, c.start, 512, got), c.rc)
        << c.count << " at " << c.start;
    EXPECT_EQ(got, 55u);  // untouched
  }

  test::WriteFile(dir / "a.img", std::string(1024, 'a'));
  test::WriteFile(dir / "b.img", std::string(2048, 'b'));
  ASSERT_EQ(r.OpenImageFile(dir / "a.img"), 0);
  ASSERT_EQ(r.OpenImageFile(dir / "b.img"), 0);  // closes a.img first
  EXPECT_EQ(r.TotalSectors(), 4u);
  // Sector 3 exists only in b.img, as a.img has just two, so this read also shows that the size of
  // the first image was not kept.
  ASSERT_EQ(r.ReadSectors(buf.data(), 1, 3, 512, got), 0);
  EXPECT_EQ(buf[0], 'b');
}

TEST(SectorReader, PhysicalDriveThroughMapSetting) {
  TempDir dir;
  const std::string data = Pattern(8192 * 4);
  test::WriteFile(dir / "disk.img", data);
  // Entries are drive=path, split by semicolons, with an optional @size giving the sector size.
  // Both drives map the same 32,768 bytes: 64 sectors of 512, or 8 of 4096.
  const std::string map = "2=" + (dir / "disk.img") + ";4=" + (dir / "disk.img") + "@4096";
  ::setenv("HALVO_DRIVE_MAP", map.c_str(), 1);
  CSectorReader r;
  ASSERT_EQ(r.OpenPhysicalDrive(2), 0);
  EXPECT_EQ(r.NativeSectorSize(), 512u);
  EXPECT_EQ(r.TotalSectors(), 64u);
  ASSERT_EQ(r.OpenPhysicalDrive(4), 0);
  EXPECT_EQ(r.NativeSectorSize(), 4096u);
  EXPECT_EQ(r.TotalSectors(), 8u);
  std::vector<char> buf(4096);
  uint32_t got = 0;
  ASSERT_EQ(r.ReadSectors(buf.data(), 1, 7, 4096, got), 0);
  EXPECT_EQ(std::string(buf.data(), 4096), data.substr(7 * 4096, 4096));
  // Drive 3 has no entry in the map, so it counts as not found.
  EXPECT_EQ(r.OpenPhysicalDrive(3), ERROR_FILE_NOT_FOUND);
  ::unsetenv("HALVO_DRIVE_MAP");
}

// A FIFO given as an image, or mapped as a drive, is refused at once.
TEST(SectorReader, AFifoIsNoImage) {
  TempDir dir;
  // Nothing opens the pipe for writing, so an ordinary blocking open for reading would wait
  // forever and hang the test.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  CSectorReader r;
  EXPECT_EQ(r.OpenImageFile(dir / "pipe"), ERROR_NOT_SUPPORTED);
  const std::string map = "5=" + (dir / "pipe");
  ::setenv("HALVO_DRIVE_MAP", map.c_str(), 1);
  EXPECT_EQ(r.OpenPhysicalDrive(5), ERROR_NOT_SUPPORTED);
  ::unsetenv("HALVO_DRIVE_MAP");
}

TEST(SectorReader, ReadFileFullyCountsWhatItRead) {
  TempDir dir;
  const std::string data = Pattern(200000);
  test::WriteFile(dir / "f", data);
  PlatformFile f;
  ASSERT_EQ(f.OpenReadOnly(dir / "f"), 0);
  std::vector<char> buf(300000);
  uint32_t got = 0;
  EXPECT_EQ(ReadFileFully(f, 0, buf.data(), 200000, got), 0);
  EXPECT_EQ(got, 200000u);
  EXPECT_EQ(std::string(buf.data(), got), data);
  // From offset 100 only 199,900 of the 300,000 bytes asked for exist. The short read is an error,
  // yet the count still tells how much of the buffer is filled.
  EXPECT_EQ(ReadFileFully(f, 100, buf.data(), 300000, got), ERROR_READ_FAULT);
  EXPECT_EQ(got, 199900u);
}

TEST(SectorReader, DriveFreeBytesNeedsAKeyWithAVolume) {
  uint64_t free_bytes = 4242;
  EXPECT_NE(GetDriveFreeBytes(3, free_bytes), 0);
  EXPECT_EQ(free_bytes, 4242u);
  TempDir dir;
  SetKeyMountPoint(3, dir.path());
  EXPECT_EQ(GetDriveFreeBytes(3, free_bytes), 0);
  // On success the 4242 must be replaced; on the failure above it had to survive.
  EXPECT_NE(free_bytes, 4242u);
  ClearKeyMountPoint(3);
}

// The reader works the same over any source: bounds, pieces and failures.
TEST(SectorReader, ReadsThroughAnySource) {
  const std::string data = Pattern(512 * 300);
  {
    CSectorReader r;
    ASSERT_EQ(r.OpenSource(std::make_unique<CMemorySectorSource>(data.data(), data.size())), 0);
    EXPECT_EQ(r.TotalSectors(), 300u);
    std::vector<char> buf(512 * 200);
    uint32_t got = 0;
    ASSERT_EQ(r.ReadSectors(buf.data(), 200, 50, 512, got), 0);
    EXPECT_EQ(got, 200u);
    EXPECT_EQ(std::string(buf.data(), buf.size()), data.substr(50 * 512, 200 * 512));
    EXPECT_EQ(r.ReadSectors(buf.data(), 2, 299, 512, got), ERROR_INVALID_PARAMETER);
    // A refused null source still closes the one that was open, so the reader does not go on
    // serving the old medium.
    EXPECT_EQ(r.OpenSource(nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(r.IsOpen());
  }
  {
    // A failed piece ends the read with the whole sectors before it counted.
    auto fake = std::make_unique<test::FakeSectorSource>(std::vector<uint8_t>(data.begin(), data.end()));
    // Byte 65,636 lies in the second piece, which starts at 65,536. The whole piece fails, so the
    // count stops at 65,536 / 512 = 128. The range must be set before the source is moved into the
    // reader.
    fake->FailRange(65536 + 100, 1);
    CSectorReader r;
    ASSERT_EQ(r.OpenSource(std::move(fake)), 0);
    std::vector<char> buf(512 * 200);
    uint32_t got = 0;
    EXPECT_EQ(r.ReadSectors(buf.data(), 200, 0, 512, got), ERROR_READ_FAULT);
    EXPECT_EQ(got, 128u);
    // Sectors 150 to 249 start at byte 76,800, past the failing byte, so a fault does not spoil
    // the reader for later reads.
    EXPECT_EQ(r.ReadSectors(buf.data(), 100, 150, 512, got), 0);
  }
}

// Engines open images by path; an installed opener stands in for the one path
// it answers, only while it is installed.
TEST(SectorReader, ImageOpenerStandsInForItsPath) {
  TempDir dir;
  test::WriteFile(dir / "real.img", Pattern(1024));
  const std::string data = Pattern(4096);
  CSectorReader r;
  {
    // The factory captures data by reference and makes a new source for each open, so data has to
    // outlive the override. The inner block ends the override before the last check.
    ImageSourceOverride swap(test::ServeImage(dir / "mem.img", [&] {
      return std::make_unique<CMemorySectorSource>(data.data(), data.size());
    }));
    ASSERT_EQ(r.OpenImageFile(dir / "mem.img"), 0);
    EXPECT_EQ(r.TotalSectors(), 8u);
    ASSERT_EQ(r.OpenImageFile(dir / "real.img"), 0);
    EXPECT_EQ(r.TotalSectors(), 2u);
  }
  // mem.img was never written to disk, so without the opener there is nothing to find.
  EXPECT_NE(r.OpenImageFile(dir / "mem.img"), 0);
}

}  // namespace
}  // namespace halvo
