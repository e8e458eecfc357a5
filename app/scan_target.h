#pragma once
// One medium row of the disk list: its source and the engine of its last scan.
#include <cstdint>
#include <string>

#include "engines/core/recovery_parse.h"
#include "storage/volume_info.h"

namespace halvo {

struct ScanTarget {
  VolumeInfo* Volume = nullptr;           // owned copy; null for an image file
  IFileRecoveryParse* Engine = nullptr;   // owned; null until scanned
  std::string ImagePath;                  // empty for a disk entry
  uint16_t ImageKey = 0;                  // the source key of an image file
};

}  // namespace halvo
