#include "storage/disk_manager.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <tuple>

#include <set>
#include <string>
#include <vector>

#include "common/sector_reader.h"
#include "platform/fs.h"
#include "platform/win_errors.h"
#include "storage/device_queries.h"
#include "storage/source_keys.h"
#include "tests/storage/fake_system.h"

namespace halvo {
namespace {

using test::FakeDisk;
using test::FakePartition;
using test::FakeSystem;
using test::MakeFat;
using test::MbrEntry;
using test::WriteMbr;

std::string FsName(const VolumeInfo& v) { return WideFieldToString(v.FileSystemName, kFsNameChars); }
std::string Label(const VolumeInfo& v) { return WideFieldToString(v.VolumeLabel, kVolumeLabelChars); }
std::string Root(const VolumeInfo& v) { return WideFieldToString(v.RootPath, kRootPathChars); }

std::vector<VolumeInfo> Enumerate(CDiskManager& m) {
  EXPECT_EQ(1, m.EnumerateVolumes());
  std::vector<VolumeInfo> all;
  EXPECT_EQ(1, m.GetAllVolumes(all));
  return all;
}

std::vector<uint16_t> KeysOf(const std::vector<VolumeInfo>& list) {
  std::vector<uint16_t> keys;
  for (const auto& v : list) keys.push_back(v.DriveLetter);
  return keys;
}

// The media of one machine: an SD card, an internal disk, a USB stick with two
// partitions and a gap, a card formatted without a table, a blank card and a
// card whose only partition holds nothing recognised.
class DiskListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat missing";
    // 0: SD card, one FAT16 partition and room after it.
    const std::string sd = fake_.AddDisk(FakeDisk("mmcblk0", 65536).Bus(test::kSdHostPath).Type("SD").Parts({{1, 2048, 20480}}).Dev(179, 0));
    WriteMbr(sd, {{0x06, 2048, 20480}});
    ASSERT_TRUE(MakeFat(sd, 2048, 20480, 16, "CARD"));
    // 1: internal disk, never listed.
    const std::string sda = fake_.AddDisk(FakeDisk("sda", 65536).Bus(test::kSataPath).Parts({{1, 2048, 20480}}).Dev(8, 0));
    WriteMbr(sda, {{0x06, 2048, 20480}});
    ASSERT_TRUE(MakeFat(sda, 2048, 20480, 16, "SYSTEM"));
    // 2: USB stick whose drive says fixed media; 20000 free sectors between its partitions.
    const std::string sdb = fake_.AddDisk(FakeDisk("sdb", 131072).Parts({{1, 2048, 40960}, {2, 63008, 20480}}).Dev(8, 16));
    WriteMbr(sdb, {{0x0c, 2048, 40960}, {0x06, 63008, 20480}});
    ASSERT_TRUE(MakeFat(sdb, 2048, 40960, 32, "STICK ONE"));
    ASSERT_TRUE(MakeFat(sdb, 63008, 20480, 16, "STICK TWO"));
    // 3: a card formatted without a partition table.
    const std::string sdc = fake_.AddDisk(FakeDisk("sdc", 20480).Bus(test::kSataPath).Removable().Dev(8, 32));
    ASSERT_TRUE(MakeFat(sdc, 0, 20480, 16, "FLOPPY"));
    // 4: a blank card.
    fake_.AddDisk(FakeDisk("sdd", 40960).Removable().Dev(8, 48));
    // 5: a card whose one partition holds no file system: a volume by its table type.
    const std::string sde = fake_.AddDisk(FakeDisk("sde", 40960).Removable().Parts({{1, 2048, 8192}}).Dev(8, 64));
    WriteMbr(sde, {{0x83, 2048, 8192}});
    // The mount table says sdb1 is mounted here. A small file system of its own
    // where one can be mounted, so that its free space holds still.
    mount_ = fake_.Path("mnt");
    ASSERT_EQ(0, CreateDirectories(mount_));
    private_mount_ = ::geteuid() == 0 &&
                     test::RunCommand("mount -t tmpfs -o size=1m tmpfs '" + mount_ + "' > /dev/null 2>&1") == 0;
    if (private_mount_) test::WriteFile(mount_ + "/photo.jpg", std::string(100000, 'p'));
    fake_.AddMount(8, 17, mount_, "vfat", fake_.DevPath("sdb1"));
  }
  void TearDown() override {
    if (private_mount_) test::RunCommand("umount '" + mount_ + "' > /dev/null 2>&1");
  }

  FakeSystem fake_;
  std::string mount_;
  bool private_mount_ = false;
  SourceKeyRegistry keys_;
};

TEST_F(DiskListTest, ListsVolumesRegionsAndWholeDisksOfRemovableDisksOnly) {
  CDiskManager m(keys_);
  const std::vector<VolumeInfo> all = Enumerate(m);

  struct Want {
    int disk;
    int partition;
    uint16_t type;
    uint64_t start, count;
    const char* fs;
    const char* label;
  };
  const Want want[] = {
      {0, 1, 6, 2048, 20480, "FAT", "CARD"},
      {0, 0, 0, 22528, 65536 - 22528, "", ""},          // after the card's partition
      {2, 1, 11, 2048, 40960, "FAT32", "STICK ONE"},
      {2, 0, 0, 43008, 20000, "", ""},                  // between the partitions
      {2, 2, 6, 63008, 20480, "FAT", "STICK TWO"},
      {2, 0, 0, 83488, 131072 - 83488, "", ""},         // after the last
      {3, 0, 6, 0, 20480, "FAT", "FLOPPY"},             // no bogus region before sector 63
      {4, 0, 0, 0, 40960, "", ""},                      // blank: offered whole
      {5, 1, 0x83, 2048, 8192, "", ""},
      {5, 0, 0, 10240, 40960 - 10240, "", ""},
  };
  ASSERT_EQ(std::size(want), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    const VolumeInfo& v = all[i];
    EXPECT_EQ(i + 1, v.DriveLetter);  // running keys, from 1
    EXPECT_EQ(want[i].disk, v.DiskNumber);
    EXPECT_EQ(want[i].partition, v.PartitionNumber);
    EXPECT_EQ(want[i].type, v.PartitionType);
    EXPECT_EQ(want[i].start, v.StartSector);
    EXPECT_EQ(want[i].count, v.SectorCount);
    EXPECT_EQ(want[i].fs, FsName(v));
    EXPECT_EQ(want[i].label, Label(v));
    if (want[i].type == 0x83) {  // no file system to tell its free space: unknown, not full
      EXPECT_EQ(0u, v.UsedBytes);
      EXPECT_EQ(0u, v.FreeBytes);
    } else {
      EXPECT_EQ(v.TotalBytes, v.UsedBytes + v.FreeBytes);
    }
    if (want[i].type == 0) {  // regions and whole disks
      EXPECT_EQ(v.SectorCount * 512, v.TotalBytes);
      EXPECT_EQ(v.TotalBytes, v.FreeBytes);
      EXPECT_EQ("", Root(v));
    }
  }
  EXPECT_EQ(fake_.DevPath("sdb1"), Root(all[2]));
  EXPECT_EQ(fake_.DevPath("sdc"), Root(all[6]));

  // The mounted partition reports its file system's figures; the others their
  // length, and the free space their own tables give (an empty FAT16 card:
  // nearly all of it free).
  struct statvfs vfs;
  ASSERT_EQ(0, ::statvfs(mount_.c_str(), &vfs));
  EXPECT_EQ(uint64_t{vfs.f_blocks} * vfs.f_frsize, all[2].TotalBytes);
  EXPECT_EQ(20480u * 512, all[0].TotalBytes);
  EXPECT_GT(all[0].FreeBytes, all[0].TotalBytes * 9 / 10);
  EXPECT_LT(all[0].FreeBytes, all[0].TotalBytes);
  uint64_t free_bytes = 0;
  EXPECT_EQ(0, GetDriveFreeBytes(all[2].DriveLetter, free_bytes));
  if (private_mount_) {
    EXPECT_EQ(uint64_t{vfs.f_bfree} * vfs.f_frsize, free_bytes);
    EXPECT_EQ(free_bytes, all[2].FreeBytes);
    EXPECT_GT(all[2].UsedBytes, 0u);
  }
  EXPECT_NE(0, GetDriveFreeBytes(all[4].DriveLetter, free_bytes));
}

TEST_F(DiskListTest, GetNextVolumeWalksDisksInOrderAndStopsAfterTheLast) {
  CDiskManager m(keys_);
  for (int round = 0; round < 2; ++round) {  // a new enumeration starts the walk again
    ASSERT_EQ(1, m.EnumerateVolumes());
    std::vector<VolumeInfo> all;
    m.GetAllVolumes(all);
    std::vector<int> disks;
    VolumeInfo v;
    size_t n = 0;
    while (m.GetNextVolume(v)) {
      ASSERT_LT(n, all.size());
      EXPECT_EQ(0, std::memcmp(&v, &all[n], sizeof v));
      disks.push_back(v.DiskNumber);
      ++n;
    }
    EXPECT_EQ(all.size(), n);
    EXPECT_EQ((std::vector<int>{0, 0, 2, 2, 2, 2, 3, 4, 5, 5}), disks);  // disk 1 (internal) skipped
    EXPECT_EQ(0, m.GetNextVolume(v));
  }
}

TEST_F(DiskListTest, RemovableAndBusQueriesFollowTheDevice) {
  struct Case {
    int disk;
    int removable;
    uint32_t bus;
  } cases[] = {
      {0, 1, 12},  // SD card
      {1, 0, 0},   // internal disk
      {2, 1, 7},   // USB stick reporting fixed media
      {3, 1, 0},   // removable media flag
      {6, 0, 0},   // no such disk
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disk);
    EXPECT_EQ(c.removable, IsRemovableDisk(c.disk));
    EXPECT_EQ(c.bus, GetDiskBusType(c.disk));
  }
  uint64_t length = 0;
  EXPECT_EQ(0, GetDiskLength(2, length));
  EXPECT_EQ(131072u * 512, length);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetDiskLength(6, length));
}

TEST_F(DiskListTest, QueriesOneVolumeAndItsMountPoint) {
  CDiskManager m(keys_);
  VolumeInfo v;
  ASSERT_EQ(1, m.QueryVolume(fake_.DevPath("sdc"), v));
  EXPECT_EQ(3, v.DiskNumber);
  EXPECT_EQ(6, v.PartitionType);
  EXPECT_EQ("FLOPPY", Label(v));
  EXPECT_EQ(0u, v.StartSector);
  EXPECT_EQ(20480u * 512, v.SectorCount);  // in bytes: regions are not worked out here
  EXPECT_EQ(0, m.QueryVolume(fake_.Path("dev/nothing"), v));

  std::string mount;
  EXPECT_TRUE(m.QueryMountPoint("sdb1", mount));
  EXPECT_EQ(mount_, mount);
  EXPECT_FALSE(m.QueryMountPoint("sdb2", mount));
}

TEST(DiskListOptical, OpticalDrivesAreNoDisks) {
  FakeSystem fake;
  fake.AddDisk(FakeDisk("sr0", 4096).Removable().Type("5").Dev(11, 0));
  SourceKeyRegistry keys;
  CDiskManager m(keys);
  EXPECT_TRUE(Enumerate(m).empty());
  EXPECT_EQ(0, IsRemovableDisk(0));
}

// Region arithmetic on one removable disk, from its partitions alone.
struct RegionCase {
  const char* name;
  uint64_t disk_size;  // 512-byte units
  uint32_t block_size;
  std::vector<FakePartition> partitions;
  std::vector<MbrEntry> table;  // in the disk's sectors
  // Expected entries: start, count (disk sectors), and whether it is a region.
  std::vector<std::tuple<uint64_t, uint64_t, bool>> want;
};

class RegionTest : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionTest, MakesOnlyRealGaps) {
  const RegionCase& c = GetParam();
  FakeSystem fake;
  const std::string node = fake.AddDisk(FakeDisk("sdb", c.disk_size).BlockSize(c.block_size).Removable().Parts(c.partitions));
  WriteMbr(node, c.table);
  SourceKeyRegistry keys;
  CDiskManager m(keys);
  const std::vector<VolumeInfo> all = Enumerate(m);
  ASSERT_EQ(c.want.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::get<0>(c.want[i]), all[i].StartSector);
    EXPECT_EQ(std::get<1>(c.want[i]), all[i].SectorCount);
    EXPECT_EQ(std::get<2>(c.want[i]), all[i].PartitionType == 0);
    if (std::get<2>(c.want[i])) {
      EXPECT_EQ(all[i].SectorCount * c.block_size, all[i].TotalBytes);
    }
  }
  EXPECT_EQ(static_cast<int32_t>(c.block_size), m.BytesPerSector());
}

INSTANTIATE_TEST_SUITE_P(
    Regions, RegionTest,
    ::testing::Values(
        RegionCase{"TailOnly", 2048 + 100000 + 20000, 512, {{1, 2048, 100000}}, {{0x07, 2048, 100000}},
                   {{2048, 100000, false}, {102048, 20000, true}}},
        RegionCase{"GapOfOneCylinderIsNone", 200000, 512, {{1, 2048, 10000}, {2, 12048 + 16065, 10000}},
                   {{0x0c, 2048, 10000}, {0x0c, 12048 + 16065, 10000}},
                   {{2048, 10000, false}, {28113, 10000, false}, {38113, 200000 - 38113, true}}},
        RegionCase{"GapOfOneCylinderAndOneSector", 200000, 512, {{1, 2048, 10000}, {2, 12048 + 16066, 10000}},
                   {{0x0c, 2048, 10000}, {0x0c, 12048 + 16066, 10000}},
                   {{2048, 10000, false}, {12048, 16066, true}, {28114, 10000, false},
                    {38114, 200000 - 38114, true}}},
        RegionCase{"VolumeAtSectorZero", 65536, 512, {{1, 0, 20480}}, {{0x0c, 0, 20480}},
                   {{0, 20480, false}, {20480, 65536 - 20480, true}}},
        RegionCase{"PartitionEndsPastTheDisk", 40000, 512, {{1, 2048, 50000}}, {{0x0c, 2048, 50000}},
                   {{2048, 50000, false}}},
        RegionCase{"PartitionInsideAnother", 200000, 512, {{1, 2048, 100000}, {2, 4096, 1000}},
                   {{0x0c, 2048, 100000}, {0x0c, 4096, 1000}},
                   {{2048, 100000, false}, {4096, 1000, false}, {102048, 200000 - 102048, true}}},
        RegionCase{"FourKilobyteSectors", 262144, 4096, {{1, 2048, 81920}}, {{0x0c, 256, 10240}},
                   {{256, 10240, false}, {10496, 32768 - 10496, true}}}),
    [](const ::testing::TestParamInfo<RegionCase>& info) { return std::string(info.param.name); });

TEST(DiskKeys, StayUniqueAcrossRemovalAndArrival) {
  FakeSystem fake;
  auto add_stick = [&](const char* name, uint32_t minor, uint8_t type) {
    const std::string node = fake.AddDisk(FakeDisk(name, 100000).Parts({{1, 2048, 40000}}).Dev(8, minor));
    WriteMbr(node, {{type, 2048, 40000}});
  };
  add_stick("sdb", 16, 0x0c);
  add_stick("sdc", 32, 0x0c);
  SourceKeyRegistry keys;
  CDiskManager m(keys);
  const std::vector<VolumeInfo> first = Enumerate(m);
  ASSERT_EQ(4u, first.size());  // two sticks, each a volume and a tail
  EXPECT_EQ((std::vector<uint16_t>{1, 2, 3, 4}), KeysOf(first));
  EXPECT_EQ(KeysOf(first), KeysOf(Enumerate(m)));  // nothing changed: the same keys

  std::set<uint16_t> seen;
  for (uint16_t k : KeysOf(first)) seen.insert(k);

  // The second stick is pulled: its entries are reported gone, the first keeps its keys.
  fake.RemoveDisk("sdc");
  std::vector<VolumeInfo> gone;
  m.RefreshVolumes(first, gone);
  ASSERT_EQ(2u, gone.size());
  EXPECT_EQ(1, gone[0].DiskNumber);
  EXPECT_EQ(1, gone[1].DiskNumber);
  std::vector<VolumeInfo> now;
  m.GetAllVolumes(now);
  EXPECT_EQ((std::vector<uint16_t>{1, 2}), KeysOf(now));

  // The same stick plugged in again, then another one in its place: new keys
  // each time, never one that a vanished medium had.
  for (uint8_t type : {uint8_t{0x0c}, uint8_t{0x07}}) {
    add_stick("sdc", 32, type);
    const std::vector<VolumeInfo> back = Enumerate(m);
    ASSERT_EQ(4u, back.size());
    EXPECT_EQ(1, back[0].DriveLetter);
    EXPECT_EQ(2, back[1].DriveLetter);
    for (size_t i = 2; i < 4; ++i) EXPECT_TRUE(seen.insert(back[i].DriveLetter).second) << back[i].DriveLetter;
    fake.RemoveDisk("sdc");
    Enumerate(m);
  }

  // Pulling the first stick moves the other to drive number 0: the entries of drive 1
  // are gone (drive 0 still has entries at the same places), and it is listed with
  // new keys.
  add_stick("sdc", 32, 0x0c);
  const std::vector<VolumeInfo> before = Enumerate(m);
  for (const auto& v : before) seen.insert(v.DriveLetter);
  fake.RemoveDisk("sdb");
  gone.clear();
  m.RefreshVolumes(before, gone);
  ASSERT_EQ(2u, gone.size());
  EXPECT_EQ(1, gone[0].DiskNumber);
  EXPECT_EQ(1, gone[1].DiskNumber);
  m.GetAllVolumes(now);
  ASSERT_EQ(2u, now.size());
  for (const auto& v : now) {
    EXPECT_EQ(0, v.DiskNumber);
    EXPECT_TRUE(seen.insert(v.DriveLetter).second) << v.DriveLetter;
  }
}

// A card reformatted in the same reader is still there: not reported gone, and
// listed under a new key as its contents changed; the other stick keeps its keys.
TEST(DiskKeys, AReformattedCardIsRefreshedNotRemoved) {
  if (!test::HaveTool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat missing";
  FakeSystem fake;
  const std::string card = fake.AddDisk(FakeDisk("sdb", 100000).Removable().Parts({{1, 2048, 40000}}).Dev(8, 16));
  WriteMbr(card, {{0x0c, 2048, 40000}});
  ASSERT_TRUE(MakeFat(card, 2048, 40000, 32, "BEFORE"));
  const std::string stick = fake.AddDisk(FakeDisk("sdc", 100000).Removable().Parts({{1, 2048, 40000}}).Dev(8, 32));
  WriteMbr(stick, {{0x0c, 2048, 40000}});
  SourceKeyRegistry keys;
  CDiskManager m(keys);
  const std::vector<VolumeInfo> first = Enumerate(m);
  ASSERT_EQ(4u, first.size());
  ASSERT_EQ("BEFORE", Label(first[0]));

  ASSERT_TRUE(MakeFat(card, 2048, 40000, 16, "AFTER"));
  std::vector<VolumeInfo> gone;
  m.RefreshVolumes(first, gone);
  EXPECT_TRUE(gone.empty());
  std::vector<VolumeInfo> now;
  m.GetAllVolumes(now);
  ASSERT_EQ(4u, now.size());
  EXPECT_EQ("AFTER", Label(now[0]));
  EXPECT_NE(now[0].DriveLetter, first[0].DriveLetter);  // its medium changed
  for (size_t i = 2; i < 4; ++i) EXPECT_EQ(now[i].DriveLetter, first[i].DriveLetter) << i;
}

TEST(DiskKeys, RegistrySkipsLetterCodesAndRunsOutBelowImageKeys) {
  SourceKeyRegistry keys;
  std::vector<std::string> ids;
  for (int i = 0; i < 1200; ++i) ids.push_back("id" + std::to_string(i));
  std::vector<uint16_t> retired;
  const std::vector<uint16_t> got = keys.Assign(ids, retired);
  EXPECT_TRUE(retired.empty());
  std::set<uint16_t> unique;
  size_t given = 0;
  for (uint16_t k : got) {
    if (k == 0) continue;
    ++given;
    EXPECT_TRUE(unique.insert(k).second);
    EXPECT_LE(k, 1000);
    EXPECT_FALSE((k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z')) << k;
  }
  EXPECT_EQ(1000u - 52u, given);
  EXPECT_EQ(0, got.back());

  // The same identities keep their keys; one left out is retired, and a new
  // identity gets nothing (every key has been used).
  ids.erase(ids.begin());
  ids.push_back("new");
  const std::vector<uint16_t> again = keys.Assign(ids, retired);
  EXPECT_EQ(got[1], again[0]);
  EXPECT_EQ((std::vector<uint16_t>{got[0]}), retired);
  EXPECT_EQ(0, again.back());

  // A manager whose registry has run out offers nothing rather than a used key.
  FakeSystem fake;
  fake.AddDisk(FakeDisk("sdb", 40960).Removable());
  CDiskManager m(keys);
  EXPECT_TRUE(Enumerate(m).empty());
}

TEST(DiskList, ImageMappedToADriveNumberIsListedFromItsOwnTable) {
  if (!test::HaveTool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat missing";
  FakeSystem fake;
  // Drive 0 would be the first stick; the map gives the number to an image instead.
  fake.AddDisk(FakeDisk("sdb", 40960).Removable());
  fake.AddDisk(FakeDisk("sdc", 40960).Removable().Dev(8, 32));
  const std::string image = fake.Path("card.img");
  test::WriteFile(image, "");
  ASSERT_EQ(0, ::truncate(image.c_str(), 100000 * 512));
  WriteMbr(image, {{0x06, 2048, 20480}, {0x05, 30000, 40000}});  // an empty extended container too
  ASSERT_TRUE(MakeFat(image, 2048, 20480, 16, "MAPPED"));
  test::ScopedEnv map("HALVO_DRIVE_MAP", ("0=" + image).c_str());

  SourceKeyRegistry keys;
  CDiskManager m(keys);
  const std::vector<VolumeInfo> all = Enumerate(m);
  // While the map is set it is the whole list of drives: the sticks are not offered.
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ(0, all[0].DiskNumber);
  EXPECT_EQ(1, all[0].PartitionNumber);
  EXPECT_EQ(2048u, all[0].StartSector);
  EXPECT_EQ("MAPPED", Label(all[0]));
  EXPECT_EQ(22528u, all[1].StartSector);  // the container is no volume: free up to the end
  EXPECT_EQ(100000u - 22528u, all[1].SectorCount);
  EXPECT_EQ(1, IsRemovableDisk(0));

  VolumeInfo v = all[0];
  v.StartSector = v.SectorCount = 0;
  EXPECT_EQ(0, m.QueryPartitionFromLayout(v));
  EXPECT_EQ(2048u * 512, v.StartSector);
  EXPECT_EQ(20480u * 512, v.SectorCount);
}

// GPT has no type byte: only a file system that gives one makes a volume, and a
// disk none of whose partitions does is offered whole.
TEST(DiskList, GptPartitionsNeedARecognisedFileSystem) {
  if (!test::HaveTool("sfdisk") || !test::HaveTool("mkntfs")) GTEST_SKIP() << "sfdisk or mkntfs missing";
  FakeSystem fake;
  const std::string ntfs = fake.Path("ntfs.img");
  ASSERT_EQ(0, test::RunCommand("truncate -s 8M '" + ntfs + "' && mkntfs -F -q -Q -L GPTVOL '" + ntfs +
                                "' > /dev/null 2>&1"));
  const std::vector<FakePartition> parts = {{1, 2048, 16384}, {2, 40960, 30000}};
  for (const char* name : {"sdb", "sdc"}) {
    const std::string node = fake.AddDisk(FakeDisk(name, 131072).Removable().Parts(parts).Dev(8, name[2] == 'b' ? 16u : 32u));
    ASSERT_EQ(0, test::RunCommand("printf 'label: gpt\nstart=2048, size=16384\nstart=40960, size=30000\n' | "
                                  "sfdisk -q '" + node + "' > /dev/null 2>&1"));
  }
  ASSERT_EQ(0, test::RunCommand("dd if='" + ntfs + "' of='" + fake.DevPath("sdb") +
                                "' bs=512 seek=2048 conv=notrunc status=none"));
  SourceKeyRegistry keys;
  CDiskManager m(keys);
  const std::vector<VolumeInfo> all = Enumerate(m);
  ASSERT_EQ(3u, all.size());
  EXPECT_EQ(0, all[0].DiskNumber);
  EXPECT_EQ(7, all[0].PartitionType);
  EXPECT_EQ("NTFS", FsName(all[0]));
  EXPECT_EQ("GPTVOL", Label(all[0]));
  EXPECT_EQ(18432u, all[1].StartSector);  // the blank partition is free space here
  EXPECT_EQ(131072u - 18432u, all[1].SectorCount);
  EXPECT_EQ(0, all[1].PartitionType);
  // sdc: nothing listable, offered whole.
  EXPECT_EQ(1, all[2].DiskNumber);
  EXPECT_EQ(0u, all[2].StartSector);
  EXPECT_EQ(131072u, all[2].SectorCount);
}

TEST(DiskList, NoBlockDeviceListMeansNoEnumeration) {
  FakeSystem fake;
  SystemRoots roots = GetSystemRoots();
  roots.sys_block = fake.Path("no-such-folder");
  SetSystemRoots(roots);
  SourceKeyRegistry keys;
  CDiskManager m(keys);
  EXPECT_EQ(0, m.EnumerateVolumes());
  VolumeInfo v;
  EXPECT_EQ(0, m.GetNextVolume(v));
}

}  // namespace
}  // namespace halvo
