#pragma once
// The fast pass on an NTFS volume: reads the volume's own master file table,
// reports the deleted files it still describes (with the folders above them),
// offers the allocation bitmap so that a deep sweep can skip used clusters, and
// copies found files out.
//
// Units: the volume's own sector size (from its boot sector) drives the cluster
// and record arithmetic; every sector number that leaves the engine (record
// fields, free extents) and every read counts in sectors of the medium (the
// reader's sector size: the disk's, or 512 for an image), so that a volume of
// 4096-byte sectors inside an image lines up with a sweep in 512-byte sectors.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "carving/file_types.h"
#include "catalogue/scan_log.h"
#include "common/sector_reader.h"
#include "engines/core/ntfs_structures.h"
#include "engines/core/recovery_parse.h"
#include "engines/ntfs_file_copy.h"

namespace halvo {

class CFastNtfsRecovery : public IFileRecoveryParse {
 public:
  // Records read per scan step.
  static constexpr uint32_t kRecordsPerChunk = 1024;
  // A chunk of the table that cannot be read is skipped (its records are lost);
  // this many in a row mean the medium has gone and end the scan with the error.
  static constexpr uint32_t kMaxFailedChunksInARow = 8;
  // Folders deeper than this are filed at this depth (bounds a damaged tree).
  static constexpr int32_t kMaxFolderDepth = 4096;
  // An attribute list longer than this is not read (the file system's own limit is 256 KiB).
  static constexpr uint64_t kMaxAttributeListBytes = 1u << 20;

  CFastNtfsRecovery();
  ~CFastNtfsRecovery() override;
  CFastNtfsRecovery(const CFastNtfsRecovery&) = delete;
  CFastNtfsRecovery& operator=(const CFastNtfsRecovery&) = delete;

  // ---- the interface, in its slot order ----
  int OpenImage(const std::string& image_path, uint16_t source_key) override;
  int OpenDisk(int32_t disk_number, uint64_t start_sector, uint64_t sector_count,
               uint16_t source_key) override;
  int SetCallbacks(ScanProgressCallback scan, RecoverProgressCallback recover, void* context,
                   int32_t weight) override;
  int Scan(const char* catalogue_name) override;
  int GetFolderItems(const FoundFileRecord* folder, int32_t depth, FoundFileList& out) override;
  int GetFolderFileCount(const FoundFileRecord* folder, int32_t depth, int32_t& count) override;
  uint64_t GetRecordCount() override;
  int GetParentPath(const FoundFileRecord* record, std::string& out) override;
  int Recover(const FoundFileRecord* record, const std::string& output_path,
              int32_t base_separator_count) override;
  // Positions and lengths in medium sectors relative to the volume's first sector.
  // Always 1; length 0 when no free run remains (or no bitmap is loaded).
  int GetNextFreeExtent(uint64_t& sector, uint64_t& length) override;
  int SetSearchCallback(SearchProgressCallback callback, void* context) override;
  int SearchByExtension(const std::string& pattern, FoundFileList& out) override;
  int LoadAllocationBitmap() override;
  // The volume's clusters, in the medium's sectors.
  uint64_t BitmapSectorCount() override;
  int Preview(const FoundFileRecord* record, std::string& temp_path, uint8_t* buffer,
              int32_t& length, PreviewProgressCallback callback, void* context) override;

  // ---- record readers (sectors are absolute medium sectors) ----
  // The runs of the record's first attribute of `type` (for $DATA the unnamed one),
  // every extent when the record has an attribute list. 0, NTFS_NOT_FILE_RECORD,
  // NTFS_ATTRIBUTE_MISSING or a read error.
  int ReadMftRecord(uint64_t sector, uint32_t type, DataRunList& out);
  // Sector of MFT record n; the volume's first sector when no run holds it.
  uint64_t LocateMftRecord(uint64_t record_number) const;
  // Reads exactly one record (RecordSize() bytes) into a buffer of at least that
  // size; no signature check, no fix-ups. 87 when no run holds the record.
  int ReadRecordByNumber(uint32_t record_number, uint8_t* buffer, size_t capacity);
  // The bytes of the unnamed resident $DATA: 0, 87 or NTFS_DATA_NONRESIDENT (also
  // for a record that is no FILE record or has no $DATA: the run reader reports it).
  int ReadResidentData(uint64_t sector, std::vector<uint8_t>& out);
  // The data size of the record's unnamed $DATA. 0, 87, NTFS_NOT_FILE_RECORD or a read error.
  int ReadDataSize(uint64_t sector, uint64_t& out);

  // ---- what the open found ----
  uint32_t BytesPerSector() const { return bytes_per_sector_; }
  uint32_t RecordSize() const { return record_size_; }
  uint32_t SectorsPerCluster() const { return sectors_per_cluster_; }
  uint32_t MediumSectorSize() const { return medium_sector_; }
  uint64_t VolumeStart() const { return volume_start_; }
  uint64_t VolumeSectorCount() const { return volume_sectors_; }
  uint64_t MftStartSector() const { return mft_start_; }
  const DataRunList& MftRuns() const { return mft_runs_; }
  const std::vector<uint8_t>& Bitmap() const { return bitmap_; }
  const std::vector<uint32_t>& FolderList() const { return folder_list_; }
  CScanLog* Catalogue() { return catalogue_.get(); }

 private:
  int OpenVolume(uint64_t start, uint64_t sector_count, uint16_t key);
  void SetMftRuns(const DataRunList& runs);
  // Where table sector t (medium sectors from the table's start) lies: its absolute
  // sector, the sectors that follow it in the same run, and whether the run is a hole.
  bool MapTableSector(uint64_t t, uint64_t& absolute, uint64_t& left, bool& hole) const;
  // Reads `count` table sectors through the runs (holes read as zeros).
  int ReadTableSectors(uint64_t table_sector, uint32_t count, uint8_t* buffer, uint32_t& got);
  // One record at an absolute medium sector into buffer (RecordSize() bytes); a
  // record of the table that crosses a run boundary is read through the runs.
  int ReadRecordAt(uint64_t sector, uint8_t* buffer);
  // Reads a record and applies its fix-ups: 0, NTFS_NOT_FILE_RECORD or a read error.
  int LoadRecord(uint64_t sector, std::vector<uint8_t>& record);
  int CollectRuns(const uint8_t* record, uint32_t type, DataRunList& out, bool follow_list);
  int ReadRunsFromAttributeList(const NtfsAttributeRef& list, uint32_t type, DataRunList& out);
  int ReadAttributeListBytes(const NtfsAttributeRef& list, std::vector<uint8_t>& out);
  bool ClusterToMedium(uint64_t lcn, uint64_t& sector) const;

  int ScanMftRecords();
  int ReadAndParseRecords(uint64_t sector, uint32_t sector_count, uint64_t first_record);
  int ParseMftRecord(uint8_t* record, bool folder_mode, uint32_t record_number, uint64_t sector);
  void WriteLostFolder(uint32_t record_number);
  void CollectParentChain(uint32_t parent, int32_t& depth);
  // The header check from the record's own $DATA attribute (null: read it again).
  int CheckFileHeader(const FoundFileRecord& record, const NtfsAttributeRef* data = nullptr);
  NtfsCopySource CopySource();

  // What one directory's record says, as the parent chains see it.
  struct ParentInfo {
    bool is_directory = false;
    uint32_t parent = 0;
    bool has_parent = false;
  };
  const ParentInfo& LookupParent(uint32_t record_number);

  uint64_t volume_start_ = 0;    // medium sectors
  uint64_t volume_sectors_ = 0;  // medium sectors
  uint64_t mft_start_ = 0;       // absolute medium sector
  uint16_t source_key_ = 0;
  uint32_t bytes_per_sector_ = 512;
  uint32_t record_size_ = 1024;
  uint32_t sectors_per_record_ = 2;  // volume sectors
  uint32_t sectors_per_cluster_ = 0;  // volume sectors
  uint32_t medium_sector_ = 512;
  uint32_t medium_per_cluster_ = 0;
  uint32_t medium_per_record_ = 0;
  uint64_t volume_clusters_ = 0;
  std::vector<uint8_t> scan_buffer_;
  std::vector<uint8_t> bitmap_;
  int32_t engine_code_ = ENGINE_FAST_NTFS;
  DataRunList mft_runs_;
  std::vector<PlacedRun> mft_placed_;
  std::vector<uint32_t> folder_list_;
  std::set<uint32_t> folder_set_;
  std::map<uint32_t, ParentInfo> parent_cache_;
  bool bitmap_loaded_ = false;
  CNtfsFileCopier copier_;
  CSectorReader reader_;
  NtfsRecordHelper helper_;
  std::unique_ptr<CScanLog> catalogue_;
  int32_t weight_ = 100;
  ScanProgressCallback scan_callback_ = nullptr;
  RecoverProgressCallback recover_callback_ = nullptr;
  SearchProgressCallback search_callback_ = nullptr;
  void* search_context_ = nullptr;
  void* context_ = nullptr;
  CFileTypeParser parser_;
};

}  // namespace halvo
