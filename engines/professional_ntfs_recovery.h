#pragma once
// The deep NTFS rebuilder: turns FILE records that the deep sweep finds at any
// sector of a range into found files and folders, without trusting a live
// master file table. Each record is placed on its volume (a table whose record
// 0 was met, else an assumed contiguous table from the range start), its
// cluster size is learnt from the records of that volume, its parents are read
// back to file it under its folders, and after the sweep every folder met is
// written, by its own record or as "LostFolder%u".
//
// How the sweep drives it (one deep scan):
//   CreateCatalogue(name or null);
//   for every sector s (absolute, in medium sectors) whose bytes pass
//       IsNtfsFileRecord(bytes, RecordSizeOf(bytes)):
//     ParseFileRecordIfFile(bytes, s, length), the bytes holding at least
//     RecordSizeOf(bytes) bytes (a record that runs past the sweep's buffer is
//     read again, whole, into a buffer of its own);
//   ResolveLostFolders();
//
// Units: every sector here counts in sectors of the medium (the disk's, or 512
// for an image) from the medium's first sector, as the sweep and the fast
// engine count them; MetadataSector and VolumeStartSector of the records too.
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

class CStateReader;
class CStateWriter;

// One folder met in a parent chain, with what is needed to read it back.
struct DirRecordInfo {
  uint32_t RecordNumber = 0;       // its number in its volume's table
  int32_t SectorsPerCluster = 0;   // of its volume, when it was listed
  uint64_t VolumeStartSector = 0;  // absolute
  DataRunList MftRuns;             // the table that holds it (or the assumed one)
  // The assumed table's first sector from the volume start, exact (the assumed
  // run keeps it in clusters); meaningful only when `assumed`.
  uint64_t AssumedTableSector = 0;
  bool assumed = false;
  bool placed = true;  // false: no table can place it (read as a failed read)
  uint32_t SectorsPerRecord = 0;  // of its volume's records; 0: the engine's own
};

// A table whose record 0 ("$MFT") was met, filed by the sector it was found at.
struct NtfsTableInfo {
  DataRunList runs;
  int32_t sectors_per_cluster = 0;  // of its volume; 0 when unknown
  uint32_t sectors_per_record = 0;  // of its volume's records; 0: the engine's own
};

// The VolumeStartSector of a record whose volume could not be told: listed, but
// its data, which lies somewhere in a volume not known, is not copied.
inline constexpr uint64_t kNtfsUnknownVolumeStart = UINT64_MAX;

class CProfessionalNtfsRecovery : public IFileRecoveryParse {
 public:
  // Records no known table or volume places, kept (by sector) until the sweep's
  // end, when a backup boot sector met after them may tell their volume.
  static constexpr size_t kMaxUnplacedRecords = 1u << 20;

  // Parent chains longer than this end there (a damaged tree cannot loop).
  static constexpr int32_t kMaxChainDepth = 1024;

  CProfessionalNtfsRecovery();
  ~CProfessionalNtfsRecovery() override;
  CProfessionalNtfsRecovery(const CProfessionalNtfsRecovery&) = delete;
  CProfessionalNtfsRecovery& operator=(const CProfessionalNtfsRecovery&) = delete;

  // ---- the interface, in its slot order ----
  // Read-only. 0 or a Windows error; a range that does not start with an NTFS
  // boot sector opens with no known table.
  int OpenImage(const std::string& image_path, uint16_t source_key) override;
  int OpenDisk(int32_t disk_number, uint64_t start_sector, uint64_t sector_count,
               uint16_t source_key) override;
  int SetCallbacks(ScanProgressCallback scan, RecoverProgressCallback recover, void* context,
                   int32_t weight) override;
  // Does nothing: the deep sweep drives this engine.
  int Scan(const char* catalogue_name) override;
  int GetFolderItems(const FoundFileRecord* folder, int32_t depth, FoundFileList& out) override;
  int GetFolderFileCount(const FoundFileRecord* folder, int32_t depth, int32_t& count) override;
  uint64_t GetRecordCount() override;
  int GetParentPath(const FoundFileRecord* record, std::string& out) override;
  int Recover(const FoundFileRecord* record, const std::string& output_path,
              int32_t base_separator_count) override;
  int SetSearchCallback(SearchProgressCallback callback, void* context) override;
  int SearchByExtension(const std::string& pattern, FoundFileList& out) override;
  int Preview(const FoundFileRecord* record, std::string& temp_path, uint8_t* buffer,
              int32_t& length, PreviewProgressCallback callback, void* context) override;

  // ---- driven by the deep sweep ----
  // Starts a scan's state and opens the catalogue `name` (null or empty: a new
  // "Pro_Ntfs_..." one). A catalogue that cannot be opened is dropped: nothing
  // is recorded.
  void CreateCatalogue(const char* name);
  // One FILE record at absolute sector `sector`; `record` holds `length` bytes
  // and gets its fix-ups applied in place. 0 for a directory record,
  // NTFS_NOT_FILE_RECORD when `length` is short of RecordSizeOf(record), else
  // ParseFileRecord's result.
  int ParseFileRecordIfFile(uint8_t* record, uint64_t sector, size_t length);
  // A swept sector that IsNtfsBootSector accepts: the volume it starts (or, a
  // backup boot sector, ends). 0 when a volume was taken.
  int OnBootSector(const uint8_t* sector, uint64_t sector_number);
  // After the sweep: writes every folder met. 0, or the last parse's result.
  int ResolveLostFolders();

  // The sweep's gathered state at a save point, and back on a resume after
  // CreateCatalogue (engines/deep_scan_state.cpp). A load that fails leaves
  // the engine as CreateCatalogue left it.
  void SaveScanState(CStateWriter& out) const;
  bool LoadScanState(CStateReader& in);

  // ---- record readers ----
  // The runs of the first attribute of `type` of the record at `sector`
  // (absolute). 0, 87 (an attribute list comes first), NTFS_NOT_FILE_RECORD,
  // NTFS_ATTRIBUTE_MISSING or a read error.
  int ReadAttributeRuns(uint64_t sector, uint32_t type, DataRunList& out);
  // The same at the record's MetadataSector, an attribute list giving
  // NTFS_ATTRIBUTE_MISSING.
  int GetDataRuns(const FoundFileRecord& record, uint32_t type, DataRunList& out);
  // The bytes of the record's first resident $DATA: 0, 87 or NTFS_DATA_NONRESIDENT.
  int ReadResidentData(const FoundFileRecord& record, std::vector<uint8_t>& out);
  // 1 unless the file's first bytes plainly fail its extension's signature rule.
  int CheckFileHeader(const FoundFileRecord& record);
  // One file or one folder level; 87 for a null record.
  int RecoverFile(const FoundFileRecord* record, const std::string& path);

  // ---- what the open found ----
  uint32_t BytesPerSector() const { return bytes_per_sector_; }
  uint32_t RecordSize() const { return record_size_; }
  // The size of the record whose first 512 bytes are at `record`: RecordSize()
  // when the range's boot sector gave it; else the record's own allocated size
  // when that is 1024 or 4096 bytes in whole medium sectors (a volume with
  // 4 KiB records whose boot sector is gone), else RecordSize().
  uint32_t RecordSizeOf(const uint8_t* record) const;
  uint32_t SectorsPerRecord() const { return sectors_per_record_; }
  int32_t SectorsPerCluster() const { return sectors_per_cluster_; }
  uint64_t RangeStart() const { return range_start_; }
  uint64_t RangeSectorCount() const { return range_sectors_; }
  const std::map<uint64_t, NtfsTableInfo>& TableMap() const { return table_map_; }
  const std::vector<DirRecordInfo>& DirectoryList() const { return dir_list_; }
  CScanLog* Catalogue() { return catalogue_.get(); }
  // Volume starts known from boot sectors, backup boot sectors, record 0s and
  // the range itself, with their length in medium sectors (0: not known).
  const std::map<uint64_t, uint64_t>& KnownVolumes() const { return known_volumes_; }
  // The cluster size (sectors) learnt for the volume starting at `volume_start`; 0 when none.
  int32_t VolumeSectorsPerCluster(uint64_t volume_start) const;

  // Internal steps, public for the tests.
  // 0 when the record's own $DATA gives its cluster size exactly (a power of two
  // from 1 to 128 sectors), written to `sectors_per_cluster`; else 87, unchanged.
  // The record is `record_size` bytes (0: RecordSize()).
  int MeasureClusterSize(uint8_t* record, int32_t& sectors_per_cluster, uint32_t record_size = 0);
  // `sectors_per_record` of the record's volume (0: the engine's own).
  uint64_t FindVolumeBase(uint64_t sector, uint64_t record_number, int32_t sectors_per_cluster,
                          DirRecordInfo& place, uint32_t sectors_per_record = 0);
  uint64_t MatchMftRuns(uint64_t record_number, uint64_t sector, int32_t sectors_per_cluster,
                        DataRunList& out, uint32_t sectors_per_record = 0);

 private:
  // Forgets the folders, folder ids and waiting records the sweep gathered.
  void ClearRebuiltFolders();
  // What a parent chain needs of one folder record, by the sector it was read at.
  struct ParentInfo {
    int read_error = 0;
    bool is_directory = false;
    bool header_ok = false;
    bool has_parent = false;
    uint32_t own_number = 0;
    uint32_t parent = 0;
  };
  int OpenRange(uint64_t start, uint64_t sector_count, uint16_t key);
  int ReadRuns(uint64_t sector, uint32_t type, DataRunList& out, bool list_is_error);
  const ParentInfo& LookupParent(uint64_t sector);
  // The runs of the table whose record 0 (`size` bytes, fix-ups applied) lies
  // at `sector`: its own first extent, then the extents its attribute list
  // names in other records, read through the runs gathered so far (the first
  // extent places them whatever the cluster size; later ones with
  // `sectors_per_cluster`). `measured` gets the cluster size the whole
  // allocation gives exactly, else 0. False without a first extent.
  bool CollectTableRuns(const uint8_t* record, uint32_t size, uint64_t sector,
                        int32_t sectors_per_cluster, DataRunList& runs, int32_t& measured);
  int ParseFileRecord(uint8_t* record, uint32_t size, uint64_t sector, bool folder_mode,
                      uint32_t record_number, const DirRecordInfo* place);
  int CollectParentChain(uint32_t parent, const DirRecordInfo& place, int32_t& depth,
                         std::set<uint32_t>& visited);
  bool LocateInPlace(const DirRecordInfo& place, uint32_t record_number, uint64_t& sector) const;
  // The record at `sector` whole, `size` its own (RecordSizeOf).
  int ReadRecord(uint64_t sector, std::vector<uint8_t>& out, uint32_t& size);
  // Fix-ups of a record of `size` bytes: 0 or NTFS_NOT_FILE_RECORD.
  int ApplyFixupsOf(uint8_t* record, uint32_t size) const;
  uint32_t SectorsPerRecordOf(uint32_t stored) const {
    return stored ? stored : sectors_per_record_;
  }
  void WriteLostFolder(uint32_t record_number, const DirRecordInfo& place);
  void ListDirectory(uint32_t record_number, const DirRecordInfo& place);
  // The catalogue's id of folder `record_number` of the volume at `volume_start`.
  uint32_t FolderId(uint64_t volume_start, uint32_t record_number);
  void FileTable(uint64_t sector, const DataRunList& runs, int32_t sectors_per_cluster,
                 uint32_t sectors_per_record);
  // The known volume that holds `sector`: the nearest start at or below it whose
  // length, where known, reaches it. False when none does.
  bool VolumeHolding(uint64_t sector, uint64_t& volume_start) const;
  // The header check on a record of `size` bytes already read, its fix-ups applied.
  int CheckHeaderOfRecord(const FoundFileRecord& record, const uint8_t* rec, uint32_t size);
  NtfsCopySource CopySource();

  uint64_t range_start_ = 0;
  uint64_t range_sectors_ = 0;
  uint16_t source_key_ = 0;
  uint32_t bytes_per_sector_ = 512;
  uint32_t record_size_ = 1024;
  uint32_t sectors_per_record_ = 2;
  bool boot_sized_ = false;  // the range's boot sector gave the record size
  std::vector<DirRecordInfo> dir_list_;
  std::set<std::pair<uint64_t, uint32_t>> dir_listed_;  // (volume start, record number)
  CSectorReader reader_;
  NtfsRecordHelper helper_;
  std::unique_ptr<CScanLog> catalogue_;
  int32_t weight_ = 100;
  ScanProgressCallback scan_callback_ = nullptr;
  RecoverProgressCallback recover_callback_ = nullptr;
  SearchProgressCallback search_callback_ = nullptr;
  void* search_context_ = nullptr;
  void* context_ = nullptr;
  int32_t engine_code_ = ENGINE_PRO_NTFS;
  CNtfsFileCopier copier_;
  std::map<uint64_t, NtfsTableInfo> table_map_;
  int32_t sectors_per_cluster_ = 8;  // assumed until a record of a volume tells better
  std::map<uint64_t, int32_t> volume_spc_;
  std::map<uint64_t, uint64_t> known_volumes_;  // start -> sectors (0: not known)
  std::vector<uint64_t> unplaced_;  // sectors of records waiting for their volume
  bool defer_unplaced_ = true;
  std::map<uint64_t, ParentInfo> parent_cache_;
  std::map<std::pair<uint64_t, uint32_t>, uint32_t> folder_ids_;
  std::set<uint32_t> used_folder_ids_;
  uint32_t next_synthetic_id_ = 0xFFFFFFFEu;
  CFileTypeParser parser_;
};

}  // namespace halvo
