// The sector reader against real images and read-only loop devices.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/sector_reader.h"
#include "platform/win_errors.h"
#include "tests/support/fixtures.h"
#include "tests/support/loop_device.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

using test::BuildFixture;
using test::Fixture;
using test::FixtureKind;
using test::FixtureStatus;
using test::LoopDevice;
using test::ScopedEnv;
using test::TempDir;

// Returns fewer bytes than asked for when the range runs past the end of the file, so callers
// check the size before they compare.
std::string ImageBytes(const std::string& path, uint64_t offset, uint64_t length) {
  std::ifstream f(path, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(offset));
  std::string out(length, '\0');
  f.read(out.data(), static_cast<std::streamsize>(length));
  out.resize(static_cast<size_t>(f.gcount()));
  return out;
}

// The file is opened at its end, so the first position reported is its size.
uint64_t FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return static_cast<uint64_t>(f.tellg());
}

// Reads and compares with the image file's own bytes at the same place.
void ExpectReadMatches(CSectorReader& reader, const std::string& image, uint64_t start,
                       uint32_t count, int32_t sector_size) {
  SCOPED_TRACE("start " + std::to_string(start) + " count " + std::to_string(count) + " size " +
               std::to_string(sector_size));
  // The filler makes bytes the reader failed to write show up as a difference instead of passing
  // as zeros.
  std::vector<unsigned char> buf(static_cast<size_t>(count) * sector_size, 0xCC);
  uint32_t got = 0;
  ASSERT_EQ(0, reader.ReadSectors(buf.data(), count, start, sector_size, got));
  EXPECT_EQ(count, got);
  const std::string want =
      ImageBytes(image, start * static_cast<uint64_t>(sector_size), buf.size());
  ASSERT_EQ(want.size(), buf.size());
  EXPECT_TRUE(std::memcmp(want.data(), buf.data(), buf.size()) == 0);
}

struct Range {
  uint64_t start;  // in sectors of `size`, or from the end when from_end
  uint32_t count;
  int32_t size;
  bool from_end;
};

// Reads inside one 64 KiB piece, across piece boundaries, many pieces long, and
// up to the very last sector.
const Range kRanges[] = {
    {0, 1, 512, false},     {127, 2, 512, false},  {100, 300, 512, false},
    {0, 129, 512, false},   {3, 1, 4096, false},   {15, 2, 4096, false},
    {7, 40, 4096, false},   {3, 3, 512, true},     {1, 1, 512, true},
    {2, 2, 4096, true},
};

// One FAT16 image per test program run (every test runs in a process of its own
// under ctest, so this is built once per test there too).
class SectorReaderImageTest : public ::testing::Test {
 protected:
  // The results live behind static pointers so that one costly image serves the whole suite; SetUp
  // then copies what a test needs from them.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    fixture_ = new Fixture;
    status_ = new FixtureStatus(BuildFixture(FixtureKind::kFat16, dir_->path(), *fixture_));
  }
  static void TearDownTestSuite() {
    delete status_;
    delete fixture_;
    delete dir_;
    status_ = nullptr;
    fixture_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override {
    // A missing tool skips the test, while another failure to build the image fails it, so a
    // broken fixture does not pass unnoticed.
    if (status_->code == FixtureStatus::kMissingTool)
      GTEST_SKIP() << "fixture needs a missing tool: " << status_->message;
    ASSERT_TRUE(status_->ok()) << status_->message;
    image_ = fixture_->image;
    image_bytes_ = FileBytes(image_);
    // Keeps the fixed ranges inside the image: the furthest of them ends at sector 400 of 512
    // bytes, which is byte 204800.
    ASSERT_GT(image_bytes_, 1u << 20);
  }

  void ReadAllRanges(CSectorReader& reader, uint64_t total_bytes) {
    // A 64 KiB piece holds 128 sectors of 512 bytes or 16 of 4096, so the ranges starting at 127
    // and 15 with two sectors straddle the first boundary.
    for (const Range& r : kRanges) {
      uint64_t start = r.start;
      // For ranges counted from the end, start 3 with count 3 becomes total - 3 and finishes
      // exactly on the last sector.
      if (r.from_end) start = total_bytes / static_cast<uint64_t>(r.size) - r.start;
      ExpectReadMatches(reader, image_, start, r.count, r.size);
    }
  }

  static TempDir* dir_;
  static Fixture* fixture_;
  static FixtureStatus* status_;
  std::string image_;
  uint64_t image_bytes_ = 0;
};

TempDir* SectorReaderImageTest::dir_ = nullptr;
Fixture* SectorReaderImageTest::fixture_ = nullptr;
FixtureStatus* SectorReaderImageTest::status_ = nullptr;

TEST_F(SectorReaderImageTest, OpensImageWithItsSizeInSectors) {
  CSectorReader reader;
  ASSERT_EQ(0, reader.OpenImageFile(image_));
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_EQ(512u, reader.NativeSectorSize());
  EXPECT_EQ(image_bytes_ / 512, reader.TotalSectors());
  EXPECT_EQ(image_bytes_, reader.TotalBytes());
}

TEST_F(SectorReaderImageTest, BootSectorIsTheFilesFirstSector) {
  CSectorReader reader;
  ASSERT_EQ(0, reader.OpenImageFile(image_));
  unsigned char boot[512];
  uint32_t got = 0;
  ASSERT_EQ(0, reader.ReadSectors(boot, 1, 0, 512, got));
  ASSERT_EQ(1u, got);
  const std::string want = ImageBytes(image_, 0, 512);
  ASSERT_EQ(512u, want.size());
  EXPECT_EQ(0, std::memcmp(want.data(), boot, 512));
  // The last two bytes of the sector carry the boot signature, and offset 54 holds the
  // space-padded type name of a FAT16 volume, so the comparison is not just between two blocks of
  // zeros.
  EXPECT_EQ(0x55, boot[510]);
  EXPECT_EQ(0xAA, boot[511]);
  EXPECT_EQ(0, std::memcmp(boot + 54, "FAT16   ", 8));
}

TEST_F(SectorReaderImageTest, ReadsMatchTheFileAcrossPieces) {
  CSectorReader reader;
  ASSERT_EQ(0, reader.OpenImageFile(image_));
  ReadAllRanges(reader, image_bytes_);
}

TEST_F(SectorReaderImageTest, RefusesRangesPastTheEnd) {
  CSectorReader reader;
  ASSERT_EQ(0, reader.OpenImageFile(image_));
  const uint64_t total = reader.TotalSectors();
  struct Case {
    uint64_t start;
    uint32_t count;
    int32_t size;
  };
  // The large values aim at overflow in the range check. UINT64_MAX + 1 wraps to 0. UINT64_MAX /
  // 512 * 512 still fits as 2^64 - 512, but adding two sectors wraps to 512, which would look like
  // a valid end.
  const Case cases[] = {
      {total, 1, 512},
      {total - 1, 2, 512},
      {0, static_cast<uint32_t>(total + 1), 512},
      {total / 8, 1, 4096},
      {total / 8 - 1, 2, 4096},
      {UINT64_MAX, 1, 512},
      {UINT64_MAX / 512, 2, 512},
      {1, UINT32_MAX, 4096},
  };
  std::vector<unsigned char> buf(8192, 0xCC);
  for (const Case& c : cases) {
    SCOPED_TRACE("start " + std::to_string(c.start) + " count " + std::to_string(c.count));
    // A value no read here would return, so the check below shows that a refused call leaves the
    // count alone. The buffer gets the same test after the loop.
    uint32_t got = 777;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, reader.ReadSectors(buf.data(), c.count, c.start, c.size, got));
    EXPECT_EQ(777u, got);
  }
  EXPECT_EQ(std::vector<unsigned char>(8192, 0xCC), buf);
}

TEST_F(SectorReaderImageTest, LoopDeviceAsPhysicalDrive) {
  struct Case {
    uint32_t sector_size;
  };
  for (const Case c : {Case{512}, Case{4096}}) {
    SCOPED_TRACE("loop sector size " + std::to_string(c.sector_size));
    LoopDevice loop(image_, c.sector_size);
    if (!loop.attached()) GTEST_SKIP() << "no loop device: " << loop.why_not();
    // Maps drive number 0 to the loop device. The reader is declared last and so destroyed first,
    // before the mapping and the device go.
    ScopedEnv map("HALVO_DRIVE_MAP", "0=" + loop.device());
    CSectorReader reader;
    ASSERT_EQ(0, reader.OpenPhysicalDrive(0));
    EXPECT_EQ(c.sector_size, reader.NativeSectorSize());
    EXPECT_EQ(image_bytes_ / c.sector_size, reader.TotalSectors());
    EXPECT_EQ(image_bytes_, reader.TotalBytes());
    // The ranges mix both sector sizes whatever the device uses. On the 4096-byte device, sector
    // 127 of 512 bytes starts at byte 65024, inside a native sector, so the reader has to cut out
    // a part of it.
    ReadAllRanges(reader, image_bytes_);
    uint32_t got = 777;
    unsigned char buf[4096];
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              reader.ReadSectors(buf, 1, reader.TotalSectors(), static_cast<int32_t>(c.sector_size), got));
    EXPECT_EQ(777u, got);
  }
}

}  // namespace
}  // namespace halvo
