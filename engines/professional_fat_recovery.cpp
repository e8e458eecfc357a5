#include "engines/professional_fat_recovery.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "catalogue/scan_session.h"
#include "common/output_names.h"
#include "common/text.h"
#include "engines/core/boot_sector.h"
#include "engines/core/le_bytes.h"
#include "platform/fs.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

constexpr uint32_t kBootAreaBytes = 4096;

bool IsPowerOfTwoUpTo128(uint64_t v) { return v >= 1 && v <= 128 && (v & (v - 1)) == 0; }

// "." and a blank, then an entry whose name starts with "..".
bool StartsWithDotEntries(const uint8_t* block, size_t length) {
  return length >= 64 && block[0] == '.' && block[1] == ' ' && block[32] == '.' &&
         block[33] == '.';
}

// "." then "..": the start of a subdirectory as the block walk sees it.
bool StartsWithDotDot(const uint8_t* block, size_t length) {
  return length >= 64 && block[0] == '.' && block[32] == '.' && block[33] == '.';
}

uint32_t EntryCluster(const uint8_t* entry) { return FatFirstCluster(LoadFatDirEntry(entry)); }

std::string ExtensionOf(const std::string& name) {
  std::string ext;
  if (!GetFileExt(name, ext)) return std::string();
  return ext;
}

bool HasVolume(const FatVolumeInfo& v) { return v.SectorsPerCluster != 0; }

uint64_t DataBase(const FatVolumeInfo& v) {
  uint64_t base = 0;
  if (__builtin_add_overflow(v.VolumeStart, v.DataStart, &base))
    return std::numeric_limits<uint64_t>::max();
  return base;
}

FatFolderKey FolderKeyOf(const FatVolumeInfo& v, uint32_t cluster) {
  return {HasVolume(v) ? DataBase(v) : 0, cluster};
}

bool SameVolume(const FatVolumeInfo& a, const FatVolumeInfo& b) {
  return a.SectorsPerCluster == b.SectorsPerCluster && DataBase(a) == DataBase(b);
}

// The ordinal of a long-name piece (1 is the piece next to its short entry).
uint8_t PieceOrdinal(const uint8_t* piece) { return piece[0] & 0x1F; }

// Whether a sector's first entry carries on the long-name run that a fragment
// ends with: the next lower piece of the same name, or, after the last piece,
// the short entry the run belongs to. A deleted short entry's checksum is taken
// with its first byte given back from the name's first character: so a deleted
// folder's entry that opens a cluster far from the one its name ended is joined.
bool ContinuesRun(const DirEntryFragment& f, const uint8_t* first) {
  if (f.Bytes.size() < kFatDirEntrySize) return false;
  const uint8_t* last = f.Bytes.data() + f.Bytes.size() - kFatDirEntrySize;
  // A deleted run's pieces have lost their ordinals to the deleted mark.
  const bool deleted = last[0] == kFatEntryDeleted || first[0] == kFatEntryDeleted;
  const uint8_t ordinal = PieceOrdinal(last);
  if (first[11] == kFatAttrLongName)
    return first[13] == f.Checksum &&
           (deleted || (ordinal > 1 && PieceOrdinal(first) == ordinal - 1));
  if ((!deleted && ordinal != 1) || first[0] == kFatEntryEnd) return false;
  if (first[0] != kFatEntryDeleted) return LfnChecksum(first) == f.Checksum;
  // The last piece holds the name's first characters (units 1-5 at bytes 1-10).
  uint8_t checksum = 0;
  return DeletedEntryChecksum(first, LoadLe16(last + 1), checksum) && checksum == f.Checksum;
}

}  // namespace

CProfessionalFatRecovery::CProfessionalFatRecovery(size_t pending_memory_bytes)
    : pending_memory_bytes_(pending_memory_bytes) {
  volumes_.reserve(kMaxVolumes);
}

CProfessionalFatRecovery::~CProfessionalFatRecovery() {
  catalogue_.reset();
  spill_.Close();
  if (!spill_path_.empty()) DeleteFilePath(spill_path_);
  ClosePendingSpill();
}

// ---- opening ----------------------------------------------------------------

int CProfessionalFatRecovery::OpenImage(const std::string& image_path, uint16_t source_key) {
  if (reader_.IsOpen()) return 0;
  if (int rc = reader_.OpenImageFile(image_path)) return open_result_ = rc;
  disk_number_ = 128;
  return OpenCommon(0, reader_.TotalSectors(), source_key);
}

int CProfessionalFatRecovery::OpenDisk(int32_t disk_number, uint64_t start_sector,
                                       uint64_t sector_count, uint16_t source_key) {
  if (reader_.IsOpen()) return 0;
  if (int rc = reader_.OpenPhysicalDrive(disk_number)) return open_result_ = rc;
  disk_number_ = disk_number;
  return OpenCommon(start_sector, sector_count, source_key);
}

int CProfessionalFatRecovery::OpenCommon(uint64_t start_sector, uint64_t sector_count,
                                         uint16_t source_key) {
  bytes_per_sector_ = static_cast<int32_t>(reader_.NativeSectorSize());
  source_key_ = source_key;
  const uint64_t total = reader_.TotalSectors();
  if (start_sector > total) {
    reader_.Close();
    return open_result_ = ERROR_INVALID_PARAMETER;
  }
  range_start_ = start_sector;
  // The range's own count: the disk's geometry product would reach past a
  // partition into the next one, or fall short of a disk's last sectors.
  sector_count_ = std::min(sector_count, total - start_sector);
  boot_volume_ = 0;
  sweep_run_ = DirectoryRun{};
  drain_run_ = DirectoryRun{};
  opened_ = true;
  return open_result_ = 0;
}

int CProfessionalFatRecovery::SetCallbacks(ScanProgressCallback scan,
                                           RecoverProgressCallback recover, void* context,
                                           int32_t weight) {
  scan_callback_ = scan;
  recover_callback_ = recover;
  context_ = context;
  weight_ = weight;
  return 0;
}

uint64_t CProfessionalFatRecovery::RangeEnd() const {
  uint64_t end = 0;
  if (__builtin_add_overflow(range_start_, sector_count_, &end))
    return std::numeric_limits<uint64_t>::max();
  return end;
}

bool CProfessionalFatRecovery::ReadOneSector(uint64_t sector, std::vector<uint8_t>& out) {
  out.resize(static_cast<size_t>(bytes_per_sector_));
  uint32_t got = 0;
  return reader_.ReadSectors(out.data(), 1, sector, bytes_per_sector_, got) == 0 && got == 1;
}

// The folder a volume's ".." entries name by 0. The boot sector gives it (a
// FAT32 root's cluster); a volume known only from its clusters has its root
// taken as 0, so that cluster 2, on FAT12 and FAT16 usually the first folder,
// stays a folder of its own.
uint32_t CProfessionalFatRecovery::RootOf(const FatVolumeInfo* v) const {
  if (boot_volume_ && v && !volumes_.empty() && v->SectorsPerCluster == volumes_[0].SectorsPerCluster &&
      DataBase(*v) == DataBase(volumes_[0]))
    return root_folder_id_;
  return 0;
}

// The first sector of a cluster of a volume where the walks read a folder's
// start: clusters below 2 have none there.
bool CProfessionalFatRecovery::FirstSector(const FatVolumeInfo* v, uint32_t cluster,
                                           uint64_t& sector) const {
  if (!v || !HasVolume(*v) || cluster < 2) return false;
  return FatClusterToSector(*v, cluster, sector);
}

// ---- the scan ------------------------------------------------------------------

void CProfessionalFatRecovery::ResetScanState() {
  volumes_.clear();
  anchors_.clear();
  pending_files_.clear();
  pending_seen_ = 0;
  volumes_seen_ = 0;
  ClosePendingSpill();
  pending_spill_path_.clear();
  pending_fragments_.clear();
  orphans_.clear();
  orphan_bytes_ = 0;
  spill_.Close();
  if (!spill_path_.empty()) DeleteFilePath(spill_path_);
  spill_path_.clear();
  spilled_orphans_ = 0;
  folder_map_.clear();
  chain_map_.clear();
  loose_folders_.clear();
  loose_chain_.clear();
  folder_ids_.clear();
  used_folder_ids_.clear();
  next_folder_id_ = 0xFFFFFFFEu;
  depth_cache_.clear();
  sweep_run_ = DirectoryRun{};
  drain_run_ = DirectoryRun{};
  boot_volume_ = 0;
}

int CProfessionalFatRecovery::BeginScan(const char* catalogue_name) {
  ResetScanState();
  catalogue_ = std::make_unique<CScanLog>();
  catalogue_->SetProgressCallback(search_callback_, search_context_);
  int rc = 0;
  if (catalogue_name && *catalogue_name) {
    rc = catalogue_->Open(catalogue_name);
  } else {
    // A new scan starts a catalogue of its own, never one another scan left under the same name.
    rc = catalogue_->OpenNew(kCatalogueProFat, range_start_);
  }
  if (rc == 0) {
    spill_path_ = catalogue_->RecordPath() + "_Orphans";
    pending_spill_path_ = catalogue_->RecordPath() + "_Pending";
  }
  return rc;
}

int CProfessionalFatRecovery::ReadBootSector() {
  if (!opened_) return ERROR_INVALID_HANDLE;
  const uint32_t bps = static_cast<uint32_t>(bytes_per_sector_);
  const uint32_t count = std::max<uint32_t>(1, kBootAreaBytes / bps);
  std::vector<uint8_t> boot(static_cast<size_t>(count) * bps);
  uint32_t got = 0;
  if (reader_.ReadSectors(boot.data(), count, range_start_, bytes_per_sector_, got) != 0 ||
      static_cast<uint64_t>(got) * bps < kBootAreaBytes)
    return ERROR_READ_FAULT;
  FatVolumeInfo v{};
  FatGeometry g{};
  if (!VolumeFromBootSector(boot.data(), boot.size(), range_start_, v, g))
    return ERROR_INVALID_PARAMETER;
  root_folder_id_ = g.IsFat32 ? g.RootFolderId : 0;
  volumes_.push_back(v);
  boot_volume_ = 1;
  return 0;
}

bool CProfessionalFatRecovery::VolumeFromBootSector(const uint8_t* boot, size_t length,
                                                    uint64_t at, FatVolumeInfo& v,
                                                    FatGeometry& g) const {
  const uint32_t bps = static_cast<uint32_t>(bytes_per_sector_);
  if (!IsFatBootSector(boot, length) || !ReadFatGeometry(boot, length, g)) return false;
  // The boot sector counts in the volume's sectors, the engine in the medium's:
  // the cluster, the data area and the fixed root region must each be whole
  // sectors of the medium.
  const uint64_t vbps = g.BytesPerSector;
  const uint64_t cluster_bytes = static_cast<uint64_t>(g.SectorsPerCluster) * vbps;
  if (cluster_bytes % bps != 0 || (static_cast<uint64_t>(g.DataStart) * vbps) % bps != 0 ||
      (static_cast<uint64_t>(g.RootSectors) * vbps) % bps != 0 || volumes_.size() >= kMaxVolumes)
    return false;
  v = FatVolumeInfo{};
  v.SectorsPerCluster = static_cast<uint32_t>(cluster_bytes / bps);
  v.DataStart = static_cast<uint64_t>(g.DataStart) * vbps / bps;
  v.VolumeStart = at;
  // From the boot sector's root-entry count, as the fast engine reads it: 14
  // sectors on a floppy, none on FAT32.
  v.RootSectors = g.IsFat32 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(g.RootSectors) * vbps / bps);
  return v.SectorsPerCluster != 0;
}

int CProfessionalFatRecovery::OnBootSector(const uint8_t* sector, uint64_t s) {
  if (!sector || !catalogue_ || s == range_start_) return ERROR_INVALID_PARAMETER;
  FatVolumeInfo v{};
  FatGeometry g{};
  // FAT12 and FAT16 only: their root region lies where a volume before them has
  // clusters, and no copy of their boot sector lies elsewhere in the volume (a
  // FAT32 backup boot sector would give a volume six sectors off).
  if (!VolumeFromBootSector(sector, static_cast<size_t>(bytes_per_sector_), s, v, g) || g.IsFat32)
    return ERROR_INVALID_PARAMETER;
  for (const FatVolumeInfo& known : volumes_)
    if (SameVolume(known, v)) return 0;
  volumes_.push_back(v);
  return 0;
}

// ---- volumes -------------------------------------------------------------------

const FatVolumeInfo* CProfessionalFatRecovery::FindVolumeByClusterStart(uint64_t sector,
                                                                       uint32_t cluster) const {
  for (const FatVolumeInfo& v : volumes_) {
    uint64_t first = 0;
    if (FatClusterToSector(v, cluster, first) && first == sector) return &v;
  }
  return nullptr;
}

const FatVolumeInfo* CProfessionalFatRecovery::FindVolumeForCluster(uint64_t sector,
                                                                   uint32_t cluster) const {
  for (const FatVolumeInfo& v : volumes_) {
    uint64_t first = 0;
    if (FatClusterToSector(v, cluster, first) && first <= sector &&
        sector - first < v.SectorsPerCluster)
      return &v;
  }
  return nullptr;
}

const FatVolumeInfo* CProfessionalFatRecovery::FindNearestVolume(uint64_t sector) const {
  if (volumes_.empty()) return nullptr;
  if (volumes_.size() == 1) return &volumes_.front();
  const FatVolumeInfo* best = nullptr;
  for (size_t i = boot_volume_ ? 1 : 0; i < volumes_.size(); ++i) {
    const uint64_t data = DataBase(volumes_[i]);
    if (data <= sector && (!best || data > DataBase(*best))) best = &volumes_[i];
  }
  return best ? best : &volumes_.front();
}

bool CProfessionalFatRecovery::DeriveVolumeGeometry(const FatAnchor& x, const FatAnchor& y) {
  // The clusters and the sectors are each ordered on their own.
  const uint32_t high_cluster = std::max(x.Cluster, y.Cluster);
  const uint32_t low_cluster = std::min(x.Cluster, y.Cluster);
  const uint64_t high_sector = std::max(x.Sector, y.Sector);
  const uint64_t low_sector = std::min(x.Sector, y.Sector);
  if (high_cluster == low_cluster || low_cluster < 2) return false;
  const uint64_t clusters = high_cluster - low_cluster;
  const uint64_t sectors = high_sector - low_sector;
  if (sectors % clusters != 0) return false;
  const uint64_t spc = sectors / clusters;
  if (!IsPowerOfTwoUpTo128(spc)) return false;
  const uint64_t below = static_cast<uint64_t>(low_cluster - 2) * spc;
  if (below > low_sector) return false;  // cluster 2 before the medium's start
  const uint64_t base = low_sector - below;
  if (high_sector - static_cast<uint64_t>(high_cluster - 2) * spc != base) return false;
  if (volumes_.size() >= kMaxVolumes) return false;
  FatVolumeInfo v{};
  v.SectorsPerCluster = static_cast<uint32_t>(spc);
  // Counted from the range start, or from cluster 2 itself when that lies before
  // it (a range that begins inside an old volume); 64-bit either way.
  v.VolumeStart = std::min(range_start_, base);
  v.DataStart = base - v.VolumeStart;
  // No boot sector gives an inferred volume's root region: FAT16's usual 32 sectors.
  v.RootSectors = kFatDefaultRootSectors;
  volumes_.push_back(v);
  return true;
}

bool CProfessionalFatRecovery::InferVolumeFromAnchors(const FatAnchor& anchor) {
  for (const FatAnchor& other : anchors_)
    if (DeriveVolumeGeometry(anchor, other)) return true;
  return false;
}

// ---- the sweep's handlers ---------------------------------------------------------

int CProfessionalFatRecovery::OnSubdirectorySector(const uint8_t* sector, uint64_t s) {
  if (!sector || !catalogue_) return ERROR_INVALID_PARAMETER;
  const size_t bps = static_cast<size_t>(bytes_per_sector_);
  const uint32_t c = EntryCluster(sector);
  const FatVolumeInfo* v = FindVolumeByClusterStart(s, c);
  if (!v) {
    const FatAnchor anchor{c, s};
    InferVolumeFromAnchors(anchor);
    anchors_.push_back(anchor);
    if (anchors_.size() > kMaxAnchors) anchors_.pop_front();
    v = FindVolumeByClusterStart(s, c);
  }
  if (v) ResolvePendingFiles();
  DirEntryFragment fragment;
  const FatVolumeInfo* placed = v;
  const uint32_t folder = ParseDirectoryBlock(sector, bps, s, c, fragment, v);
  ContinueFragment(std::move(fragment), v);
  // The folder's first cluster: the sectors after this one belong to it too.
  if (placed) sweep_run_ = DirectoryRun{*placed, folder, s, placed->SectorsPerCluster};
  return 0;
}

int CProfessionalFatRecovery::OnDirectorySector(const uint8_t* sector, uint64_t s) {
  if (!sector || !catalogue_) return ERROR_INVALID_PARAMETER;
  if (JoinFragment(sector, s)) return 0;
  const size_t bps = static_cast<size_t>(bytes_per_sector_);
  if (HasVolume(sweep_run_.Volume) && s >= sweep_run_.FirstSector &&
      s - sweep_run_.FirstSector < sweep_run_.Length) {
    // The sector lies inside the folder block the run started.
    const FatVolumeInfo run = sweep_run_.Volume;
    ParseDirectorySectorInVolume(sector, bps, sweep_run_.FirstSector, sweep_run_.FolderId, &run);
    return 0;
  }
  PlaceDirectorySector(sector, s);
  return 0;
}

bool CProfessionalFatRecovery::PlaceInVolume(const uint8_t* sector, uint64_t s,
                                             const FatVolumeInfo*& volume, uint32_t& folder_id,
                                             uint32_t& length) const {
  // The first sector of a fixed root region (none on FAT32), before any cluster
  // start: another volume's root region can lie at a cluster start of the first.
  for (const FatVolumeInfo& v : volumes_) {
    uint64_t root = 0;
    if (v.RootSectors != 0 && FatClusterToSector(v, 0, root) && root == s) {
      volume = &v;
      folder_id = 0;
      length = v.RootSectors;
      return true;
    }
  }
  // A volume label opens only a root: in the data area of a volume with a fixed
  // root region it is another volume's, not yet known.
  const bool label = sector[11] == kFatAttrVolumeLabel;
  for (const FatVolumeInfo& v : volumes_) {
    const uint64_t data = DataBase(v);
    if (s < data || (label && v.RootSectors != 0)) continue;
    const uint64_t d = s - data;
    if (d % v.SectorsPerCluster != 0) continue;
    const uint64_t c = d / v.SectorsPerCluster + 2;
    if (c > std::numeric_limits<uint32_t>::max()) continue;
    volume = &v;
    folder_id = static_cast<uint32_t>(c);
    length = v.SectorsPerCluster;
    return true;
  }
  return false;
}

void CProfessionalFatRecovery::PlaceDirectorySector(const uint8_t* sector, uint64_t s) {
  if (!PlaceAndParse(sector, s, sweep_run_)) StoreOrphanSector(sector, s);
}

// A sector at a block start of a known volume is parsed there, and starts the
// run of sectors taken to belong to the same folder.
bool CProfessionalFatRecovery::PlaceAndParse(const uint8_t* sector, uint64_t s, DirectoryRun& run) {
  const FatVolumeInfo* v = nullptr;
  uint32_t c = 0, length = 0;
  if (!PlaceInVolume(sector, s, v, c, length)) return false;
  const bool fixed_root = run.FolderId == 0 && run.Volume.RootSectors != 0;
  continues_folder_ = c >= 2 && HasVolume(run.Volume) && !fixed_root &&
                      run.Volume.SectorsPerCluster == v->SectorsPerCluster &&
                      DataBase(run.Volume) == DataBase(*v) && s == run.FirstSector + run.Length;
  continued_folder_ = run.FolderId;
  run = DirectoryRun{*v, c, s, length};
  const uint32_t resolved =
      ParseDirectorySectorInVolume(sector, static_cast<size_t>(bytes_per_sector_), s, c, v);
  continues_folder_ = false;
  // The rest of the block belongs to the folder the block was found to be in.
  run.FolderId = resolved;
  return true;
}

void CProfessionalFatRecovery::StoreOrphanSector(const uint8_t* sector, uint64_t s) {
  const size_t bps = static_cast<size_t>(bytes_per_sector_);
  auto it = orphans_.find(s);
  if (it == orphans_.end()) {
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[bps]);
    if (!copy) {
      SpillOrphans(0);  // make room; the sector must not be lost
      copy.reset(new (std::nothrow) uint8_t[bps]);
      if (!copy) {
        SpillSector(sector, s);
        return;
      }
    }
    it = orphans_.emplace(s, OrphanSector{0, std::move(copy)}).first;
    orphan_bytes_ += bps;
  }
  std::memcpy(it->second.Bytes.get(), sector, bps);
  it->second.Used = 0;
  if (orphan_bytes_ > kOrphanMemoryBytes) SpillOrphans(kOrphanMemoryBytes / 4 * 3);
}

bool CProfessionalFatRecovery::SpillSector(const uint8_t* sector, uint64_t s) {
  if (!spill_.IsOpen()) {
    if (spill_path_.empty()) return false;
    if (spill_.OpenForWrite(spill_path_, WriteMode::CreateAlways, true) != 0) return false;
  }
  uint8_t head[8];
  for (int i = 0; i < 8; ++i) head[i] = static_cast<uint8_t>(s >> (8 * i));
  if (spill_.Append(head, sizeof head) != 0 ||
      spill_.Append(sector, static_cast<size_t>(bytes_per_sector_)) != 0)
    return false;
  ++spilled_orphans_;
  return true;
}

// The lowest orphans (the oldest, as the sweep runs upwards) go to the spill
// file until at most keep_bytes of copies stay in memory. An orphan that cannot
// be written out stays in memory: none is dropped.
void CProfessionalFatRecovery::SpillOrphans(size_t keep_bytes) {
  const size_t bps = static_cast<size_t>(bytes_per_sector_);
  for (auto it = orphans_.begin(); it != orphans_.end() && orphan_bytes_ > keep_bytes;) {
    if (!SpillSector(it->second.Bytes.get(), it->first)) return;
    it = orphans_.erase(it);
    orphan_bytes_ -= bps;
  }
}

bool CProfessionalFatRecovery::JoinFragment(const uint8_t* sector, uint64_t s) {
  for (auto it = pending_fragments_.begin(); it != pending_fragments_.end(); ++it) {
    const DirEntryFragment& f = *it;
    const bool deleted_short = sector[11] != kFatAttrLongName && sector[0] == kFatEntryDeleted &&
                               HasVolume(f.Volume) && s >= f.Sector &&
                               s - f.Sector < f.Volume.SectorsPerCluster;
    if (!ContinuesRun(f, sector) && !deleted_short) continue;
    DirEntryFragment fragment = std::move(*it);
    pending_fragments_.erase(it);
    std::vector<uint8_t> block(std::move(fragment.Bytes));
    block.insert(block.end(), sector, sector + bytes_per_sector_);
    const FatVolumeInfo* v = HasVolume(fragment.Volume) ? &fragment.Volume : nullptr;
    ParseDirectorySectorInVolume(block.data(), block.size(), fragment.Sector, fragment.FolderId, v);
    return true;
  }
  return false;
}

uint32_t CProfessionalFatRecovery::ParseDirectorySectorInVolume(const uint8_t* block,
                                                                size_t length, uint64_t s,
                                                                uint32_t folder_id,
                                                                const FatVolumeInfo* volume) {
  FatVolumeInfo copy{};
  if (volume) {
    copy = *volume;
    volume = &copy;
  } else if (const FatVolumeInfo* found = FindVolumeByClusterStart(s, folder_id)) {
    copy = *found;
    volume = &copy;
  }
  DirEntryFragment fragment;
  const uint32_t resolved = ParseDirectoryBlock(block, length, s, folder_id, fragment, volume);
  ContinueFragment(std::move(fragment), volume);
  return resolved;
}

// A block that ended inside a long-name run is continued by the first kept
// orphan that carries the run on; failing that, the fragment waits for a sector
// still to come.
void CProfessionalFatRecovery::ContinueFragment(DirEntryFragment fragment,
                                                const FatVolumeInfo* volume) {
  const size_t bps = static_cast<size_t>(bytes_per_sector_);
  // Each round uses up one orphan, so the rounds are bounded by the orphans kept.
  while (!fragment.Bytes.empty()) {
    auto match = orphans_.end();
    for (auto it = orphans_.begin(); it != orphans_.end(); ++it) {
      if (it->second.Used) continue;
      const uint8_t* first = it->second.Bytes.get();
      if (!ContinuesRun(fragment, first)) continue;
      if (first[11] == kFatAttrLongName && HasVolume(fragment.Volume)) {
        uint32_t cluster = 0;
        if (!FatSectorToCluster(fragment.Volume, it->first, cluster) ||
            cluster != fragment.FolderId)
          continue;
      }
      match = it;
      break;
    }
    if (match == orphans_.end()) break;
    std::vector<uint8_t> block(std::move(fragment.Bytes));
    block.insert(block.end(), match->second.Bytes.get(), match->second.Bytes.get() + bps);
    orphans_.erase(match);
    orphan_bytes_ -= bps;
    // The block is parsed as the one it continues was: at its sector, in its folder.
    const uint64_t at = fragment.Sector;
    const uint32_t folder = fragment.FolderId;
    fragment = DirEntryFragment{};
    ParseDirectoryBlock(block.data(), block.size(), at, folder, fragment, volume);
  }
  if (fragment.Bytes.empty()) return;
  pending_fragments_.push_back(std::move(fragment));
  if (pending_fragments_.size() > kMaxPendingFragments) pending_fragments_.pop_front();
}

// ---- directory blocks --------------------------------------------------------------

void CProfessionalFatRecovery::ResolveDirectoryCluster(const uint8_t* block, size_t length,
                                                       uint64_t& s, const FatVolumeInfo* v,
                                                       uint32_t& c) {
  if (length < kFatDirEntrySize) return;
  if (block[11] == kFatAttrVolumeLabel) {
    // The root folder.
    c = RootOf(v);
    if (v) {
      uint64_t root = 0;
      s = FatClusterToSector(*v, c, root) ? root : DataBase(*v);
    }
    return;
  }
  if (StartsWithDotDot(block, length)) {
    c = EntryCluster(block);
    return;
  }
  if (!v) return;
  std::vector<uint8_t> buf;
  uint64_t first = 0;
  if (FirstSector(v, c, first)) {
    if (!ReadOneSector(first, buf)) return;
    if (StartsWithDotEntries(buf.data(), buf.size())) return;  // c starts a folder
  }
  // Not a folder's first block: a subfolder listed here names this folder in its "..".
  FatLongName name;
  const size_t entries = length / kFatDirEntrySize;
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* p = block + i * kFatDirEntrySize;
    if (p[0] == kFatEntryEnd) break;
    if (!IsValidFatDirEntry(p, i + 1 < entries)) {
      name.Reset();
      continue;
    }
    const FatDirEntry e = LoadFatDirEntry(p);
    if (IsLongNamePiece(e)) {
      if (!name.AddPiece(p)) return;
      continue;
    }
    const bool folder = (e.Attributes & kFatAttrDirectory) && !(e.Attributes & kFatAttrVolumeLabel);
    const std::string n = name.HasName() ? name.ToUtf8() : FatShortName(e, true);
    name.Reset();
    if (!folder || n.empty() || n == "." || n.rfind("..", 0) == 0) continue;
    if (s >= RangeEnd()) return;
    uint16_t high = e.ClusterHigh;
    if (IsDeletedEntry(e) && high == 0) FindClusterHighWordForFolder(e.ClusterLow, high, v);
    const uint32_t k = (static_cast<uint32_t>(high) << 16) | e.ClusterLow;
    uint64_t t = 0;
    if (!FirstSector(v, k, t)) continue;
    if (!ReadOneSector(t, buf)) return;
    if (StartsWithDotEntries(buf.data(), buf.size())) {
      const uint32_t parent = EntryCluster(buf.data() + kFatDirEntrySize);
      c = parent == 0 ? RootOf(v) : parent;
      s = t;
      return;
    }
  }
  // Nothing here names the folder: a cluster that directly follows a folder's
  // block on the medium carries that folder on (folders are written in one piece
  // on a freshly formatted card), rather than becoming a lost folder of its own.
  if (continues_folder_) c = continued_folder_;
}

uint32_t CProfessionalFatRecovery::ParseDirectoryBlock(const uint8_t* block, size_t length,
                                                       uint64_t s, uint32_t c,
                                                       DirEntryFragment& fragment,
                                                       const FatVolumeInfo* v) {
  fragment = DirEntryFragment{};
  ResolveDirectoryCluster(block, length, s, v, c);
  const uint32_t resolved = c;
  const FatVolumeInfo none{};
  FatLongName long_name;
  size_t run_start = 0;
  int pieces = 0;
  uint8_t checksum = 0;
  const size_t entries = length / kFatDirEntrySize;
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* p = block + i * kFatDirEntrySize;
    if (p[0] == kFatEntryEnd) return resolved;
    if (!IsValidFatDirEntry(p, i + 1 < entries)) {
      long_name.Reset();
      pieces = 0;
      continue;
    }
    const FatDirEntry e = LoadFatDirEntry(p);
    if (IsLongNamePiece(e)) {
      if (pieces == 0) run_start = i;
      if (!long_name.AddPiece(p)) return resolved;  // more pieces than any name takes
      ++pieces;
      checksum = p[13];
      continue;
    }
    const bool has_long = pieces > 0 && long_name.HasName();
    const std::string lfn = has_long ? long_name.ToUtf8() : std::string();
    long_name.Reset();
    pieces = 0;
    if (e.Attributes & kFatAttrVolumeLabel) continue;
    try {
      if (e.Attributes & kFatAttrDirectory) {
        const std::string name = has_long ? lfn : FatShortName(e, true);
        if (name.empty()) continue;
        if (name == ".") {
          c = FatFirstCluster(e);
          continue;
        }
        if (name.rfind("..", 0) == 0) continue;
        uint16_t high = e.ClusterHigh;
        if (IsDeletedEntry(e) && high == 0 && v) FindClusterHighWordForFolder(e.ClusterLow, high, v);
        const uint32_t first = (static_cast<uint32_t>(high) << 16) | e.ClusterLow;
        if (first == 0 || first == c) continue;
        FatFolderInfo info{};
        info.Record = MakeEmptyRecord();
        FillRecord(info.Record, e, name, first);
        info.Record.IsFolder = 1;
        info.Record.RecordNumber = c;  // the parent, until the record is written
        info.Record.MetadataSector = s;
        info.Volume = v ? *v : none;
        // An entry naming a folder again below that folder is the repeat of a
        // loop: the folder keeps the entry it had.
        const auto parent_of = [&](uint32_t id, uint32_t& up) {
          auto it = FindFolder(info.Volume, id);
          if (it == folder_map_.end()) return false;
          up = it->second.Record.RecordNumber;
          return true;
        };
        if (!v)
          loose_folders_.push_back(info);
        else if (!ClosesFolderLoop(first, c, parent_of, kMaxFolderDepth))
          folder_map_[FolderKeyOf(info.Volume, first)] = info;
      } else {
        // Every entry that is neither a folder nor a volume label is a file, with
        // or without its archive bit.
        const std::string name = has_long ? lfn : FatShortName(e, false);
        if (name.empty()) continue;
        uint16_t high = e.ClusterHigh;
        if (IsDeletedEntry(e) && high == 0) FindClusterHighWordForFile(e.ClusterLow, high, name, v);
        const uint32_t first = (static_cast<uint32_t>(high) << 16) | e.ClusterLow;
        FoundFileRecord r = MakeEmptyRecord();
        FillRecord(r, e, name, first);
        r.FileSize = e.FileSize;
        r.MetadataSector = s;
        if (v) {
          WriteFileRecord(r, c, *v);
        } else {
          r.RecordNumber = c;
          AddPendingFile(r);
        }
        WalkUpFrom(c, s, v);
      }
    } catch (const std::exception&) {
      // One damaged entry must not end the block.
    }
  }
  if (pieces > 0) {
    // The block ends inside a long-name run: keep the run for the sector that carries it on.
    fragment.Checksum = checksum;
    fragment.Volume = v ? *v : none;
    fragment.FolderId = c;
    fragment.Sector = s;
    const size_t from = run_start * kFatDirEntrySize;
    const size_t to = std::min(length, from + kMaxFragmentBytes);
    fragment.Bytes.assign(block + from, block + to);
  }
  return resolved;
}

void CProfessionalFatRecovery::FillRecord(FoundFileRecord& r, const FatDirEntry& e,
                                          const std::string& name, uint32_t first) const {
  r.SourceKey = source_key_;
  r.EngineCode = engine_code_;
  r.HeaderOk = 1;
  r.ObjectId = first;
  FileTime t = 0;
  r.CreationTime = FatCreateTimeToFileTime(e, t) ? t : 0;
  t = 0;
  r.LastAccessTime = FatAccessDateToFileTime(e, t) ? t : 0;
  t = 0;
  r.LastWriteTime = FatWriteTimeToFileTime(e, t) ? t : 0;
  // A long name in UTF-8 can pass the field: shortened, it keeps its extension.
  CopyToField(r.Name, kFoundNameSize, ShortenNameKeepingExtension(name, kFoundNameSize - 1));
}

void CProfessionalFatRecovery::WriteFileRecord(const FoundFileRecord& found, uint32_t folder_id,
                                               const FatVolumeInfo& v) {
  FoundFileRecord r = found;
  r.ClusterSize = static_cast<int32_t>(v.SectorsPerCluster * static_cast<uint32_t>(bytes_per_sector_));
  r.DataAreaSector = v.DataStart;
  r.VolumeStartSector = v.VolumeStart;
  r.HeaderOk = CheckFileSignature(r, v);
  const int depth = CountParentDepth(&v, folder_id);
  FoundFileRecord* out = catalogue_ ? catalogue_->AllocRecord() : nullptr;
  if (!out) return;
  r.RecordNumber = out->RecordNumber;
  *out = r;
  catalogue_->AddChild(CatalogueFolderId(v, folder_id), static_cast<uint32_t>(depth), r.RecordNumber,
                       r.ObjectId, nullptr);
}

uint32_t CProfessionalFatRecovery::CatalogueFolderId(const FatVolumeInfo& v, uint32_t cluster) {
  if (cluster == 0 || cluster == RootOf(&v)) return cluster;
  const FatFolderKey key = FolderKeyOf(v, cluster);
  if (auto it = folder_ids_.find(key); it != folder_ids_.end()) return it->second;
  uint32_t id = cluster;
  // A FAT32 boot volume's root keeps its cluster as its id: no other volume's folder takes it.
  if (used_folder_ids_.count(id) || (boot_volume_ && id == root_folder_id_)) {
    // FAT32 clusters stay below 2^28: the ids from the top meet none of them.
    while (next_folder_id_ > 0x0FFFFFFFu && used_folder_ids_.count(next_folder_id_)) --next_folder_id_;
    id = next_folder_id_--;
  }
  used_folder_ids_.insert(id);
  folder_ids_.emplace(key, id);
  return id;
}

std::map<FatFolderKey, FatFolderInfo>::iterator CProfessionalFatRecovery::FindFolder(
    const FatVolumeInfo& v, uint32_t cluster) {
  if (HasVolume(v)) {
    auto it = folder_map_.find(FolderKeyOf(v, cluster));
    if (it != folder_map_.end()) return it;
  }
  // An entry met before its volume was known, unless it lies in another volume.
  auto it = folder_map_.find(FatFolderKey{0, cluster});
  if (it == folder_map_.end() || !HasVolume(v)) return it;
  const FatVolumeInfo* at = FindVolumeForCluster(it->second.Record.MetadataSector,
                                                 it->second.Record.RecordNumber);
  return !at || SameVolume(*at, v) ? it : folder_map_.end();
}

// Up from a file's folder, remembering every folder met so that FinishScan can
// write the tree above the file.
void CProfessionalFatRecovery::WalkUpFrom(uint32_t folder_id, uint64_t s, const FatVolumeInfo* v) {
  const FatVolumeInfo none{};
  FatVolumeInfo vol = v ? *v : none;
  uint64_t sector = s;
  uint32_t cur = folder_id;
  if (!HasVolume(vol)) {
    // Walked on once its volume is known.
    if (cur > 0) loose_chain_.emplace(cur, sector);
    return;
  }
  std::set<uint32_t> visited;
  for (int steps = 0; steps < kMaxFolderDepth && cur > RootOf(&vol); ++steps) {
    if (!visited.insert(cur).second) return;
    // A folder met before has had the folders above it walked then.
    if (!chain_map_.emplace(FolderKeyOf(vol, cur), FolderChainEntry{vol, sector}).second) return;
    auto known = FindFolder(vol, cur);
    if (known != folder_map_.end()) {
      const uint32_t parent = known->second.Record.RecordNumber;
      if (parent == cur) return;
      sector = known->second.Record.MetadataSector;
      if (HasVolume(known->second.Volume)) vol = known->second.Volume;
      cur = parent;
      continue;
    }
    uint32_t parent = RootOf(&vol);
    if (GetParentCluster(HasVolume(vol) ? &vol : nullptr, cur, parent) != 0 || parent == cur) return;
    cur = parent;
    if (!FatClusterToSector(vol, cur, sector)) return;
  }
}

int CProfessionalFatRecovery::CountParentDepth(const FatVolumeInfo* v, uint32_t folder_id) {
  if (!v || !HasVolume(*v) || folder_id == 0) return 0;
  const auto key = std::make_pair(DataBase(*v), folder_id);
  if (auto hit = depth_cache_.find(key); hit != depth_cache_.end()) return hit->second;
  std::vector<uint32_t> path;  // the folders passed, nearest first
  std::set<uint32_t> visited;
  std::vector<uint8_t> buf;
  int above = 0;
  uint32_t c = folder_id;
  while (static_cast<int>(path.size()) < kMaxFolderDepth) {
    visited.insert(c);
    if (c == RootOf(v)) break;
    uint64_t first = 0;
    if (!FirstSector(v, c, first) || !ReadOneSector(first, buf)) break;
    if (buf[11] == kFatAttrVolumeLabel) break;
    path.push_back(c);
    if (!StartsWithDotDot(buf.data(), buf.size())) break;
    const uint32_t parent = EntryCluster(buf.data() + kFatDirEntrySize);
    if (parent == 0 || visited.count(parent)) break;
    if (auto hit = depth_cache_.find(std::make_pair(key.first, parent)); hit != depth_cache_.end()) {
      above = hit->second;
      break;
    }
    c = parent;
  }
  const int total = above + static_cast<int>(path.size());
  for (size_t i = 0; i < path.size(); ++i)
    depth_cache_.emplace(std::make_pair(key.first, path[i]), total - static_cast<int>(i));
  depth_cache_.emplace(key, total);
  return total;
}

int CProfessionalFatRecovery::GetParentCluster(const FatVolumeInfo* v, uint32_t folder_id,
                                               uint32_t& parent) {
  uint64_t first = 0;
  if (!FirstSector(v, folder_id, first) || first >= RangeEnd()) return ERROR_INVALID_PARAMETER;
  std::vector<uint8_t> buf;
  if (!ReadOneSector(first, buf)) return ERROR_READ_FAULT;
  if (buf[11] != kFatAttrVolumeLabel && StartsWithDotDot(buf.data(), buf.size())) {
    const uint32_t up = EntryCluster(buf.data() + kFatDirEntrySize);
    parent = up == 0 ? RootOf(v) : up;
  } else {
    parent = RootOf(v);
  }
  return 0;
}

void CProfessionalFatRecovery::FindClusterHighWord(
    uint16_t low, uint16_t& high, const FatVolumeInfo* v,
    const std::function<bool(const uint8_t*, uint64_t)>& starts_here) {
  if (!v || !HasVolume(*v)) return;
  std::vector<uint8_t> buf;
  const uint64_t end = RangeEnd();
  for (uint32_t h = 0; h <= 256; ++h) {
    const uint32_t cluster = (h << 16) | low;
    uint64_t t = 0;
    if (!FirstSector(v, cluster, t)) continue;
    if (t >= end || !ReadOneSector(t, buf)) return;
    if (starts_here(buf.data(), t)) {
      high = static_cast<uint16_t>(h);
      return;
    }
  }
}

void CProfessionalFatRecovery::FindClusterHighWordForFile(uint16_t low, uint16_t& high,
                                                          const std::string& name,
                                                          const FatVolumeInfo* v) {
  const std::string ext = ExtensionOf(name);
  if (ext.empty()) return;
  FindClusterHighWord(low, high, v, [&](const uint8_t* sector, uint64_t number) {
    return parser_.VerifyFileType(sector, bytes_per_sector_, ext.c_str(), &reader_,
                                  bytes_per_sector_, number) != 0;
  });
}

void CProfessionalFatRecovery::FindClusterHighWordForFolder(uint16_t low, uint16_t& high,
                                                            const FatVolumeInfo* v) {
  const size_t size = static_cast<size_t>(bytes_per_sector_);
  FindClusterHighWord(low, high, v, [size](const uint8_t* sector, uint64_t) {
    return StartsWithDotEntries(sector, size);
  });
}

int CProfessionalFatRecovery::CheckFileSignature(const FoundFileRecord& record,
                                                 const FatVolumeInfo& v) {
  const std::string ext = ExtensionOf(FieldToString(record.Name, kFoundNameSize));
  if (ext.empty()) return 1;
  const uint32_t bps = static_cast<uint32_t>(bytes_per_sector_);
  uint64_t t = 0;
  if (!FatRecordClusterSector(record, bps, bps, v.RootSectors, record.ObjectId, t)) return 1;
  std::vector<uint8_t> buf;
  if (ReadOneSector(t, buf) &&
      !parser_.VerifyFileType(buf.data(), bytes_per_sector_, ext.c_str(), &reader_,
                              bytes_per_sector_, t))
    return 0;
  return 1;
}

// ---- the end of a scan ----------------------------------------------------------------

// The first of volumes [from, to) whose folder start is where the file's folder
// was met writes the file.
bool CProfessionalFatRecovery::PlaceInVolumes(const FoundFileRecord& record, size_t from, size_t to) {
  for (size_t j = from; j < to && j < volumes_.size(); ++j) {
    const FatVolumeInfo v = volumes_[j];
    const uint32_t folder = record.RecordNumber;
    uint64_t first = 0;
    if (!FatClusterToSector(v, folder, first) || first != record.MetadataSector) continue;
    WriteFileRecord(record, folder, v);
    return true;
  }
  return false;
}

void CProfessionalFatRecovery::ResolvePendingFiles() {
  // Only a volume found since a file was kept can place it: each pending file is
  // tried once against each volume.
  const size_t volumes = volumes_.size();
  if (volumes != volumes_seen_ && spilled_pending_ > 0) {
    // Spilled files have been tried against the volumes known when they went out.
    const size_t seen = volumes_seen_;
    ForEachSpilledPending(
        [&](const FoundFileRecord& r) { return PlaceInVolumes(r, seen, volumes); });
  }
  const size_t start = volumes == volumes_seen_ ? pending_seen_ : 0;
  for (size_t i = start; i < pending_files_.size(); ++i) {
    PendingFile& p = pending_files_[i];
    if (p.Resolved) continue;
    const size_t from = i < pending_seen_ ? volumes_seen_ : 0;
    if (PlaceInVolumes(p.Record, from, volumes)) p.Resolved = 1;
  }
  pending_seen_ = pending_files_.size();
  volumes_seen_ = volumes;
}

void CProfessionalFatRecovery::AddPendingFile(const FoundFileRecord& record) {
  pending_files_.push_back(PendingFile{0, record});
  if (pending_files_.size() * sizeof(PendingFile) > pending_memory_bytes_) SpillPendingFiles();
}

namespace {
constexpr size_t kSpilledPendingBatch = 256;
}  // namespace

// The files in memory that no volume placed go to the spill file, tried first
// against every volume known, so that those spilled need trying only against
// volumes found later. Where the file cannot be written they stay in memory.
void CProfessionalFatRecovery::SpillPendingFiles() {
  ResolvePendingFiles();
  if (!pending_spill_.IsOpen()) {
    if (pending_spill_path_.empty() ||
        pending_spill_.OpenForWrite(pending_spill_path_, WriteMode::CreateAlways, true) != 0)
      return;
  }
  std::vector<uint8_t> out;
  out.reserve(pending_files_.size() * kSpilledPendingBytes);
  uint64_t count = 0;
  for (const PendingFile& p : pending_files_) {
    if (p.Resolved) continue;
    const size_t at = out.size();
    out.resize(at + kSpilledPendingBytes, 0);  // written flag 0, then the record
    std::memcpy(out.data() + at + sizeof(int32_t), &p.Record, sizeof(FoundFileRecord));
    ++count;
  }
  const uint64_t end = spilled_pending_ * kSpilledPendingBytes;
  if (!out.empty() && pending_spill_.WriteAt(end, out.data(), out.size()) != 0) return;
  spilled_pending_ += count;
  spilled_written_.resize(static_cast<size_t>(spilled_pending_), 0);
  pending_files_.clear();
  pending_seen_ = 0;
}

void CProfessionalFatRecovery::ForEachSpilledPending(
    const std::function<bool(const FoundFileRecord&)>& place) {
  if (!pending_spill_.IsOpen() || spilled_pending_ == 0) return;
  std::vector<uint8_t> batch(kSpilledPendingBatch * kSpilledPendingBytes);
  for (uint64_t i = 0; i < spilled_pending_; i += kSpilledPendingBatch) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kSpilledPendingBatch, spilled_pending_ - i));
    const uint64_t offset = i * kSpilledPendingBytes;
    const size_t bytes = n * kSpilledPendingBytes;
    uint64_t got = 0;
    if (ReadInPieces(pending_spill_, offset, batch.data(), bytes, CSectorReader::kPieceBytes, got) != 0 ||
        got != bytes)
      return;
    bool changed = false;
    for (size_t k = 0; k < n; ++k) {
      uint8_t* at = batch.data() + k * kSpilledPendingBytes;
      int32_t written = 0;
      std::memcpy(&written, at, sizeof written);
      if (written) continue;
      FoundFileRecord r;
      std::memcpy(&r, at + sizeof(int32_t), sizeof r);
      if (!place(r)) continue;
      written = 1;
      std::memcpy(at, &written, sizeof written);
      changed = true;
    }
    // Should the mark not reach the file the file could be written twice later: stop.
    if (changed && pending_spill_.WriteAt(offset, batch.data(), bytes) != 0) return;
    for (size_t k = 0; changed && k < n; ++k) {
      int32_t written = 0;
      std::memcpy(&written, batch.data() + k * kSpilledPendingBytes, sizeof written);
      spilled_written_[static_cast<size_t>(i) + k] = written != 0;
    }
  }
}

void CProfessionalFatRecovery::ClosePendingSpill() {
  if (pending_spill_.IsOpen()) {
    pending_spill_.Close();
    DeleteFilePath(pending_spill_path_);
  }
  spilled_pending_ = 0;
  spilled_written_.clear();
}

void CProfessionalFatRecovery::DrainOne(const uint8_t* sector, uint64_t s) {
  if (JoinFragment(sector, s)) return;
  const size_t bps = static_cast<size_t>(bytes_per_sector_);
  if (PlaceAndParse(sector, s, drain_run_)) return;
  const FatVolumeInfo* v = nullptr;
  if (HasVolume(drain_run_.Volume)) {
    const FatVolumeInfo run = drain_run_.Volume;
    uint64_t root = 0;
    const bool root_region = run.RootSectors != 0 && FatClusterToSector(run, 0, root) &&
                             drain_run_.FirstSector == root;
    if (!root_region || s - drain_run_.FirstSector < drain_run_.Length) {
      ParseDirectorySectorInVolume(sector, bps, s, drain_run_.FolderId, &run);
      return;
    }
    // Past a fixed root region the sectors are clusters' (a first folder's
    // sectors after its "."/".." one), never the root's.
    for (const FatVolumeInfo& known : volumes_)
      if (SameVolume(known, run)) v = &known;
  }
  if (!v) v = FindNearestVolume(s);
  uint32_t k = 0;
  uint64_t first = 0;
  if (v && FatSectorToCluster(*v, s, k) && FatClusterToSector(*v, k, first)) {
    const FatVolumeInfo copy = *v;
    ParseDirectorySectorInVolume(sector, bps, first, k, &copy);
    return;
  }
  // No volume places it: its files wait for FinishScan's nearest volume.
  ParseDirectorySectorInVolume(sector, bps, s, 0, nullptr);
}

void CProfessionalFatRecovery::DrainOrphanSectors() {
  drain_run_ = DirectoryRun{};
  const size_t bps = static_cast<size_t>(bytes_per_sector_);
  // The spilled orphans come back in the order they went out, merged with those
  // still in memory by sector.
  PlatformFile spilled;
  uint64_t spill_offset = 0, spill_size = 0;
  if (spill_.IsOpen()) {
    spill_.Close();
    if (spilled.OpenReadOnly(spill_path_) == 0) spilled.Size(spill_size);
  }
  const size_t record = 8 + bps;
  std::vector<uint8_t> head(record);
  bool have_head = false;
  uint64_t head_sector = 0;
  auto next_spilled = [&]() {
    have_head = false;
    if (spill_offset + record > spill_size) return;
    uint64_t got = 0;
    if (ReadInPieces(spilled, spill_offset, head.data(), record, CSectorReader::kPieceBytes, got) != 0)
      return;
    spill_offset += record;
    head_sector = 0;
    for (int i = 0; i < 8; ++i) head_sector |= static_cast<uint64_t>(head[i]) << (8 * i);
    have_head = true;
  };
  next_spilled();
  std::vector<uint8_t> copy(bps);
  while (have_head || !orphans_.empty()) {
    const bool from_memory = !orphans_.empty() && (!have_head || orphans_.begin()->first < head_sector);
    uint64_t s = 0;
    if (from_memory) {
      auto it = orphans_.begin();
      s = it->first;
      std::memcpy(copy.data(), it->second.Bytes.get(), bps);
      orphans_.erase(it);
      orphan_bytes_ -= bps;
    } else {
      s = head_sector;
      std::memcpy(copy.data(), head.data() + 8, bps);
      next_spilled();
    }
    DrainOne(copy.data(), s);
  }
  spilled.Close();
  if (!spill_path_.empty()) DeleteFilePath(spill_path_);
  orphans_.clear();
  orphan_bytes_ = 0;
}

void CProfessionalFatRecovery::PlaceLooseFolders() {
  for (FatFolderInfo& info : loose_folders_) {
    // In its parent's volume, else the nearest, as a file still pending goes.
    const uint64_t at = info.Record.MetadataSector;
    const FatVolumeInfo* v = FindVolumeForCluster(at, info.Record.RecordNumber);
    if (!v) v = FindNearestVolume(at);
    if (v) info.Volume = *v;
    // An entry met in its volume holds.
    folder_map_.emplace(FolderKeyOf(info.Volume, info.Record.ObjectId), info);
  }
  loose_folders_.clear();
  for (const auto& [cluster, sector] : loose_chain_) {
    if (const FatVolumeInfo* v = FindVolumeForCluster(sector, cluster)) {
      const FatVolumeInfo vol = *v;
      WalkUpFrom(cluster, sector, &vol);
    } else {
      // Written nowhere, as a folder without a volume is.
      chain_map_.emplace(FatFolderKey{0, cluster}, FolderChainEntry{FatVolumeInfo{}, sector});
    }
  }
  loose_chain_.clear();
}

int CProfessionalFatRecovery::FinishScan() {
  if (!catalogue_) return 0;
  DrainOrphanSectors();
  PlaceLooseFolders();

  // Folders met before their volume was known may be met again in it: each is written once.
  std::set<FatFolderKey> written;
  for (const auto& [key, chain] : chain_map_) {
    const uint32_t id = key.second;
    auto known = FindFolder(chain.Volume, id);
    if (known != folder_map_.end()) {
      const uint32_t parent = known->second.Record.RecordNumber;
      FoundFileRecord r = known->second.Record;
      r.HeaderOk = 1;
      FatVolumeInfo vol = HasVolume(known->second.Volume) ? known->second.Volume : chain.Volume;
      bool filed = HasVolume(vol);
      if (!filed) {
        // Its parent's volume, else the nearest, as for a file still pending (a
        // root region that no volume placed).
        const FatVolumeInfo* found = FindVolumeForCluster(r.MetadataSector, parent);
        if (!found) found = FindNearestVolume(r.MetadataSector);
        if (found) vol = *found, filed = true;
      }
      if (!written.insert(FolderKeyOf(vol, id)).second) continue;
      if (filed) r.ObjectId = CatalogueFolderId(vol, id);
      const int depth = filed ? CountParentDepth(&vol, parent) : 0;
      FoundFileRecord* out = catalogue_->AllocRecord();
      if (!out) break;
      r.RecordNumber = out->RecordNumber;
      *out = r;
      // Without a volume the record stays in the catalogue, in no folder.
      if (filed)
        catalogue_->AddChild(CatalogueFolderId(vol, parent), static_cast<uint32_t>(depth),
                             r.RecordNumber, r.ObjectId, r.Name);
      continue;
    }
    // A folder whose own entry was never met.
    FatVolumeInfo vol = chain.Volume;
    if (!HasVolume(vol)) {
      const FatVolumeInfo* found = FindVolumeForCluster(chain.Sector, id);
      if (!found) continue;
      vol = *found;
    }
    if (!written.insert(FolderKeyOf(vol, id)).second) continue;
    uint32_t parent = RootOf(&vol);
    // A folder whose parent cannot be read goes under the root, not under itself.
    if (GetParentCluster(&vol, id, parent) != 0 || parent == id) parent = RootOf(&vol);
    const int depth = CountParentDepth(&vol, parent);
    FoundFileRecord r = MakeEmptyRecord();
    r.SourceKey = source_key_;
    r.EngineCode = engine_code_;
    r.IsFolder = 1;
    r.HeaderOk = 1;
    r.ObjectId = CatalogueFolderId(vol, id);
    CopyToField(r.Name, kFoundNameSize, "LostFolder" + std::to_string(id));
    FoundFileRecord* out = catalogue_->AllocRecord();
    if (!out) break;
    r.RecordNumber = out->RecordNumber;
    *out = r;
    catalogue_->AddChild(CatalogueFolderId(vol, parent), static_cast<uint32_t>(depth), r.RecordNumber,
                         r.ObjectId, r.Name);
  }
  folder_map_.clear();
  chain_map_.clear();

  ResolvePendingFiles();
  // What no volume placed goes to the nearest one, the spilled (older) files first.
  const auto nearest = [this](const FoundFileRecord& r) {
    const FatVolumeInfo* v = FindNearestVolume(r.MetadataSector);
    if (!v) return false;
    const FatVolumeInfo vol = *v;
    WriteFileRecord(r, r.RecordNumber, vol);
    return true;
  };
  ForEachSpilledPending(nearest);
  ClosePendingSpill();
  for (PendingFile& p : pending_files_) {
    if (!p.Resolved && nearest(p.Record)) p.Resolved = 1;
  }
  pending_files_.clear();
  pending_seen_ = 0;
  volumes_seen_ = 0;
  pending_fragments_.clear();
  // Damaged folder links (loops, a "." naming another cluster) hide no find.
  catalogue_->AttachUnreachable();
  catalogue_->Flush();
  return 0;
}

// ---- queries, recovery, preview -----------------------------------------------------

int CProfessionalFatRecovery::GetFolderItems(const FoundFileRecord* folder, int32_t depth,
                                             FoundFileList& out) {
  if (!folder && depth != 0) return ERROR_INVALID_PARAMETER;
  if (!catalogue_) return 0;
  const uint32_t id = folder ? folder->ObjectId : 0;
  catalogue_->Flush();
  return catalogue_->ListChildren(MakeFolderKey(static_cast<uint32_t>(depth), id), out);
}

int CProfessionalFatRecovery::GetFolderFileCount(const FoundFileRecord* folder, int32_t depth,
                                                 int32_t& count) {
  if (!folder && depth != 0) return ERROR_INVALID_PARAMETER;
  if (!catalogue_) return 0;
  const uint32_t id = folder ? folder->ObjectId : 0;
  catalogue_->Flush();
  return catalogue_->CountFiles(MakeFolderKey(static_cast<uint32_t>(depth), id), count);
}

uint64_t CProfessionalFatRecovery::GetRecordCount() {
  return catalogue_ ? catalogue_->GetRecordCount() : 0;
}

int CProfessionalFatRecovery::GetParentPath(const FoundFileRecord* record, std::string& out) {
  if (!catalogue_) return ERROR_INVALID_PARAMETER;
  return catalogue_->GetFullPath(record, out);
}

int CProfessionalFatRecovery::SetSearchCallback(SearchProgressCallback callback, void* context) {
  search_callback_ = callback;
  search_context_ = context;
  if (!catalogue_) return ERROR_INVALID_PARAMETER;
  return catalogue_->SetProgressCallback(callback, context);
}

int CProfessionalFatRecovery::SearchByExtension(const std::string& pattern, FoundFileList& out) {
  if (!catalogue_) return 0;
  return catalogue_->SearchByExtension(pattern, out);
}

FatCopySource CProfessionalFatRecovery::CopySource() {
  FatCopySource s;
  s.reader = &reader_;
  s.bytes_per_sector = bytes_per_sector_;
  s.medium_sector_size = static_cast<uint32_t>(bytes_per_sector_);
  // The records keep no root region; cluster 0 is read as an inferred volume's.
  s.root_sectors = kFatDefaultRootSectors;
  // No table is read: the clusters that follow the first one on the medium.
  s.next_cluster = [](uint32_t c) { return c + 1; };
  s.run_after = [](uint32_t, uint32_t limit) { return limit; };
  s.list_folder = [this](const FoundFileRecord* folder, int32_t depth, FoundFileList& out) {
    return GetFolderItems(folder, depth, out);
  };
  return s;
}

int CProfessionalFatRecovery::Recover(const FoundFileRecord* record, const std::string& output_path,
                                      int32_t base_separator_count) {
  copier_.SetRecoverCallback(recover_callback_, context_);
  const int opened = opened_ ? 0 : open_result_ != 0 ? open_result_ : ERROR_INVALID_HANDLE;
  return copier_.RecoverOpened(opened, CopySource(), record, output_path, base_separator_count);
}

int CProfessionalFatRecovery::Preview(const FoundFileRecord* record, std::string& temp_path,
                                      uint8_t* buffer, int32_t& length,
                                      PreviewProgressCallback callback, void* context) {
  const int opened = opened_ ? 0 : open_result_ != 0 ? open_result_ : ERROR_INVALID_HANDLE;
  return copier_.PreviewOpened(opened, CopySource(), GetScanSessionManager().StoreFolder(), record,
                               temp_path, buffer, length, callback, context);
}

}  // namespace halvo
