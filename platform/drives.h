#pragma once
// Physical drive numbers ("\\.\PhysicalDrive%d") stand for Linux block devices.
//
// By default drive n is the n-th whole disk under /sys/block (sorted by name;
// ram and zram devices left out), its node under /dev; both folders are those of
// GetSystemRoots() (platform/system_roots.h). The setting HALVO_DRIVE_MAP overrides it:
// "0=/path/card.img;1=/dev/sdb@4096" maps drive numbers to files or devices,
// with an optional "@bytes" sector size for an image standing in for a disk.
// When the setting is present it is the whole list: unmapped numbers name no drive.
#include <cstdint>
#include <string>
#include <vector>

namespace halvo {

struct DriveTarget {
  std::string path;          // a block device or an image file
  uint32_t sector_size = 0;  // 0: ask the device (512 for a file)
};

// The text a drive number stands for, as messages show it.
std::string PhysicalDriveName(int number);
// 0, or ERROR_FILE_NOT_FOUND when no device stands behind the number.
int ResolvePhysicalDrive(int number, DriveTarget& out);
// The whole disks, in drive-number order (without the HALVO_DRIVE_MAP entries).
std::vector<std::string> ListWholeDiskNames(const std::string& sys_block_root = "/sys/block");
// The drive numbers that HALVO_DRIVE_MAP gives, ascending, each once.
std::vector<int> ListMappedDriveNumbers();

// Mount points of sources that have no drive letter here, by source key, so that
// free space can be asked of the volume behind a key.
void SetKeyMountPoint(uint16_t key, const std::string& mount_point);
void ClearKeyMountPoint(uint16_t key);
bool GetKeyMountPoint(uint16_t key, std::string& out);
// Free bytes of the file system mounted at a path (statvfs).
int GetFreeBytesOfMount(const std::string& mount_point, uint64_t& out);
// Bytes an unprivileged writer may still use on the file system holding a path
// (statvfs f_bavail).
int GetAvailableBytesAt(const std::string& path, uint64_t& out);

}  // namespace halvo
