// The directory-entry, directory-block and dot-pair tests, the names and the
// date conversions on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engines/core/fat_structures.h"

using namespace halvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> b(data, data + size);
  // Empty input becomes a null pointer with size 0; the entry loop then never runs, so only the
  // two block tests see it.
  const uint8_t* p = b.empty() ? nullptr : b.data();
  IsFatDirectoryCluster(p, static_cast<uint32_t>(size));
  IsDotDotPair(p, size);
  FatLongName name;
  // Rounds down so each entry read is whole: 70 bytes give two 32-byte entries, and the last 6 are
  // left out.
  const size_t entries = size / kFatDirEntrySize;
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* e = p + i * kFatDirEntrySize;
    IsValidFatDirEntry(e, i + 1 < entries);
    IsInvalidShortName(e);
    LfnChecksum(e);
    const FatDirEntry entry = LoadFatDirEntry(e);
    FileTime t = 0;
    FatCreateTimeToFileTime(entry, t);
    FatAccessDateToFileTime(entry, t);
    FatWriteTimeToFileTime(entry, t);
    if (IsLongNamePiece(entry)) {
      // A refused piece also discards the pieces gathered before it.
      if (!name.AddPiece(e)) name.Reset();
    } else {
      if (name.HasName()) name.ToUtf8();
      FatShortName(entry, (entry.Attributes & kFatAttrDirectory) != 0);
      // Cleared only after ToUtf8 has run, so pieces never carry over to a later short entry.
      name.Reset();
    }
  }
  return 0;
}
