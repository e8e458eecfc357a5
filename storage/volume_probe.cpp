/*
 * Asks libblkid two separate questions about an open descriptor: which file system fills a byte
 * range, and which partitions the table lists. Each question builds a probe of its own through
 * NewProbe, runs just the detection chain it needs and copies the answers out before the probe is
 * freed. A file-system result can then go through FileSystemDisplayName, whose names
 * PartitionTypeOfFileSystem turns into type bytes.
 */
#include "storage/volume_probe.h"

#include <blkid/blkid.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>

#include "common/text.h"

namespace halvo {
namespace {

// More entries than any real table holds: a damaged table cannot flood the list.
constexpr int kMaxTableEntries = 256;

struct ProbeDeleter {
  void operator()(blkid_struct_probe* p) const { blkid_free_probe(p); }
};
using ProbePtr = std::unique_ptr<blkid_struct_probe, ProbeDeleter>;

bool IsBlockDevice(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode);
}

ProbePtr NewProbe(int fd, uint64_t offset, uint64_t size, uint32_t sector_size) {
  // blkid_loff_t is signed, so a larger value would turn negative in the casts below.
  if (fd < 0 || offset > static_cast<uint64_t>(INT64_MAX) || size > static_cast<uint64_t>(INT64_MAX))
    return nullptr;
  ProbePtr pr(blkid_new_probe());
  if (!pr) return nullptr;
  if (blkid_probe_set_device(pr.get(), fd, static_cast<blkid_loff_t>(offset),
                             static_cast<blkid_loff_t>(size)) != 0)
    return nullptr;
  // For a file, a size below 512 leaves the library's own value in force.
  if (!IsBlockDevice(fd) && sector_size >= 512) blkid_probe_set_sectorsize(pr.get(), sector_size);
  return pr;
}

// An absent value gives an empty string. The text is copied because the library's pointer lives no
// longer than the probe.
std::string Lookup(blkid_probe pr, const char* name) {
  const char* value = nullptr;
  size_t len = 0;
  if (blkid_probe_lookup_value(pr, name, &value, &len) != 0 || !value) return {};
  // The length counts the terminating NUL.
  std::string s(value, len > 0 && value[len - 1] == '\0' ? len - 1 : len);
  return s;
}

}  // namespace

bool ProbeFileSystem(int fd, uint64_t offset, uint64_t size, uint32_t sector_size, FileSystemProbe& out) {
  out = FileSystemProbe{};
  // libblkid takes size 0 as everything from the offset on, which would probe far beyond an empty
  // range.
  if (size == 0) return false;
  ProbePtr pr = NewProbe(fd, offset, size, sector_size);
  if (!pr) return false;
  blkid_probe_enable_partitions(pr.get(), 0);
  blkid_probe_enable_superblocks(pr.get(), 1);
  // Skips signatures such as RAID members and encrypted containers, which are no file system.
  blkid_probe_filter_superblocks_usage(pr.get(), BLKID_FLTR_ONLYIN, BLKID_USAGE_FILESYSTEM);
  blkid_probe_set_superblocks_flags(pr.get(), BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID |
                                                  BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
  if (blkid_do_safeprobe(pr.get()) != 0) return false;  // 1 nothing, -2 ambiguous, -1 error
  out.type = Lookup(pr.get(), "TYPE");
  if (out.type.empty()) return false;
  out.version = Lookup(pr.get(), "VERSION");
  out.label = Lookup(pr.get(), "LABEL");
  out.uuid = Lookup(pr.get(), "UUID");
  return true;
}

std::string FileSystemDisplayName(const FileSystemProbe& probe) {
  const std::string type = ToLowerAscii(probe.type);
  // vfat with version FAT16, or with none, becomes FAT.
  if (type == "vfat" || type == "msdos") return ToLowerAscii(probe.version) == "fat32" ? "FAT32" : "FAT";
  if (type == "ntfs") return "NTFS";
  if (type == "exfat") return "exFAT";
  return probe.type;
}

uint16_t PartitionTypeOfFileSystem(const std::string& display_name) {
  const std::string n = ToLowerAscii(display_name);
  if (n == "ntfs") return 7;
  if (n == "fat32") return 11;
  if (n == "fat") return 6;
  return 0;
}

bool ReadPartitionTable(int fd, uint32_t sector_size, PartitionTable& out) {
  out = PartitionTable{};
  // Here size 0 is wanted: it covers the whole medium.
  ProbePtr pr = NewProbe(fd, 0, 0, sector_size);
  if (!pr) return false;
  blkid_probe_enable_superblocks(pr.get(), 0);
  blkid_probe_enable_partitions(pr.get(), 1);
  if (blkid_do_fullprobe(pr.get()) != 0) return false;
  blkid_partlist list = blkid_probe_get_partitions(pr.get());
  if (!list) return false;
  blkid_parttable table = blkid_partlist_get_table(list);
  if (!table) return false;
  if (const char* kind = blkid_parttable_get_type(table)) out.kind = kind;
  if (const char* id = blkid_parttable_get_id(table)) out.id = id;
  int n = blkid_partlist_numof_partitions(list);
  if (n < 0) n = 0;
  // The cap counts list positions, so entries skipped below use it up too.
  if (n > kMaxTableEntries) n = kMaxTableEntries;
  for (int i = 0; i < n; ++i) {
    blkid_partition p = blkid_partlist_get_partition(list, i);
    if (!p) continue;
    const int number = blkid_partition_get_partno(p);
    const blkid_loff_t start = blkid_partition_get_start(p);
    const blkid_loff_t size = blkid_partition_get_size(p);
    // Negative values must go before the unsigned casts, where -1 would become a huge sector
    // number.
    if (number <= 0 || start < 0 || size < 0) continue;
    PartitionTableEntry e;
    e.number = static_cast<uint32_t>(number);
    e.start = static_cast<uint64_t>(start);
    e.size = static_cast<uint64_t>(size);
    const int type = blkid_partition_get_type(p);
    // Type 12 is kept; 256 or a negative value becomes 0, the same as no type.
    e.type = type > 0 && type <= 0xFF ? static_cast<uint32_t>(type) : 0;
    e.extended = blkid_partition_is_extended(p) != 0;
    out.entries.push_back(e);
  }
  return true;
}

}  // namespace halvo
