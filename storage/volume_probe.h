#pragma once
// What lies on a medium: its partition table and the file system of a range.
// Reads only, through a descriptor the caller opened read-only.
#include <cstdint>
#include <string>
#include <vector>

namespace halvo {

struct FileSystemProbe {
  std::string type;     // "vfat", "ntfs", "exfat", "ext4", ...
  std::string version;  // "FAT32", "FAT16", ... where the file system tells
  std::string label;    // UTF-8
  std::string uuid;     // the volume serial, as text
};

// The file system at [offset, offset + size) of fd. False when none is recognised
// (or two contradict each other). sector_size is used for files; a block device
// tells its own.
bool ProbeFileSystem(int fd, uint64_t offset, uint64_t size, uint32_t sector_size, FileSystemProbe& out);

// The name of a file system as the rest of the system compares it: "NTFS",
// "FAT32", "FAT" (12 and 16), "exFAT", and otherwise the probe's own type.
std::string FileSystemDisplayName(const FileSystemProbe& probe);

// The table type byte a file-system name stands for (7, 11, 6), else 0.
uint16_t PartitionTypeOfFileSystem(const std::string& display_name);

struct PartitionTableEntry {
  uint32_t number = 0;  // as the kernel numbers them (MBR logical partitions from 5)
  uint64_t start = 0;   // in 512-byte units
  uint64_t size = 0;    // in 512-byte units
  uint32_t type = 0;    // MBR type byte; 0 for tables without one (GPT)
  bool extended = false;  // an MBR container of logical partitions
};

struct PartitionTable {
  std::string kind;  // "dos", "gpt", ...
  std::string id;    // disk identifier
  std::vector<PartitionTableEntry> entries;
};

// False when the medium holds no partition table that is recognised.
bool ReadPartitionTable(int fd, uint32_t sector_size, PartitionTable& out);

}  // namespace halvo
