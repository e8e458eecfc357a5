#pragma once
// Drives the deep NTFS rebuilder as the deep sweep does: every sector of a range,
// read in chunks, a sector that passes the FILE-record test handed over, a
// record that runs past its chunk read again whole; then the folder pass.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/sector_reader.h"
#include "engines/core/boot_sector.h"
#include "engines/core/le_bytes.h"
#include "engines/core/ntfs_structures.h"
#include "engines/professional_ntfs_recovery.h"

namespace halvo::test {

struct DeepNtfsSweepStats {
  uint64_t records = 0;        // handed to the engine
  uint64_t read_again = 0;     // of which crossed a chunk's end
};

// Sweeps `count` sectors from `first` (absolute) of the medium the engine has
// open, through a reader of its own on `image`. chunk_sectors need not divide
// the record size, so records cross chunk ends.
inline DeepNtfsSweepStats SweepDeepNtfs(CProfessionalNtfsRecovery& engine, const std::string& image,
                                        uint64_t first, uint64_t count, uint32_t chunk_sectors = 128,
                                        const char* catalogue = nullptr) {
  DeepNtfsSweepStats stats;
  CSectorReader reader;
  if (reader.OpenImageFile(image) != 0) return stats;
  const uint32_t bps = reader.NativeSectorSize();
  engine.CreateCatalogue(catalogue);
  std::vector<uint8_t> chunk(static_cast<size_t>(chunk_sectors) * bps), again;
  for (uint64_t at = 0; at < count; at += chunk_sectors) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(chunk_sectors, count - at));
    uint32_t got = 0;
    reader.ReadSectors(chunk.data(), n, first + at, static_cast<int32_t>(bps), got);
    for (uint32_t i = 0; i < got; ++i) {
      uint8_t* bytes = chunk.data() + static_cast<size_t>(i) * bps;
      const size_t left = static_cast<size_t>(got - i) * bps;
      if (left >= 512 && bytes[510] == 0x55 && bytes[511] == 0xAA && IsNtfsBootSector(bytes, bps))
        engine.OnBootSector(bytes, first + at + i);
      // The test reads the first 512 bytes of a record only.
      if (left < 512 || LoadLe32(bytes) != kNtfsFileSignature) continue;
      const uint32_t rs = engine.RecordSizeOf(bytes);
      if (left >= rs) {
        if (!IsNtfsFileRecord(bytes, rs)) continue;
        engine.ParseFileRecordIfFile(bytes, first + at + i, left);
      } else {
        again.assign(rs, 0);
        uint32_t r = 0;
        if (reader.ReadSectors(again.data(), rs / bps, first + at + i, static_cast<int32_t>(bps), r) != 0 ||
            r != rs / bps || !IsNtfsFileRecord(again.data(), rs))
          continue;
        ++stats.read_again;
        engine.ParseFileRecordIfFile(again.data(), first + at + i, again.size());
      }
      ++stats.records;
    }
  }
  engine.ResolveLostFolders();
  return stats;
}

}  // namespace halvo::test
