#pragma once
// TEMPORARY SEAM: a stand-in for the deep FAT rebuilder until its code is merged;
// it records nothing. Remove this file when they land.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/scan_log.h"
#include "engines/core/ntfs_structures.h"
#include "engines/core/recovery_parse.h"

namespace halvo {

class CProfessionalFatRecovery : public IFileRecoveryParse {
 public:
  int OpenDisk(int32_t, uint64_t start_sector, uint64_t, uint16_t) override {
    start_ = start_sector;
    return 0;
  }
  int OpenImage(const std::string&, uint16_t) override { return 0; }
  int BeginScan(const char* name) {
    catalogue_ = std::make_unique<CScanLog>();
    catalogue_->Open(name && *name ? std::string(name) : MakeCatalogueName(kCatalogueProFat, start_));
    return 0;
  }
  int ReadBootSector() { return 0; }
  int OnSubdirectorySector(const uint8_t*, uint64_t) { return 0; }
  int OnDirectorySector(const uint8_t*, uint64_t) { return 0; }
  int FinishScan() { return 0; }
  uint64_t GetRecordCount() override { return catalogue_ ? catalogue_->GetRecordCount() : 0; }
  CScanLog* Catalogue() { return catalogue_.get(); }

 private:
  uint64_t start_ = 0;
  std::unique_ptr<CScanLog> catalogue_;
};

}  // namespace halvo
