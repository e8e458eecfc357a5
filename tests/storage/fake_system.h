#pragma once
// A fake sysfs tree, device folder and mount table in a temporary folder, put in
// place of the system's for the life of the object. Device nodes are sparse
// files that stand in for the disks; tests write tables and file systems into them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_roots.h"
#include "tests/support/loop_device.h"
#include "tests/support/temp_dir.h"

namespace halvo::test {

// Where a disk hangs in the device tree; the bus is read from this path.
extern const char* const kUsbPath;
extern const char* const kSdHostPath;
extern const char* const kSataPath;
extern const char* const kVirtualPath;

struct FakePartition {
  uint32_t number = 0;
  uint64_t start = 0;  // 512-byte units
  uint64_t size = 0;   // 512-byte units
};

struct FakeDisk {
  FakeDisk(std::string disk_name, uint64_t size_units) : name(std::move(disk_name)), size(size_units) {}
  FakeDisk& Bus(const char* path) { bus_path = path; return *this; }
  FakeDisk& BlockSize(uint32_t bytes) { logical_block_size = bytes; return *this; }
  FakeDisk& Removable() { removable = true; return *this; }
  FakeDisk& Type(const char* type) { device_type = type; return *this; }
  FakeDisk& Parts(std::vector<FakePartition> parts) { partitions = std::move(parts); return *this; }
  FakeDisk& Dev(uint32_t maj, uint32_t minor) { major = maj; first_minor = minor; return *this; }

  std::string name;             // "sdb"
  uint64_t size = 0;            // 512-byte units
  std::string bus_path = kUsbPath;
  uint32_t logical_block_size = 512;
  bool removable = false;
  std::string device_type;      // device/type, "" for none
  std::vector<FakePartition> partitions;
  uint32_t major = 8;
  uint32_t first_minor = 0;
};

class FakeSystem {
 public:
  FakeSystem();
  ~FakeSystem();
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  // Adds the sysfs entry and a sparse stand-in file of the disk's size; returns
  // the stand-in's path.
  std::string AddDisk(const FakeDisk& disk);
  // The sysfs entry and the stand-in go, as when a card is pulled.
  void RemoveDisk(const std::string& name);
  // A line of the mount table: the device major:minor mounted at `mount_point`.
  void AddMount(uint32_t major, uint32_t minor, const std::string& mount_point, const std::string& fs_type,
                const std::string& source);

  std::string DevPath(const std::string& name) const { return dev_ + "/" + name; }
  const std::string& root() const { return dir_.path(); }
  std::string Path(const std::string& rel) const { return dir_ / rel; }

 private:
  TempDir dir_;
  std::string sys_block_, devices_, dev_, mountinfo_;
  std::vector<std::string> mount_lines_;
  SystemRoots saved_roots_;
  std::optional<std::string> saved_map_;
};

// One MBR partition entry.
struct MbrEntry {
  uint8_t type = 0;
  uint32_t start = 0;  // in the disk's sectors
  uint32_t count = 0;
};
// Writes a classic partition table (at most four primary entries) into sector 0.
void WriteMbr(const std::string& path, const std::vector<MbrEntry>& entries);

// mkfs.fat over [offset, offset + sectors) of an existing file, 512-byte sectors.
// False when the tool is missing or fails.
bool MakeFat(const std::string& path, uint64_t offset, uint64_t sectors, int fat_bits, const std::string& label);

}  // namespace halvo::test
