#pragma once
// What stands behind a physical drive number here: a block device described by
// sysfs, or a device or image file that HALVO_DRIVE_MAP puts in its place.
// Drive numbers are those of platform/drives.h.
#include <cstdint>
#include <string>

#include "platform/sysfs.h"

namespace halvo {

struct DiskDescription {
  int number = -1;
  std::string node;           // what ResolvePhysicalDrive gives: a device node or an image file
  bool mapped = false;        // HALVO_DRIVE_MAP names the number
  bool image_file = false;    // a regular file standing in for a disk
  uint32_t forced_sector_size = 0;  // the map's "@bytes", 0 when none
  bool has_sys = false;       // sysfs describes the disk (then `sys` is filled)
  SysBlockDisk sys;
};

// 0, or ERROR_FILE_NOT_FOUND when no device stands behind the number.
int DescribeDisk(int number, DiskDescription& out);

// The drive number of the sysfs disk `name`, -1 when it has none (HALVO_DRIVE_MAP
// gives its number to something else).
int DriveNumberOfSysDisk(const std::string& name);

// The medium's removable-media flag: the kernel's flag, or an image file standing
// in for a disk (which stands in for a card).
bool HasRemovableMedia(const DiskDescription& disk);
// kBusTypeUsb, kBusTypeSd, ... (platform/sysfs.h); unknown for what sysfs does not describe.
uint32_t BusTypeOf(const DiskDescription& disk);
// Listed media: disks (not optical drives) with removable media or on a USB or SD bus.
bool IsRemovableMediumDisk(const DiskDescription& disk);

// The disk's layout as far as the rest needs one. Nothing here has cylinders, so
// they are made up in the usual 255 x 63 form; the total is the medium's real
// sector count, so that a whole-disk entry and the last region reach its end.
struct DriveGeometry {
  uint32_t bytes_per_sector = 512;
  uint32_t sectors_per_track = 63;
  uint32_t tracks_per_cylinder = 255;
  uint64_t cylinders = 0;
  uint64_t total_sectors = 0;
  uint64_t length_bytes = 0;
};

// 0, or the error of opening the medium; ERROR_NOT_READY when it has no length
// (an empty card reader, a loop device with nothing attached).
int ReadDriveGeometry(const DiskDescription& disk, DriveGeometry& out);

}  // namespace halvo
