#pragma once
// The record of one volume, unallocated region or whole disk that the disk
// enumeration lists: 632 bytes, packed, copied whole between the layers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace halvo {

constexpr size_t kFsNameChars = 32;
constexpr size_t kRootPathChars = 128;
constexpr size_t kVolumeLabelChars = 128;

// Table type bytes that a recognised file system puts in place of the table's own.
constexpr uint16_t kPartitionTypeNtfs = 7;
constexpr uint16_t kPartitionTypeFat32 = 11;
constexpr uint16_t kPartitionTypeFat = 6;

#pragma pack(push, 1)
struct VolumeInfo {
  uint16_t DriveLetter;      // the entry's source key (no drive letters here: a running key)
  uint16_t PartitionType;    // 0 for regions and whole disks
  int32_t DiskNumber;        // physical drive number, -1 when unknown
  int32_t PartitionNumber;   // -1 when unknown, 0 for regions and whole disks
  uint8_t Reserved[4];
  uint64_t TotalBytes;
  uint64_t UsedBytes;
  uint64_t FreeBytes;
  uint64_t StartSector;      // in the disk's sectors
  uint64_t SectorCount;
  char16_t FileSystemName[kFsNameChars];
  char16_t RootPath[kRootPathChars];      // the volume's device node; empty for regions
  char16_t VolumeLabel[kVolumeLabelChars];
};
#pragma pack(pop)

static_assert(sizeof(VolumeInfo) == 632);
static_assert(offsetof(VolumeInfo, DriveLetter) == 0);
static_assert(offsetof(VolumeInfo, PartitionType) == 2);
static_assert(offsetof(VolumeInfo, DiskNumber) == 4);
static_assert(offsetof(VolumeInfo, PartitionNumber) == 8);
static_assert(offsetof(VolumeInfo, Reserved) == 12);
static_assert(offsetof(VolumeInfo, TotalBytes) == 16);
static_assert(offsetof(VolumeInfo, UsedBytes) == 24);
static_assert(offsetof(VolumeInfo, FreeBytes) == 32);
static_assert(offsetof(VolumeInfo, StartSector) == 40);
static_assert(offsetof(VolumeInfo, SectorCount) == 48);
static_assert(offsetof(VolumeInfo, FileSystemName) == 56);
static_assert(offsetof(VolumeInfo, RootPath) == 120);
static_assert(offsetof(VolumeInfo, VolumeLabel) == 376);
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// A zeroed record, as every entry starts from.
inline VolumeInfo MakeEmptyVolumeInfo() {
  VolumeInfo v;
  std::memset(&v, 0, sizeof v);
  return v;
}

// True when a starts below b (signed 64-bit, as the sort of a disk's list wants).
inline bool CompareVolumeStart(const VolumeInfo& a, const VolumeInfo& b) {
  return static_cast<int64_t>(a.StartSector) < static_cast<int64_t>(b.StartSector);
}

// UTF-8 into a NUL-terminated UTF-16 field of `units` code units, cut on a
// character boundary (never half of a surrogate pair).
void CopyToWideField(char16_t* field, size_t units, std::string_view text);
// The UTF-8 text of a NUL-terminated UTF-16 field, never reading past it.
std::string WideFieldToString(const char16_t* field, size_t units);

}  // namespace halvo
