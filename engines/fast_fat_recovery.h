#pragma once
// The fast pass on a FAT volume: walks the volume's own directory tree and files
// every deleted file (and every file inside a deleted folder) with the folders
// above it into a catalogue; offers the volume's allocation bitmap so that a deep
// sweep can skip used clusters; copies found files out through their chains.
#include <chrono>
#include <cstdint>
#include <functional>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/scan_log.h"
#include "common/sector_reader.h"
#include "engines/core/fat_structures.h"
#include "engines/core/recovery_parse.h"
#include "engines/fat_copy.h"
#include "carving/file_types.h"

namespace halvo {

enum class FatKind { Fat12, Fat16, Fat32 };

class CFastFatRecovery : public IFileRecoveryParse {
 public:
  // The table is read through a window of at most this many bytes.
  static constexpr uint32_t kWindowBytes = 0x1000000;  // 16 MiB
  static constexpr uint32_t kBootAreaBytes = 4096;
  // A FAT directory holds at most 65,536 entries (2 MiB); a chain that goes on
  // beyond that is damaged and the folder ends there.
  static constexpr uint32_t kMaxDirectoryEntries = 65536;
  // Deeper folders than this cannot become paths on this system anyway.
  static constexpr int kMaxFolderDepth = 4096;

  CFastFatRecovery();
  CFastFatRecovery(const CFastFatRecovery&) = delete;
  CFastFatRecovery& operator=(const CFastFatRecovery&) = delete;

  // The interface, in its slot order.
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
  // Positions and lengths are the medium's sectors (the reader's: 512 for an image)
  // from the start of the range, as for every engine, whatever the volume's own
  // sector size. Returns 1.
  int GetNextFreeExtent(uint64_t& sector, uint64_t& length) override;
  int SetSearchCallback(SearchProgressCallback callback, void* context) override;
  int SearchByExtension(const std::string& pattern, FoundFileList& out) override;
  // 0 when the bitmap is ready; 8 when it cannot be allocated; the read error when
  // the table cannot be read (then there is no bitmap); 87 before a good open.
  int LoadAllocationBitmap() override;
  // The reserved sectors, tables and clusters, in the medium's sectors.
  uint64_t BitmapSectorCount() override;
  int Preview(const FoundFileRecord* record, std::string& temp_path, uint8_t* buffer,
              int32_t& length, PreviewProgressCallback callback, void* context) override;
  ~CFastFatRecovery() override;

  // The table entry of a cluster (12-bit entries decoded on FAT12). 0; 87 for an
  // entry beyond the table; 30 or the reader's error when the table cannot be read.
  // Without a window the value is cluster + 1.
  int ReadFatEntry(uint32_t cluster, uint32_t& value);
  // The cluster after `cluster` in a chain, 0 at its end; a free entry followed by a
  // free entry continues at cluster + 1 (a deleted file's clusters). A next cluster
  // outside the data area ends the chain. The result is that of the last table read.
  int NextCluster(uint32_t cluster, uint32_t& next);
  // The same; guessed says the next cluster was not read from the table but taken
  // as cluster + 1 (a free or unreadable entry).
  int NextCluster(uint32_t cluster, uint32_t& next, bool& guessed);
  // How many clusters, at most limit, follow on one by one from `cluster` by
  // NextCluster's rule, as far as the table window already read shows them.
  uint32_t RunAfter(uint32_t cluster, uint32_t limit) const;

  // The walk's pieces.
  int ParseDirectoryCluster(uint32_t folder_id);
  int GetFolderDepth(uint32_t folder_id);
  int FindClusterHighWordForFolder(uint16_t low_word, uint16_t& high_word);
  // Tries high words 0..256 above low_word; the first cluster whose first sector
  // satisfies starts_here gives the high word. (Deleted files search theirs a
  // batch at a time: WritePendingFiles.)
  int FindClusterHighWord(uint16_t low_word, uint16_t& high_word,
                          const std::function<bool(const uint8_t* sector, uint64_t number)>& starts_here);
  int CheckFileSignature(const FoundFileRecord& record, uint32_t sectors_per_cluster);
  static constexpr uint32_t kMaxHighWord = 256;
  // Where high word `high` puts the cluster of low_word: a sector to read, a
  // number to pass over (below 2), or the end of the search (past the table or
  // the volume).
  enum class Candidate { kRead, kSkip, kEnd };
  Candidate HighWordCandidate(uint16_t low_word, uint32_t high, uint64_t& sector) const;
  // The sector the signature check reads and the extension it looks for; false when
  // there is nothing to check (no extension, no such sector).
  bool SignatureSector(const FoundFileRecord& record, uint64_t& sector, std::string& ext) const;

  // What the open found.
  bool IsOpen() const { return opened_; }
  FatKind Kind() const { return kind_; }
  int32_t BytesPerSector() const { return bytes_per_sector_; }
  uint64_t VolumeStart() const { return volume_start_; }
  uint64_t VolumeSectorCount() const { return volume_sector_count_; }
  uint32_t DataStart() const { return data_start_; }
  uint32_t SectorsPerCluster() const { return sectors_per_cluster_; }
  uint32_t RootFolderId() const { return root_folder_id_; }
  uint32_t RootSectors() const { return root_sectors_; }
  uint64_t TableStart() const { return table_start_; }
  // Data clusters, numbered 2 to ClusterCount() + 1.
  uint32_t ClusterCount() const { return cluster_count_; }
  uint32_t BitmapBytes() const { return static_cast<uint32_t>(bitmap_.size()); }
  const std::vector<uint8_t>& Bitmap() const { return bitmap_; }
  CScanLog* Catalogue() { return catalogue_.get(); }

 private:
  int OpenBootArea(uint64_t start_sector, uint64_t sector_count);
  void ResetOpenState();
  int LoadWindow(uint32_t first_table_sector);
  bool ClusterFirstSector(uint32_t cluster, uint64_t& sector) const;
  uint32_t EndMarkMin() const;
  uint32_t EntryMask() const;
  // The entry of a cluster when the loaded window holds it.
  bool WindowEntry(uint32_t cluster, uint32_t& value) const;
  bool InDataArea(uint32_t cluster) const { return cluster >= 2 && cluster <= max_cluster_; }
  uint32_t DirEntryCluster(const FatDirEntry& entry) const;
  int ReportScan(int32_t percent, int32_t weight, int32_t remaining);
  FatCopySource CopySource();
  void FillCommon(FoundFileRecord& r, const FatDirEntry& entry, const std::string& name,
                  uint32_t first_cluster) const;
  void MarkFolderToWrite(uint32_t folder_id);
  // The free extent at or after a position, in the volume's sectors.
  void FreeExtentInVolume(uint64_t& sector, uint64_t& length) const;
  // A sector at which a deleted entry's file may start, for the high-word search
  // and the signature check: read once for both, in a window that the next
  // entries' files (often in the next clusters) share. 0 with got 1 and data set,
  // 0 with got 0 when nothing was read, or the reader's error.
  int ReadEntrySector(uint64_t sector, const uint8_t*& data, uint32_t& got);
  void ForgetEntrySectors() { entry_window_count_ = 0; }
  // A deleted file met by the walk whose reads (high-word search, signature check)
  // wait for a batch: the batch's reads go in sector order, which spares a cold
  // device its seeks, and the records then go out in the order they were met.
  struct PendingFile {
    FoundFileRecord record;  // all but what the reads give
    uint32_t parent = 0;
    uint32_t depth = 0;
    std::string ext;  // for the high-word search
    uint64_t verdict_sector = 0;  // a sector the search judged for ext
    int32_t verdict = -1;         // and what it found there: 1 the signature, 0 none
    bool search_high = false;
    bool dropped = false;
  };
  static constexpr size_t kMaxPendingFiles = 1024;  // about 400 KiB
  // Does the batch's reads and writes its records; 8 when the catalogue takes no more.
  int WritePendingFiles();

  // The medium, read-only.
  CSectorReader reader_;
  bool opened_ = false;
  int open_result_ = ERROR_INVALID_HANDLE;
  uint64_t volume_start_ = 0;         // in the volume's sectors
  uint64_t volume_sector_count_ = 0;  // the range, in the volume's sectors
  uint32_t medium_sector_size_ = 512;
  uint64_t range_start_ = 0;           // in the medium's sectors
  uint64_t range_medium_sectors_ = 0;  // the range, in the medium's sectors
  uint16_t source_key_ = 0;
  int32_t bytes_per_sector_ = 512;
  std::vector<uint8_t> boot_area_;
  FatGeometry geometry_{};
  FatKind kind_ = FatKind::Fat32;
  uint32_t data_start_ = 0;
  uint32_t sectors_per_cluster_ = 0;
  uint32_t root_folder_id_ = 0;
  uint32_t root_sectors_ = 0;
  FatVolumeInfo volume_{};          // in the volume's sectors
  uint64_t data_area_medium_ = 0;   // data_start_ in the medium's sectors
  uint32_t cluster_count_ = 0;  // for the bitmap: a partial last cluster counts
  uint32_t max_cluster_ = 0;    // the last whole cluster of the data area
  std::vector<uint8_t> bitmap_;
  CFatFileCopier copier_;

  // The table window.
  uint64_t table_start_ = 0;
  uint32_t table_sectors_ = 0;
  uint32_t window_start_ = 0;         // table sector held first in the window
  uint32_t window_loaded_bytes_ = 0;  // bytes of the window that hold table sectors
  uint32_t window_capacity_ = 0;
  std::unique_ptr<uint8_t[]> window_;

  int32_t engine_code_ = ENGINE_FAST_FAT;
  std::unique_ptr<CScanLog> catalogue_;

  // The walk.
  std::deque<uint32_t> directory_queue_;
  std::unordered_map<uint32_t, FoundFileRecord> folder_map_;  // RecordNumber holds the parent id
  std::vector<uint32_t> folders_to_write_;
  std::unordered_set<uint32_t> folders_to_write_set_;
  std::unordered_map<uint32_t, int> depth_cache_;
  uint64_t entry_budget_ = 0;  // directory entries the running walk may still read
  std::vector<uint8_t> entry_window_;  // sectors read by ReadEntrySector
  uint64_t entry_window_first_ = 0;
  uint32_t entry_window_count_ = 0;
  uint32_t entry_window_batch_ = 0;  // sectors the next window read asks for
  std::vector<PendingFile> pending_files_;

  int32_t weight_ = 100;
  ScanProgressCallback scan_callback_ = nullptr;
  RecoverProgressCallback recover_callback_ = nullptr;
  SearchProgressCallback search_callback_ = nullptr;
  void* search_context_ = nullptr;
  void* context_ = nullptr;
  CFileTypeParser parser_;
};

}  // namespace halvo
