#pragma once
// Directory sectors built by hand for the FAT rebuilder's tests: entries with
// plausible times, long-name pieces and "."/".." starts, laid into an image.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engines/core/boot_sector.h"
#include "engines/core/fat_structures.h"

namespace halvo::test {

using DirEntryBytes = std::array<uint8_t, 32>;

inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A short entry dated 2010-06-15 12:30:00; name11 is the blank-padded 8.3 field.
inline DirEntryBytes ShortEntry(const char* name11, uint8_t attr, uint32_t cluster, uint32_t size) {
  DirEntryBytes e{};
  std::memcpy(e.data(), name11, 11);
  e[11] = attr;
  const uint16_t date = static_cast<uint16_t>(((2010 - 1980) << 9) | (6 << 5) | 15);
  const uint16_t time = static_cast<uint16_t>((12 << 11) | (30 << 5));
  PutLe16(&e[14], time);
  PutLe16(&e[16], date);
  PutLe16(&e[18], date);
  PutLe16(&e[20], static_cast<uint16_t>(cluster >> 16));
  PutLe16(&e[22], time);
  PutLe16(&e[24], date);
  PutLe16(&e[26], static_cast<uint16_t>(cluster));
  PutLe32(&e[28], size);
  return e;
}

// The pieces of a long name for a short entry, in directory order (last piece first).
inline std::vector<DirEntryBytes> LongNamePieces(const std::u16string& name, const char* name11) {
  const uint8_t checksum = LfnChecksum(reinterpret_cast<const uint8_t*>(name11));
  const size_t count = (name.size() + 12) / 13;
  std::vector<DirEntryBytes> out;
  static const int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (size_t n = count; n >= 1; --n) {
    DirEntryBytes e{};
    e[0] = static_cast<uint8_t>(n | (n == count ? 0x40 : 0));
    e[11] = kFatAttrLongName;
    e[13] = checksum;
    for (int i = 0; i < 13; ++i) {
      const size_t at = (n - 1) * 13 + static_cast<size_t>(i);
      const uint16_t u = at < name.size() ? name[at] : at == name.size() ? 0 : 0xFFFF;
      PutLe16(&e[kOffsets[i]], u);
    }
    out.push_back(e);
  }
  return out;
}

// One sector's worth of entries; the rest stays zero (the end of the folder).
class DirSector {
 public:
  explicit DirSector(size_t bytes = 512) : bytes_(bytes, 0) {}
  DirSector& Add(const DirEntryBytes& e) {
    if (used_ + 32 <= bytes_.size()) std::memcpy(bytes_.data() + used_, e.data(), 32);
    used_ += 32;
    return *this;
  }
  DirSector& Add(const std::vector<DirEntryBytes>& entries) {
    for (const DirEntryBytes& e : entries) Add(e);
    return *this;
  }
  // "." naming the folder's cluster and ".." its parent's, with the same times.
  DirSector& Dots(uint32_t self, uint32_t parent) {
    Add(ShortEntry(".          ", kFatAttrDirectory, self, 0));
    return Add(ShortEntry("..         ", kFatAttrDirectory, parent, 0));
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t used() const { return used_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t used_ = 0;
};

// Hands sector `s` (its bytes at p, bps of them) to a deep FAT rebuilder as the
// deep sweep does: a FAT boot sector, else a subdirectory start, else a
// directory sector, else nothing.
template <typename Rebuilder>
void HandToFatRebuilder(Rebuilder& engine, const uint8_t* p, uint64_t s, uint32_t bps) {
  if (p[510] == 0x55 && p[511] == 0xAA && IsFatBootSector(p, bps))
    engine.OnBootSector(p, s);
  else if (IsDotDotPair(p, bps))
    engine.OnSubdirectorySector(p, s);
  else if (IsFatDirectoryCluster(p, bps))
    engine.OnDirectorySector(p, s);
}

}  // namespace halvo::test
