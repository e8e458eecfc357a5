/*
 * Recognises NTFS, BitLocker, FAT and ext from raw bytes by checking little-endian values at fixed
 * offsets. Every file-system test rejects a null or short buffer before it reads, and none keeps
 * state, so they can be called in any order. The FAT decision is layered: IsFatBootSector rules
 * out BitLocker, derives a cluster count from the parameter block and then asks the FAT16 and
 * FAT32 tests. The ext decision goes from IsExtVolume to IsExtSuperblock, which compares two
 * independently derived group counts.
 */
#include "engines/core/boot_sector.h"

#include <cstddef>

#include "engines/core/le_bytes.h"
#include "engines/core/ntfs_structures.h"

namespace halvo {
namespace {

// A FAT volume with fewer clusters than this is FAT12 or FAT16, one with more is FAT32.
constexpr uint32_t kFat16ClusterLimit = 65525;
constexpr uint32_t kFatClusterLimit = 0x0FFFFFF0;

// Reads up to byte 511, so callers check the length first.
bool HasBootSignature(const uint8_t* b) { return b[510] == 0x55 && b[511] == 0xAA; }

}  // namespace

bool IsSupportedSectorSize(uint32_t bps) {
  return bps == 512 || bps == 1024 || bps == 2048 || bps == 4096;
}

bool IsValidSectorsPerCluster(uint32_t spc) {
  // A power of two has a single bit set: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails. Zero needs
  // its own test because it would pass the mask.
  return spc != 0 && spc <= 128 && (spc & (spc - 1)) == 0;
}

bool IsNtfsBootSector(const uint8_t* b, size_t length) {
  if (!b || length < kBootSectorBytes) return false;
  if (!BytesEqual(b + offsetof(NtfsBootFields, OemId), "NTFS    ", 8)) return false;
  // 0 is read as 512 by the NTFS engines; anything but the four real sizes is refused.
  const uint16_t bps = HALVO_LE_FIELD(b, NtfsBootFields, BytesPerSector);
  if (bps != 0 && !IsSupportedSectorSize(bps)) return false;
  if (HALVO_LE_FIELD(b, NtfsBootFields, ReservedSectors) != 0) return false;
  if (NtfsSectorsPerCluster(HALVO_LE_FIELD(b, NtfsBootFields, SectorsPerCluster), bps != 0 ? bps : 512) == 0)
    return false;
  if (HALVO_LE_FIELD(b, NtfsBootFields, TotalSectors) == 0) return false;
  // The FAT fields an NTFS boot sector leaves zero.
  if (HALVO_LE_FIELD(b, NtfsBootFields, FatCount) != 0 || HALVO_LE_FIELD(b, NtfsBootFields, RootEntries) != 0 ||
      HALVO_LE_FIELD(b, NtfsBootFields, Sectors16) != 0 || HALVO_LE_FIELD(b, NtfsBootFields, SectorsPerFat) != 0 ||
      HALVO_LE_FIELD(b, NtfsBootFields, Sectors32) != 0)
    return false;
  return HasBootSignature(b);
}

bool IsBitLockerVolume(const uint8_t* b, size_t length) {
  if (!b || length < kBootSectorBytes) return false;
  if (BytesEqual(b + 3, "-FVE-FS-", 8)) return true;
  // The second signature fills bytes 480 to 509, right up to the boot signature at 510.
  for (int i = 0; i < 8; ++i)
    if (b[480 + i] != 0x78) return false;
  for (int i = 8; i < 27; ++i)
    if (b[480 + i] != 0xFF) return false;
  return b[507] == 0x00 && b[508] == 0x1F && b[509] == 0x2C;
}

bool IsFat16BootSector(const uint8_t* b, size_t length) {
  if (!b || length < kBootSectorBytes) return false;
  if (b[16] == 0) return false;
  if (LoadLe16(b + 19) == 0 && LoadLe32(b + 32) == 0) return false;
  if (!IsValidSectorsPerCluster(b[13])) return false;
  if (LoadLe16(b + 22) < 1) return false;
  return HasBootSignature(b);
}

bool IsFat32BootSector(const uint8_t* b, size_t length) {
  if (!b || length < kBootSectorBytes) return false;
  if (!BytesEqual(b + 82, "FAT32   ", 8)) return false;
  if (b[16] == 0) return false;
  if (LoadLe32(b + 32) == 0) return false;
  if (!IsValidSectorsPerCluster(b[13])) return false;
  if (LoadLe32(b + 36) == 0) return false;
  return HasBootSignature(b);
}

bool IsFatBootSector(const uint8_t* b, size_t length) {
  if (!b || length < kBootSectorBytes) return false;
  if (IsBitLockerVolume(b, length)) return false;
  // The 16-bit table size is 0 on FAT32, which keeps the 32-bit one at offset 36.
  const uint64_t fat_size = LoadLe16(b + 22) != 0 ? LoadLe16(b + 22) : LoadLe32(b + 36);
  const uint64_t total = LoadLe32(b + 32) != 0 ? LoadLe32(b + 32) : LoadLe16(b + 19);
  const uint32_t bps = LoadLe16(b + 11);
  const uint32_t spc = b[13];
  // Both values are divisors below, so zero has to be refused here.
  if (!IsSupportedSectorSize(bps) || spc == 0) return false;
  const uint64_t root_sectors = static_cast<uint64_t>(LoadLe16(b + 17)) * 32 / bps;
  // 64-bit, and a volume whose tables alone outgrow it has no clusters: the
  // 32-bit difference would wrap into a plausible count.
  const uint64_t meta = LoadLe16(b + 14) + static_cast<uint64_t>(b[16]) * fat_size + root_sectors;
  if (meta > total) return false;
  // With 20480 sectors in all, 1 reserved, 2 tables of 20 and 32 root sectors, meta is 73 and 4
  // sectors per cluster give 20407 / 4 = 5101 clusters.
  const uint64_t clusters = (total - meta) / spc;
  if (clusters >= kFatClusterLimit) return false;
  // The count only picks which block is tried first; passing either one is enough.
  if (clusters < kFat16ClusterLimit)
    return IsFat16BootSector(b, length) || IsFat32BootSector(b, length);
  return IsFat32BootSector(b, length) || IsFat16BootSector(b, length);
}

uint32_t ExtGroupCountFromBlocks(const uint8_t* sb, size_t length) {
  if (!sb || length < kExtSuperblockBytes) return 0;
  const uint32_t blocks = LoadLe32(sb + 4);
  const uint32_t first_data = LoadLe32(sb + 20);
  const uint32_t per_group = LoadLe32(sb + 32);
  if (per_group == 0 || blocks <= first_data) return 0;
  // Rounds up without overflow: with first block 1 and 8192 per group, 8193 blocks give 1 group
  // and 8194 give 2. The test above keeps the subtraction from wrapping.
  return (blocks - first_data - 1) / per_group + 1;
}

uint32_t ExtGroupCountFromInodes(const uint8_t* sb, size_t length) {
  if (!sb || length < kExtSuperblockBytes) return 0;
  const uint32_t inodes = LoadLe32(sb + 0);
  const uint32_t per_group = LoadLe32(sb + 40);
  if (per_group == 0 || inodes == 0) return 0;
  return (inodes - 1) / per_group + 1;
}

bool IsExtSuperblock(const uint8_t* sb, size_t length) {
  if (!sb || length < kExtSuperblockBytes) return false;
  if (LoadLe16(sb + 56) != 0xEF53) return false;
  const uint32_t inodes = LoadLe32(sb + 0);
  if (LoadLe32(sb + 4) == 0 || inodes == 0 || LoadLe32(sb + 32) == 0 || LoadLe32(sb + 40) == 0)
    return false;
  const uint32_t first_inode = LoadLe32(sb + 84);
  // Inode 2 is the ext root directory, so the first ordinary inode must come after it.
  if (first_inode <= 2) return false;
  const uint32_t groups = ExtGroupCountFromBlocks(sb, length);
  // Blocks and inodes are divided into the same groups, so random data rarely gets equal counts
  // from both.
  if (groups == 0 || groups != ExtGroupCountFromInodes(sb, length)) return false;
  // A block size that does not fit 32 bits is no superblock (and the shift would overflow).
  const uint32_t log_block = LoadLe32(sb + 24);
  if (log_block > 21) return false;
  // At the limit, 1024 << 21 is 2^31; a shift of 22 would give 2^32.
  const uint64_t block_size = 1024ULL << log_block;
  const uint32_t first_data = LoadLe32(sb + 20);
  // With 1024-byte blocks the boot area fills block 0 and the superblock is block 1; larger blocks
  // hold both in block 0.
  if (first_data != (block_size == 1024 ? 1u : 0u)) return false;
  return inodes > first_inode;
}

bool IsExtVolume(const uint8_t* b, size_t length) {
  if (!b || length < kExtVolumeTestBytes) return false;
  // Cannot wrap, since the length is at least 2048 here.
  return IsExtSuperblock(b + kExtSuperblockOffset, length - kExtSuperblockOffset);
}

}  // namespace halvo
