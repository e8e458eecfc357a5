#pragma once
// The interface of every recovery engine. Its operations keep this slot order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/core/found_file.h"
#include "platform/win_errors.h"

namespace halvo {

// Each callback takes the caller's context first; a non-zero answer stops the engine,
// which then returns that value.
using ScanProgressCallback = int (*)(void* context, int32_t percent, int32_t weight,
                                     int32_t remaining_seconds, uint64_t sectors_done,
                                     uint64_t sectors_total, uint64_t files_found,
                                     int32_t reserved);
// What a file copy reads and writes at once when its steps lie one after the
// other on the medium and its output can take back bytes (each step is still
// reported on its own): large writes cost far less than 64 KiB ones.
constexpr size_t kCopyBatchBytes = 1u << 20;
using RecoverProgressCallback = int (*)(void* context, int32_t percent, int32_t scale,
                                        int32_t error, const char* output_path);
using SearchProgressCallback = int (*)(void* context, int32_t percent, int32_t reserved);
using PreviewProgressCallback = int (*)(void* context, int32_t percent, int32_t error);

// The NTFS engines' own values.
constexpr int NTFS_NOT_FILE_RECORD = -1;
constexpr int NTFS_ATTRIBUTE_MISSING = -100;
constexpr int NTFS_DATA_NONRESIDENT = -101;

using FoundFileList = std::vector<FoundFileRecord>;

// Default bodies are the shared ones for engines that have no use for an operation.
class IFileRecoveryParse {
 public:
  virtual int OpenImage(const std::string& image_path, uint16_t source_key) { return 0; }
  virtual int OpenDisk(int32_t disk_number, uint64_t start_sector, uint64_t sector_count,
                       uint16_t source_key) = 0;
  virtual int SetCallbacks(ScanProgressCallback scan, RecoverProgressCallback recover,
                           void* context, int32_t weight) { return 0; }
  // Null: scan and write a new catalogue. A name: reopen that catalogue of the saved scan.
  virtual int Scan(const char* catalogue_name) { return 0; }
  virtual int GetFolderItems(const FoundFileRecord* folder, int32_t depth, FoundFileList& out) {
    return 0;
  }
  virtual int GetFolderFileCount(const FoundFileRecord* folder, int32_t depth, int32_t& count) {
    return 0;
  }
  virtual uint64_t GetRecordCount() { return 0; }
  // Folder names from the top of the found tree down to the record's parent, each
  // followed by "/".
  virtual int GetParentPath(const FoundFileRecord* record, std::string& out) { return 0; }
  virtual int Recover(const FoundFileRecord* record, const std::string& output_path,
                      int32_t base_separator_count) { return 0; }
  virtual int GetNextFreeExtent(uint64_t& sector, uint64_t& length) {
    length = 0;
    return 0;
  }
  virtual int SetSearchCallback(SearchProgressCallback callback, void* context) { return 0; }
  virtual int SearchByExtension(const std::string& pattern, FoundFileList& out) { return 0; }
  // 0 only when a bitmap of used clusters is loaded.
  virtual int LoadAllocationBitmap() { return ERROR_NOT_SUPPORTED; }
  // With a bitmap loaded: the sectors from the range's start that it answers for
  // (the volume's clusters; the sweep reads the rest of the range whole). 0 when
  // there is no bitmap.
  virtual uint64_t BitmapSectorCount() { return 0; }
  // temp_path gets the preview file's path ("tmp.avi"/"tmp.jpg"); other kinds go into
  // buffer, at most length bytes, and length is set to the bytes copied.
  virtual int Preview(const FoundFileRecord* record, std::string& temp_path, uint8_t* buffer,
                      int32_t& length, PreviewProgressCallback callback, void* context) {
    return 0;
  }
  virtual ~IFileRecoveryParse() = default;
};

}  // namespace halvo
