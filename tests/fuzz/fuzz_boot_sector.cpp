// The boot-sector and superblock tests, and the FAT geometry read from a boot
// sector, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engines/core/boot_sector.h"
#include "engines/core/fat_structures.h"

using namespace halvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the input is caught.
  const std::vector<uint8_t> b(data, data + size);
  const uint8_t* p = b.empty() ? nullptr : b.data();
  IsNtfsBootSector(p, size);
  IsBitLockerVolume(p, size);
  IsFat16BootSector(p, size);
  IsFat32BootSector(p, size);
  IsFatBootSector(p, size);
  IsExtVolume(p, size);
  IsExtSuperblock(p, size);
  ExtGroupCountFromBlocks(p, size);
  ExtGroupCountFromInodes(p, size);
  FatGeometry g{};
  if (ReadFatGeometry(p, size, g)) {
    const FatVolumeInfo v = MakeFatVolumeInfo(g, size >= 8 ? b[0] * 0x1000000ULL : 0);
    uint64_t sector = 0;
    uint32_t cluster = 0;
    for (uint32_t c : {0u, 1u, 2u, g.RootFolderId, g.ClusterCount, g.ClusterCount + 1,
                       0xFFFFFFFFu}) {
      if (FatClusterToSector(v, c, sector)) FatSectorToCluster(v, sector, cluster);
    }
  }
  return 0;
}
