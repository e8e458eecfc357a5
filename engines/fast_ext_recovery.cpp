/*
 * Opens a physical drive and remembers the caller's sector range unchecked.
 */
#include "engines/fast_ext_recovery.h"

namespace halvo {

int CFastExtRecovery::OpenDisk(int32_t disk_number, uint64_t start_sector, uint64_t sector_count,
                               uint16_t /*source_key*/) {
  // A failed open returns its code and leaves the stored range unchanged.
  if (int rc = drive_.OpenPhysicalDrive(disk_number)) return rc;
  start_sector_ = start_sector;
  sector_count_ = sector_count;
  return 0;
}

}  // namespace halvo
