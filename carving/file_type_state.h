#pragma once
// The file-type library's process-wide working state. Every public operation
// takes the library lock and sets the fields it needs before it runs a check;
// the checks and length finders read and advance them under that lock.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "carving/file_types.h"
#include "common/sector_reader.h"
#include "engines/core/recovery_parse.h"

namespace halvo {

constexpr size_t kScratchBytes = 65536;

struct CarvedTsRange {
  uint64_t FirstSector;
  uint64_t LastSector;
};

struct FileTypeLibraryState {
  CSectorReader* Reader = nullptr;  // the calling engine's reader; null outside an operation
  int32_t BytesPerSector = 512;
  uint64_t FirstSector = 0;    // where the current verification or identification began
  uint64_t CurrentSector = 0;  // where the buffer under test starts; the finders advance it
  bool TsContinuation = true;  // a transport-stream sector may continue an earlier stream
  bool MtsMeasuring = false;   // an MTS stream is being measured
  // Progress of the length finders' read-ahead.
  ScanProgressCallback ScanCallback = nullptr;
  void* Context = nullptr;
  int32_t Weight = 0;
  uint64_t SectorsDone = 0;
  uint64_t SectorsTotal = 0;
  int32_t RemainingSeconds = -1;
  uint64_t FilesFound = 0;
  int32_t CallbackResult = 0;
  uint8_t* Scratch = nullptr;  // kScratchBytes while any CFileTypeParser lives
  // Offset of the first other file or structure the read-ahead met since it was
  // last forgotten (ForgetFileStartSeen), UINT64_MAX when none.
  uint64_t FileStartSeen = UINT64_MAX;
};

// The lock is recursive so that a length finder may run the detection walk again.
std::recursive_mutex& FileTypeLibraryLock();
// Only under the lock.
FileTypeLibraryState& LibraryState();
extern std::vector<CarvedTsRange> g_carvedTsRanges;

// Reads `count` sectors of the state's sector size at an absolute sector through
// the state's reader. False without a reader, for a sector size other than 512,
// 1024, 2048 or 4096, or when the read fails or comes back short.
bool ReadLibrarySectors(void* buffer, uint32_t count, uint64_t start);

// The detection walk, only under the lock: the type of the first rule in table
// order whose check accepts the buffer. It runs only the checks that the buffer's
// first bytes allow; DetectByFullWalk runs every row and names the same type.
FileTypeId DetectUnderLock(const uint8_t* buffer, int32_t length);
FileTypeId DetectByFullWalk(const uint8_t* buffer, int32_t length);
// IdentifyAndMeasure for a caller that holds the lock already.
int IdentifyUnderLock(const uint8_t* buffer, int32_t length, uint64_t sector,
                      uint64_t sectors_done, uint64_t sectors_total, int32_t remaining_seconds,
                      uint64_t files_found, CSectorReader* reader, int32_t bytes_per_sector,
                      std::string& name, FileTypeId& type, uint64_t& file_length);

}  // namespace halvo
