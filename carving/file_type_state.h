#pragma once
// The file-type library's process-wide working state. Every public operation
// takes the library lock and sets the fields it needs before it runs a check;
// the checks and length finders read and advance them under that lock.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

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

}  // namespace halvo
