#include "storage/device_queries.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "common/text.h"
#include "platform/file.h"
#include "platform/mountinfo.h"
#include "platform/sysfs.h"
#include "platform/system_roots.h"
#include "platform/win_errors.h"
#include "storage/disk_source.h"
#include "storage/volume_probe.h"

namespace halvo {

int GetFileSize64(const std::string& path, uint64_t& size) {
  PlatformFile f;
  if (int rc = f.OpenReadOnly(path)) return rc;
  struct stat st;
  if (::fstat(f.fd(), &st) != 0) return LastWinError();
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  uint64_t value = 0;
  if (int rc = f.Size(value)) return rc;
  size = value;
  return 0;
}

int IsUsbOrSdBus(const PlatformFile& device) {
  if (!device.IsOpen()) return 0;
  struct stat st;
  if (::fstat(device.fd(), &st) != 0 || !S_ISBLK(st.st_mode)) return 0;
  const SystemRoots roots = GetSystemRoots();
  std::string disk_name, partition_name;
  if (!FindSysBlockByDevNumber(roots.sys_block, major(st.st_rdev), minor(st.st_rdev), disk_name,
                               partition_name))
    return 0;
  SysBlockDisk disk;
  if (!ReadSysBlockDisk(roots.sys_block, disk_name, disk)) return 0;
  const uint32_t bus = SysBlockBusType(disk);
  return bus == kBusTypeUsb || bus == kBusTypeSd ? 1 : 0;
}

int IsRemovableDisk(int disk_number) {
  DiskDescription d;
  if (DescribeDisk(disk_number, d) != 0) return 0;
  // A disk that cannot be reached counts as not removable, as on a failed open;
  // an image standing in for a disk that this user may not read is reached, as
  // such a device is through sysfs.
  if (!d.has_sys) {
    PlatformFile f;
    const int rc = f.OpenReadOnly(d.node);
    if (rc != 0 && !(rc == ERROR_ACCESS_DENIED && d.image_file)) return 0;
  }
  return IsRemovableMediumDisk(d) ? 1 : 0;
}

uint32_t GetDiskBusType(int disk_number) {
  DiskDescription d;
  if (DescribeDisk(disk_number, d) != 0) return kBusTypeUnknown;
  return BusTypeOf(d);
}

int GetDiskLength(int disk_number, uint64_t& length) {
  DiskDescription d;
  if (int rc = DescribeDisk(disk_number, d)) return rc;
  DriveGeometry g;
  if (int rc = ReadDriveGeometry(d, g)) return rc;
  length = g.length_bytes;
  return 0;
}

int GetVolumeFsName(const std::string& path, char16_t* name, int capacity) {
  if (!name || capacity <= 0) return ERROR_INVALID_PARAMETER;
  const SystemRoots roots = GetSystemRoots();
  std::vector<MountEntry> mounts;
  if (int rc = ReadMountInfo(roots.mountinfo, mounts)) return rc;
  MountEntry m;
  if (!FindMountOfPath(mounts, path, m)) return ERROR_PATH_NOT_FOUND;

  std::string fs = m.fs_type;
  const std::string type = ToLowerAscii(fs);
  if (type == "ntfs" || type == "ntfs3") {
    fs = "NTFS";
  } else if (type == "exfat") {
    fs = "exFAT";
  } else if (type == "vfat" || type == "msdos" || type == "fuseblk") {
    // The mount does not tell FAT32 from FAT16, nor what a user-space file system
    // is: the boot sector of its device does, where it can be read.
    FileSystemProbe probe;
    PlatformFile dev;
    if (!m.source.empty() && m.source[0] == '/' && dev.OpenReadOnly(m.source) == 0) {
      uint64_t size = 0;
      if (dev.Size(size) == 0 && ProbeFileSystem(dev.fd(), 0, size, 512, probe))
        fs = FileSystemDisplayName(probe);
      else if (type != "fuseblk")
        fs = "FAT";
    } else if (type != "fuseblk") {
      fs = "FAT";
    }
  }
  const std::u16string wide = AnsiToWide(fs);
  if (wide.size() + 1 > static_cast<size_t>(capacity)) return ERROR_INSUFFICIENT_BUFFER;
  for (size_t i = 0; i < wide.size(); ++i) name[i] = wide[i];
  name[wide.size()] = 0;
  return 0;
}

}  // namespace halvo
