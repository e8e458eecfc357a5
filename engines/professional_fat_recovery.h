#pragma once
// The deep pass's FAT rebuilder: rebuilds folders and files from FAT directory
// sectors met anywhere in a swept range, without reading a file allocation
// table and without trusting a boot sector. The geometry of each volume (sectors
// per cluster, where cluster 2 lies) is worked out from pairs of "."/".."
// sectors. It never scans by itself: the deep engine's sweep calls, per scan,
//
//   BeginScan(name or null);  ReadBootSector();
//   for every swept sector s in ascending order (after its NTFS record test):
//     IsFatBootSector(bytes, BytesPerSector())                -> OnBootSector(bytes, s)
//     else IsDotDotPair(bytes, BytesPerSector())              -> OnSubdirectorySector(bytes, s)
//     else IsFatDirectoryCluster(bytes, BytesPerSector())     -> OnDirectorySector(bytes, s)
//   FinishScan();
//
// where bytes holds BytesPerSector() bytes (the medium's sector size, that of
// the engine's own reader) and s is the sector's absolute number on the medium.
// The handlers' results need not be looked at.
//
// All sector numbers here, and those it writes into records, are the medium's
// sectors counted from the medium's start (see FoundFileRecord).
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "carving/file_types.h"
#include "catalogue/scan_log.h"
#include "common/sector_reader.h"
#include "engines/core/fat_structures.h"
#include "engines/core/recovery_parse.h"
#include "engines/fat_copy.h"
#include "platform/file.h"

namespace halvo {

class CStateReader;
class CStateWriter;

// A subdirectory start: the cluster its "." entry names and the sector it lies at.
struct FatAnchor {
  uint32_t Cluster;
  uint64_t Sector;
};

// A file met before the volume it lies in is known. Record.RecordNumber holds the
// id of its folder until it is written.
struct PendingFile {
  int32_t Resolved;
  FoundFileRecord Record;
};

// The tail of a directory block that ends inside a long-name run whose short
// entry lies in a following sector.
struct DirEntryFragment {
  uint8_t Checksum;
  FatVolumeInfo Volume;  // SectorsPerCluster 0: no volume was known
  uint32_t FolderId;
  uint64_t Sector;       // where the block lay
  std::vector<uint8_t> Bytes;  // the block from the run's first piece on
};

// A folder entry met in a directory block: its record (RecordNumber holds the
// parent folder's id until it is written) and the volume it was found in.
struct FatFolderInfo {
  FoundFileRecord Record;
  FatVolumeInfo Volume;  // all zero when none was known
};

// A folder met while walking up from a file's folder.
struct FolderChainEntry {
  FatVolumeInfo Volume;  // all zero when none was known
  uint64_t Sector;       // a sector inside that folder
};

// A folder of one volume: the volume's data area start (volume start + data
// start, 0 when no volume was known) and the folder's first cluster. Volumes of
// one range reuse cluster numbers, so a cluster alone names no folder.
using FatFolderKey = std::pair<uint64_t, uint32_t>;

// The folder that consecutive directory sectors are taken to belong to.
struct DirectoryRun {
  FatVolumeInfo Volume;  // SectorsPerCluster 0: no run
  uint32_t FolderId;
  uint64_t FirstSector;
  uint32_t Length;       // sectors of the block: a cluster, or the fixed root region
};

class CProfessionalFatRecovery : public IFileRecoveryParse {
 public:
  // One file in the pending spill file: a written mark, then the record.
  static constexpr size_t kSpilledPendingBytes = sizeof(int32_t) + sizeof(FoundFileRecord);
  // Orphan sectors (directory sectors that no known volume places yet) kept in
  // memory until the end of the scan; beyond this many bytes of copies the
  // oldest go to a spill file in the scan's folder, so none is dropped.
  static constexpr size_t kOrphanMemoryBytes = 8u << 20;  // 8 MiB
  // Files waiting for their volume kept in memory; beyond this many bytes they
  // go to a spill file in the scan's folder (each still tried against every
  // volume found later), so none is dropped.
  static constexpr size_t kPendingMemoryBytes = 8u << 20;  // 8 MiB
  // Walks up a folder tree end at this depth (and at any folder met twice).
  static constexpr int kMaxFolderDepth = 4096;
  // Inference pairs a new anchor with every stored one; damaged media could
  // otherwise make that quadratic in the sectors swept.
  static constexpr size_t kMaxAnchors = 1024;
  // A range holds few FAT volumes; each handler looks through all of them.
  static constexpr size_t kMaxVolumes = 256;
  // Fragments waiting for the sector that continues them; the oldest give way.
  static constexpr size_t kMaxPendingFragments = 1024;
  // What a fragment keeps: the longest long-name run and its short entry.
  static constexpr size_t kMaxFragmentBytes = (kFatMaxLongNamePieces + 1) * kFatDirEntrySize;

  explicit CProfessionalFatRecovery(size_t pending_memory_bytes = kPendingMemoryBytes);
  CProfessionalFatRecovery(const CProfessionalFatRecovery&) = delete;
  CProfessionalFatRecovery& operator=(const CProfessionalFatRecovery&) = delete;

  // The interface, in its slot order (Scan, GetNextFreeExtent and
  // LoadAllocationBitmap keep the shared defaults).
  int OpenImage(const std::string& image_path, uint16_t source_key) override;
  int OpenDisk(int32_t disk_number, uint64_t start_sector, uint64_t sector_count,
               uint16_t source_key) override;
  int SetCallbacks(ScanProgressCallback scan, RecoverProgressCallback recover, void* context,
                   int32_t weight) override;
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
  ~CProfessionalFatRecovery() override;

  // The sweep's calls (see the top of this file).
  // Empties every list and map and opens the catalogue: the given one of a saved
  // scan, else a new "Pro_Fat_" one. 0 or the catalogue's error.
  int BeginScan(const char* catalogue_name);
  // Adds the volume of a FAT boot sector at the range start. 0 when one was added.
  int ReadBootSector();
  // A swept sector that IsFatBootSector accepts (not the range's first): adds
  // the FAT12 or FAT16 volume it starts, so that its root region is not taken
  // for clusters of a volume before it. 0 when it is known now.
  int OnBootSector(const uint8_t* sector, uint64_t sector_number);
  int OnSubdirectorySector(const uint8_t* sector, uint64_t sector_number);
  int OnDirectorySector(const uint8_t* sector, uint64_t sector_number);
  // Parses the orphans left, writes the folders above the files found (a
  // "LostFolder%d" for each whose own entry was never met) and places the files
  // still pending. 0.
  int FinishScan();

  // The sweep's gathered state at a save point, and back on a resume after
  // BeginScan and ReadBootSector (engines/deep_scan_state.cpp). The spill files
  // stay where they are: the state names how much of each belongs to it. A
  // load that fails leaves the engine as BeginScan and ReadBootSector left it.
  bool SaveScanState(CStateWriter& out);  // false: the spilled files' marks are not known
  bool LoadScanState(CStateReader& in);
  // A scan that stops (or loses its medium) after its last save: the spill files
  // as they are go aside, where the end of the scan and the destructor, which
  // delete them, leave them for the resume's LoadScanState.
  void KeepSpillsForResume();

  // What the engine holds.
  int32_t BytesPerSector() const { return bytes_per_sector_; }
  uint64_t RangeStart() const { return range_start_; }
  uint64_t SectorCount() const { return sector_count_; }
  uint32_t RootFolderId() const { return root_folder_id_; }
  const std::vector<FatVolumeInfo>& Volumes() const { return volumes_; }
  size_t OrphansInMemory() const { return orphans_.size(); }
  size_t OrphanBytesInMemory() const { return orphan_bytes_; }
  uint64_t SpilledOrphans() const { return spilled_orphans_; }
  const std::string& SpillPath() const { return spill_path_; }
  size_t PendingFileCount() const { return pending_files_.size(); }  // in memory
  uint64_t SpilledPendingFiles() const { return spilled_pending_; }
  const std::string& PendingSpillPath() const { return pending_spill_path_; }
  size_t PendingFragmentCount() const { return pending_fragments_.size(); }
  CScanLog* Catalogue() { return catalogue_.get(); }

  // The volume pieces, open for tests.
  // Adds the volume two subdirectory starts imply; false when they imply none.
  bool DeriveVolumeGeometry(const FatAnchor& a, const FatAnchor& b);
  bool InferVolumeFromAnchors(const FatAnchor& anchor);
  const FatVolumeInfo* FindVolumeByClusterStart(uint64_t sector, uint32_t cluster) const;
  const FatVolumeInfo* FindVolumeForCluster(uint64_t sector, uint32_t cluster) const;
  const FatVolumeInfo* FindNearestVolume(uint64_t sector) const;

 private:
  struct OrphanSector {
    int32_t Used;
    std::unique_ptr<uint8_t[]> Bytes;
  };

  int OpenCommon(uint64_t start_sector, uint64_t sector_count, uint16_t source_key);
  // The volume of a FAT boot sector lying at `at`, in the medium's sectors.
  bool VolumeFromBootSector(const uint8_t* boot, size_t length, uint64_t at, FatVolumeInfo& v,
                            FatGeometry& g) const;
  void ResetScanState();
  uint64_t RangeEnd() const;
  bool ReadOneSector(uint64_t sector, std::vector<uint8_t>& out);
  uint32_t RootOf(const FatVolumeInfo* v) const;
  bool FirstSector(const FatVolumeInfo* v, uint32_t cluster, uint64_t& sector) const;

  // The volume and folder whose block starts at s: a cluster start, or the start
  // of a fixed root region.
  bool PlaceInVolume(const uint8_t* sector, uint64_t s, const FatVolumeInfo*& volume,
                     uint32_t& folder_id, uint32_t& length) const;
  void PlaceDirectorySector(const uint8_t* sector, uint64_t s);
  bool PlaceAndParse(const uint8_t* sector, uint64_t s, DirectoryRun& run);
  void StoreOrphanSector(const uint8_t* sector, uint64_t s);
  bool SpillSector(const uint8_t* sector, uint64_t s);
  void SpillOrphans(size_t keep_bytes);
  bool JoinFragment(const uint8_t* sector, uint64_t s);
  // Both give the folder the block was found to be in.
  uint32_t ParseDirectorySectorInVolume(const uint8_t* block, size_t length, uint64_t s,
                                        uint32_t folder_id, const FatVolumeInfo* volume);
  void ContinueFragment(DirEntryFragment fragment, const FatVolumeInfo* volume);

  uint32_t ParseDirectoryBlock(const uint8_t* block, size_t length, uint64_t s, uint32_t c,
                               DirEntryFragment& fragment, const FatVolumeInfo* volume);
  void ResolveDirectoryCluster(const uint8_t* block, size_t length, uint64_t& s,
                               const FatVolumeInfo* volume, uint32_t& c);
  void FillRecord(FoundFileRecord& r, const FatDirEntry& entry, const std::string& name,
                  uint32_t first_cluster) const;
  int CountParentDepth(const FatVolumeInfo* volume, uint32_t folder_id);
  int GetParentCluster(const FatVolumeInfo* volume, uint32_t folder_id, uint32_t& parent);
  void WalkUpFrom(uint32_t folder_id, uint64_t s, const FatVolumeInfo* volume);
  // The catalogue's id of a folder of a volume (a root keeps its own).
  uint32_t CatalogueFolderId(const FatVolumeInfo& volume, uint32_t cluster);
  // The entry of a folder met in that volume, else one met where no volume was known.
  std::map<FatFolderKey, FatFolderInfo>::iterator FindFolder(const FatVolumeInfo& volume,
                                                             uint32_t cluster);
  void FindClusterHighWord(uint16_t low, uint16_t& high, const FatVolumeInfo* volume,
                           const std::function<bool(const uint8_t*, uint64_t)>& starts_here);
  void FindClusterHighWordForFile(uint16_t low, uint16_t& high, const std::string& name,
                                  const FatVolumeInfo* volume);
  void FindClusterHighWordForFolder(uint16_t low, uint16_t& high, const FatVolumeInfo* volume);
  int CheckFileSignature(const FoundFileRecord& record, const FatVolumeInfo& volume);
  void WriteFileRecord(const FoundFileRecord& found, uint32_t folder_id,
                       const FatVolumeInfo& volume);
  void ResolvePendingFiles();
  void AddPendingFile(const FoundFileRecord& record);
  void SpillPendingFiles();
  // Hands every spilled file not yet written to `place`; one it places is
  // marked written in the file.
  void ForEachSpilledPending(const std::function<bool(const FoundFileRecord&)>& place);
  bool PlaceInVolumes(const FoundFileRecord& record, size_t from, size_t to);
  void ClosePendingSpill();
  void DrainOrphanSectors();
  // Files the folders met before their volume was known under the volume they lie in.
  void PlaceLooseFolders();
  void DrainOne(const uint8_t* sector, uint64_t s);
  FatCopySource CopySource();

  // The medium, read-only.
  CSectorReader reader_;
  int32_t disk_number_ = -1;
  uint64_t range_start_ = 0;
  uint64_t sector_count_ = 0;
  uint16_t source_key_ = 0;
  int32_t bytes_per_sector_ = 512;

  std::vector<FatVolumeInfo> volumes_;
  std::deque<FatAnchor> anchors_;
  std::vector<PendingFile> pending_files_;
  size_t pending_memory_bytes_;
  std::string pending_spill_path_;
  PlatformFile pending_spill_;
  uint64_t spilled_pending_ = 0;  // files in the spill file, written or not
  std::vector<uint8_t> spilled_written_;  // each one's written mark, as in the file
  size_t pending_seen_ = 0;   // pending files already tried against the first volumes_seen_
  size_t volumes_seen_ = 0;
  std::deque<DirEntryFragment> pending_fragments_;
  std::map<uint64_t, OrphanSector> orphans_;
  size_t orphan_bytes_ = 0;
  std::string spill_path_;
  PlatformFile spill_;
  uint64_t spilled_orphans_ = 0;
  std::map<FatFolderKey, FatFolderInfo> folder_map_;
  std::map<FatFolderKey, FolderChainEntry> chain_map_;
  // Met before their volume was known, in the order met: folder entries, and the
  // folders of files ({cluster, sector of the block}). FinishScan places them.
  std::vector<FatFolderInfo> loose_folders_;
  std::set<std::pair<uint32_t, uint64_t>> loose_chain_;
  // The catalogue's id of each folder: the first volume to file a folder of a
  // cluster keeps the cluster number, another volume's folder of the same cluster
  // gets an id of its own from the top of the range.
  std::map<FatFolderKey, uint32_t> folder_ids_;
  std::set<uint32_t> used_folder_ids_;
  uint32_t next_folder_id_ = 0xFFFFFFFEu;
  // Depth of a folder below its volume's root, per (volume start + data start, folder).
  std::map<std::pair<uint64_t, uint32_t>, int> depth_cache_;

  std::unique_ptr<CScanLog> catalogue_;
  int32_t weight_ = 90;
  ScanProgressCallback scan_callback_ = nullptr;
  RecoverProgressCallback recover_callback_ = nullptr;
  SearchProgressCallback search_callback_ = nullptr;
  void* search_context_ = nullptr;
  void* context_ = nullptr;
  int32_t engine_code_ = ENGINE_PRO_FAT;
  CFatFileCopier copier_;
  int32_t boot_volume_ = 0;
  DirectoryRun drain_run_{};
  DirectoryRun sweep_run_{};
  // While a block that directly follows a run's block is parsed: that run's folder.
  bool continues_folder_ = false;
  uint32_t continued_folder_ = 0;
  CFileTypeParser parser_;
  uint32_t root_folder_id_ = 2;
  bool opened_ = false;
  int open_result_ = ERROR_INVALID_HANDLE;
};

}  // namespace halvo
