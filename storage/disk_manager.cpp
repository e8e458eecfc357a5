#include "storage/disk_manager.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>

#include "platform/drives.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/mountinfo.h"
#include "platform/system_roots.h"
#include "platform/win_errors.h"
#include "storage/disk_source.h"
#include "storage/free_space.h"
#include "storage/source_keys.h"
#include "storage/volume_probe.h"

namespace halvo {

struct CDiskManager::Entry {
  VolumeInfo info;
  std::string identity;
  std::string mount_point;
};

namespace {

constexpr uint16_t kPlaceholderKey = '*';
constexpr uint64_t kMaxUnits = static_cast<uint64_t>(INT64_MAX) / 512;  // 512-byte units that fit in bytes

// One partition (or a disk holding a file system without a table) to look at.
struct Slot {
  int32_t number = 0;     // partition number; 0 for a file system on the whole disk
  uint64_t start = 0;     // 512-byte units
  uint64_t size = 0;      // 512-byte units
  uint32_t table_type = 0;
  std::string node;       // its own device node, when it has one
  std::string dev;        // "major:minor", when known
};

bool ParseDev(const std::string& text, uint32_t& major_out, uint32_t& minor_out) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  char* end = nullptr;
  const unsigned long ma = std::strtoul(text.c_str(), &end, 10);
  if (end != text.c_str() + colon) return false;
  const unsigned long mi = std::strtoul(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || end == text.c_str() + colon + 1) return false;
  major_out = static_cast<uint32_t>(ma);
  minor_out = static_cast<uint32_t>(mi);
  return true;
}

bool MulFits(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// Total and free bytes of a mounted file system; false when it cannot be asked.
bool FreeSpaceOf(const std::string& mount_point, uint64_t& total, uint64_t& free_bytes) {
  struct statvfs vfs;
  if (::statvfs(mount_point.c_str(), &vfs) != 0) return false;
  return MulFits(vfs.f_blocks, vfs.f_frsize, total) && MulFits(vfs.f_bfree, vfs.f_frsize, free_bytes);
}

std::string DiskIdentity(const DiskDescription& d, const DriveGeometry& g, const PartitionTable& table) {
  std::string id = "disk=" + std::to_string(d.number) + "|node=" + d.node +
                   "|len=" + std::to_string(g.length_bytes) + "|bps=" + std::to_string(g.bytes_per_sector) +
                   "|table=" + table.kind + ":" + table.id;
  if (d.has_sys) id += "|sys=" + d.sys.name + ":" + d.sys.dev + ":" + d.sys.diskseq;
  if (d.image_file) {
    struct stat st;
    if (::stat(d.node.c_str(), &st) == 0)
      id += "|file=" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec);
  }
  return id;
}

// The slots of a disk: the kernel's partitions where sysfs lists them, else the
// partition table read here, else one file system filling the disk.
std::vector<Slot> CollectSlots(const DiskDescription& d, const PartitionTable& table, bool have_table,
                               int disk_fd, const DriveGeometry& g, bool have_geometry) {
  std::vector<Slot> slots;
  const std::string dev_root = GetSystemRoots().dev;
  auto table_entry = [&](uint32_t number) -> const PartitionTableEntry* {
    for (const auto& e : table.entries)
      if (e.number == number) return &e;
    return nullptr;
  };
  if (d.has_sys && !d.sys.partitions.empty()) {
    for (const auto& p : d.sys.partitions) {
      const PartitionTableEntry* e = table_entry(p.number);
      if (e && e->extended) continue;  // the container of logical partitions is no volume
      Slot s;
      s.number = static_cast<int32_t>(p.number);
      s.start = p.start;
      s.size = p.size;
      s.table_type = e ? e->type : 0;
      s.node = JoinPath(dev_root, p.name);
      s.dev = p.dev;
      slots.push_back(s);
    }
    return slots;
  }
  if (!d.has_sys && have_table && !table.entries.empty()) {
    for (const auto& e : table.entries) {
      if (e.extended) continue;
      Slot s;
      s.number = static_cast<int32_t>(e.number);
      s.start = e.start;
      s.size = e.size;
      s.table_type = e.type;
      slots.push_back(s);
    }
    return slots;
  }
  if (have_table || disk_fd < 0 || !have_geometry) return slots;  // an empty table holds nothing
  FileSystemProbe probe;
  if (!ProbeFileSystem(disk_fd, 0, g.length_bytes, g.bytes_per_sector, probe)) return slots;
  Slot s;
  s.number = 0;
  s.start = 0;
  s.size = g.length_bytes / 512;
  s.node = d.node;
  if (d.has_sys) s.dev = d.sys.dev;
  slots.push_back(s);
  return slots;
}

// A volume record from one slot (start and count in bytes, as regions are
// worked out later). False when it is not listed: no table type and no file
// system that gives one, or a range that cannot be on any disk.
bool FillVolume(const Slot& s, int32_t disk_number, int probe_fd, uint64_t probe_offset,
                uint32_t sector_size, const std::vector<MountEntry>& mounts, VolumeInfo& info,
                std::string& mount_point, std::string& fs_identity) {
  info = MakeEmptyVolumeInfo();
  mount_point.clear();
  if (s.start > kMaxUnits || s.size > kMaxUnits - s.start) return false;
  const uint64_t start_bytes = s.start * 512;
  const uint64_t length_bytes = s.size * 512;
  info.DriveLetter = kPlaceholderKey;
  info.PartitionType = static_cast<uint16_t>(s.table_type);
  info.DiskNumber = disk_number;
  info.PartitionNumber = s.number;
  info.StartSector = start_bytes;
  info.SectorCount = length_bytes;

  FileSystemProbe probe;
  if (probe_fd >= 0 && ProbeFileSystem(probe_fd, probe_offset, length_bytes, sector_size, probe)) {
    const std::string name = FileSystemDisplayName(probe);
    CopyToWideField(info.FileSystemName, kFsNameChars, name);
    CopyToWideField(info.VolumeLabel, kVolumeLabelChars, probe.label);
    if (uint16_t t = PartitionTypeOfFileSystem(name)) info.PartitionType = t;
    fs_identity = probe.type + ":" + probe.uuid + ":" + probe.label;
  }
  CopyToWideField(info.RootPath, kRootPathChars, s.node);

  uint32_t ma = 0, mi = 0;
  MountEntry mount;
  if (!mounts.empty() && ParseDev(s.dev, ma, mi) && FindMountOfDevice(mounts, ma, mi, s.node, mount))
    mount_point = mount.mount_point;
  uint64_t total = 0, free_bytes = 0;
  bool free_known = true;
  if (!mount_point.empty() && FreeSpaceOf(mount_point, total, free_bytes)) {
    info.TotalBytes = total;
    info.FreeBytes = free_bytes;
  } else {
    // Not mounted: a FAT or NTFS volume tells its free space itself. Any other
    // is shown neither full nor empty of files: used and free stay 0, unknown.
    info.TotalBytes = length_bytes;
    info.FreeBytes = 0;
    free_known = probe_fd >= 0 && MeasureFreeBytes(probe_fd, probe_offset, length_bytes, info.FreeBytes);
  }
  info.UsedBytes = free_known && info.TotalBytes > info.FreeBytes ? info.TotalBytes - info.FreeBytes : 0;
  return info.PartitionType != 0;
}

VolumeInfo MakeFreeEntry(int32_t disk, uint64_t start, uint64_t count, uint64_t bytes) {
  VolumeInfo v = MakeEmptyVolumeInfo();
  v.DriveLetter = kPlaceholderKey;
  v.DiskNumber = disk;
  v.StartSector = start;
  v.SectorCount = count;
  v.TotalBytes = bytes;
  v.FreeBytes = bytes;
  return v;
}

}  // namespace

CDiskManager::CDiskManager() : keys_(&SourceKeyRegistry::ForProcess()) {}
CDiskManager::CDiskManager(SourceKeyRegistry& keys) : keys_(&keys) {}
CDiskManager::~CDiskManager() = default;

void CDiskManager::AddDriveRegions(int32_t disk, const std::string& disk_id, std::vector<Entry>& entries,
                                   bool have_geometry, uint32_t bytes_per_sector,
                                   uint64_t total_sectors) {
  const uint64_t bps = bytes_per_sector ? bytes_per_sector : 512;
  const uint64_t per_track = 63;
  const uint64_t per_cylinder = 255 * 63;
  for (auto& e : entries) {
    e.info.StartSector /= bps;
    e.info.SectorCount /= bps;
  }
  // Worked in 64 bits with every difference taken only when it is positive: a
  // volume at sector 0 (a card without a partition table) or one that ends past
  // the disk's end must not open a region that wraps around.
  const uint64_t limit = have_geometry ? total_sectors : UINT64_MAX;
  std::vector<Entry> added;
  auto add = [&](uint64_t start, uint64_t count) {
    uint64_t bytes = 0;
    if (!MulFits(count, bps, bytes)) return;
    Entry r;
    r.info = MakeFreeEntry(disk, start, count, bytes);
    r.identity = disk_id + "|free=" + std::to_string(start) + "+" + std::to_string(count);
    added.push_back(std::move(r));
  };
  uint64_t cursor = per_track;
  for (const auto& e : entries) {
    const uint64_t gap_end = std::min<uint64_t>(e.info.StartSector, limit);
    if (gap_end > cursor && gap_end - cursor > per_cylinder) add(cursor, gap_end - cursor);
    uint64_t end = 0;
    if (__builtin_add_overflow(e.info.StartSector, e.info.SectorCount, &end)) end = UINT64_MAX;
    cursor = std::max(cursor, end);  // a volume inside another never moves it back
  }
  if (have_geometry && total_sectors > cursor && total_sectors - cursor > per_cylinder)
    add(cursor, total_sectors - cursor);
  for (auto& r : added) entries.push_back(std::move(r));
}

int CDiskManager::EnumerateVolumes() {
  cursor_disk_ = 0;
  cursor_index_ = 0;
  disks_.clear();

  const SystemRoots roots = GetSystemRoots();
  std::vector<FolderEntry> listing;
  const bool have_sysfs = ListFolder(roots.sys_block, listing) == 0;
  const std::vector<int> mapped = ListMappedDriveNumbers();
  if (!have_sysfs && mapped.empty()) return 0;

  std::vector<int> numbers;
  const size_t sys_count = ListWholeDiskNames(roots.sys_block).size();
  for (size_t i = 0; i < sys_count; ++i) numbers.push_back(static_cast<int>(i));
  numbers.insert(numbers.end(), mapped.begin(), mapped.end());
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

  std::vector<MountEntry> mounts;
  ReadMountInfo(roots.mountinfo, mounts);  // unreadable: nothing counts as mounted

  std::map<int32_t, std::vector<Entry>> work;
  for (int n : numbers) {
    // Fixed disks are left out before anything of theirs is opened.
    DiskDescription d;
    if (DescribeDisk(n, d) != 0 || !IsRemovableMediumDisk(d)) continue;
    DriveGeometry g;
    const bool have_geometry = ReadDriveGeometry(d, g) == 0;
    if (have_geometry) bytes_per_sector_ = static_cast<int32_t>(g.bytes_per_sector);
    // Without a geometry the disk's own sector size as sysfs gives it, never
    // that of the disk read before, which may differ.
    const uint32_t sector_size = have_geometry ? g.bytes_per_sector : d.has_sys ? d.sys.logical_block_size : 512;

    PlatformFile disk_file;
    const bool disk_open = disk_file.OpenReadOnly(d.node) == 0;
    PartitionTable table;
    const bool have_table = disk_open && ReadPartitionTable(disk_file.fd(), sector_size, table);
    const std::string disk_id = DiskIdentity(d, g, table);

    std::vector<Entry> entries;
    for (const Slot& s : CollectSlots(d, table, have_table, disk_open ? disk_file.fd() : -1, g,
                                      have_geometry)) {
      Entry e;
      std::string fs_id;
      if (s.start > kMaxUnits) continue;
      if (!FillVolume(s, n, disk_open ? disk_file.fd() : -1, s.start * 512, sector_size, mounts, e.info,
                      e.mount_point, fs_id))
        continue;
      e.identity = disk_id + "|vol=" + std::to_string(s.number) + "@" + std::to_string(s.start) + "+" +
                   std::to_string(s.size) + "|fs=" + fs_id;
      entries.push_back(std::move(e));
    }
    auto by_start = [](const Entry& a, const Entry& b) { return CompareVolumeStart(a.info, b.info); };
    if (!entries.empty()) {
      std::stable_sort(entries.begin(), entries.end(), by_start);
      AddDriveRegions(n, disk_id, entries, have_geometry, sector_size, g.total_sectors);
      std::stable_sort(entries.begin(), entries.end(), by_start);
      work[n] = std::move(entries);
    } else if (have_geometry) {
      uint64_t bytes = 0;
      if (!MulFits(g.total_sectors, g.bytes_per_sector, bytes)) continue;
      Entry whole;
      whole.info = MakeFreeEntry(n, 0, g.total_sectors, bytes);
      whole.identity = disk_id + "|whole";
      work[n].push_back(std::move(whole));
    }
  }

  // Keys, in list order, from the registry that keeps them unique for the run.
  std::vector<std::string> identities;
  for (const auto& [n, entries] : work)
    for (const auto& e : entries) identities.push_back(e.identity);
  std::vector<uint16_t> retired;
  const std::vector<uint16_t> keys = keys_->Assign(identities, retired);
  for (uint16_t k : retired) ClearKeyMountPoint(k);
  size_t i = 0;
  for (auto& [n, entries] : work) {
    auto list = std::make_unique<std::vector<VolumeInfo>>();
    for (auto& e : entries) {
      const uint16_t key = keys[i++];
      if (key == 0) continue;  // no key left that no other medium had: not offered
      e.info.DriveLetter = key;
      if (!e.mount_point.empty())
        SetKeyMountPoint(key, e.mount_point);
      else
        ClearKeyMountPoint(key);
      list->push_back(e.info);
    }
    if (!list->empty()) disks_[n] = std::move(list);
  }
  return 1;
}

int CDiskManager::GetNextVolume(VolumeInfo& out) {
  for (auto it = disks_.lower_bound(cursor_disk_); it != disks_.end(); ++it) {
    if (it->first != cursor_disk_) {
      cursor_disk_ = it->first;
      cursor_index_ = 0;
    }
    const auto& list = *it->second;
    if (cursor_index_ >= 0 && static_cast<size_t>(cursor_index_) < list.size()) {
      out = list[static_cast<size_t>(cursor_index_)];
      ++cursor_index_;
      return 1;
    }
    if (it->first == INT32_MAX) break;
    cursor_disk_ = it->first + 1;
    cursor_index_ = 0;
  }
  return 0;
}

int CDiskManager::GetAllVolumes(std::vector<VolumeInfo>& out) {
  out.clear();
  for (const auto& [n, list] : disks_) out.insert(out.end(), list->begin(), list->end());
  return 1;
}

void CDiskManager::RefreshVolumes(const std::vector<VolumeInfo>& previous, std::vector<VolumeInfo>& out) {
  EnumerateVolumes();
  for (const VolumeInfo& p : previous) {
    bool present = false;
    auto it = disks_.find(p.DiskNumber);
    if (it != disks_.end()) {
      for (const VolumeInfo& v : *it->second) {
        // By place alone: a medium reformatted in the same reader is still there
        // (under a new key, as its contents changed), not gone.
        if (v.StartSector == p.StartSector) {
          present = true;
          break;
        }
      }
    }
    if (!present) out.push_back(p);
  }
}

int CDiskManager::QueryVolume(const std::string& volume_path, VolumeInfo& out) {
  out = MakeEmptyVolumeInfo();
  const SystemRoots roots = GetSystemRoots();
  PlatformFile volume;
  if (volume.OpenReadOnly(volume_path) != 0) return 0;

  // Which sysfs entry the node is: by device number, or by name for a stand-in file.
  std::string disk_name, partition_name;
  struct stat st;
  bool found = false;
  if (::fstat(volume.fd(), &st) == 0 && S_ISBLK(st.st_mode)) {
    found = FindSysBlockByDevNumber(roots.sys_block, major(st.st_rdev), minor(st.st_rdev), disk_name,
                                    partition_name);
  } else {
    const std::string name = volume_path.substr(volume_path.rfind('/') + 1);
    if (JoinPath(roots.dev, name) == volume_path) {
      for (const std::string& disk : ListWholeDiskNames(roots.sys_block)) {
        SysBlockDisk sd;
        if (!ReadSysBlockDisk(roots.sys_block, disk, sd)) continue;
        if (sd.name == name) {
          disk_name = disk;
          found = true;
        }
        for (const auto& p : sd.partitions) {
          if (p.name == name) {
            disk_name = disk;
            partition_name = name;
            found = true;
          }
        }
        if (found) break;
      }
    }
  }
  if (!found) return 0;
  SysBlockDisk sd;
  if (!ReadSysBlockDisk(roots.sys_block, disk_name, sd)) return 0;

  Slot s;
  s.node = volume_path;
  if (partition_name.empty()) {
    s.number = 0;
    s.size = sd.size;
    s.dev = sd.dev;
  } else {
    for (const auto& p : sd.partitions) {
      if (p.name != partition_name) continue;
      s.number = static_cast<int32_t>(p.number);
      s.start = p.start;
      s.size = p.size;
      s.dev = p.dev;
    }
  }
  const int32_t disk_number = DriveNumberOfSysDisk(disk_name);
  // The table type byte comes from the disk's own table.
  if (s.number > 0) {
    PlatformFile disk_file;
    PartitionTable table;
    if (disk_file.OpenReadOnly(JoinPath(roots.dev, disk_name)) == 0 &&
        ReadPartitionTable(disk_file.fd(), sd.logical_block_size, table)) {
      for (const auto& e : table.entries)
        if (e.number == static_cast<uint32_t>(s.number)) s.table_type = e.type;
    }
  }
  std::vector<MountEntry> mounts;
  ReadMountInfo(roots.mountinfo, mounts);
  // The node is the volume itself: its file system starts at its first byte.
  std::string mount_point, fs_id;
  FillVolume(s, disk_number, volume.fd(), 0, sd.logical_block_size, mounts, out, mount_point, fs_id);
  out.DriveLetter = 0;
  if (disk_number < 0) {
    out.DiskNumber = -1;
    out.PartitionNumber = -1;
  }
  return 1;
}

int CDiskManager::QueryPartitionFromLayout(VolumeInfo& info) {
  DiskDescription d;
  if (int rc = DescribeDisk(info.DiskNumber, d)) return rc;
  PlatformFile disk_file;
  if (int rc = disk_file.OpenReadOnly(d.node)) return rc;
  DriveGeometry g;
  const uint32_t sector_size = ReadDriveGeometry(d, g) == 0 ? g.bytes_per_sector : 512;
  PartitionTable table;
  if (!ReadPartitionTable(disk_file.fd(), sector_size, table)) return ERROR_NOT_SUPPORTED;
  for (const auto& e : table.entries) {
    if (e.start == 0 || e.number == 0 || e.number != static_cast<uint32_t>(info.PartitionNumber)) continue;
    if (e.start > kMaxUnits || e.size > kMaxUnits - e.start) break;
    info.StartSector = e.start * 512;
    info.SectorCount = e.size * 512;
    break;
  }
  return 0;
}

bool CDiskManager::QueryMountPoint(const std::string& device_name, std::string& mount_point) {
  const SystemRoots roots = GetSystemRoots();
  std::string dev;
  for (const std::string& disk : ListWholeDiskNames(roots.sys_block)) {
    SysBlockDisk sd;
    if (!ReadSysBlockDisk(roots.sys_block, disk, sd)) continue;
    if (sd.name == device_name) dev = sd.dev;
    for (const auto& p : sd.partitions)
      if (p.name == device_name) dev = p.dev;
    if (!dev.empty()) break;
  }
  uint32_t ma = 0, mi = 0;
  if (!ParseDev(dev, ma, mi)) return false;
  std::vector<MountEntry> mounts;
  if (ReadMountInfo(roots.mountinfo, mounts) != 0) return false;
  MountEntry m;
  if (!FindMountOfDevice(mounts, ma, mi, JoinPath(roots.dev, device_name), m)) return false;
  mount_point = m.mount_point;
  return true;
}

}  // namespace halvo
