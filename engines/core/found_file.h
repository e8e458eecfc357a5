#pragma once
// The record of one found file or folder, stored unchanged in the catalogue
// files: 346 bytes, packed, little-endian.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace halvo {

using FileTime = uint64_t;  // 100 ns since 1601-01-01 UTC, as the file systems store it

enum EngineCode : int32_t {
  ENGINE_FAST_NTFS = 0,
  ENGINE_FAST_FAT = 1,
  ENGINE_PRO_NTFS = 2,
  ENGINE_PRO_FAT = 3,
  ENGINE_FILE_TYPE = 4,
};

using SourceKey = uint16_t;

constexpr size_t kFoundNameSize = 260;

#pragma pack(push, 1)
struct FoundFileRecord {
  uint16_t SourceKey;
  int32_t EngineCode;
  int32_t IsFolder;
  int32_t IsDeleted;
  int32_t HeaderOk;
  uint32_t RecordNumber;
  uint32_t ObjectId;
  int32_t ClusterSize;
  uint64_t CreationTime;
  uint64_t LastAccessTime;
  uint64_t LastWriteTime;
  uint64_t FileSize;
  // The three sector fields follow one rule in every engine, so that records of
  // different engines compare: they count in the medium's own sectors (those of
  // the sector reader: 512 bytes for an image, whatever the volume's sector size),
  // MetadataSector and VolumeStartSector as absolute numbers from the medium's
  // start (a volume at the start of the scanned range has the range start), and
  // DataAreaSector (FAT: where cluster 2 lies) from VolumeStartSector.
  uint64_t DataAreaSector;
  uint64_t MetadataSector;   // where the record was found
  uint64_t VolumeStartSector;
  char Name[kFoundNameSize];
};
#pragma pack(pop)

static_assert(sizeof(FoundFileRecord) == 346);
static_assert(offsetof(FoundFileRecord, SourceKey) == 0);
static_assert(offsetof(FoundFileRecord, EngineCode) == 2);
static_assert(offsetof(FoundFileRecord, IsFolder) == 6);
static_assert(offsetof(FoundFileRecord, IsDeleted) == 10);
static_assert(offsetof(FoundFileRecord, HeaderOk) == 14);
static_assert(offsetof(FoundFileRecord, RecordNumber) == 18);
static_assert(offsetof(FoundFileRecord, ObjectId) == 22);
static_assert(offsetof(FoundFileRecord, ClusterSize) == 26);
static_assert(offsetof(FoundFileRecord, CreationTime) == 30);
static_assert(offsetof(FoundFileRecord, LastAccessTime) == 38);
static_assert(offsetof(FoundFileRecord, LastWriteTime) == 46);
static_assert(offsetof(FoundFileRecord, FileSize) == 54);
static_assert(offsetof(FoundFileRecord, DataAreaSector) == 62);
static_assert(offsetof(FoundFileRecord, MetadataSector) == 70);
static_assert(offsetof(FoundFileRecord, VolumeStartSector) == 78);
static_assert(offsetof(FoundFileRecord, Name) == 86);
// The byte layout is the on-disk layout only on a little-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// A zeroed record, as every engine starts from.
inline FoundFileRecord MakeEmptyRecord() {
  FoundFileRecord r;
  std::memset(&r, 0, sizeof r);
  return r;
}

// The key of a found file in the user's selection.
inline uint64_t MakeFileKey(const FoundFileRecord& r) {
  return (static_cast<uint64_t>(r.SourceKey) << 48) |
         (static_cast<uint64_t>(static_cast<uint16_t>(r.EngineCode)) << 32) | r.RecordNumber;
}

// "Less than" of every listing: files before folders, then by name without regard to ASCII case.
bool CompareFoundFiles(const FoundFileRecord& a, const FoundFileRecord& b);

}  // namespace halvo
