/*
 * Turns a drive number into a description of the disk or image file behind it, and that
 * description into a listing decision and a sector geometry. DescribeDisk comes first: it fills
 * the flags and sysfs data that the media, bus and geometry functions then read without resolving
 * the number again. An unmapped disk's number is its position in ListWholeDiskNames, a rule
 * DescribeDisk and DriveNumberOfSysDisk must share. No state is kept between calls.
 */
#include "storage/disk_source.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>

#include "platform/drives.h"
#include "platform/file.h"
#include "platform/system_roots.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

// The binary search needs the list in ascending order.
bool IsMapped(int number) {
  const std::vector<int> mapped = ListMappedDriveNumbers();
  return std::binary_search(mapped.begin(), mapped.end(), number);
}

// Accepts 512, 1024, 2048 and 4096; 1536 fails because 1536 & 1535 leaves 1024.
bool ValidSectorSize(uint64_t v) { return v >= 512 && v <= 4096 && (v & (v - 1)) == 0; }

}  // namespace

int DescribeDisk(int number, DiskDescription& out) {
  out = DiskDescription{};
  DriveTarget target;
  if (int rc = ResolvePhysicalDrive(number, target)) return rc;
  out.number = number;
  out.node = target.path;
  out.forced_sector_size = target.sector_size;
  out.mapped = IsMapped(number);
  const SystemRoots roots = GetSystemRoots();
  if (!out.mapped) {
    const std::vector<std::string> names = ListWholeDiskNames(roots.sys_block);
    // A number past the end of the list is no error: has_sys stays false and the node alone
    // describes the disk.
    if (number >= 0 && static_cast<size_t>(number) < names.size())
      out.has_sys = ReadSysBlockDisk(roots.sys_block, names[static_cast<size_t>(number)], out.sys);
    struct stat st;
    out.image_file = ::stat(out.node.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    return 0;
  }
  struct stat st;
  if (::stat(out.node.c_str(), &st) != 0) return 0;  // reported when it is opened
  if (S_ISREG(st.st_mode)) {
    out.image_file = true;
  } else if (S_ISBLK(st.st_mode)) {
    std::string disk_name, partition_name;
    // Only a whole disk takes the sysfs data; a mapped partition would otherwise get the size of
    // the disk around it.
    if (FindSysBlockByDevNumber(roots.sys_block, major(st.st_rdev), minor(st.st_rdev), disk_name,
                                partition_name) &&
        partition_name.empty())
      out.has_sys = ReadSysBlockDisk(roots.sys_block, disk_name, out.sys);
  }
  return 0;
}

int DriveNumberOfSysDisk(const std::string& name) {
  const std::vector<std::string> names = ListWholeDiskNames(GetSystemRoots().sys_block);
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return -1;
  const int number = static_cast<int>(it - names.begin());
  return IsMapped(number) ? -1 : number;
}

bool HasRemovableMedia(const DiskDescription& disk) {
  if (disk.has_sys) return disk.sys.removable;
  return disk.mapped && disk.image_file;
}

uint32_t BusTypeOf(const DiskDescription& disk) {
  return disk.has_sys ? SysBlockBusType(disk.sys) : kBusTypeUnknown;
}

// Without sysfs data the bus is unknown, so only a mapped image file can pass.
bool IsRemovableMediumDisk(const DiskDescription& disk) {
  if (disk.has_sys && !IsSysBlockHardDisk(disk.sys)) return false;
  if (HasRemovableMedia(disk)) return true;
  const uint32_t bus = BusTypeOf(disk);
  return bus == kBusTypeUsb || bus == kBusTypeSd;
}

int ReadDriveGeometry(const DiskDescription& disk, DriveGeometry& out) {
  out = DriveGeometry{};
  uint32_t sector = 0;
  uint64_t length = 0;
  PlatformFile f;
  const int open_rc = f.OpenReadOnly(disk.node);
  if (open_rc == 0 && f.IsBlockDevice()) {
    // The kernel's own answer for a device.
    if (int rc = f.LogicalSectorSize(sector)) return rc;
    if (int rc = f.Size(length)) return rc;
  } else if (disk.has_sys) {
    // A stand-in file under a device folder, or a device this user may not open:
    // what sysfs says of it.
    sector = disk.sys.logical_block_size;
    if (disk.sys.size > UINT64_MAX / 512) return ERROR_INVALID_PARAMETER;
    // sysfs counts in 512-byte units whatever the logical block size: 8000 units are 4,096,000
    // bytes, or 1000 sectors of 4096.
    length = disk.sys.size * 512;
  } else if (open_rc == 0) {
    sector = 512;
    if (int rc = f.Size(length)) return rc;
  } else if (struct stat st {}; open_rc == ERROR_ACCESS_DENIED && ::stat(disk.node.c_str(), &st) == 0 &&
                                S_ISREG(st.st_mode)) {
    // An image standing in for a disk that this user may not read: listed, as
    // such a device is, so that the list can say why it cannot be scanned.
    sector = 512;
    length = static_cast<uint64_t>(st.st_size);
  } else {
    return open_rc;
  }
  if (disk.forced_sector_size != 0) sector = disk.forced_sector_size;
  // Must precede the division below, since it also rejects a sector size of 0.
  if (!ValidSectorSize(sector)) return ERROR_INVALID_PARAMETER;
  if (length / sector == 0) return ERROR_NOT_READY;
  out.bytes_per_sector = sector;
  out.length_bytes = length;
  out.total_sectors = length / sector;
  // Whole cylinders only: 1,000,000 sectors at 16,065 each give 62, while total_sectors keeps the
  // 3,970 left over.
  out.cylinders = out.total_sectors / (uint64_t{out.sectors_per_track} * out.tracks_per_cylinder);
  return 0;
}

}  // namespace halvo
