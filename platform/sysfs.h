#pragma once
// Block devices as sysfs describes them: /sys/block/X with its size, removable
// flag and sector size, and its partitions X/Xn. Sizes and starts in sysfs are
// counted in 512-byte units whatever the device's sector size.
#include <cstdint>
#include <string>
#include <vector>

namespace halvo {

// Storage bus types, in the numbers of the storage bus-type enumeration that
// callers compare against.
constexpr uint32_t kBusTypeUnknown = 0;
constexpr uint32_t kBusTypeUsb = 7;
constexpr uint32_t kBusTypeSd = 12;
constexpr uint32_t kBusTypeMmc = 13;

struct SysPartition {
  std::string name;       // "sdb1", "mmcblk0p1"
  uint32_t number = 0;    // the kernel's partition number
  uint64_t start = 0;     // in 512-byte units
  uint64_t size = 0;      // in 512-byte units
  std::string dev;        // "major:minor", empty when unknown
};

struct SysBlockDisk {
  std::string name;              // "sdb"
  std::string device_path;       // the resolved sysfs path of the disk (where it hangs on its bus)
  uint64_t size = 0;             // in 512-byte units
  uint32_t logical_block_size = 512;
  bool removable = false;        // the kernel's removable-media flag
  std::string dev;               // "major:minor"
  std::string diskseq;           // changes with every new medium where the kernel counts them
  std::string device_type;       // device/type: "SD", "MMC", or a SCSI type number
  std::vector<SysPartition> partitions;  // sorted by start
};

// Reads /sys/block/<name> under sys_block_root. False when the entry is missing.
// Values that cannot be read or parsed are left at their defaults; partitions
// whose start or size cannot be read are left out.
bool ReadSysBlockDisk(const std::string& sys_block_root, const std::string& name, SysBlockDisk& out);

// USB when the device hangs below a USB host (a "usbN" node in its path), SD for an
// SD or MMC card reader slot (an mmcblk device; MMC for soldered eMMC), else unknown.
uint32_t SysBlockBusType(const SysBlockDisk& disk);

// False for optical and floppy drives, which are not disks here.
bool IsSysBlockHardDisk(const SysBlockDisk& disk);

// The disk (and, when the number is a partition's, the partition) whose "dev" is
// major:minor. False when no entry under the root has it.
bool FindSysBlockByDevNumber(const std::string& sys_block_root, uint32_t major, uint32_t minor,
                             std::string& disk_name, std::string& partition_name);

// "major:minor" of a device number.
std::string DevNumberText(uint32_t major, uint32_t minor);

}  // namespace halvo
