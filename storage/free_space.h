#pragma once
// The free space of a FAT or NTFS volume that is not mounted, read from its own
// allocation records: the FAT32 information sector or the table itself, the
// NTFS cluster bitmap. Read-only; every on-disk figure is bounded first.
#include <cstdint>

namespace halvo {

// The free bytes of the volume at [offset, offset + size) of fd; false when it
// is neither FAT nor NTFS, or its records are unreadable or do not add up (the
// free space is then unknown).
bool MeasureFreeBytes(int fd, uint64_t offset, uint64_t size, uint64_t& free_bytes);

}  // namespace halvo
