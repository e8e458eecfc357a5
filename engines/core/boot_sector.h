#pragma once
// Tests that tell from the first bytes of a range which file system it holds.
// Plain functions over memory: they read no medium, and a buffer shorter than
// a test needs is simply not that file system.
#include <cstddef>
#include <cstdint>

namespace halvo {

constexpr size_t kBootSectorBytes = 512;      // every boot-sector test reads this much
constexpr size_t kExtSuperblockOffset = 1024;
constexpr size_t kExtSuperblockBytes = 1024;
constexpr size_t kExtVolumeTestBytes = kExtSuperblockOffset + kExtSuperblockBytes;  // 2048

// The sector sizes the engines can work with: 512, 1024, 2048 and 4096 bytes.
// Larger values would overrun their fixed buffers, odd ones their arithmetic.
bool IsSupportedSectorSize(uint32_t bytes_per_sector);
// 1, 2, 4, ... 128: the FAT rule (NTFS has its own, NtfsSectorsPerCluster).
bool IsValidSectorsPerCluster(uint32_t sectors_per_cluster);

bool IsNtfsBootSector(const uint8_t* buffer, size_t length);
// "-FVE-FS-" or the BitLocker-to-go signature; such a sector is never taken for FAT.
bool IsBitLockerVolume(const uint8_t* buffer, size_t length);
// The FAT12/FAT16 and the FAT32 parameter blocks, on their own.
bool IsFat16BootSector(const uint8_t* buffer, size_t length);
bool IsFat32BootSector(const uint8_t* buffer, size_t length);
// The FAT test the engines use: not BitLocker, a sound sector size and cluster count,
// and one of the two parameter blocks.
bool IsFatBootSector(const uint8_t* buffer, size_t length);

// An ext superblock at byte 1024 of the buffer (which needs 2048 bytes).
bool IsExtVolume(const uint8_t* buffer, size_t length);
// The superblock itself (kExtSuperblockBytes).
bool IsExtSuperblock(const uint8_t* superblock, size_t length);
// Block groups counted from the blocks and from the inodes; 0 when the
// superblock is too short or its counts cannot give a group count.
uint32_t ExtGroupCountFromBlocks(const uint8_t* superblock, size_t length);
uint32_t ExtGroupCountFromInodes(const uint8_t* superblock, size_t length);

}  // namespace halvo
