// Boot-sector and superblock tests against sectors made by the real formatters.
#include "engines/core/boot_sector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engines/core/le_bytes.h"
#include "tests/support/media_files.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

using test::MakeMedia;
using test::ReadFileHead;
using test::TempDir;

// Runs six sector classifiers over the start of formatted images, zeros and noise, and checks the
// whole set of answers, not just the expected yes. Classify gathers the answers into one Kinds
// value, and ExpectKinds compares it field by field with a row written in the same order. The
// fixture further down formats four images once per suite and keeps their first 4096 bytes in
// static buffers. Its tests copy a buffer, change a few fields and ask a checker again, so the
// shared bytes must stay unmodified.
struct Kinds {
  bool ntfs, fat, fat16, fat32, ext, bitlocker;
};

// The results fill Kinds by position, so the call order here, the field order of Kinds and the 0/1
// rows in the tests must change together. The row {0, 1, 0, 1, 0, 0} means fat and fat32.
Kinds Classify(const std::vector<uint8_t>& b) {
  return {IsNtfsBootSector(b.data(), b.size()), IsFatBootSector(b.data(), b.size()),
          IsFat16BootSector(b.data(), b.size()), IsFat32BootSector(b.data(), b.size()),
          IsExtVolume(b.data(), b.size()),       IsBitLockerVolume(b.data(), b.size())};
}

void ExpectKinds(const std::string& what, const std::vector<uint8_t>& b, Kinds want) {
  const Kinds got = Classify(b);
  EXPECT_EQ(got.ntfs, want.ntfs) << what << ": NTFS";
  EXPECT_EQ(got.fat, want.fat) << what << ": FAT";
  EXPECT_EQ(got.fat16, want.fat16) << what << ": FAT12/16 block";
  EXPECT_EQ(got.fat32, want.fat32) << what << ": FAT32 block";
  EXPECT_EQ(got.ext, want.ext) << what << ": ext";
  EXPECT_EQ(got.bitlocker, want.bitlocker) << what << ": BitLocker";
}

// 1262304000 is 2010-01-01 00:00:00 UTC, a fixed date for formatters that honour the variable. The
// trailing space is needed because the command is appended directly and the shell must see the
// assignment as a separate word.
constexpr const char* kEpoch = "SOURCE_DATE_EPOCH=1262304000 ";

TEST(BootSectorTest, RealFormattersAreRecognisedAndNothingElse) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* command;
    Kinds want;
  };
  // mkfs.fat takes the size in blocks of 1024 bytes, so 1440 is a 1.44 MB floppy. The 2 MiB NTFS
  // clusters are 4096 sectors of 512 bytes, too many for a plain count in one byte, so that image
  // exercises the negative-power form of the field.
  const Case cases[] = {
      {"fat12.img", "mkfs.fat -C --invariant -F 12 {out} 1440", {0, 1, 1, 0, 0, 0}},
      {"fat16.img", "mkfs.fat -C --invariant -F 16 -S 512 -s 4 -n FAT16TEST {out} 20480",
       {0, 1, 1, 0, 0, 0}},
      {"fat16_4k.img", "mkfs.fat -C --invariant -F 16 -S 4096 -s 1 {out} 65536",
       {0, 1, 1, 0, 0, 0}},
      {"fat32.img", "mkfs.fat -C --invariant -F 32 -S 512 -s 1 -n FAT32TEST {out} 40960",
       {0, 1, 0, 1, 0, 0}},
      {"fat32_4k.img", "mkfs.fat -C --invariant -F 32 -S 4096 -s 1 {out} 300000",
       {0, 1, 0, 1, 0, 0}},
      {"ntfs.img", "truncate -s 16M {out} && mkntfs -F -q -Q -L TESTVOL {out}",
       {1, 0, 0, 0, 0, 0}},
      {"ntfs4k.img", "truncate -s 16M {out} && mkntfs -F -q -Q -s 4096 -c 8192 {out}",
       {1, 0, 0, 0, 0, 0}},
      {"ntfs2m.img", "truncate -s 64M {out} && mkntfs -F -q -Q -c 2097152 {out}",
       {1, 0, 0, 0, 0, 0}},
      {"ext4.img", "mkfs.ext4 -q -F -b 4096 {out} 4M", {0, 0, 0, 0, 1, 0}},
      {"ext4_1k.img", "mkfs.ext4 -q -F -b 1024 {out} 4M", {0, 0, 0, 0, 1, 0}},
      {"ext2.img", "mkfs.ext2 -q -F {out} 2M", {0, 0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    const std::string path = MakeMedia(dir, c.name, std::string(kEpoch) + c.command);
    // An empty path skips the case instead of failing it.
    if (path.empty()) continue;
    // 16384 bytes cover the ext superblock at 1024 to 2047 and four whole sectors on the
    // 4096-byte-sector images.
    ExpectKinds(c.name, ReadFileHead(path, 16384), c.want);
  }
}

TEST(BootSectorTest, NonFileSystemsAreNothing) {
  ExpectKinds("all zero", std::vector<uint8_t>(16384, 0), {0, 0, 0, 0, 0, 0});
  // The fixed seed gives the same 200 buffers on each run, so the round number in a failure
  // message is enough to reproduce it.
  std::mt19937 rng(4);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> b(16384);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    ExpectKinds("random " + std::to_string(round), b, {0, 0, 0, 0, 0, 0});
  }
  // Too short to hold a boot sector or a superblock.
  EXPECT_FALSE(IsFatBootSector(nullptr, 512));
  // 511 is one byte less than a sector, so the last byte of the boot signature at 510 and 511 is
  // out of reach.
  std::vector<uint8_t> small(511, 0);
  EXPECT_FALSE(IsNtfsBootSector(small.data(), small.size()));
}

class FormattedSectorTest : public ::testing::Test {
 protected:
  // googletest calls this once before the first test of the suite, so the formatters do not run
  // again for each test. The directory is held by a raw pointer that TearDownTestSuite deletes.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string f32 = MakeMedia(
        *dir_, "f32.img",
        std::string(kEpoch) + "mkfs.fat -C --invariant -F 32 -S 512 -s 1 {out} 40960");
    const std::string f16 = MakeMedia(
        *dir_, "f16.img", std::string(kEpoch) + "mkfs.fat -C --invariant -F 16 -s 4 {out} 20480");
    const std::string nt =
        MakeMedia(*dir_, "nt.img", "truncate -s 16M {out} && mkntfs -F -q -Q {out}");
    const std::string e4 = MakeMedia(*dir_, "e4.img", "mkfs.ext4 -q -F -b 4096 {out} 4M");
    fat32_ = ReadFileHead(f32, 4096);
    fat16_ = ReadFileHead(f16, 4096);
    ntfs_ = ReadFileHead(nt, 4096);
    ext_ = ReadFileHead(e4, 4096);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Writes the low byte first, as on disk: 4096 at offset 11 becomes 00 10. The caller must make
  // sure that at + 1 lies inside the buffer.
  static void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  static void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  static TempDir* dir_;
  static std::vector<uint8_t> fat32_, fat16_, ntfs_, ext_;
};
TempDir* FormattedSectorTest::dir_ = nullptr;
std::vector<uint8_t> FormattedSectorTest::fat32_, FormattedSectorTest::fat16_,
    FormattedSectorTest::ntfs_, FormattedSectorTest::ext_;

TEST_F(FormattedSectorTest, BitLockerFat32IsNeitherFatNorNtfs) {
  ASSERT_TRUE(IsFatBootSector(fat32_.data(), fat32_.size()));
  std::vector<uint8_t> b = fat32_;
  // The eight bytes fill offsets 3 to 10 and stop just before the geometry fields at 11. The FAT32
  // block is therefore still recognised, while the verdict on the whole volume changes from FAT to
  // BitLocker.
  std::memcpy(b.data() + 3, "-FVE-FS-", 8);
  ExpectKinds("BitLocker OEM name", b, {0, 0, 0, 1, 0, 1});
  // The BitLocker-to-go signature at 480.
  b = fat32_;
  std::memset(b.data() + 480, 0x78, 8);
  // The three runs join without a gap: 480 to 487, 488 to 506, then 507 to 509. They end right
  // before the boot signature at 510, which stays as the formatter wrote it.
  std::memset(b.data() + 488, 0xFF, 19);
  b[507] = 0x00, b[508] = 0x1F, b[509] = 0x2C;
  ExpectKinds("BitLocker-to-go signature", b, {0, 0, 0, 1, 0, 1});
}

TEST_F(FormattedSectorTest, NtfsFieldRules) {
  ASSERT_TRUE(IsNtfsBootSector(ntfs_.data(), ntfs_.size()));
  struct Case {
    const char* what;
    size_t offset;
    int width;
    uint32_t value;
    bool ntfs;
  };
  // Byte 13 is either a plain count up to 128 or, for high values, a negative power of two. 0xF4
  // is -12 as a signed byte, so 2^12 = 4096 sectors or 2 MiB; 0xF3 gives 8192 sectors, which is
  // over the limit. 128 is 0x80 and must be taken as a count, not as -128.
  const Case cases[] = {
      {"128 sectors per cluster", 13, 1, 128, true},
      {"3 sectors per cluster", 13, 1, 3, false},
      {"0 sectors per cluster", 13, 1, 0, false},
      {"2 MiB clusters (0xF4)", 13, 1, 0xF4, true},
      {"128 sectors as a negative power (0xF9)", 13, 1, 0xF9, true},
      {"4 MiB clusters (0xF3)", 13, 1, 0xF3, false},
      {"0x81 sectors per cluster", 13, 1, 0x81, false},
      {"byte 16 set", 16, 1, 2, false},
      {"reserved sectors", 14, 2, 1, false},
      {"byte 33 set", 33, 1, 1, false},
      {"0 bytes per sector (read as 512)", 11, 2, 0, true},
      {"1024 bytes per sector", 11, 2, 1024, true},
      {"4096 bytes per sector", 11, 2, 4096, true},
      {"8192 bytes per sector", 11, 2, 8192, false},
      {"65024 bytes per sector", 11, 2, 65024, false},
      {"no boot signature", 510, 1, 0, false},
  };
  for (const Case& c : cases) {
    // A fresh copy per case keeps one change from leaking into the next, so the named field alone
    // decides the result.
    std::vector<uint8_t> b = ntfs_;
    if (c.width == 1) b[c.offset] = static_cast<uint8_t>(c.value);
    if (c.width == 2) Put16(b, c.offset, static_cast<uint16_t>(c.value));
    EXPECT_EQ(IsNtfsBootSector(b.data(), b.size()), c.ntfs) << c.what;
  }
  std::vector<uint8_t> b = ntfs_;
  // The total is a 64-bit field at 40 to 47, wider than the table's value column, so it is cleared
  // here by hand.
  std::memset(b.data() + 40, 0, 8);
  EXPECT_FALSE(IsNtfsBootSector(b.data(), b.size())) << "zero total sectors";
}

TEST_F(FormattedSectorTest, FatRejectsUnsoundGeometry) {
  ASSERT_TRUE(IsFatBootSector(fat16_.data(), fat16_.size()));
  struct Case {
    const char* what;
    size_t offset;
    int width;
    uint32_t value;
    bool fat;
  };
  // 1536 and 65024 are multiples of 512 but not powers of two, so a remainder test alone would let
  // them through. 0xF4 is 244 here: FAT has no negative-power form for the cluster byte.
  const Case cases[] = {
      {"0 bytes per sector", 11, 2, 0, false},
      {"256 bytes per sector", 11, 2, 256, false},
      {"513 bytes per sector", 11, 2, 513, false},
      {"1536 bytes per sector", 11, 2, 1536, false},
      {"8192 bytes per sector", 11, 2, 8192, false},
      {"65024 bytes per sector", 11, 2, 65024, false},
      {"2048 bytes per sector", 11, 2, 2048, true},
      {"0 sectors per cluster", 13, 1, 0, false},
      {"3 sectors per cluster", 13, 1, 3, false},
      {"255 sectors per cluster", 13, 1, 255, false},
      {"an NTFS-style 2 MiB cluster byte (0xF4)", 13, 1, 0xF4, false},
      {"0 tables", 16, 1, 0, false},
      // 255 tables of 65535 sectors: far more than the volume holds.
      {"tables larger than the volume", 22, 2, 65535, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = fat16_;
    if (c.width == 1) b[c.offset] = static_cast<uint8_t>(c.value);
    if (c.width == 2) Put16(b, c.offset, static_cast<uint16_t>(c.value));
    // This case needs two fields changed, and a row can describe one. The row is found by its
    // label, so the text here and in the table must stay identical. 255 * 65535 is 16,711,425
    // sectors, against 40,960 in the 20480 KiB image.
    if (std::string(c.what) == "tables larger than the volume") b[16] = 255;
    EXPECT_EQ(IsFatBootSector(b.data(), b.size()), c.fat) << c.what;
  }
}

TEST_F(FormattedSectorTest, FatClusterCountLimits) {
  // A FAT16 block with exactly 65,524 clusters, and a FAT32 block with 65,525.
  std::vector<uint8_t> b = fat16_;
  // Sectors before the data area: reserved, plus tables times table size, plus the root folder at
  // 32 bytes an entry. With one sector per cluster, a total of meta + n then gives exactly n
  // clusters.
  const uint32_t meta = LoadLe16(b.data() + 14) + b[16] * LoadLe16(b.data() + 22) +
                        LoadLe16(b.data() + 17) * 32 / 512;
  b[13] = 1;
  // The 16-bit total must be 0 for the 32-bit total at offset 32 to count; 65,524 clusters plus
  // meta would not fit in 16 bits.
  Put16(b, 19, 0);
  Put32(b, 32, meta + 65524);
  EXPECT_TRUE(IsFatBootSector(b.data(), b.size())) << "FAT16 with 65,524 clusters";

  b = fat32_;
  // FAT32 has no fixed root region, so reserved sectors and tables are the whole overhead. The
  // table size is the 32-bit field at 36.
  const uint32_t meta32 = LoadLe16(b.data() + 14) + b[16] * LoadLe32(b.data() + 36);
  Put32(b, 32, meta32 + 65525);
  EXPECT_TRUE(IsFatBootSector(b.data(), b.size())) << "FAT32 with 65,525 clusters";
  Put32(b, 32, meta32 + 0x0FFFFFF0);
  EXPECT_FALSE(IsFatBootSector(b.data(), b.size())) << "0x0FFFFFF0 clusters";

  // Tables that outgrow the volume: in 32 bits the difference wraps round to a
  // count of about 33 million 128-sector clusters, which would pass.
  b = fat32_;
  // 128 sectors per cluster are needed to expose the wrap. A shortfall of 100 becomes
  // 4,294,967,196 in 32 bits; with one sector per cluster that would exceed the upper limit and be
  // refused anyway, but divided by 128 it is 33,554,431.
  b[13] = 128;
  Put32(b, 32, meta32 - 100);
  EXPECT_FALSE(IsFatBootSector(b.data(), b.size()));
  // 255 tables of 2^32-1 sectors overflow 32 bits in the product.
  b = fat32_;
  b[16] = 255;
  Put32(b, 36, 0xFFFFFFFF);
  EXPECT_FALSE(IsFatBootSector(b.data(), b.size()));
}

TEST_F(FormattedSectorTest, ExtSuperblockRules) {
  ASSERT_TRUE(IsExtVolume(ext_.data(), ext_.size()));
  const uint8_t* sb = ext_.data() + 1024;
  // Blocks and inodes are two independent routes to the number of groups, and a sound superblock
  // gives the same answer by both.
  EXPECT_EQ(ExtGroupCountFromBlocks(sb, 1024), ExtGroupCountFromInodes(sb, 1024));
  EXPECT_GE(ExtGroupCountFromBlocks(sb, 1024), 1u);
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    bool ext;
  };
  // The block size is 1024 shifted left by the field at 24, so a shift of 32 or more has no
  // meaning in a 32-bit value and has to be refused before it is used. The first data block is 1
  // only with 1024-byte blocks.
  const Case cases[] = {
      {"first data block 1 with 4096-byte blocks", 20, 1, false},
      {"block size shift 32", 24, 32, false},
      {"block size shift 255", 24, 255, false},
      {"block size shift 0xFFFFFFFF", 24, 0xFFFFFFFF, false},
      {"zero blocks per group", 32, 0, false},
      {"zero inodes per group", 40, 0, false},
      {"first inode 2", 84, 2, false},
      {"no magic", 56, 0, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = ext_;
    // The magic is two bytes wide; a 32-bit write would also overwrite the field at 58.
    if (c.offset == 56)
      Put16(b, 1024 + c.offset, static_cast<uint16_t>(c.value));
    else
      Put32(b, 1024 + c.offset, c.value);
    EXPECT_EQ(IsExtVolume(b.data(), b.size()), c.ext) << c.what;
    // The group counts never divide by zero.
    ExtGroupCountFromBlocks(b.data() + 1024, 1024);
    ExtGroupCountFromInodes(b.data() + 1024, 1024);
  }
  // The superblock ends at 1024 + 1024 = 2048, so 2047 bytes lack its last byte although the
  // buffer itself is longer.
  EXPECT_FALSE(IsExtVolume(ext_.data(), 2047)) << "superblock cut short";
}

}  // namespace
}  // namespace halvo
