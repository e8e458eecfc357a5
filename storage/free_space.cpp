/*
 * Measures a volume's free space by reading its allocation records through a file descriptor.
 * MeasureFreeBytes reads the boot sector and hands it to the NTFS or the FAT path; FAT32 tries the
 * stored count first and falls back to counting table entries, while NTFS finds the bitmap through
 * its MFT record and counts the set bits. Offsets inside the volume are checked against its size
 * or geometry, then shifted by `offset` for the read. Any doubt ends in false, not in an estimate.
 */
#include "storage/free_space.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <vector>

#include "engines/core/boot_sector.h"
#include "engines/core/fat_structures.h"
#include "engines/core/le_bytes.h"
#include "engines/core/ntfs_structures.h"

namespace halvo {

namespace {

// The disk list is refreshed on the UI thread: at most this much of a table or
// bitmap is read (a 4 M-cluster FAT32, a 1 TiB NTFS volume of 4 KiB clusters).
constexpr uint64_t kMaxTableBytes = 32u << 20;
constexpr size_t kChunk = 1u << 20;

// All or nothing: short reads are continued and EINTR is retried, but the end of the medium before
// n bytes counts as failure.
bool ReadAt(int fd, uint64_t at, uint8_t* out, size_t n) {
  while (n > 0) {
    ssize_t got = ::pread(fd, out, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    at += static_cast<uint64_t>(got);
    n -= static_cast<size_t>(got);
  }
  return true;
}

// FAT32 keeps a free-cluster count in its information sector; -1 when there is
// none or it is marked unknown or exceeds the clusters.
int64_t Fat32InfoFree(int fd, uint64_t offset, const uint8_t* boot, const FatGeometry& g) {
  const uint32_t sector = LoadLe16(boot + 48);
  // The information sector has to lie in the reserved area, and sector 0 is the boot sector
  // itself, so neither value can point to one.
  if (sector == 0 || sector >= g.ReservedSectors) return -1;
  std::vector<uint8_t> s(g.BytesPerSector);
  if (!ReadAt(fd, offset + uint64_t(sector) * g.BytesPerSector, s.data(), s.size())) return -1;
  if (LoadLe32(&s[0]) != 0x41615252u || LoadLe32(&s[484]) != 0x61417272u) return -1;
  const uint32_t free = LoadLe32(&s[488]);
  if (free == 0xFFFFFFFFu || free > g.ClusterCount) return -1;
  return free;
}

bool FatFree(int fd, uint64_t offset, uint64_t size, const uint8_t* boot, uint64_t& free_bytes) {
  FatGeometry g;
  if (!ReadFatGeometry(boot, kBootSectorBytes, g) || g.ClusterCount == 0 || g.SectorsPerFat == 0) return false;
  if (g.TotalSectors * g.BytesPerSector > size) return false;
  if (g.IsFat32) {
    if (int64_t n = Fat32InfoFree(fd, offset, boot, g); n >= 0) {
      free_bytes = uint64_t(n) * g.ClusterBytes;
      return true;
    }
  }
  // Count the free entries of the first table: 12, 16 or 28 bits an entry,
  // clusters 2 to ClusterCount + 1.
  const int bits = g.IsFat32 ? 32 : g.ClusterCount < 4085 ? 12 : 16;
  const uint64_t entries = uint64_t(g.ClusterCount) + 2;
  const uint64_t bytes = (entries * bits + 7) / 8;
  // The entries must also fit in the table's declared length, or the count would run into whatever
  // follows it.
  if (bytes > kMaxTableBytes || bytes > uint64_t(g.SectorsPerFat) * g.BytesPerSector) return false;
  std::vector<uint8_t> fat(bytes);
  if (!ReadAt(fd, offset + uint64_t(g.FatStart) * g.BytesPerSector, fat.data(), fat.size())) return false;
  uint64_t free = 0;
  for (uint64_t c = 2; c < entries; ++c) {
    uint32_t v;
    // The top four bits of a FAT32 entry are reserved and may be set on a free cluster.
    if (bits == 32) v = LoadLe32(&fat[c * 4]) & 0x0FFFFFFFu;
    else if (bits == 16) v = LoadLe16(&fat[c * 2]);
    else {
      // Two 12-bit entries share three bytes: cluster 2 is the low 12 bits of the pair at byte 3,
      // cluster 3 the high 12 bits of the pair at byte 4.
      const uint16_t pair = LoadLe16(&fat[c * 3 / 2]);
      v = (c & 1) ? pair >> 4 : pair & 0x0FFF;
    }
    if (v == 0) ++free;
  }
  free_bytes = free * g.ClusterBytes;
  return true;
}

bool NtfsFree(int fd, uint64_t offset, uint64_t size, const uint8_t* boot, uint64_t& free_bytes) {
  NtfsBootParams p;
  if (!ParseNtfsBootParams(boot, kBootSectorBytes, p)) return false;
  const uint64_t cluster = uint64_t(p.sectors_per_cluster) * p.bytes_per_sector;
  const uint64_t clusters = p.total_sectors / p.sectors_per_cluster;
  // This bound keeps clusters * cluster within size, so the run offsets computed later cannot
  // overflow.
  if (clusters == 0 || p.total_sectors > size / p.bytes_per_sector) return false;
  if (p.mft_cluster >= clusters) return false;
  const uint32_t record_size = ChooseNtfsRecordSize(boot, kBootSectorBytes, p.bytes_per_sector);
  NtfsRecordHelper helper;
  if (helper.SetSectorSize(static_cast<int32_t>(p.bytes_per_sector)) != 0 || helper.SetRecordSize(record_size) != 0)
    return false;
  // Record 6 of the MFT is the cluster bitmap ($Bitmap); the MFT's own first
  // records lie in its first run, at its start.
  constexpr uint64_t kBitmapRecord = 6;
  std::vector<uint8_t> record(record_size);
  const uint64_t at = p.mft_cluster * cluster + kBitmapRecord * record_size;
  if (at + record_size > size || !ReadAt(fd, offset + at, record.data(), record.size())) return false;
  // The fixups put back the last bytes of each sector in the record, so the attributes may be
  // walked only afterwards.
  if (!HasFileSignature(record.data(), record.size()) || helper.ApplyFixups(record.data(), record.size()) != 0)
    return false;

  const uint64_t bitmap_bytes = (clusters + 7) / 8;
  if (bitmap_bytes > kMaxTableBytes) return false;
  std::vector<uint8_t> bitmap;
  NtfsAttributeWalker walker(record.data(), record.size(), record_size);
  NtfsAttributeRef attr;
  while (walker.Next(attr)) {
    // The bitmap is the unnamed data stream; named streams and other attributes are passed over.
    if (attr.type != kNtfsAttrData || attr.name_length != 0) continue;
    if (!attr.non_resident) {
      const uint8_t* value;
      uint32_t length;
      if (!NtfsResidentValue(attr, value, length) || length < bitmap_bytes) return false;
      bitmap.assign(value, value + bitmap_bytes);
      break;
    }
    NtfsNonResidentHeader h;
    if (!NtfsNonResidentInfo(attr, h)) return false;
    bitmap.assign(bitmap_bytes, 0xFF);  // what no run covers counts as used
    uint64_t filled = 0;
    for (const PlacedRun& run : PlaceRuns(DecodeNtfsExtent(attr, h))) {
      if (filled >= bitmap_bytes) break;
      // Subtracting instead of adding lcn and length avoids overflow; the lcn test before it keeps
      // the difference from wrapping.
      if (run.hole || run.lcn >= clusters || run.clusters > clusters - run.lcn) return false;
      // The last run is usually longer than the bitmap, so only the bytes still missing are read.
      const uint64_t want = std::min(run.clusters * cluster, bitmap_bytes - filled);
      for (uint64_t done = 0; done < want;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, want - done));
        if (!ReadAt(fd, offset + run.lcn * cluster + done, &bitmap[filled + done], n)) return false;
        done += n;
      }
      filled += want;
    }
    if (filled < bitmap_bytes) return false;
    break;
  }
  // Empty only when the record had no unnamed data attribute, since bitmap_bytes is at least 1.
  if (bitmap.empty()) return false;
  uint64_t used = 0;
  for (uint64_t i = 0; i + 1 < bitmap_bytes; ++i) used += static_cast<uint64_t>(std::popcount(bitmap[i]));
  // Bits past the last cluster must not count: 20 clusters take 3 bytes, tail is 4 and the mask
  // 0x0F; with 16 clusters tail is 8 and the whole byte counts.
  const unsigned tail = static_cast<unsigned>(clusters - (bitmap_bytes - 1) * 8);  // 1 to 8 clusters
  used += static_cast<uint64_t>(std::popcount(static_cast<uint8_t>(bitmap[bitmap_bytes - 1] & ((1u << tail) - 1))));
  free_bytes = (clusters - std::min(used, clusters)) * cluster;
  return true;
}

}  // namespace

bool MeasureFreeBytes(int fd, uint64_t offset, uint64_t size, uint64_t& free_bytes) {
  if (fd < 0 || size < kBootSectorBytes) return false;
  uint8_t boot[kBootSectorBytes];
  if (!ReadAt(fd, offset, boot, sizeof boot)) return false;
  uint64_t free = 0;
  bool known = false;
  if (IsNtfsBootSector(boot, sizeof boot)) known = NtfsFree(fd, offset, size, boot, free);
  else if (IsFatBootSector(boot, sizeof boot)) known = FatFree(fd, offset, size, boot, free);
  // free_bytes is written only on success, so the caller's value survives a failure.
  if (!known || free > size) return false;
  free_bytes = free;
  return true;
}

}  // namespace halvo
