#pragma once
// The engine made for an ext volume: no fast results and no bitmap, so a deep
// scan of it sweeps the whole range.
#include "common/sector_reader.h"
#include "engines/core/recovery_parse.h"

namespace halvo {

class CFastExtRecovery : public IFileRecoveryParse {
 public:
  int OpenDisk(int32_t disk_number, uint64_t start_sector, uint64_t sector_count,
               uint16_t source_key) override;

  uint64_t StartSector() const { return start_sector_; }
  uint64_t SectorCount() const { return sector_count_; }

 private:
  CSectorReader drive_;  // read-only; closed by its destructor
  uint64_t start_sector_ = 0;
  uint64_t sector_count_ = 0;
};

}  // namespace halvo
