#pragma once
// Makes the engine for a range from what its first 16 KiB say it holds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engines/core/recovery_parse.h"

namespace halvo {

enum class VolumeKind { None, Ntfs, Fat, Ext };

// NTFS, else FAT, else ext, else none, by the boot-sector tests.
VolumeKind DetectVolumeKind(const uint8_t* buffer, size_t length);

// Pushes what the system still holds in memory for the file system mounted on
// this range (drive n from `start_sector`, or the mount point known for the
// source key) out to the device, so that the first reads see it. True when a
// mounted file system was synced; a range with none is simply skipped.
bool FlushMountedVolume(int32_t disk_number, uint64_t start_sector, uint16_t source_key);

class CRecoveryEngineFactory {
 public:
  static constexpr size_t kProbeBytes = 16384;

  static CRecoveryEngineFactory& Instance();

  // The engine for the range, already opened on it (its open result is not
  // looked at), or null: the drive or image cannot be opened, the range's first
  // 16 KiB cannot be read whole, or (fast mode) no file system is recognised.
  // Deep mode (deep non-zero) gives the deep engine.
  std::unique_ptr<IFileRecoveryParse> CreateForDisk(int32_t disk_number, uint64_t start_sector,
                                                    uint64_t sector_count, uint16_t source_key,
                                                    int32_t deep);
  std::unique_ptr<IFileRecoveryParse> CreateForImage(const std::string& image_path,
                                                     uint16_t source_key, int32_t deep);

 private:
  CRecoveryEngineFactory() = default;
  std::unique_ptr<IFileRecoveryParse> MakeEngine(VolumeKind kind, int32_t deep);
};

}  // namespace halvo
