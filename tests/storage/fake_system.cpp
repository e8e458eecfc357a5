/*
 * Builds a throwaway sysfs tree, device folder and mount table, and points the system roots at
 * them so that storage code sees invented disks. The constructor swaps the roots and the
 * destructor puts back the ones it saved, so overlapping objects must go in reverse order of their
 * making. AddDisk returns the path of a node file, which WriteMbr and MakeFat can then fill with a
 * partition table and a file system.
 */
#include "tests/storage/fake_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "platform/fs.h"

namespace halvo::test {

const char* const kUsbPath = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
const char* const kSdHostPath = "pci0000:00/0000:00:1e.6/mmc_host/mmc0/mmc0:aaaa";
const char* const kSataPath = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
const char* const kVirtualPath = "virtual";

namespace {

// ASSERT_EQ returns from this helper alone: a folder that cannot be made fails the test, yet the
// caller carries on.
void Put(const std::string& path, const std::string& text) {
  ASSERT_EQ(0, CreateDirectories(ParentPath(path))) << path;
  WriteFile(path, text + "\n");
}

}  // namespace

FakeSystem::FakeSystem() {
  sys_block_ = dir_ / "sys/block";
  devices_ = dir_ / "sys/devices";
  dev_ = dir_ / "dev";
  mountinfo_ = dir_ / "mountinfo";
  CreateDirectories(sys_block_);
  CreateDirectories(devices_);
  CreateDirectories(dev_);
  WriteFile(mountinfo_, "");
  saved_roots_ = GetSystemRoots();
  // Starting from a copy keeps the roots that are not replaced here as they were.
  SystemRoots roots = saved_roots_;
  roots.sys_block = sys_block_;
  roots.dev = dev_;
  roots.mountinfo = mountinfo_;
  SetSystemRoots(roots);
  // The value is copied before unsetenv, which may invalidate the pointer. An empty optional means
  // the variable was not set.
  if (const char* map = std::getenv("HALVO_DRIVE_MAP")) saved_map_ = map;
  ::unsetenv("HALVO_DRIVE_MAP");
}

FakeSystem::~FakeSystem() {
  SetSystemRoots(saved_roots_);
  if (saved_map_) ::setenv("HALVO_DRIVE_MAP", saved_map_->c_str(), 1);
}

std::string FakeSystem::AddDisk(const FakeDisk& d) {
  const std::string block = devices_ + "/" + d.bus_path + "/block/" + d.name;
  Put(block + "/size", std::to_string(d.size));
  Put(block + "/removable", d.removable ? "1" : "0");
  Put(block + "/queue/logical_block_size", std::to_string(d.logical_block_size));
  Put(block + "/dev", std::to_string(d.major) + ":" + std::to_string(d.first_minor));
  Put(block + "/diskseq", "1");
  if (!d.device_type.empty()) Put(block + "/device/type", d.device_type);
  for (const auto& p : d.partitions) {
    // A disk name ending in a digit needs a "p" before the number: sdb gives sdb1, mmcblk0 gives
    // mmcblk0p1.
    const bool digit_end = !d.name.empty() && d.name.back() >= '0' && d.name.back() <= '9';
    const std::string pname = d.name + (digit_end ? "p" : "") + std::to_string(p.number);
    const std::string pdir = block + "/" + pname;
    Put(pdir + "/partition", std::to_string(p.number));
    Put(pdir + "/start", std::to_string(p.start));
    Put(pdir + "/size", std::to_string(p.size));
    // Partition minors count on from the disk's: 8:16 has its partition 2 at 8:18.
    Put(pdir + "/dev", std::to_string(d.major) + ":" + std::to_string(d.first_minor + p.number));
  }
  // sysfs links each disk in from where it hangs in the device tree.
  const std::string link = sys_block_ + "/" + d.name;
  // The target is relative to the link's own folder, so ".." is the fake sys and the link stays
  // inside the temporary tree.
  const std::string target = "../devices/" + d.bus_path + "/block/" + d.name;
  EXPECT_EQ(0, ::symlink(target.c_str(), link.c_str())) << link;
  const std::string node = DevPath(d.name);
  PlatformFile f;
  EXPECT_EQ(0, f.OpenForWrite(node, WriteMode::CreateAlways));
  // The size is in 512-byte units whatever the logical block size: 2048 units make a 1 MiB file.
  EXPECT_EQ(0, f.Truncate(d.size * 512));
  return node;
}

void FakeSystem::RemoveDisk(const std::string& name) {
  DeleteFilePath(sys_block_ + "/" + name);
  DeleteFilePath(DevPath(name));
}

void FakeSystem::AddMount(uint32_t major, uint32_t minor, const std::string& mount_point,
                          const std::string& fs_type, const std::string& source) {
  // The table writes blanks, tabs, newlines and backslashes as octal escapes.
  auto escape = [](const std::string& s) {
    std::string out;
    for (char ch : s) {
      if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\\') {
        char buf[8];
        // A blank becomes \040, so "/mnt/my card" is written as /mnt/my\040card and stays one
        // field.
        std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned char>(ch));
        out += buf;
      } else {
        out += ch;
      }
    }
    return out;
  };
  // Gives lines such as "100 1 8:17 / /mnt/card rw,relatime shared:1 - vfat /dev/sdb1 rw"; the
  // lone dash ends the optional fields.
  mount_lines_.push_back(std::to_string(100 + mount_lines_.size()) + " 1 " + std::to_string(major) + ":" +
                         std::to_string(minor) + " / " + escape(mount_point) + " rw,relatime shared:1 - " +
                         fs_type + " " + escape(source) + " rw");
  std::string all;
  for (const auto& l : mount_lines_) all += l + "\n";
  WriteFile(mountinfo_, all);
}

void WriteMbr(const std::string& path, const std::vector<MbrEntry>& entries) {
  ASSERT_LE(entries.size(), 4u);
  unsigned char sector[512];
  std::memset(sector, 0, sizeof sector);
  for (size_t i = 0; i < entries.size(); ++i) {
    // Four 16-byte entries from 446 end at 510, just before the signature.
    unsigned char* e = sector + 446 + 16 * i;
    e[4] = entries[i].type;
    for (int b = 0; b < 4; ++b) {
      // Little-endian, low byte first: 2048 is stored as 00 08 00 00.
      e[8 + b] = static_cast<unsigned char>(entries[i].start >> (8 * b));
      e[12 + b] = static_cast<unsigned char>(entries[i].count >> (8 * b));
    }
  }
  sector[510] = 0x55;
  sector[511] = 0xAA;
  PlatformFile f;
  ASSERT_EQ(0, f.OpenForWrite(path, WriteMode::OpenExisting));
  ASSERT_EQ(0, f.WriteAt(0, sector, sizeof sector));
}

bool MakeFat(const std::string& path, uint64_t offset, uint64_t sectors, int fat_bits, const std::string& label) {
  if (!HaveTool("mkfs.fat")) return false;
  // mkfs.fat counts its size in 1024-byte blocks, hence the halving, but --offset in sectors. The
  // fixed date and --invariant make repeated runs give the same bytes.
  const std::string cmd = "SOURCE_DATE_EPOCH=1262304000 mkfs.fat --invariant -F " + std::to_string(fat_bits) +
                          " -S 512 -n '" + label + "' --offset " + std::to_string(offset) + " '" + path +
                          "' " + std::to_string(sectors / 2) + " > /dev/null 2>&1";
  return RunCommand(cmd) == 0;
}


}  // namespace halvo::test
