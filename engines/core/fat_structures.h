#pragma once
// FAT on-disk structures as both FAT engines read them: the volume geometry,
// the 32-byte directory entry with its short and long names, FAT dates, and the
// plausibility tests that tell directory entries and directory sectors from
// other data. Plain code over byte buffers; every on-disk value is bounded here.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/core/found_file.h"

namespace halvo {

// ---- Volume geometry ----------------------------------------------------------

// The root region length assumed for a volume known only from its clusters, where
// no boot sector gives it: FAT16's 512 entries of 32 bytes in 512-byte sectors.
constexpr uint32_t kFatDefaultRootSectors = 32;

// One FAT volume, in the sectors its engine addresses the medium in. Cluster
// c >= 2 starts at VolumeStart + DataStart + (c - 2) x SectorsPerCluster; cluster 0
// stands for the fixed root region of RootSectors sectors just before the data
// area (none on FAT32, where cluster 0 gives the data area's start). All zero: no
// volume known.
struct FatVolumeInfo {
  uint32_t SectorsPerCluster;
  uint64_t DataStart;     // sectors from VolumeStart to cluster 2
  uint64_t VolumeStart;   // absolute first sector of the volume
  uint32_t RootSectors;   // length of the fixed root region
};

// The boot-sector values the engines read, checked, with the geometry derived from them.
struct FatGeometry {
  uint32_t BytesPerSector;
  uint32_t SectorsPerCluster;
  uint32_t ReservedSectors;
  uint32_t NumberOfFats;
  uint32_t SectorsPerFat;   // offset 36 on FAT32, else offset 22
  uint32_t RootEntries;     // offset 17 (0 on FAT32)
  uint64_t TotalSectors;    // 16-bit form when not 0, else the 32-bit form
  bool IsFat32;             // the type text "FAT32   " at offset 82
  uint32_t FatStart;        // sectors from the volume start to the first table (= reserved)
  uint32_t RootSectors;     // fixed root region: root entries x 32 / bytes per sector, rounded up; 0 on FAT32
  uint32_t DataStart;       // sectors from the volume start to cluster 2
  uint32_t RootFolderId;    // FAT32: the root's first cluster (offset 44); else 0, the fixed root
  uint32_t ClusterBytes;    // sectors per cluster x bytes per sector
  uint32_t ClusterCount;    // data clusters: (total - data start) / sectors per cluster
};

// Reads the geometry from a boot sector (at least 512 bytes). False when a value
// is unusable: a sector size other than 512, 1024, 2048 or 4096, sectors per
// cluster not a power of two up to 128, or a data area that starts beyond the
// volume or beyond 32 bits. Does not itself decide that the sector is FAT
// (IsFatBootSector does).
bool ReadFatGeometry(const uint8_t* boot, size_t length, FatGeometry& out);
FatVolumeInfo MakeFatVolumeInfo(const FatGeometry& geometry, uint64_t volume_start);

// The one cluster-to-sector rule of every FAT engine: the first absolute sector of
// a cluster; cluster 0 gives the fixed root region (RootSectors before the data
// area). False for cluster 1, a volume without sectors per cluster, a root region
// before sector 0, and results that would not fit 64 bits.
bool FatClusterToSector(const FatVolumeInfo& volume, uint32_t cluster, uint64_t& sector);
// The first sector of a cluster of a found record's volume, in sectors of
// read_sector_size bytes: the record's VolumeStartSector and DataAreaSector count
// in sectors of medium_sector_size bytes (see FoundFileRecord), its ClusterSize is
// in bytes. False where FatClusterToSector is, or when the record's data area
// does not start on a whole sector of read_sector_size.
bool FatRecordClusterSector(const FoundFileRecord& record, uint32_t medium_sector_size,
                            uint32_t read_sector_size, uint32_t root_sectors, uint32_t cluster,
                            uint64_t& sector);
// A count of sectors of from_size bytes as sectors of to_size bytes, rounded down.
// False when it would not fit 64 bits.
bool ConvertSectors(uint64_t sectors, uint32_t from_size, uint32_t to_size, uint64_t& out);

// The cluster that holds an absolute sector of the data area. False below the
// data area, without sectors per cluster, or beyond 32-bit cluster numbers.
bool FatSectorToCluster(const FatVolumeInfo& volume, uint64_t sector, uint32_t& cluster);

// Whether filing folder `folder` under `parent` would make it its own ancestor,
// going up through `parent_of(id, up)` (false when a folder's parent is not
// known) for at most `max_depth` steps. A later entry that names a folder's
// cluster again under one of its own descendants closes such a loop.
template <typename ParentOf>
bool ClosesFolderLoop(uint32_t folder, uint32_t parent, ParentOf parent_of, int max_depth) {
  uint32_t cur = parent;
  for (int i = 0; i < max_depth; ++i) {
    if (cur == folder) return true;
    uint32_t up = 0;
    if (!parent_of(cur, up) || up == cur) return false;
    cur = up;
  }
  return false;
}

// ---- Directory entries --------------------------------------------------------

constexpr size_t kFatDirEntrySize = 32;
constexpr uint8_t kFatAttrReadOnly = 0x01;
constexpr uint8_t kFatAttrHidden = 0x02;
constexpr uint8_t kFatAttrSystem = 0x04;
constexpr uint8_t kFatAttrVolumeLabel = 0x08;
constexpr uint8_t kFatAttrDirectory = 0x10;
constexpr uint8_t kFatAttrArchive = 0x20;
constexpr uint8_t kFatAttrLongName = 0x0F;  // exactly this value
constexpr uint8_t kFatEntryEnd = 0x00;
constexpr uint8_t kFatEntryDeleted = 0xE5;
constexpr uint8_t kFatEntryKanjiE5 = 0x05;  // a live name whose first byte is 0xE5

#pragma pack(push, 1)
struct FatDirEntry {
  uint8_t Name[8];          // blank-padded
  uint8_t Extension[3];     // blank-padded
  uint8_t Attributes;
  uint8_t Reserved;
  uint8_t CreateTimeTenth;  // 10-ms units, 0..199
  uint16_t CreateTime;      // bits 0-4 seconds/2, 5-10 minutes, 11-15 hours
  uint16_t CreateDate;      // bits 0-4 day, 5-8 month, 9-15 years since 1980
  uint16_t AccessDate;
  uint16_t ClusterHigh;
  uint16_t WriteTime;
  uint16_t WriteDate;
  uint16_t ClusterLow;
  uint32_t FileSize;
};
#pragma pack(pop)
static_assert(sizeof(FatDirEntry) == 32);
static_assert(offsetof(FatDirEntry, Attributes) == 11);
static_assert(offsetof(FatDirEntry, CreateTimeTenth) == 13);
static_assert(offsetof(FatDirEntry, CreateTime) == 14);
static_assert(offsetof(FatDirEntry, CreateDate) == 16);
static_assert(offsetof(FatDirEntry, AccessDate) == 18);
static_assert(offsetof(FatDirEntry, ClusterHigh) == 20);
static_assert(offsetof(FatDirEntry, WriteTime) == 22);
static_assert(offsetof(FatDirEntry, WriteDate) == 24);
static_assert(offsetof(FatDirEntry, ClusterLow) == 26);
static_assert(offsetof(FatDirEntry, FileSize) == 28);

// Copies 32 bytes of a directory buffer into an entry (the buffer may be unaligned).
FatDirEntry LoadFatDirEntry(const uint8_t* bytes);

inline bool IsLongNamePiece(const FatDirEntry& e) { return e.Attributes == kFatAttrLongName; }
inline bool IsDeletedEntry(const FatDirEntry& e) { return e.Name[0] == kFatEntryDeleted; }
// (high word << 16) | low word.
inline uint32_t FatFirstCluster(const FatDirEntry& e) {
  return (static_cast<uint32_t>(e.ClusterHigh) << 16) | e.ClusterLow;
}

// Blanks at the end of the first `length` bytes become zero bytes, from the last backwards.
void TrimTrailingBlanks(char* buffer, int32_t length);
// A-Z become a-z; other bytes stay.
void LowerAscii(char* text);

// The short name of an entry in UTF-8: name bytes with trailing blanks removed, for
// a file "." and the extension when its first byte is not a blank, A-Z lower-cased.
// The bytes are the volume's OEM code page, read as code page 437; a first byte
// 0x05 stands for 0xE5, and the deleted marker 0xE5 becomes "!".
std::string FatShortName(const FatDirEntry& entry, bool is_folder);
// One byte of code page 437 as a Unicode code point.
char32_t Cp437ToUnicode(uint8_t byte);

// A long name of up to 255 UTF-16 units and its terminator take at most 20 pieces;
// a run of more is no name, and ends the directory block that holds it.
constexpr int kFatMaxLongNamePieces = 20;

// The long name gathered from the pieces before a short entry. Pieces are met in
// directory order, last characters first; each is stored 13 units further towards
// the start of a 260-unit buffer.
class FatLongName {
 public:
  static constexpr int kCapacity = 260;
  static constexpr int kUnitsPerPiece = 13;

  FatLongName() { Reset(); }
  // Discards the name: the position goes back to the end of the buffer.
  void Reset();
  // Stores the 13 units of a long-name piece (32 bytes). False, storing nothing, for
  // a piece beyond kFatMaxLongNamePieces in one run: the caller stops parsing the
  // directory or block that holds it.
  bool AddPiece(const uint8_t* piece);
  // True when the name is not empty and its run is whole: it starts with the piece
  // marked last (0x40), its ordinals count down by one to 1, and every piece
  // carries the same checksum. A run whose first pieces were overwritten would
  // give the name's start without its end (and extension); its short entry names
  // the file better. Deleted pieces have lost their ordinals to the deleted mark:
  // of those only the checksum is compared.
  bool HasName() const;
  // The name from the position up to the first zero unit, in UTF-8 (unpaired
  // surrogates become U+FFFD). The caller cuts it to its field with CopyToField.
  std::string ToUtf8() const;
  int Position() const { return position_; }

 private:
  char16_t units_[kCapacity + 1];
  int position_;
  bool whole_;         // nothing seen so far breaks the run
  int next_ordinal_;   // the ordinal the next piece must carry; -1 while not known
  uint8_t checksum_;   // of the run's first piece
};

// ---- FAT dates ---------------------------------------------------------------

// Each gives true and the FILETIME (no time-zone change), or false and 0 when the
// fields are no calendar date and time.
bool FatCreateTimeToFileTime(const FatDirEntry& entry, FileTime& out);  // date, time, 10-ms count
bool FatAccessDateToFileTime(const FatDirEntry& entry, FileTime& out);  // date at 00:00:00
bool FatWriteTimeToFileTime(const FatDirEntry& entry, FileTime& out);   // date and time

// The window of plausible entry times, both ends included.
constexpr FileTime kFatEntryTimeMin = 0x01B41E2A18D64000ULL;  // 1990-01-01 00:00:00
constexpr FileTime kFatEntryTimeMax = 0x01F7630BE39D8000ULL;  // 2050-01-01 00:00:00

// ---- Plausibility tests -------------------------------------------------------

// 1 when the 11 name bytes hold a control character, a-z, \ / : * ? " < > | or a dot.
int IsInvalidShortName(const uint8_t* name11);
// 1 when the 32 bytes at `entry` are a plausible directory entry. With
// next_available the 32 bytes after it are readable too (a "."/".." pair passes).
int IsValidFatDirEntry(const uint8_t* entry, bool next_available);
// The checksum of an 11-byte short name that its long-name pieces carry.
uint8_t LfnChecksum(const uint8_t* name11);
// The checksum a deleted short entry had before the deleted mark took its first
// byte, with that byte given back from the first character of its long name as
// an 8.3 name stores it (a-z upper-cased). False when that character cannot
// stand first in a short name (a blank, a dot, a character outside ASCII).
bool DeletedEntryChecksum(const uint8_t* name11, char16_t first_character, uint8_t& checksum);
// 1 when the buffer is plausibly a block of directory entries (length / 32 entries).
int IsFatDirectoryCluster(const uint8_t* buffer, uint32_t length);
// 1 when the buffer starts with a "." entry followed by a ".." entry with the same
// times. Needs 64 bytes; a shorter length answers 0.
int IsDotDotPair(const uint8_t* p, size_t length);

}  // namespace halvo
