#include "engines/fast_fat_recovery.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "catalogue/scan_session.h"
#include "common/output_names.h"
#include "common/text.h"
#include "engines/core/le_bytes.h"
#include "platform/fs.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

constexpr uint32_t kFat12MaxClusters = 0xFF5;
constexpr uint32_t kFat16MaxClusters = 0xFFF5;
constexpr uint32_t kFat32MaxClusters = 0x0FFFFFF5;

bool StartsWithDotEntries(const uint8_t* block, size_t length) {
  // "." and a blank, then an entry whose name starts with "..".
  return length >= 64 && block[0] == '.' && block[1] == ' ' && block[32] == '.' &&
         block[33] == '.';
}

std::string ExtensionOf(const std::string& name) {
  std::string ext;
  if (!GetFileExt(name, ext)) return std::string();
  return ext;
}

}  // namespace

CFastFatRecovery::CFastFatRecovery() : boot_area_(kBootAreaBytes, 0) {}

CFastFatRecovery::~CFastFatRecovery() {
  // The catalogue flushes itself; the reader closes last.
  catalogue_.reset();
  window_.reset();
}

void CFastFatRecovery::ResetOpenState() {
  opened_ = false;
  window_.reset();
  window_loaded_bytes_ = 0;
  bitmap_.clear();
  ForgetEntrySectors();
  reader_.Close();
}

int CFastFatRecovery::OpenImage(const std::string& image_path, uint16_t source_key) {
  if (reader_.IsOpen()) return 0;
  if (int rc = reader_.OpenImageFile(image_path)) return open_result_ = rc;
  source_key_ = source_key;
  return open_result_ = OpenBootArea(0, 0);
}

int CFastFatRecovery::OpenDisk(int32_t disk_number, uint64_t start_sector, uint64_t sector_count,
                               uint16_t source_key) {
  if (reader_.IsOpen()) return 0;
  if (int rc = reader_.OpenPhysicalDrive(disk_number)) return open_result_ = rc;
  source_key_ = source_key;
  return open_result_ = OpenBootArea(start_sector, sector_count);
}

// start and count are in the medium's own sectors; everything after the boot
// area is addressed in the volume's sectors (its boot sector's size).
int CFastFatRecovery::OpenBootArea(uint64_t start_sector, uint64_t sector_count) {
  const uint32_t native = reader_.NativeSectorSize();
  const uint32_t boot_sectors = std::max<uint32_t>(1, kBootAreaBytes / native);
  std::vector<uint8_t> boot(std::max<size_t>(kBootAreaBytes, static_cast<size_t>(boot_sectors) * native));
  uint32_t got = 0;
  int rc = reader_.ReadSectors(boot.data(), boot_sectors, start_sector, static_cast<int32_t>(native), got);
  if (rc == 0 && static_cast<uint64_t>(got) * native < kBootAreaBytes) rc = ERROR_READ_FAULT;
  if (rc != 0) {
    ResetOpenState();
    return rc;
  }
  std::memcpy(boot_area_.data(), boot.data(), kBootAreaBytes);

  FatGeometry g{};
  if (!ReadFatGeometry(boot_area_.data(), boot_area_.size(), g)) {
    ResetOpenState();
    return ERROR_INVALID_PARAMETER;
  }
  const uint64_t bps = g.BytesPerSector;
  uint64_t start_byte = 0;
  if (__builtin_mul_overflow(start_sector, static_cast<uint64_t>(native), &start_byte) ||
      start_byte % bps != 0) {
    ResetOpenState();
    return ERROR_INVALID_PARAMETER;
  }
  const uint64_t medium_sectors = reader_.TotalBytes() / bps;
  const uint64_t volume_start = start_byte / bps;
  if (volume_start >= medium_sectors) {
    ResetOpenState();
    return ERROR_INVALID_PARAMETER;
  }
  uint64_t range = medium_sectors - volume_start;
  range_start_ = start_sector;
  range_medium_sectors_ = reader_.TotalSectors() - start_sector;
  if (sector_count != 0) range_medium_sectors_ = std::min(range_medium_sectors_, sector_count);
  medium_sector_size_ = native;
  if (sector_count != 0) {
    uint64_t count_bytes = 0;
    if (!__builtin_mul_overflow(sector_count, static_cast<uint64_t>(native), &count_bytes))
      range = std::min(range, count_bytes / bps);
  }

  // The records count in the medium's sectors: the data area must start on one.
  uint64_t data_area_medium = 0;
  if ((static_cast<uint64_t>(g.DataStart) * bps) % native != 0 ||
      !ConvertSectors(g.DataStart, static_cast<uint32_t>(bps), native, data_area_medium)) {
    ResetOpenState();
    return ERROR_INVALID_PARAMETER;
  }
  data_area_medium_ = data_area_medium;

  geometry_ = g;
  bytes_per_sector_ = static_cast<int32_t>(bps);
  volume_start_ = volume_start;
  volume_sector_count_ = range;
  data_start_ = g.DataStart;
  sectors_per_cluster_ = g.SectorsPerCluster;
  root_sectors_ = g.IsFat32 ? 0 : g.RootSectors;
  root_folder_id_ = g.IsFat32 ? g.RootFolderId : 0;
  volume_ = MakeFatVolumeInfo(g, volume_start_);

  // The volume cannot reach past its range, whatever its boot sector says.
  const uint64_t total = std::min<uint64_t>(g.TotalSectors, volume_sector_count_);
  if (total <= data_start_ || sectors_per_cluster_ == 0) {
    ResetOpenState();
    return ERROR_INVALID_PARAMETER;
  }
  const uint64_t whole = (total - data_start_) / sectors_per_cluster_;
  const uint64_t partial = (total - data_start_) % sectors_per_cluster_ != 0 ? 1 : 0;
  if (g.IsFat32) {
    kind_ = FatKind::Fat32;
  } else {
    // The volume's own cluster count decides between 12- and 16-bit entries: an
    // image cut short is still the volume its boot sector describes.
    kind_ = g.ClusterCount < 4085 ? FatKind::Fat12 : FatKind::Fat16;
  }
  const uint32_t kind_max = kind_ == FatKind::Fat32   ? kFat32MaxClusters
                            : kind_ == FatKind::Fat16 ? kFat16MaxClusters
                                                      : kFat12MaxClusters;
  cluster_count_ = static_cast<uint32_t>(std::min<uint64_t>(whole + partial, kind_max));
  max_cluster_ = static_cast<uint32_t>(std::min<uint64_t>(whole, kind_max)) + 1;

  table_start_ = volume_start_ + g.FatStart;
  table_sectors_ = g.SectorsPerFat;
  const uint64_t table_bytes = static_cast<uint64_t>(table_sectors_) * bps;
  window_capacity_ = static_cast<uint32_t>(std::min<uint64_t>(kWindowBytes, table_bytes));
  window_capacity_ -= window_capacity_ % static_cast<uint32_t>(bps);
  window_.reset(window_capacity_ ? new (std::nothrow) uint8_t[window_capacity_] : nullptr);
  window_start_ = 0;
  window_loaded_bytes_ = 0;
  if (window_) LoadWindow(0);  // a failure here is met again by the first lookup
  bitmap_.clear();
  opened_ = true;
  return 0;
}

int CFastFatRecovery::LoadWindow(uint32_t first_table_sector) {
  if (!window_) return ERROR_NOT_ENOUGH_MEMORY;
  window_loaded_bytes_ = 0;
  const uint32_t bps = static_cast<uint32_t>(bytes_per_sector_);
  if (first_table_sector >= table_sectors_) return ERROR_INVALID_PARAMETER;
  const uint64_t medium_sectors = reader_.TotalBytes() / bps;
  const uint64_t first = table_start_ + first_table_sector;
  if (first >= medium_sectors) return ERROR_READ_FAULT;
  // Clipped to the window, the table and the medium.
  const uint64_t count = std::min<uint64_t>(
      {window_capacity_ / bps, table_sectors_ - first_table_sector, medium_sectors - first});
  uint32_t got = 0;
  const int rc = reader_.ReadSectors(window_.get(), static_cast<uint32_t>(count), first,
                                     bytes_per_sector_, got);
  window_start_ = first_table_sector;
  window_loaded_bytes_ = got * bps;
  if (got == 0) return rc != 0 ? rc : ERROR_READ_FAULT;
  return 0;
}

uint32_t CFastFatRecovery::EntryMask() const {
  return kind_ == FatKind::Fat32 ? 0x0FFFFFFFu : kind_ == FatKind::Fat16 ? 0xFFFFu : 0xFFFu;
}

uint32_t CFastFatRecovery::EndMarkMin() const {
  return kind_ == FatKind::Fat32 ? 0x0FFFFFF8u : kind_ == FatKind::Fat16 ? 0xFFF8u : 0xFF8u;
}

bool CFastFatRecovery::WindowEntry(uint32_t cluster, uint32_t& value) const {
  uint64_t offset = 0;
  uint32_t entry_bytes = 2;
  switch (kind_) {
    case FatKind::Fat32: offset = static_cast<uint64_t>(cluster) * 4; entry_bytes = 4; break;
    case FatKind::Fat16: offset = static_cast<uint64_t>(cluster) * 2; break;
    case FatKind::Fat12: offset = static_cast<uint64_t>(cluster) + cluster / 2; break;
  }
  const uint64_t window_first = static_cast<uint64_t>(window_start_) * static_cast<uint64_t>(bytes_per_sector_);
  if (window_loaded_bytes_ == 0 || offset < window_first ||
      offset + entry_bytes > window_first + window_loaded_bytes_)
    return false;
  const uint8_t* p = window_.get() + (offset - window_first);
  switch (kind_) {
    case FatKind::Fat32: value = LoadLe32(p); break;
    case FatKind::Fat16: value = LoadLe16(p); break;
    case FatKind::Fat12: {
      const uint16_t two = LoadLe16(p);
      value = (cluster & 1) ? (two >> 4) : (two & 0x0FFFu);
      break;
    }
  }
  return true;
}

int CFastFatRecovery::ReadFatEntry(uint32_t cluster, uint32_t& value) {
  if (!window_) {
    value = cluster + 1;
    return 0;
  }
  const uint64_t bps = static_cast<uint64_t>(bytes_per_sector_);
  const uint32_t entry_bytes = kind_ == FatKind::Fat32 ? 4 : 2;
  const uint64_t offset = kind_ == FatKind::Fat32   ? static_cast<uint64_t>(cluster) * 4
                          : kind_ == FatKind::Fat16 ? static_cast<uint64_t>(cluster) * 2
                                                    : static_cast<uint64_t>(cluster) + cluster / 2;
  if (offset + entry_bytes > static_cast<uint64_t>(table_sectors_) * bps) return ERROR_INVALID_PARAMETER;
  if (WindowEntry(cluster, value)) return 0;
  if (int rc = LoadWindow(static_cast<uint32_t>(offset / bps))) return rc;
  return WindowEntry(cluster, value) ? 0 : ERROR_READ_FAULT;
}

uint32_t CFastFatRecovery::RunAfter(uint32_t cluster, uint32_t limit) const {
  // Only what the loaded window shows; NextCluster reads the rest.
  if (!window_) return 0;
  const uint32_t mask = EntryMask();
  const uint32_t end_mark = EndMarkMin();
  uint32_t n = 0;
  for (uint32_t c = cluster; n < limit && InDataArea(c + 1); ++c, ++n) {
    uint32_t entry = 0;
    if (!WindowEntry(c, entry)) break;
    entry &= mask;
    if (entry == c + 1 && entry < end_mark) continue;
    // A free entry goes on to a free one.
    uint32_t following = 0;
    if (entry != 0 || !WindowEntry(c + 1, following) || (following & mask) != 0) break;
  }
  return n;
}

int CFastFatRecovery::NextCluster(uint32_t cluster, uint32_t& next) {
  bool guessed = false;
  return NextCluster(cluster, next, guessed);
}

int CFastFatRecovery::NextCluster(uint32_t cluster, uint32_t& next, bool& guessed) {
  next = 0;
  guessed = false;
  uint32_t entry = 0;
  int rc = ReadFatEntry(cluster, entry);
  if (rc != 0) {
    // An unreadable table: the clusters are taken as consecutive.
    next = cluster + 1;
    guessed = true;
  } else {
    entry &= EntryMask();
    if (entry != 0) {
      next = entry >= EndMarkMin() ? 0 : entry;
    } else {
      // A free entry, as a deleted file leaves its clusters: go on through
      // consecutive free clusters, end at the first used one.
      uint32_t following = 0;
      rc = ReadFatEntry(cluster + 1, following);
      next = (rc != 0 || (following & EntryMask()) == 0) ? cluster + 1 : 0;
      guessed = next != 0;
    }
  }
  if (!InDataArea(next)) next = 0;
  return rc;
}

int CFastFatRecovery::SetCallbacks(ScanProgressCallback scan, RecoverProgressCallback recover,
                                   void* context, int32_t weight) {
  scan_callback_ = scan;
  recover_callback_ = recover;
  context_ = context;
  weight_ = weight;
  return 0;
}

int CFastFatRecovery::LoadAllocationBitmap() {
  bitmap_.clear();
  if (!opened_) return open_result_ != 0 ? open_result_ : ERROR_INVALID_HANDLE;
  // Without a window every entry would read as used and a deep sweep would skip
  // the whole volume: no bitmap then.
  if (!window_) return ERROR_NOT_ENOUGH_MEMORY;
  const uint64_t n = cluster_count_;
  try {
    bitmap_.assign(static_cast<size_t>((n + 7) / 8), 0);
  } catch (const std::bad_alloc&) {
    bitmap_.clear();
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  const uint64_t table_bytes = static_cast<uint64_t>(table_sectors_) * bytes_per_sector_;
  const uint64_t table_entries = kind_ == FatKind::Fat32   ? table_bytes / 4
                                 : kind_ == FatKind::Fat16 ? table_bytes / 2
                                                           : table_bytes * 2 / 3;
  const uint64_t bits = bitmap_.size() * 8;
  auto set_bit = [&](uint64_t c) { bitmap_[(c - 2) / 8] |= static_cast<uint8_t>(1u << ((c - 2) % 8)); };
  for (uint64_t i = 2; i <= n + 1; ++i) {
    // A table too short for the volume describes no more clusters: they stay free.
    if (i >= table_entries) break;
    uint32_t entry = 0;
    if (int rc = ReadFatEntry(static_cast<uint32_t>(i), entry)) {
      bitmap_.clear();
      return rc;
    }
    entry &= EntryMask();
    if (entry != 0) set_bit(i);
    const uint32_t next = entry >= EndMarkMin() ? 0 : entry;
    if (next != 0) {
      if (next < 2 || next - 2 >= bits) break;
      set_bit(next);
    }
  }
  return 0;
}

uint64_t CFastFatRecovery::BitmapSectorCount() {
  if (bitmap_.empty() || medium_sector_size_ == 0 || bytes_per_sector_ <= 0) return 0;
  const uint64_t bytes = (uint64_t{data_start_} + uint64_t{cluster_count_} * sectors_per_cluster_) *
                         static_cast<uint64_t>(bytes_per_sector_);
  return std::min<uint64_t>(range_medium_sectors_,
                            (bytes + medium_sector_size_ - 1) / medium_sector_size_);
}

int CFastFatRecovery::GetNextFreeExtent(uint64_t& sector, uint64_t& length) {
  length = 0;
  if (sector > range_medium_sectors_) {
    sector = range_medium_sectors_;
    return 1;
  }
  // The sweep counts in the medium's sectors, the bitmap in the volume's (a
  // 4096-byte-sector volume in an image of 512-byte sectors).
  const uint64_t medium = medium_sector_size_;
  const uint64_t bps = static_cast<uint64_t>(bytes_per_sector_);
  const uint64_t at_byte = sector * medium;  // within the range: no overflow
  // The reserved and table sectors are never free.
  if (sector > 0 && at_byte < static_cast<uint64_t>(data_start_) * bps) return 1;
  uint64_t v = at_byte / bps, k = 0;
  FreeExtentInVolume(v, k);
  // Rounded outwards when the sizes do not divide: a free sector is never left out.
  const uint64_t first = v * bps / medium;
  const uint64_t end = std::min(k == 0 ? first : ((v + k) * bps + medium - 1) / medium,
                                range_medium_sectors_);
  sector = first;
  length = end > first ? end - first : 0;
  return 1;
}

void CFastFatRecovery::FreeExtentInVolume(uint64_t& sector, uint64_t& length) const {
  length = 0;
  uint64_t r = sector == 0 ? 0 : sector - data_start_;
  const uint64_t spc = sectors_per_cluster_;
  uint64_t k = 0;
  const uint64_t bits = static_cast<uint64_t>(bitmap_.size()) * 8;
  auto used = [&](uint64_t b) { return (bitmap_[b >> 3] >> (b & 7)) & 1; };
  if (spc != 0 && r / spc < bits) {
    uint64_t b = r / spc;
    while (b < bits) {
      if ((b & 7) == 0 && bitmap_[b >> 3] == 0xFF) {
        b += 8;
        continue;
      }
      if (!used(b)) break;
      ++b;
    }
    if (b < bits) {
      r = b * spc;
      uint64_t e = b;
      while (e < bits) {
        if ((e & 7) == 0 && bitmap_[e >> 3] == 0x00) {
          e += 8;
          continue;
        }
        if (used(e)) break;
        ++e;
      }
      k = (std::min(e, bits) - b) * spc;
    }
  }
  const uint64_t at = static_cast<uint64_t>(data_start_) + r;
  if (at + k > volume_sector_count_) k = volume_sector_count_ > at ? volume_sector_count_ - at : 0;
  sector = at;
  length = k;
}

bool CFastFatRecovery::ClusterFirstSector(uint32_t cluster, uint64_t& sector) const {
  return FatClusterToSector(volume_, cluster, sector);
}

uint32_t CFastFatRecovery::DirEntryCluster(const FatDirEntry& entry) const {
  return kind_ == FatKind::Fat32 ? FatFirstCluster(entry) : entry.ClusterLow;
}

int CFastFatRecovery::ReportScan(int32_t percent, int32_t weight, int32_t remaining) {
  if (!scan_callback_) return 0;
  return scan_callback_(context_, percent, weight, remaining, 0, 0, 0, 0);
}

int CFastFatRecovery::Scan(const char* catalogue_name) {
  if (!opened_) return open_result_ != 0 ? open_result_ : ERROR_INVALID_HANDLE;
  folder_map_.clear();
  folders_to_write_.clear();
  folders_to_write_set_.clear();
  depth_cache_.clear();
  directory_queue_.clear();
  pending_files_.clear();
  ForgetEntrySectors();
  catalogue_ = std::make_unique<CScanLog>();
  catalogue_->SetProgressCallback(search_callback_, search_context_);
  if (catalogue_name) return catalogue_->Open(catalogue_name);
  // A new scan starts a new catalogue, never one another engine, source or scan
  // left in the folder. Named by the range's start in the medium's sectors, as the
  // other engines name theirs (a volume's own sectors could give another range's number).
  if (int rc = catalogue_->OpenNew(kCatalogueFast, range_start_)) return rc;

  // Each directory cluster of a sound volume is read once; folders of a damaged
  // one may share clusters. The walk reads at most a few times the volume.
  const uint64_t entries_per_cluster =
      static_cast<uint64_t>(sectors_per_cluster_) * static_cast<uint32_t>(bytes_per_sector_) / kFatDirEntrySize;
  entry_budget_ = std::max<uint64_t>(kMaxDirectoryEntries,
                                     4 * (static_cast<uint64_t>(max_cluster_) + 1) * entries_per_cluster +
                                         static_cast<uint64_t>(root_sectors_) * 16 * 4);
  directory_queue_.push_back(root_folder_id_);
  if (int answer = ReportScan(1, weight_, -1)) return answer;

  std::unordered_set<uint32_t> parsed;
  auto last_report = std::chrono::steady_clock::now();
  int32_t reports = 0;
  while (!directory_queue_.empty()) {
    const uint32_t id = directory_queue_.front();
    directory_queue_.pop_front();
    if (!parsed.insert(id).second) continue;
    ParseDirectoryCluster(id);
    const auto now = std::chrono::steady_clock::now();
    if (now - last_report >= std::chrono::milliseconds(5000)) {
      // What was found so far is in the catalogue before the scan may be stopped.
      WritePendingFiles();
      last_report = now;
      ++reports;
      int answer = 0;
      if (weight_ == 100) {
        answer = ReportScan(std::min(1 + reports, 79), 100, std::max(100 - reports, 11));
      } else if (weight_ == 9) {
        answer = ReportScan(std::min(20 + reports, 79), 9, -1);
      }
      if (answer) return answer;
    }
  }
  WritePendingFiles();
  if (int answer = ReportScan(80, weight_, 10)) return answer;

  for (uint32_t id : folders_to_write_) {
    auto it = folder_map_.find(id);
    if (it == folder_map_.end()) continue;
    FoundFileRecord* rec = catalogue_->AllocRecord();
    if (!rec) break;
    const uint32_t number = rec->RecordNumber;
    const uint32_t parent = it->second.RecordNumber;
    *rec = it->second;
    rec->HeaderOk = 1;
    rec->RecordNumber = number;
    const int depth = GetFolderDepth(parent);
    catalogue_->AddChild(parent, static_cast<uint32_t>(depth), number, rec->ObjectId, rec->Name);
  }
  // Damaged folder links (loops, a "." naming another cluster) hide no find.
  catalogue_->AttachUnreachable();
  catalogue_->Flush();
  return ReportScan(100, weight_, 0);
}

void CFastFatRecovery::FillCommon(FoundFileRecord& r, const FatDirEntry& entry,
                                  const std::string& name, uint32_t first_cluster) const {
  r.SourceKey = source_key_;
  r.EngineCode = engine_code_;
  r.ObjectId = first_cluster;
  r.ClusterSize = static_cast<int32_t>(sectors_per_cluster_ * static_cast<uint32_t>(bytes_per_sector_));
  FileTime t = 0;
  r.CreationTime = FatCreateTimeToFileTime(entry, t) ? t : 0;
  t = 0;
  r.LastAccessTime = FatAccessDateToFileTime(entry, t) ? t : 0;
  t = 0;
  r.LastWriteTime = FatWriteTimeToFileTime(entry, t) ? t : 0;
  r.DataAreaSector = data_area_medium_;
  // A long name in UTF-8 can pass the field (255 UTF-16 units, up to 765 bytes):
  // shortened, it keeps its extension, by which it is searched and sorted.
  CopyToField(r.Name, kFoundNameSize, ShortenNameKeepingExtension(name, kFoundNameSize - 1));
}

void CFastFatRecovery::MarkFolderToWrite(uint32_t folder_id) {
  // Up through the folder map; a loop in damaged folder data ends at a folder met before.
  std::unordered_set<uint32_t> seen;
  uint32_t id = folder_id;
  while (seen.insert(id).second) {
    if (folders_to_write_set_.insert(id).second) folders_to_write_.push_back(id);
    auto it = folder_map_.find(id);
    if (it == folder_map_.end()) break;
    const uint32_t parent = it->second.RecordNumber;
    // Up to the root, whatever its cluster number: a FAT32 root need not be the
    // lowest cluster, and folders below it would be left out of the tree.
    if (parent == id || parent == root_folder_id_ || parent < 2) break;
    id = parent;
  }
}

int CFastFatRecovery::ParseDirectoryCluster(uint32_t folder_id) {
  const uint32_t bps = static_cast<uint32_t>(bytes_per_sector_);
  const bool fixed_root = kind_ != FatKind::Fat32 && folder_id == 0;
  if (!fixed_root && !InDataArea(folder_id)) return ERROR_INVALID_PARAMETER;
  const uint32_t block_sectors = fixed_root ? root_sectors_ : sectors_per_cluster_;
  if (block_sectors == 0) return 0;
  std::vector<uint8_t> block;
  try {
    block.resize(static_cast<size_t>(block_sectors) * bps);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }

  auto known = folder_map_.find(folder_id);
  const bool is_known = known != folder_map_.end();
  const bool folder_deleted = is_known && known->second.IsDeleted != 0;
  uint32_t current_id = folder_id;
  uint32_t cluster = folder_id;
  FatLongName long_name;
  FatChainGuard guard;
  guard.Visit(cluster);
  uint32_t entries_seen = 0;
  const size_t entries_per_block = block.size() / kFatDirEntrySize;

  bool guessed_block = false;
  for (bool first_block = true;; first_block = false) {
    uint64_t block_sector = 0;
    if (!ClusterFirstSector(cluster, block_sector)) return ERROR_INVALID_PARAMETER;
    uint32_t got = 0;
    int rc = reader_.ReadSectors(block.data(), block_sectors, block_sector, bytes_per_sector_, got);
    if (rc != 0) return rc;
    if (got < block_sectors) return ERROR_READ_FAULT;
    // A deleted folder's clusters need not be consecutive: a guessed continuation
    // that holds no entries is another file's data, not more of this folder.
    if (guessed_block &&
        !IsFatDirectoryCluster(block.data(), static_cast<uint32_t>(block.size())))
      return 0;
    // A known folder whose clusters were reused no longer starts with "." and "..".
    if (first_block && is_known && folder_id != root_folder_id_ &&
        !StartsWithDotEntries(block.data(), block.size()))
      return 0;

    for (size_t i = 0; i < entries_per_block; ++i) {
      if (++entries_seen > kMaxDirectoryEntries) return 0;
      if (entry_budget_ == 0) return 0;
      --entry_budget_;
      const uint8_t* p = block.data() + i * kFatDirEntrySize;
      const uint64_t entry_sector = block_sector + (i * kFatDirEntrySize) / bps;
      if (p[0] == kFatEntryEnd) return 0;
      try {
        if (!IsValidFatDirEntry(p, i + 1 < entries_per_block)) {
          long_name.Reset();
          continue;
        }
        const FatDirEntry entry = LoadFatDirEntry(p);
        if (IsLongNamePiece(entry)) {
          if (!long_name.AddPiece(p)) return 0;  // a run too long for any name
          continue;
        }
        const bool entry_deleted = IsDeletedEntry(entry);
        if (entry.Attributes & kFatAttrDirectory) {
          const std::string name =
              long_name.HasName() ? long_name.ToUtf8() : FatShortName(entry, true);
          long_name.Reset();
          if (name == ".") {
            current_id = DirEntryCluster(entry);
            continue;
          }
          if (name.rfind("..", 0) == 0) continue;
          uint32_t first = DirEntryCluster(entry);
          if (kind_ == FatKind::Fat32 && entry_deleted && entry.ClusterHigh == 0) {
            uint16_t high = 0;
            FindClusterHighWordForFolder(entry.ClusterLow, high);
            first = (static_cast<uint32_t>(high) << 16) | entry.ClusterLow;
          }
          FoundFileRecord r = MakeEmptyRecord();
          FillCommon(r, entry, name, first);
          r.IsFolder = 1;
          r.IsDeleted = (entry_deleted || folder_deleted) ? 1 : 0;
          r.HeaderOk = 1;
          r.RecordNumber = current_id;  // the parent, until the record is written
          // An entry naming a folder again below that folder is the repeat of
          // a loop: the folder keeps its first entry.
          const auto parent_of = [this](uint32_t id, uint32_t& up) {
            auto it = folder_map_.find(id);
            if (it == folder_map_.end()) return false;
            up = it->second.RecordNumber;
            return true;
          };
          if (first != 0 && first != current_id && InDataArea(first) &&
              !ClosesFolderLoop(first, current_id, parent_of, kMaxFolderDepth)) {
            directory_queue_.push_back(first);
            folder_map_[first] = r;
          }
        } else if (!(entry.Attributes & kFatAttrVolumeLabel)) {
          // Every entry that is neither a folder nor the label is a file, with or
          // without its archive bit (cameras and backup tools clear it).
          // Most entries are live files in live folders: their names are not built.
          if (!entry_deleted && !folder_deleted) {
            long_name.Reset();
            continue;
          }
          const std::string name =
              long_name.HasName() ? long_name.ToUtf8() : FatShortName(entry, false);
          long_name.Reset();
          if (!catalogue_) return ERROR_NOT_ENOUGH_MEMORY;
          // The high word, when searched, starts at 0: the low word's cluster.
          const uint32_t first = DirEntryCluster(entry);
          PendingFile file;
          file.record = MakeEmptyRecord();
          FoundFileRecord& r = file.record;
          FillCommon(r, entry, name, first);
          r.FileSize = entry.FileSize;
          // Through a local: the record is packed, its field may not be aligned.
          uint64_t metadata_sector = 0;
          ConvertSectors(entry_sector, bps, medium_sector_size_, metadata_sector);
          r.MetadataSector = metadata_sector;
          r.VolumeStartSector = range_start_;
          r.HeaderOk = 1;
          file.parent = current_id;
          file.depth = static_cast<uint32_t>(GetFolderDepth(current_id));
          file.search_high = kind_ == FatKind::Fat32 && entry_deleted && entry.ClusterHigh == 0;
          if (file.search_high) file.ext = ExtensionOf(name);  // of the whole name
          pending_files_.push_back(file);
          MarkFolderToWrite(current_id);
          if (pending_files_.size() >= kMaxPendingFiles) {
            if (int rc = WritePendingFiles()) return rc;
          }
        } else {
          long_name.Reset();  // the volume label
        }
      } catch (const std::exception&) {
        // One damaged entry must not end the walk.
        long_name.Reset();
      }
    }

    if (fixed_root) return 0;
    uint32_t next = 0;
    bool guessed = false;
    NextCluster(cluster, next, guessed);
    if (next == 0 || next == cluster || !guard.Visit(next)) return 0;
    cluster = next;
    guessed_block = guessed;
  }
}

int CFastFatRecovery::WritePendingFiles() {
  if (pending_files_.empty()) return 0;
  const int32_t bps = bytes_per_sector_;
  // The high-word search of FindClusterHighWord, one high word at a time over
  // every file still searching, each round's reads in sector order. A file's
  // answer is the same: the first high word whose sector shows its signature.
  std::vector<uint32_t> searching, waiting;
  for (uint32_t i = 0; i < pending_files_.size(); ++i)
    if (pending_files_[i].search_high && !pending_files_[i].ext.empty()) searching.push_back(i);
  std::vector<std::pair<uint64_t, uint32_t>> probes;
  for (uint32_t h = 0; h <= kMaxHighWord && !searching.empty(); ++h) {
    probes.clear();
    waiting.clear();
    for (uint32_t i : searching) {
      uint64_t sector = 0;
      const Candidate c =
          HighWordCandidate(static_cast<uint16_t>(pending_files_[i].record.ObjectId), h, sector);
      if (c == Candidate::kRead) probes.emplace_back(sector, i);
      if (c == Candidate::kSkip) waiting.push_back(i);
      // At the end the high word stays 0.
    }
    std::sort(probes.begin(), probes.end());
    for (const auto& [sector, i] : probes) {
      PendingFile& file = pending_files_[i];
      try {
        const uint8_t* data = nullptr;
        uint32_t got = 0;
        if (ReadEntrySector(sector, data, got) != 0 || got == 0) continue;  // ends: high word 0
        const bool shows = parser_.VerifyFileType(data, bps, file.ext.c_str(), &reader_, bps,
                                                  sector) != 0;
        // What the signature check will find at the cluster the search settles
        // on: this one, or the low word's own when none shows the signature.
        if (shows || h == 0) {
          file.verdict_sector = sector;
          file.verdict = shows ? 1 : 0;
        }
        if (shows) {
          file.record.ObjectId = (h << 16) | (file.record.ObjectId & 0xFFFF);
          continue;
        }
      } catch (const std::exception&) {
        file.dropped = true;  // as a damaged entry: no record
        continue;
      }
      waiting.push_back(i);
    }
    searching.swap(waiting);
  }
  // The signature checks, in sector order; a sector the search has just judged
  // for the same extension is not read again.
  probes.clear();
  for (uint32_t i = 0; i < pending_files_.size(); ++i) {
    PendingFile& file = pending_files_[i];
    if (file.dropped) continue;
    uint64_t sector = 0;
    std::string ext;
    if (!SignatureSector(file.record, sector, ext)) {
      file.record.HeaderOk = 1;  // no sector to look at
      continue;
    }
    if (file.verdict >= 0 && sector == file.verdict_sector && ext == file.ext) {
      file.record.HeaderOk = file.verdict;
      continue;
    }
    probes.emplace_back(sector, i);
  }
  std::sort(probes.begin(), probes.end());
  for (const auto& [sector, i] : probes) {
    FoundFileRecord& r = pending_files_[i].record;
    try {
      r.HeaderOk = CheckFileSignature(r, sectors_per_cluster_);
    } catch (const std::exception&) {
      // The record stands unchecked.
    }
  }
  int result = 0;
  for (const PendingFile& file : pending_files_) {
    if (file.dropped) continue;
    FoundFileRecord* r = catalogue_ ? catalogue_->AllocRecord() : nullptr;
    if (!r) {
      result = ERROR_NOT_ENOUGH_MEMORY;
      break;
    }
    const uint32_t number = r->RecordNumber;
    *r = file.record;
    r->RecordNumber = number;
    catalogue_->AddChild(file.parent, file.depth, number, file.record.ObjectId, nullptr);
  }
  pending_files_.clear();
  return result;
}

int CFastFatRecovery::GetFolderDepth(uint32_t folder_id) {
  auto cached = depth_cache_.find(folder_id);
  if (cached != depth_cache_.end()) return cached->second;

  // Up through the ".." links on disk; only the first two entries are looked at,
  // so one sector is read per level.
  std::vector<uint8_t> buf(static_cast<size_t>(bytes_per_sector_));
  std::vector<uint32_t> path;  // the folders passed, nearest first
  std::unordered_set<uint32_t> visited;
  int above = 0;  // the depth of the folder the walk ended at, when known
  uint32_t f = folder_id;
  while (static_cast<int>(path.size()) < kMaxFolderDepth) {
    visited.insert(f);
    // The top of the tree: the root, or the ".." of a top-level folder (cluster 0).
    if (f == root_folder_id_ || f == 0) break;
    uint64_t sector = 0;
    if (!ClusterFirstSector(f, sector)) break;
    uint32_t got = 0;
    if (reader_.ReadSectors(buf.data(), 1, sector, bytes_per_sector_, got) != 0 || got != 1) break;
    const uint8_t* p = buf.data();
    const FatDirEntry dot = LoadFatDirEntry(p), dotdot = LoadFatDirEntry(p + kFatDirEntrySize);
    if (dot.Attributes == kFatAttrVolumeLabel || dot.Name[0] != '.' || dotdot.Name[0] != '.' ||
        dotdot.Name[1] != '.')
      break;
    path.push_back(f);
    const uint32_t parent = FatFirstCluster(dotdot);
    if (parent == 0 || visited.count(parent)) break;
    auto known = depth_cache_.find(parent);
    if (known != depth_cache_.end()) {
      above = known->second;
      break;
    }
    f = parent;
  }
  // Each folder passed is one level below the next.
  const int total = above + static_cast<int>(path.size());
  for (size_t i = 0; i < path.size(); ++i) depth_cache_.emplace(path[i], total - static_cast<int>(i));
  depth_cache_.emplace(folder_id, total);
  return total;
}

CFastFatRecovery::Candidate CFastFatRecovery::HighWordCandidate(uint16_t low_word, uint32_t high,
                                                               uint64_t& sector) const {
  const uint32_t cluster = (high << 16) | low_word;
  if (cluster > max_cluster_) return Candidate::kEnd;
  if (cluster < 2) return Candidate::kSkip;
  if (!ClusterFirstSector(cluster, sector) || sector >= volume_start_ + volume_sector_count_)
    return Candidate::kEnd;
  return Candidate::kRead;
}

int CFastFatRecovery::FindClusterHighWord(
    uint16_t low_word, uint16_t& high_word,
    const std::function<bool(const uint8_t* sector, uint64_t number)>& starts_here) {
  for (uint32_t h = 0; h <= kMaxHighWord; ++h) {
    uint64_t s = 0;
    const Candidate c = HighWordCandidate(low_word, h, s);
    if (c == Candidate::kEnd) return 0;
    if (c == Candidate::kSkip) continue;
    const uint8_t* data = nullptr;
    uint32_t got = 0;
    if (int rc = ReadEntrySector(s, data, got)) return rc;
    if (got == 0) return 0;
    if (starts_here(data, s)) {
      high_word = static_cast<uint16_t>(h);
      return 0;
    }
  }
  return 0;
}

int CFastFatRecovery::FindClusterHighWordForFolder(uint16_t low_word, uint16_t& high_word) {
  const size_t size = static_cast<size_t>(bytes_per_sector_);
  return FindClusterHighWord(low_word, high_word, [size](const uint8_t* sector, uint64_t) {
    return StartsWithDotEntries(sector, size);
  });
}

bool CFastFatRecovery::SignatureSector(const FoundFileRecord& record, uint64_t& sector,
                                       std::string& ext) const {
  ext = ExtensionOf(FieldToString(record.Name, kFoundNameSize));
  return !ext.empty() &&
         FatRecordClusterSector(record, medium_sector_size_, static_cast<uint32_t>(bytes_per_sector_),
                                root_sectors_, record.ObjectId, sector);
}

int CFastFatRecovery::CheckFileSignature(const FoundFileRecord& record, uint32_t sectors_per_cluster) {
  (void)sectors_per_cluster;  // the record's cluster size gives it
  uint64_t s = 0;
  std::string ext;
  if (!SignatureSector(record, s, ext)) return 1;  // no sector to look at
  const uint8_t* data = nullptr;
  uint32_t got = 0;
  if (ReadEntrySector(s, data, got) == 0 && got == 1 &&
      !parser_.VerifyFileType(data, bytes_per_sector_, ext.c_str(), &reader_, bytes_per_sector_,
                              s))
    return 0;
  return 1;
}

int CFastFatRecovery::ReadEntrySector(uint64_t s, const uint8_t*& data, uint32_t& got) {
  got = 0;
  const uint32_t bps = static_cast<uint32_t>(bytes_per_sector_);
  if (entry_window_count_ != 0 && s >= entry_window_first_ &&
      s - entry_window_first_ < entry_window_count_) {
    data = entry_window_.data() + (s - entry_window_first_) * bps;
    got = 1;
    return 0;
  }
  // A sector just past the window reads a window twice as large next (up to
  // 64 KiB); any other sector a small one, so that files far apart cost little
  // more than their one sector.
  const uint32_t max_batch = std::max<uint32_t>(1, 65536 / bps);
  const bool near = entry_window_count_ != 0 && s >= entry_window_first_ &&
                    s - entry_window_first_ < 2ull * entry_window_batch_;
  entry_window_batch_ =
      near ? std::min(entry_window_batch_ * 2, max_batch) : std::min<uint32_t>(8, max_batch);
  // Never past the volume, where the window's read would fail and the sector's not.
  const uint64_t end = volume_start_ + volume_sector_count_;
  const uint32_t n =
      s < end ? static_cast<uint32_t>(std::min<uint64_t>(entry_window_batch_, end - s)) : 1;
  entry_window_count_ = 0;
  try {
    entry_window_.resize(static_cast<size_t>(max_batch) * bps);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  uint32_t read = 0;
  int rc = n > 1 ? reader_.ReadSectors(entry_window_.data(), n, s, bytes_per_sector_, read) : 0;
  if (n <= 1 || rc != 0 || read == 0) {
    // The sector alone, as it reads by itself: a bad sector elsewhere in the
    // window must not hide it.
    read = 0;
    rc = reader_.ReadSectors(entry_window_.data(), 1, s, bytes_per_sector_, read);
    if (rc != 0) return rc;
    if (read == 0) return 0;
    read = 1;
  }
  entry_window_first_ = s;
  entry_window_count_ = read;
  data = entry_window_.data();
  got = 1;
  return 0;
}

int CFastFatRecovery::GetFolderItems(const FoundFileRecord* folder, int32_t depth,
                                     FoundFileList& out) {
  if (!folder && depth != 0) return ERROR_INVALID_PARAMETER;
  if (!catalogue_) return 0;
  const uint32_t id = folder ? folder->ObjectId : root_folder_id_;
  catalogue_->Flush();
  return catalogue_->ListChildren(MakeFolderKey(static_cast<uint32_t>(depth), id), out);
}

int CFastFatRecovery::GetFolderFileCount(const FoundFileRecord* folder, int32_t depth,
                                         int32_t& count) {
  if (!folder && depth != 0) return ERROR_INVALID_PARAMETER;
  if (!catalogue_) return 0;
  const uint32_t id = folder ? folder->ObjectId : root_folder_id_;
  catalogue_->Flush();
  return catalogue_->CountFiles(MakeFolderKey(static_cast<uint32_t>(depth), id), count);
}

uint64_t CFastFatRecovery::GetRecordCount() {
  return catalogue_ ? catalogue_->GetRecordCount() : 0;
}

int CFastFatRecovery::GetParentPath(const FoundFileRecord* record, std::string& out) {
  if (!catalogue_) return ERROR_INVALID_PARAMETER;
  return catalogue_->GetFullPath(record, out);
}

FatCopySource CFastFatRecovery::CopySource() {
  FatCopySource s;
  s.reader = &reader_;
  s.bytes_per_sector = bytes_per_sector_;
  s.medium_sector_size = medium_sector_size_;
  s.root_sectors = root_sectors_;
  s.max_cluster = max_cluster_;
  s.next_cluster = [this](uint32_t c) {
    uint32_t next = 0;
    NextCluster(c, next);
    return next;
  };
  s.run_after = [this](uint32_t c, uint32_t limit) { return RunAfter(c, limit); };
  s.list_folder = [this](const FoundFileRecord* folder, int32_t depth, FoundFileList& out) {
    return GetFolderItems(folder, depth, out);
  };
  return s;
}

int CFastFatRecovery::Recover(const FoundFileRecord* record, const std::string& output_path,
                              int32_t base_separator_count) {
  copier_.SetRecoverCallback(recover_callback_, context_);
  const int opened = opened_ ? 0 : open_result_ != 0 ? open_result_ : ERROR_INVALID_HANDLE;
  return copier_.RecoverOpened(opened, CopySource(), record, output_path, base_separator_count);
}

int CFastFatRecovery::SetSearchCallback(SearchProgressCallback callback, void* context) {
  search_callback_ = callback;
  search_context_ = context;
  if (!catalogue_) return ERROR_INVALID_PARAMETER;
  return catalogue_->SetProgressCallback(callback, context);
}

int CFastFatRecovery::SearchByExtension(const std::string& pattern, FoundFileList& out) {
  if (!catalogue_) return 0;
  return catalogue_->SearchByExtension(pattern, out);
}

int CFastFatRecovery::Preview(const FoundFileRecord* record, std::string& temp_path,
                              uint8_t* buffer, int32_t& length, PreviewProgressCallback callback,
                              void* context) {
  const int opened = opened_ ? 0 : open_result_ != 0 ? open_result_ : ERROR_INVALID_HANDLE;
  return copier_.PreviewOpened(opened, CopySource(), GetScanSessionManager().StoreFolder(), record,
                               temp_path, buffer, length, callback, context);
}

}  // namespace halvo
