#pragma once
// The list of what the user can scan: the volumes of the removable disks, the
// unallocated regions between and after them, and each removable disk none of
// whose volumes could be listed, offered whole. Only reads devices.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/volume_info.h"

namespace halvo {

class SourceKeyRegistry;

class CDiskManager {
 public:
  CDiskManager();
  // Keys from `keys` instead of the process's registry (tests).
  explicit CDiskManager(SourceKeyRegistry& keys);
  ~CDiskManager();
  CDiskManager(const CDiskManager&) = delete;
  CDiskManager& operator=(const CDiskManager&) = delete;

  // Replaces the whole contents and resets the read cursor. 1, or 0 when the
  // system's list of block devices cannot be read.
  int EnumerateVolumes();
  // 1 with a copy of the next entry (ascending disk number, then start), 0 after the last.
  int GetNextVolume(VolumeInfo& out);
  // Empties `out` and appends a copy of every entry in the same order. 1.
  int GetAllVolumes(std::vector<VolumeInfo>& out);
  // Enumerates again and appends to `out` every entry of `previous` that is gone:
  // no new entry has its disk number and start sector together (a medium that went
  // away). The keys of the new entries are the registry's: an entry whose medium
  // changed (reformatted, or another disk now under its number) has a new key.
  void RefreshVolumes(const std::vector<VolumeInfo>& previous, std::vector<VolumeInfo>& out);

  // Fills `out` (zeroed first; no key) for the volume whose device node is
  // `volume_path` (a partition, or a disk holding a file system without a table).
  // 1, or 0 when it cannot be opened or is not a known volume.
  int QueryVolume(const std::string& volume_path, VolumeInfo& out);
  // Start and count (in bytes) of the record's partition from its disk's
  // partition table, when the table has it. 0, or the error of reading the table.
  int QueryPartitionFromLayout(VolumeInfo& info);
  // The folder where the block device `device_name` ("sdb1") is mounted.
  bool QueryMountPoint(const std::string& device_name, std::string& mount_point);

  int32_t BytesPerSector() const { return bytes_per_sector_; }

 private:
  struct Entry;
  void AddDriveRegions(int32_t disk, const std::string& disk_id, std::vector<Entry>& entries,
                       bool have_geometry, uint32_t bytes_per_sector, uint64_t total_sectors);

  int32_t bytes_per_sector_ = 512;  // that of the last disk whose geometry was read
  int32_t cursor_disk_ = 0;
  int32_t cursor_index_ = 0;
  std::map<int32_t, std::unique_ptr<std::vector<VolumeInfo>>> disks_;
  SourceKeyRegistry* keys_;
};

}  // namespace halvo
