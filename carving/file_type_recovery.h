#pragma once
// The carving engine: recognises files by their signatures in sectors that no
// file system accounts for, keeps each find in its own "File_Type_" catalogue,
// and later writes a carved file out or copies it for preview. It lives inside
// the deep engine, whose sweep hands it one sector at a time (CarveSector).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "carving/file_types.h"
#include "catalogue/scan_log.h"
#include "common/sector_reader.h"
#include "engines/core/recovery_parse.h"

namespace halvo {

class PlatformFile;

class CFileTypeRecovery : public IFileRecoveryParse {
 public:
  CFileTypeRecovery();
  ~CFileTypeRecovery() override;
  CFileTypeRecovery(const CFileTypeRecovery&) = delete;
  CFileTypeRecovery& operator=(const CFileTypeRecovery&) = delete;

  // Open the medium read-only and a new catalogue "File_Type_<start>_<time>" in
  // the current session folder. The catalogue is made even when the medium cannot
  // be opened; the result is the reader's.
  int OpenImage(const std::string& image_path, uint16_t source_key) override;
  int OpenDisk(int32_t disk_number, uint64_t start_sector, uint64_t sector_count,
               uint16_t source_key) override;
  int SetCallbacks(ScanProgressCallback scan, RecoverProgressCallback recover, void* context,
                   int32_t weight) override;
  // Only the root (no folder, depth 0) has children; a null folder with a
  // non-zero depth is 87.
  int GetFolderItems(const FoundFileRecord* folder, int32_t depth, FoundFileList& out) override;
  int GetFolderFileCount(const FoundFileRecord* folder, int32_t depth, int32_t& count) override;
  uint64_t GetRecordCount() override;
  // Writes the carved file to output_path, whose last component is cleaned like
  // every output name and never replaces an existing file ("(n)" is put before
  // the extension). The folders below the chosen one (ChosenFolderOf) are made
  // without following a link.
  int Recover(const FoundFileRecord* record, const std::string& output_path,
              int32_t base_separator_count) override;
  int SetSearchCallback(SearchProgressCallback callback, void* context) override;
  int SearchByExtension(const std::string& pattern, FoundFileList& out) override;
  // Audio and video into "tmp.avi", pictures into "tmp.jpg" in the store folder;
  // any other file into the buffer, at most `length` bytes.
  int Preview(const FoundFileRecord* record, std::string& temp_path, uint8_t* buffer,
              int32_t& length, PreviewProgressCallback callback, void* context) override;

  // The sweep's call for one sector at absolute `sector` (buffer holds that one
  // sector; reader is the deep engine's). 0 after recording a file, with
  // sectors_to_skip set (at least 1, never past the end of the medium) and
  // files_found raised by one; 87 when no carvable file starts here, or
  // RECOVERY_CANCELLED: then the skip and the count are left as the caller set them.
  int CarveSector(const uint8_t* buffer, int32_t length, uint64_t sector, uint64_t sectors_done,
                  uint64_t sectors_total, int32_t remaining_seconds, CSectorReader* reader,
                  int32_t bytes_per_sector, uint64_t& sectors_to_skip, uint64_t& files_found);

  // The sweep may hold the file-type library for a whole chunk, so that the
  // CarveSector calls in it take no lock of their own (the lock is recursive: a
  // call on the holding thread only counts it up):
  //   { auto hold = carver.HoldLibrary(); /* CarveSector for each sector */ }
  // Hold it no longer than a chunk: recoveries and previews on other threads wait.
  [[nodiscard]] static std::unique_lock<std::recursive_mutex> HoldLibrary();

  // A resumed scan continues in the catalogue it wrote before.
  int ReopenDisk(const std::string& catalogue_name, uint16_t source_key, int32_t disk_number,
                 int32_t bytes_per_sector);
  int ReopenImage(const std::string& catalogue_name, uint16_t source_key,
                  const std::string& image_path, int32_t bytes_per_sector);

  // Copies the record's bytes from its first sector on into a new file at path
  // (an existing file is never written into: 80). 0, the callback's answer, 30,
  // 27 (the medium ends before the file does), 8 or a system error.
  int WriteEntryToFile(const FoundFileRecord* record, const std::string& path);

  CScanLog* Catalogue() { return catalogue_.get(); }
  // Why the last open left the catalogue closed (0 when it is open).
  int CatalogueError() const { return catalogue_error_; }
  int32_t BytesPerSector() const { return bytes_per_sector_; }

 private:
  // The copy into out (opened at path), its close and its final report.
  int CopyEntry(const FoundFileRecord& record, PlatformFile& out, const std::string& path);
  // Reopens the named catalogue; without a name, starts a new one for the range at
  // start_sector (CScanLog::OpenNew).
  void ReplaceCatalogue(const std::string* name, uint64_t start_sector = 0);

  uint16_t source_key_ = 0;
  uint64_t start_sector_ = 0;
  uint64_t sector_count_ = 0;
  int32_t bytes_per_sector_ = 512;
  CSectorReader reader_;
  CFileTypeParser parser_;
  std::unique_ptr<CScanLog> catalogue_;
  int catalogue_error_ = 0;
  int32_t weight_ = 0;
  ScanProgressCallback scan_callback_ = nullptr;
  RecoverProgressCallback recover_callback_ = nullptr;
  SearchProgressCallback search_callback_ = nullptr;
  void* search_context_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace halvo
