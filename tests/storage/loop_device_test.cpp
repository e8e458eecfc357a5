// A real block device: a loop device with a partition table, read through the
// kernel's own sysfs values, device nodes and ioctls. Loop devices are not
// removable, so the test lists it through a copy of its sysfs entry that says it
// is, with the device nodes linked to the real ones; everything read from the
// medium comes from the kernel.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sysfs.h"
#include "platform/system_roots.h"
#include "platform/win_errors.h"
#include "storage/device_queries.h"
#include "storage/disk_image_writer.h"
#include "storage/disk_manager.h"
#include "storage/source_keys.h"
#include "tests/storage/fake_system.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

bool RunCapture(const std::string& cmd, std::string& out) {
  out.clear();
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return false;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int rc = ::pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return rc == 0;
}

std::string Slurp(const std::string& path) {
  std::string s;
  ReadSystemFile(path, s, 4096);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Attaches an image as a loop device and always detaches it again.
class LoopDevice {
 public:
  bool Attach(const std::string& image, uint32_t sector_size) {
    if (!test::HaveTool("losetup")) return false;
    return RunCapture("losetup -f --show -P -b " + std::to_string(sector_size) + " '" + image + "' 2>/dev/null",
                      node_) &&
           node_.rfind("/dev/loop", 0) == 0;
  }
  ~LoopDevice() {
    if (!node_.empty()) test::RunCommand("losetup -d " + node_ + " > /dev/null 2>&1");
  }
  const std::string& node() const { return node_; }
  std::string name() const { return node_.substr(5); }

 private:
  std::string node_;
};

// Unmounts what it mounted.
class Mount {
 public:
  bool Do(const std::string& device, const std::string& folder) {
    if (test::RunCommand("mount " + device + " '" + folder + "' > /dev/null 2>&1") != 0) return false;
    folder_ = folder;
    return true;
  }
  ~Mount() {
    if (!folder_.empty() && test::RunCommand("umount '" + folder_ + "' > /dev/null 2>&1") != 0)
      test::RunCommand("umount -l '" + folder_ + "' > /dev/null 2>&1");
  }

 private:
  std::string folder_;
};

class LoopDeviceTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LoopDeviceTest, ListsAndCopiesARealPartitionedDevice) {
  const uint32_t bps = GetParam();
  if (::geteuid() != 0 || !test::HaveTool("sfdisk") || !test::HaveTool("mkfs.fat") || !test::HaveTool("partx"))
    GTEST_SKIP() << "needs root, sfdisk, mkfs.fat and partx";
  test::TempDir dir;
  const std::string image = dir / "disk.img";
  constexpr uint64_t kMiB = 1 << 20;
  constexpr uint64_t kDiskBytes = 64 * kMiB;
  test::WriteFile(image, "");
  ASSERT_EQ(0, ::truncate(image.c_str(), kDiskBytes));
  LoopDevice loop;
  if (!loop.Attach(image, bps)) GTEST_SKIP() << "losetup refused";

  // p1 at 1 MiB, 20 MiB, FAT; p2 at 24 MiB, 16 MiB, no file system.
  const uint64_t p1_start = kMiB / bps, p1_count = 20 * kMiB / bps;
  const uint64_t p2_start = 24 * kMiB / bps, p2_count = 16 * kMiB / bps;
  ASSERT_EQ(0, test::RunCommand("printf 'label: dos\\nstart=" + std::to_string(p1_start) +
                                ", size=" + std::to_string(p1_count) + ", type=c\\nstart=" +
                                std::to_string(p2_start) + ", size=" + std::to_string(p2_count) +
                                ", type=83\\n' | sfdisk -q " + loop.node() + " > /dev/null 2>&1"));
  test::RunCommand("partx -a " + loop.node() + " > /dev/null 2>&1");
  const std::string sys = "/sys/block/" + loop.name();
  const std::string p1 = loop.name() + "p1", p2 = loop.name() + "p2";
  if (!IsDirectory(sys + "/" + p1) || !IsDirectory(sys + "/" + p2)) GTEST_SKIP() << "no partitions appeared";
  ASSERT_EQ(0, test::RunCommand("mkfs.fat -F 16 -s 1 -n LOOPVOL /dev/" + p1 + " > /dev/null 2>&1"));
  test::RunCommand("blockdev --flushbufs " + loop.node() + " /dev/" + p1 + " > /dev/null 2>&1");

  // The kernel's entry, copied, with the removable flag forced on.
  const std::string fake_block = dir / "sys/block";
  const std::string fake_dev = dir / "dev";
  const std::string entry = fake_block + "/" + loop.name();
  ASSERT_EQ(0, CreateDirectories(entry + "/queue"));
  ASSERT_EQ(0, CreateDirectories(fake_dev));
  auto copy = [&](const std::string& rel, const std::string& into) {
    test::WriteFile(into + "/" + rel, Slurp(sys + "/" + rel) + "\n");
  };
  for (const char* f : {"size", "dev", "diskseq", "queue/logical_block_size"}) copy(f, entry);
  test::WriteFile(entry + "/removable", "1\n");
  for (const std::string& p : {p1, p2}) {
    ASSERT_EQ(0, CreateDirectories(entry + "/" + p));
    for (const char* f : {"partition", "start", "size", "dev"}) copy(p + "/" + f, entry);
  }
  for (const std::string& n : {loop.name(), p1, p2})
    ASSERT_EQ(0, ::symlink(("/dev/" + n).c_str(), (fake_dev + "/" + n).c_str()));
  const SystemRoots saved = GetSystemRoots();
  SystemRoots roots = saved;
  roots.sys_block = fake_block;
  roots.dev = fake_dev;
  SetSystemRoots(roots);
  struct Restore {
    SystemRoots roots;
    ~Restore() { SetSystemRoots(roots); }
  } restore{saved};
  test::ScopedEnv no_map("HALVO_DRIVE_MAP", nullptr);

  SourceKeyRegistry keys;
  CDiskManager m(keys);
  ASSERT_EQ(1, m.EnumerateVolumes());
  std::vector<VolumeInfo> all;
  m.GetAllVolumes(all);
  const uint64_t total = kDiskBytes / bps;
  const bool tail = total - (p2_start + p2_count) > 16065;
  ASSERT_EQ(tail ? 3u : 2u, all.size());
  EXPECT_EQ(static_cast<int32_t>(bps), m.BytesPerSector());
  EXPECT_EQ(6, all[0].PartitionType);  // FAT16 in a type 0x0c partition
  EXPECT_EQ(p1_start, all[0].StartSector);
  EXPECT_EQ(p1_count, all[0].SectorCount);
  EXPECT_EQ("FAT", WideFieldToString(all[0].FileSystemName, kFsNameChars));
  EXPECT_EQ("LOOPVOL", WideFieldToString(all[0].VolumeLabel, kVolumeLabelChars));
  EXPECT_EQ(0x83, all[1].PartitionType);
  EXPECT_EQ(p2_start, all[1].StartSector);
  if (tail) {
    EXPECT_EQ(total - p2_start - p2_count, all[2].SectorCount);
  }

  VolumeInfo one;
  ASSERT_EQ(1, m.QueryVolume("/dev/" + p1, one));  // the real node, found by its device number
  EXPECT_EQ(0, one.DiskNumber);
  EXPECT_EQ(1, one.PartitionNumber);
  EXPECT_EQ(6, one.PartitionType);
  EXPECT_EQ(p1_start * bps, one.StartSector);
  EXPECT_EQ("LOOPVOL", WideFieldToString(one.VolumeLabel, kVolumeLabelChars));

  uint64_t length = 0;
  EXPECT_EQ(0, GetDiskLength(0, length));
  EXPECT_EQ(kDiskBytes, length);
  PlatformFile dev;
  ASSERT_EQ(0, dev.OpenReadOnly(loop.node()));
  EXPECT_EQ(0, IsUsbOrSdBus(dev));  // a virtual device
  EXPECT_EQ(1, IsRemovableDisk(0));

  // The partition copied through the drive number is the partition's bytes.
  CDiskImageWriter writer;
  const std::string copy_path = dir / "p1.img";
  ASSERT_EQ(0, writer.CreateImage(0, p1_start, p1_count, copy_path, nullptr, nullptr));
  EXPECT_EQ(static_cast<int32_t>(bps), writer.BytesPerSector());
  std::string want;
  {
    PlatformFile part;
    ASSERT_EQ(0, part.OpenReadOnly("/dev/" + p1));
    want.resize(p1_count * bps);
    size_t done = 0;
    while (done < want.size()) {
      size_t got = 0;
      ASSERT_EQ(0, part.ReadAt(done, want.data() + done, want.size() - done, got));
      ASSERT_GT(got, 0u);
      done += got;
    }
  }
  EXPECT_TRUE(test::ReadFile(copy_path) == want);
  DeleteFilePath(copy_path);

  // An image may not be written onto the medium it copies, also not through a
  // file system that shows a device number of its own (btrfs): its mount's
  // source device tells.
  {
    const std::string btrfs = dir / "btrfs";
    ASSERT_EQ(0, CreateDirectories(btrfs));
    struct stat st;
    ASSERT_EQ(0, ::stat(btrfs.c_str(), &st));
    test::WriteFile(dir / "mountinfo", "40 1 0:999 / " + btrfs +
                                           " rw - btrfs /dev/" + p2 + " rw\n");
    SystemRoots with_mount = roots;
    with_mount.mountinfo = dir / "mountinfo";
    SetSystemRoots(with_mount);
    std::string disk_name, part_name;
    if (!FindSysBlockByDevNumber(fake_block, major(st.st_dev), minor(st.st_dev), disk_name, part_name)) {
      EXPECT_EQ(ERROR_ACCESS_DENIED, writer.CreateImage(0, 0, 0, btrfs + "/whole.img", nullptr, nullptr));
      EXPECT_FALSE(PathExists(btrfs + "/whole.img"));
    }
    SetSystemRoots(roots);
  }

  if (!test::HaveTool("mkfs.ext2") ||
      test::RunCommand("mkfs.ext2 -q -F /dev/" + p2 + " > /dev/null 2>&1") != 0)
    return;
  const std::string folder = dir / "mnt";
  ASSERT_EQ(0, CreateDirectories(folder));
  Mount mount;
  if (!mount.Do("/dev/" + p2, folder)) return;
  EXPECT_EQ(ERROR_ACCESS_DENIED, writer.CreateImage(0, 0, 0, folder + "/whole.img", nullptr, nullptr));
  EXPECT_FALSE(PathExists(folder + "/whole.img"));
  EXPECT_EQ(ERROR_ACCESS_DENIED,
            writer.CreateImage(0, p2_start, 8, folder + "/part.img", nullptr, nullptr));
  // The other partition lies elsewhere on the disk: that copy may go there.
  EXPECT_EQ(0, writer.CreateImage(0, p1_start, 64, folder + "/p1.img", nullptr, nullptr));
  uint64_t size = 0;
  EXPECT_EQ(0, GetFileSize(folder + "/p1.img", size));
  EXPECT_EQ(64u * bps, size);
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, LoopDeviceTest, ::testing::Values(512u, 4096u));

}  // namespace
}  // namespace halvo
