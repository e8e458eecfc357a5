#pragma once
// Small stateless questions about disks, volumes and files. Each opens what it
// asks about read-only for one request and closes it again.
#include <cstdint>
#include <string>

namespace halvo {

class PlatformFile;

// 0 with the size of a file (or device), or the error of opening or asking it.
// Opened read-only, so a read-only image file has a size too; a folder gives 5.
int GetFileSize64(const std::string& path, uint64_t& size);

// 1 when the open device sits on a USB or SD bus, else 0 (also for a file or a
// closed handle).
int IsUsbOrSdBus(const PlatformFile& device);

// 1 when physical drive n has removable media or sits on a USB or SD bus, else 0
// (also when there is no such drive, or it is an optical drive).
int IsRemovableDisk(int disk_number);

// The storage bus of physical drive n: 7 USB, 12 SD, 13 MMC, 0 otherwise or unknown.
uint32_t GetDiskBusType(int disk_number);

// 0 with the length in bytes of physical drive n, or the error of opening it
// (ERROR_NOT_READY for a drive without a medium).
int GetDiskLength(int disk_number, uint64_t& length);

// 0 with the name of the file system that holds `path` (which need not exist yet)
// in the form the image checks compare ("NTFS", "FAT32", "FAT", "exFAT", or the
// system's own name such as "ext4"), into `name` of `capacity` UTF-16 units, NUL
// included. ERROR_PATH_NOT_FOUND when no mounted file system holds it,
// ERROR_INSUFFICIENT_BUFFER when the name does not fit.
int GetVolumeFsName(const std::string& path, char16_t* name, int capacity);

}  // namespace halvo
