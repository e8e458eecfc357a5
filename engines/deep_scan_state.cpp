// The deep scan's state file: what the rebuilders gathered up to a save point
// (see deep_scan_state.h).
#include "engines/deep_scan_state.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "carving/file_type_state.h"
#include "catalogue/scan_log.h"
#include "engines/core/boot_sector.h"
#include "engines/professional_fat_recovery.h"
#include "engines/professional_ntfs_recovery.h"
#include "engines/professional_recovery.h"
#include "platform/fs.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

// Turns the deep scan's progress into one hashed file and back, so that a broken scan can go on
// from a save point. Saving flushes the three catalogues, then puts the header, the
// transport-stream ranges, the NTFS part and the FAT part through one CStateWriter. Loading must
// read the same fields in the same order, since nothing in the file names them. A bad value sets
// CStateReader's failed mark, and the rebuilder then refuses its part and rolls back. FAT lists
// that outgrew memory stay in spill files, and the catalogues are cut to the saved counts last.
constexpr char kStateMark[8] = {'H', 'a', 'l', 'v', 'o', 'S', 't', '1'};
// 2: FAT folders keyed by volume and cluster, the folders met before their
// volume, the catalogue's folder ids; NTFS volumes known and records waiting.
constexpr uint32_t kStateVersion = 2;
// Larger than any state the rebuilders' own bounds allow on a real medium.
constexpr uint64_t kMaxStateBytes = 1ull << 30;
// Bounds of the values read back (cluster and record sizes in sectors, run
// counts of one attribute, transport-stream ranges).
constexpr uint64_t kMaxSectorsPerUnit = 65536;
constexpr uint64_t kMaxRuns = 1u << 20;
constexpr uint64_t kMaxTsRanges = 1u << 22;
constexpr size_t kFlagBatch = 256;
// A spill file kept for the resume of a stopped scan.
constexpr const char* kKeptSuffix = "_Kept";

// A copy beside `to`, synced, renamed over it.
int CopyFileAtomically(const std::string& from, const std::string& to) {
  // Returns 0 or the first error met. Until the rename at the end, `to` is untouched, so a failed
  // copy leaves an earlier one whole.
  PlatformFile in, out;
  if (int rc = in.OpenReadOnly(from)) return rc;
  uint64_t size = 0;
  if (int rc = in.Size(size)) return rc;
  const std::string tmp = to + ".tmp";
  if (int rc = out.OpenForWrite(tmp, WriteMode::CreateAlways, true)) return rc;
  std::vector<uint8_t> piece(1u << 20);
  int rc = 0;
  // The last piece may be shorter: 2.5 MiB goes as 1 MiB, 1 MiB and 0.5 MiB. An empty source skips
  // the loop and still gives an empty copy.
  for (uint64_t at = 0; at < size && rc == 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - at));
    uint64_t got = 0;
    rc = ReadInPieces(in, at, piece.data(), n, CSectorReader::kPieceBytes, got);
    // A read that succeeds but comes up short means the file is smaller than the size taken above.
    // It counts as an error, or stale buffer bytes would be written as data.
    if (rc == 0 && got != n) rc = ERROR_READ_FAULT;
    if (rc == 0) rc = out.WriteAt(at, piece.data(), n);
    at += n;
  }
  if (rc == 0) rc = out.Sync();
  // The file is closed whatever happened before, and ahead of the rename, since Windows may refuse
  // to rename an open file. A close error counts only when nothing failed earlier.
  const int closed = out.CloseChecked();
  if (rc == 0) rc = closed;
  if (rc == 0) rc = RenamePath(tmp, to);
  if (rc != 0) DeleteFilePath(tmp);
  return rc;
}

// A spill file the state names: the live one a kill left, else the one a stop kept.
void TakeBackKept(const std::string& path) {
  // The live file wins when both exist. The rename's result is not looked at: if no file ends up
  // under the live name, the caller's OpenExisting fails and the state is refused.
  if (!path.empty() && !IsRegularFile(path) && IsRegularFile(path + kKeptSuffix))
    RenamePath(path + kKeptSuffix, path);
}

// Takes 24 bytes (4 + 8 + 8 + 4). LoadScanState uses that number in its Count calls, so a field
// added here changes those sizes, GetVolume and kStateVersion too.
void PutVolume(CStateWriter& out, const FatVolumeInfo& v) {
  out.U32(v.SectorsPerCluster);
  out.U64(v.DataStart);
  out.U64(v.VolumeStart);
  out.U32(v.RootSectors);
}

// `none_allowed`: all zero stands for "no volume known".
FatVolumeInfo GetVolume(CStateReader& in, bool none_allowed) {
  FatVolumeInfo v{};
  v.SectorsPerCluster = in.U32();
  v.DataStart = in.U64();
  v.VolumeStart = in.U64();
  v.RootSectors = in.U32();
  if (!(IsValidSectorsPerCluster(v.SectorsPerCluster) || (none_allowed && v.SectorsPerCluster == 0)) ||
      v.RootSectors > kMaxSectorsPerUnit)
    in.Fail();
  // A refused volume is still returned and may be stored by the caller. That does no harm, because
  // the loops stop on Ok() and the failure path throws the lists away.
  return v;
}

// The record goes out as its memory image, padding included, not field by field. A change in the
// layout of FoundFileRecord therefore changes the file format and needs a new kStateVersion.
void PutRecord(CStateWriter& out, const FoundFileRecord& r) { out.Bytes(&r, sizeof r); }

FoundFileRecord GetRecord(CStateReader& in) {
  FoundFileRecord r;
  in.Bytes(&r, sizeof r);
  // Forces an end onto the name, so that later string reads stop inside the array even when the
  // stored bytes hold no zero.
  r.Name[sizeof r.Name - 1] = '\0';
  return r;
}

// A list takes 8 bytes for the count, 17 for each run and 29 for the fields after them: an empty
// list is 37 bytes, two runs make 71. The 37 comes back in the item size of the NTFS table list.
void PutRuns(CStateWriter& out, const DataRunList& list) {
  out.U64(list.runs.size());
  for (size_t i = 0; i < list.runs.size(); ++i) {
    out.U64(list.runs[i].ClusterCount);
    out.I64(list.runs[i].LcnDelta);
    out.U8(list.IsHole(i) ? 1 : 0);
  }
  out.U8(list.has_header ? 1 : 0);
  out.U32(list.attribute_flags);
  out.U64(list.allocated_size);
  out.U64(list.data_size);
  out.U64(list.initialized_size);
}

DataRunList GetRuns(CStateReader& in) {
  DataRunList list;
  // Count also checks the claimed number against the bytes left, at 17 a run, so the reserve below
  // cannot be driven far past what the file could really hold.
  const uint64_t n = in.Count(17, kMaxRuns);
  list.runs.reserve(static_cast<size_t>(n));
  for (uint64_t i = 0; i < n; ++i) {
    DataRun run;
    run.ClusterCount = in.U64();
    run.LcnDelta = in.I64();
    list.Add(run, in.U8() != 0);
  }
  list.has_header = in.U8() != 0;
  // The flags are 16 bits wide but stored in 32. The range check makes a larger value fail instead
  // of being silently cut down.
  list.attribute_flags = static_cast<uint16_t>(in.Within(in.U32(), 0, 0xFFFF));
  list.allocated_size = in.U64();
  list.data_size = in.U64();
  list.initialized_size = in.U64();
  return list;
}

// The fields read here were written as signed or unsigned 32-bit values and are checked as
// unsigned. A stored -1 reads as 4294967295, is above 65536, sets the failed mark and gives 0.
int32_t GetSectorsPerUnit(CStateReader& in) {
  return static_cast<int32_t>(in.Within(in.U32(), 0, kMaxSectorsPerUnit));
}

}  // namespace

// ---- the FAT rebuilder ---------------------------------------------------------------

bool CProfessionalFatRecovery::SaveScanState(CStateWriter& out) {
  // Returns false only when the spilled files' marks do not match their number. The caller then
  // gives up before writing anything, so the state file of an earlier save stays in place.
  const size_t bps = static_cast<size_t>(bytes_per_sector_);
  out.U32(static_cast<uint32_t>(bytes_per_sector_));
  out.I32(boot_volume_);
  out.U32(root_folder_id_);
  out.U64(volumes_.size());
  for (const FatVolumeInfo& v : volumes_) PutVolume(out, v);
  out.U64(anchors_.size());
  for (const FatAnchor& a : anchors_) {
    out.U32(a.Cluster);
    out.U64(a.Sector);
  }
  out.U64(pending_files_.size());
  for (const PendingFile& p : pending_files_) {
    out.I32(p.Resolved);
    PutRecord(out, p.Record);
  }
  out.U64(pending_seen_);
  out.U64(volumes_seen_);
  // The spilled files' written marks change in place: they are kept here as
  // they are now, the file itself only ever grows.
  const uint64_t spilled = pending_spill_.IsOpen() ? spilled_pending_ : 0;
  if (spilled != 0 && spilled_written_.size() != spilled) return false;
  out.U64(spilled);
  if (spilled) {
    // The spill must reach the disk before a state that counts on it. Otherwise a power loss could
    // leave the file shorter than `spilled` records, and loading would refuse the whole state.
    pending_spill_.Sync();
    out.Bytes(spilled_written_.data(), spilled_written_.size());
  }
  // Orphans still in memory are stored with their full sector bytes. Those already spilled add
  // just their number further down, as their bytes are in the spill file.
  out.U64(orphans_.size());
  for (const auto& [sector, orphan] : orphans_) {
    out.U64(sector);
    out.I32(orphan.Used);
    out.Bytes(orphan.Bytes.get(), bps);
  }
  const uint64_t spilled_orphans = spill_.IsOpen() ? spilled_orphans_ : 0;
  if (spilled_orphans) spill_.Sync();
  out.U64(spilled_orphans);
  out.U64(pending_fragments_.size());
  for (const DirEntryFragment& f : pending_fragments_) {
    out.U8(f.Checksum);
    PutVolume(out, f.Volume);
    out.U32(f.FolderId);
    out.U64(f.Sector);
    out.U64(f.Bytes.size());
    out.Bytes(f.Bytes.data(), f.Bytes.size());
  }
  out.U64(folder_map_.size());
  for (const auto& [key, info] : folder_map_) {
    out.U64(key.first);
    out.U32(key.second);
    PutRecord(out, info.Record);
    PutVolume(out, info.Volume);
  }
  out.U64(chain_map_.size());
  for (const auto& [key, chain] : chain_map_) {
    out.U64(key.first);
    out.U32(key.second);
    PutVolume(out, chain.Volume);
    out.U64(chain.Sector);
  }
  out.U64(loose_folders_.size());
  for (const FatFolderInfo& info : loose_folders_) {
    PutRecord(out, info.Record);
    PutVolume(out, info.Volume);
  }
  out.U64(loose_chain_.size());
  for (const auto& [cluster, sector] : loose_chain_) {
    out.U32(cluster);
    out.U64(sector);
  }
  // used_folder_ids_ is not written: loading fills it again from the ids in this map.
  // next_folder_id_ has to be kept, so that numbering goes on from where it stood.
  out.U64(folder_ids_.size());
  for (const auto& [key, id] : folder_ids_) {
    out.U64(key.first);
    out.U32(key.second);
    out.U32(id);
  }
  out.U32(next_folder_id_);
  out.U64(depth_cache_.size());
  for (const auto& [key, depth] : depth_cache_) {
    out.U64(key.first);
    out.U32(key.second);
    out.I32(depth);
  }
  PutVolume(out, sweep_run_.Volume);
  out.U32(sweep_run_.FolderId);
  out.U64(sweep_run_.FirstSector);
  out.U32(sweep_run_.Length);
  return true;
}

// Both spills end up under their name plus kKeptSuffix, where TakeBackKept looks once the live
// file is gone. Spills that are closed or empty are left alone, since the state counts nothing in
// them.
void CProfessionalFatRecovery::KeepSpillsForResume() {
  // The pending spill is used through its open handle: it can move. The orphan
  // spill is read again by its name at the end of the scan: it is copied.
  if (pending_spill_.IsOpen() && spilled_pending_ && !pending_spill_path_.empty())
    RenamePath(pending_spill_path_, pending_spill_path_ + kKeptSuffix);
  if (spill_.IsOpen() && spilled_orphans_ && !spill_path_.empty()) {
    // The copy reads the file through a second handle, so what was written through spill_ is
    // pushed out first.
    spill_.Sync();
    CopyFileAtomically(spill_path_, spill_path_ + kKeptSuffix);
  }
}

bool CProfessionalFatRecovery::LoadScanState(CStateReader& in) {
  // BeginScan named the spill files after the catalogue; they keep those names.
  const std::string orphan_path = spill_path_, pending_path = pending_spill_path_;
  // The reset comes first, then the spill names are put back and the boot sector is read again,
  // which leaves the rebuilder ready for a scan from the start. Every refusal below must go
  // through here, as the lists may be half filled by then.
  auto fail = [&] {
    ResetScanState();
    spill_path_ = orphan_path;
    pending_spill_path_ = pending_path;
    ReadBootSector();
    return false;
  };
  // The state holds the boot sector's volume too.
  volumes_.clear();
  // Apart from volumes_, the lists are added to without being cleared, so this needs a rebuilder
  // that has gathered nothing yet. Entries left from before would double up, or clash with the
  // duplicate checks on the maps.
  const size_t bps = static_cast<size_t>(bytes_per_sector_);
  if (in.U32() != static_cast<uint32_t>(bytes_per_sector_)) return fail();
  // Written as signed, checked as unsigned: a stored -1 becomes 4294967295 and fails the bound of
  // 1.
  boot_volume_ = static_cast<int32_t>(in.Within(in.U32(), 0, 1));
  root_folder_id_ = in.U32();
  const uint64_t volumes = in.Count(24, kMaxVolumes);
  for (uint64_t i = 0; i < volumes && in.Ok(); ++i) volumes_.push_back(GetVolume(in, false));
  const uint64_t anchors = in.Count(12, kMaxAnchors);
  for (uint64_t i = 0; i < anchors && in.Ok(); ++i) {
    FatAnchor a{};
    a.Cluster = in.U32();
    a.Sector = in.U64();
    anchors_.push_back(a);
  }
  const uint64_t pending = in.Count(4 + sizeof(FoundFileRecord), UINT32_MAX);
  pending_files_.reserve(static_cast<size_t>(pending));
  for (uint64_t i = 0; i < pending && in.Ok(); ++i) {
    PendingFile p{};
    p.Resolved = static_cast<int32_t>(in.Within(in.U32(), 0, 1));
    p.Record = GetRecord(in);
    pending_files_.push_back(p);
  }
  // These two marks count into the lists just read, so they are bounded by the sizes of those
  // lists and must be read after them.
  pending_seen_ = static_cast<size_t>(in.Within(in.U64(), 0, pending_files_.size()));
  volumes_seen_ = static_cast<size_t>(in.Within(in.U64(), 0, volumes_.size()));
  // The cap keeps spilled * kSpilledPendingBytes from overflowing in the size check and the
  // truncation below. Each spilled record has one mark byte in the state, hence the item size of
  // 1.
  const uint64_t spilled = in.Count(1, UINT64_MAX / kSpilledPendingBytes);
  if (!in.Ok()) return fail();
  if (spilled) {
    // The spill file left by the interrupted scan: what it holds past the state
    // came later and goes; the marks go back to what they were.
    uint64_t size = 0;
    TakeBackKept(pending_spill_path_);
    if (pending_spill_path_.empty() ||
        pending_spill_.OpenForWrite(pending_spill_path_, WriteMode::OpenExisting, true) != 0 ||
        pending_spill_.Size(size) != 0 || size < spilled * kSpilledPendingBytes ||
        pending_spill_.Truncate(spilled * kSpilledPendingBytes) != 0)
      return fail();
    spilled_pending_ = spilled;
    spilled_written_.assign(static_cast<size_t>(spilled), 0);
    std::vector<uint8_t> batch(kFlagBatch * kSpilledPendingBytes);
    // Marks and records advance together, one batch at a time. With 600 records the batches start
    // at 0, 256 and 512 and hold 256, 256 and 88.
    for (uint64_t i = 0; i < spilled; i += kFlagBatch) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kFlagBatch, spilled - i));
      const size_t bytes = n * kSpilledPendingBytes;
      uint64_t got = 0;
      if (ReadInPieces(pending_spill_, i * kSpilledPendingBytes, batch.data(), bytes,
                       CSectorReader::kPieceBytes, got) != 0 ||
          got != bytes)
        return fail();
      for (size_t k = 0; k < n; ++k) {
        // The mark goes to two places: the first four bytes of the record in the file, and the
        // copy in memory that the next save writes out. A mark set after the save point must not
        // survive, because the catalogue record it speaks of is cut away by the deep engine.
        const int32_t written = static_cast<int32_t>(in.Within(in.U8(), 0, 1));
        std::memcpy(batch.data() + k * kSpilledPendingBytes, &written, sizeof written);
        spilled_written_[static_cast<size_t>(i) + k] = static_cast<uint8_t>(written);
      }
      if (!in.Ok() || pending_spill_.WriteAt(i * kSpilledPendingBytes, batch.data(), bytes) != 0)
        return fail();
    }
  }
  const uint64_t orphans = in.Count(12 + bps, UINT64_MAX);
  for (uint64_t i = 0; i < orphans && in.Ok(); ++i) {
    const uint64_t sector = in.U64();
    const int32_t used = static_cast<int32_t>(in.Within(in.U32(), 0, 1));
    // Running out of memory here refuses the state instead of throwing out of the load.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[bps]);
    if (!copy) return fail();
    in.Bytes(copy.get(), bps);
    // A sector listed twice cannot come from a saved map, so it is taken as damage. The FAT maps
    // below treat a repeated key the same way.
    if (!orphans_.emplace(sector, OrphanSector{used, std::move(copy)}).second) in.Fail();
    orphan_bytes_ += bps;
  }
  // The item size is 0 because these orphans take no bytes in the state, so the bytes left say
  // nothing about their number. The cap keeps the product below from overflowing.
  const uint64_t spilled_orphans = in.Count(0, UINT64_MAX / (8 + bps));
  if (!in.Ok()) return fail();
  if (spilled_orphans) {
    // A spilled orphan is 8 bytes plus one sector. With 512-byte sectors three of them make 1560
    // bytes; a shorter file is refused, a longer one is cut to that.
    const uint64_t keep = spilled_orphans * (8 + bps);
    uint64_t size = 0;
    TakeBackKept(spill_path_);
    if (spill_path_.empty() || spill_.OpenForWrite(spill_path_, WriteMode::OpenExisting, true) != 0 ||
        spill_.Size(size) != 0 || size < keep || spill_.Truncate(keep) != 0)
      return fail();
    spilled_orphans_ = spilled_orphans;
  }
  const uint64_t fragments = in.Count(37, kMaxPendingFragments);
  for (uint64_t i = 0; i < fragments && in.Ok(); ++i) {
    DirEntryFragment f;
    f.Checksum = in.U8();
    f.Volume = GetVolume(in, true);
    f.FolderId = in.U32();
    f.Sector = in.U64();
    // Bounded before the resize, so a damaged length cannot ask for a huge buffer. When it is out
    // of range n is 0 and the failed mark ends the loop.
    const uint64_t n = in.Within(in.U64(), 0, kMaxFragmentBytes);
    f.Bytes.resize(static_cast<size_t>(n));
    in.Bytes(f.Bytes.data(), f.Bytes.size());
    pending_fragments_.push_back(std::move(f));
  }
  const uint64_t folders = in.Count(12 + sizeof(FoundFileRecord) + 24, UINT32_MAX);
  for (uint64_t i = 0; i < folders && in.Ok(); ++i) {
    const uint64_t base = in.U64();
    const uint32_t id = in.U32();
    FatFolderInfo info{};
    info.Record = GetRecord(in);
    info.Volume = GetVolume(in, true);
    if (!folder_map_.emplace(FatFolderKey{base, id}, info).second) in.Fail();
  }
  const uint64_t chains = in.Count(44, UINT32_MAX);
  for (uint64_t i = 0; i < chains && in.Ok(); ++i) {
    const uint64_t base = in.U64();
    const uint32_t id = in.U32();
    FolderChainEntry chain{};
    chain.Volume = GetVolume(in, true);
    chain.Sector = in.U64();
    if (!chain_map_.emplace(FatFolderKey{base, id}, chain).second) in.Fail();
  }
  const uint64_t loose = in.Count(sizeof(FoundFileRecord) + 24, UINT32_MAX);
  for (uint64_t i = 0; i < loose && in.Ok(); ++i) {
    FatFolderInfo info{};
    info.Record = GetRecord(in);
    info.Volume = GetVolume(in, true);
    loose_folders_.push_back(info);
  }
  const uint64_t loose_chains = in.Count(12, UINT32_MAX);
  for (uint64_t i = 0; i < loose_chains && in.Ok(); ++i) {
    // The cluster is read in its own statement because C++ does not fix the order in which call
    // arguments are evaluated. Two reads inside one call could come back swapped.
    const uint32_t cluster = in.U32();
    if (!loose_chain_.emplace(cluster, in.U64()).second) in.Fail();
  }
  const uint64_t ids = in.Count(16, UINT32_MAX);
  for (uint64_t i = 0; i < ids && in.Ok(); ++i) {
    const uint64_t base = in.U64();
    const uint32_t cluster = in.U32();
    const uint32_t id = in.U32();
    // Both the key and the id must be new: two folders sharing an id would mix their contents in
    // the catalogue.
    if (!folder_ids_.emplace(FatFolderKey{base, cluster}, id).second ||
        !used_folder_ids_.insert(id).second)
      in.Fail();
  }
  next_folder_id_ = in.U32();
  const uint64_t depths = in.Count(16, UINT64_MAX);
  for (uint64_t i = 0; i < depths && in.Ok(); ++i) {
    const uint64_t base = in.U64();
    const uint32_t id = in.U32();
    const int depth = static_cast<int>(in.Within(in.U32(), 0, kMaxFolderDepth));
    if (!depth_cache_.emplace(std::make_pair(base, id), depth).second) in.Fail();
  }
  sweep_run_.Volume = GetVolume(in, true);
  sweep_run_.FolderId = in.U32();
  sweep_run_.FirstSector = in.U64();
  sweep_run_.Length = static_cast<uint32_t>(in.Within(in.U32(), 0, kMaxSectorsPerUnit));
  return in.Ok() ? true : fail();
}

// ---- the NTFS rebuilder -----------------------------------------------------------------

void CProfessionalNtfsRecovery::SaveScanState(CStateWriter& out) const {
  // Everything comes from memory and nothing is changed, so the deep engine can also use this to
  // take a snapshot before it tries a load. parent_cache_ is left out, and loading empties it.
  out.U32(bytes_per_sector_);
  out.U64(dir_list_.size());
  for (const DirRecordInfo& d : dir_list_) {
    out.U32(d.RecordNumber);
    out.I32(d.SectorsPerCluster);
    out.U64(d.VolumeStartSector);
    PutRuns(out, d.MftRuns);
    out.U64(d.AssumedTableSector);
    out.U8(d.assumed ? 1 : 0);
    out.U8(d.placed ? 1 : 0);
    out.U32(d.SectorsPerRecord);
  }
  out.U64(dir_listed_.size());
  for (const auto& [volume, number] : dir_listed_) {
    out.U64(volume);
    out.U32(number);
  }
  out.U64(table_map_.size());
  for (const auto& [sector, table] : table_map_) {
    out.U64(sector);
    PutRuns(out, table.runs);
    out.I32(table.sectors_per_cluster);
    out.U32(table.sectors_per_record);
  }
  out.U64(volume_spc_.size());
  for (const auto& [volume, spc] : volume_spc_) {
    out.U64(volume);
    out.I32(spc);
  }
  out.U64(folder_ids_.size());
  for (const auto& [key, id] : folder_ids_) {
    out.U64(key.first);
    out.U32(key.second);
    out.U32(id);
  }
  // The used ids are written in full, as loading does not work them out from folder_ids_ the way
  // the FAT rebuilder does.
  out.U64(used_folder_ids_.size());
  for (uint32_t id : used_folder_ids_) out.U32(id);
  out.U32(next_synthetic_id_);
  out.U64(known_volumes_.size());
  for (const auto& [start, sectors] : known_volumes_) {
    out.U64(start);
    out.U64(sectors);
  }
  out.U64(unplaced_.size());
  for (uint64_t sector : unplaced_) out.U64(sector);
}

bool CProfessionalNtfsRecovery::LoadScanState(CStateReader& in) {
  // What the open found (the range's own table) comes back on a failure.
  std::map<uint64_t, NtfsTableInfo> opened = table_map_;
  std::map<uint64_t, int32_t> opened_spc = volume_spc_;
  std::map<uint64_t, uint64_t> opened_volumes = known_volumes_;
  // The folders are cleared first and the three maps put back afterwards, so that they end as the
  // open left them whatever the clearing does to them. The copies are moved out, so this can run
  // only once per load.
  auto fail = [&] {
    ClearRebuiltFolders();
    known_volumes_ = std::move(opened_volumes);
    table_map_ = std::move(opened);
    volume_spc_ = std::move(opened_spc);
    return false;
  };
  if (in.U32() != bytes_per_sector_) return fail();
  dir_list_.clear();
  const uint64_t dirs = in.Count(63, UINT32_MAX);
  for (uint64_t i = 0; i < dirs && in.Ok(); ++i) {
    DirRecordInfo d;
    d.RecordNumber = in.U32();
    d.SectorsPerCluster = GetSectorsPerUnit(in);
    d.VolumeStartSector = in.U64();
    d.MftRuns = GetRuns(in);
    d.AssumedTableSector = in.U64();
    d.assumed = in.Within(in.U8(), 0, 1) != 0;
    d.placed = in.Within(in.U8(), 0, 1) != 0;
    d.SectorsPerRecord = static_cast<uint32_t>(GetSectorsPerUnit(in));
    dir_list_.push_back(std::move(d));
  }
  dir_listed_.clear();
  const uint64_t listed = in.Count(12, UINT64_MAX);
  for (uint64_t i = 0; i < listed && in.Ok(); ++i) {
    const uint64_t volume = in.U64();
    dir_listed_.insert({volume, in.U32()});
  }
  table_map_.clear();
  const uint64_t tables = in.Count(8 + 37 + 8, UINT64_MAX);
  for (uint64_t i = 0; i < tables && in.Ok(); ++i) {
    const uint64_t sector = in.U64();
    NtfsTableInfo t;
    t.runs = GetRuns(in);
    t.sectors_per_cluster = GetSectorsPerUnit(in);
    t.sectors_per_record = static_cast<uint32_t>(GetSectorsPerUnit(in));
    // A repeated key overwrites the earlier entry here and in the other NTFS maps, where the FAT
    // rebuilder would refuse it.
    table_map_[sector] = std::move(t);
  }
  volume_spc_.clear();
  const uint64_t spcs = in.Count(12, UINT64_MAX);
  for (uint64_t i = 0; i < spcs && in.Ok(); ++i) {
    const uint64_t volume = in.U64();
    const uint32_t spc = in.U32();
    if (!IsValidSectorsPerCluster(spc)) in.Fail();
    volume_spc_[volume] = static_cast<int32_t>(spc);
  }
  folder_ids_.clear();
  const uint64_t ids = in.Count(16, UINT64_MAX);
  for (uint64_t i = 0; i < ids && in.Ok(); ++i) {
    const uint64_t volume = in.U64();
    const uint32_t number = in.U32();
    folder_ids_[{volume, number}] = in.U32();
  }
  used_folder_ids_.clear();
  const uint64_t used = in.Count(4, UINT64_MAX);
  for (uint64_t i = 0; i < used && in.Ok(); ++i) used_folder_ids_.insert(in.U32());
  next_synthetic_id_ = in.U32();
  known_volumes_.clear();
  const uint64_t volumes = in.Count(16, UINT64_MAX);
  for (uint64_t i = 0; i < volumes && in.Ok(); ++i) {
    const uint64_t start = in.U64();
    known_volumes_[start] = in.U64();
  }
  unplaced_.clear();
  const uint64_t unplaced = in.Count(8, kMaxUnplacedRecords);
  unplaced_.reserve(static_cast<size_t>(unplaced));
  for (uint64_t i = 0; i < unplaced && in.Ok(); ++i) unplaced_.push_back(in.U64());
  // Cached answers may rest on the lists that were just replaced, so they are dropped.
  parent_cache_.clear();
  return in.Ok() ? true : fail();
}

// ---- the deep engine --------------------------------------------------------------------

int CProfessionalRecovery::SaveScanState(const SweepPosition& at, const std::string& folder,
                                         bool finished) {
  // The order carving, FAT, NTFS fixes which stored count belongs to which catalogue.
  // LoadScanState has to use the same one.
  CScanLog* logs[] = {carving_.Catalogue(), fat_.Catalogue(), ntfs_.Catalogue()};
  // The counts below must be those of records and indexes on disk.
  for (CScanLog* log : logs) {
    if (!log || !log->IsOpen()) return ERROR_INVALID_HANDLE;
    if (int rc = log->Flush()) return rc;
  }
  CStateWriter out;
  out.Bytes(kStateMark, sizeof kStateMark);
  out.U32(kStateVersion);
  out.U32(static_cast<uint32_t>(bytes_per_sector_));
  out.U8(finished ? 1 : 0);
  out.U64(at.extent_start);
  out.U64(at.extent_length);
  out.U64(at.offset);
  out.U64(at.sectors_done);
  out.U64(at.files_found);
  for (CScanLog* log : logs) out.U32(log->GetRecordCount());
  // A finished scan stores just the header and the counts, as there is nothing left to resume.
  if (!finished) {
    {
      std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
      out.U64(g_carvedTsRanges.size());
      for (const CarvedTsRange& r : g_carvedTsRanges) {
        out.U64(r.FirstSector);
        out.U64(r.LastSector);
      }
    }
    ntfs_.SaveScanState(out);
    if (!fat_.SaveScanState(out)) return ERROR_READ_FAULT;
  }
  std::string& bytes = out.Buffer();
  // The hash is computed over the buffer before U64 appends to it, so it covers all bytes but its
  // own eight.
  out.U64(Fnv1a(kFnvOffsetBasis, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (int rc = CreateDirectories(folder, true)) return rc;
  return WriteFileAtomically(JoinPath(folder, kScanStateFile), bytes.data(), bytes.size());
}

bool CProfessionalRecovery::LoadScanState(const std::string& folder) {
  std::string bytes;
  if (ReadWholeFile(JoinPath(folder, kScanStateFile), bytes, kMaxStateBytes) != 0) return false;
  // Mark and hash alone need 16 bytes. Without this check the subtraction of 8 below could wrap
  // around on a tiny file.
  if (bytes.size() < sizeof kStateMark + 8) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t body = bytes.size() - 8;
  // The hash is checked before a single field is used, so a torn or altered file is turned away
  // while the rebuilders are still untouched.
  CStateReader tail(p + body, 8);
  if (tail.U64() != Fnv1a(kFnvOffsetBasis, p, body)) return false;
  CStateReader in(p, body);
  char mark[sizeof kStateMark];
  in.Bytes(mark, sizeof mark);
  if (std::memcmp(mark, kStateMark, sizeof mark) != 0 || in.U32() != kStateVersion ||
      in.U32() != static_cast<uint32_t>(bytes_per_sector_))
    return false;
  const bool finished = in.Within(in.U8(), 0, 1) != 0;
  SweepPosition at;
  at.extent_start = in.U64();
  at.extent_length = in.U64();
  at.offset = in.U64();
  at.sectors_done = in.U64();
  at.files_found = in.U64();
  // The same bounds as a saved record's.
  if (at.offset > at.extent_length || at.extent_start > sector_count_ ||
      at.extent_length > sector_count_ - at.extent_start || at.sectors_done > sector_count_)
    return false;
  CScanLog* logs[] = {carving_.Catalogue(), fat_.Catalogue(), ntfs_.Catalogue()};
  uint32_t counts[3] = {};
  for (int i = 0; i < 3; ++i) {
    counts[i] = in.U32();
    // A catalogue that holds less than its state counted is not the one it belongs to.
    if (!logs[i] || !logs[i]->IsOpen() || counts[i] > logs[i]->GetRecordCount()) return false;
  }
  // Held in a local list until both rebuilders have accepted, so a refused state leaves the shared
  // ranges as they were. For a finished scan it stays empty and clears them.
  std::vector<CarvedTsRange> ranges;
  if (!finished) {
    const uint64_t n = in.Count(16, kMaxTsRanges);
    ranges.reserve(static_cast<size_t>(n));
    for (uint64_t i = 0; i < n && in.Ok(); ++i) {
      CarvedTsRange r{};
      r.FirstSector = in.U64();
      r.LastSector = in.U64();
      ranges.push_back(r);
    }
    if (!in.Ok()) return false;
    // The NTFS rebuilder as it is now, should the FAT one not take its part.
    CStateWriter before;
    // The NTFS part comes first in the file, so it is already replaced when the FAT part fails.
    // Loading this snapshot undoes that; the FAT rebuilder resets itself.
    ntfs_.SaveScanState(before);
    if (!ntfs_.LoadScanState(in)) return false;
    if (!fat_.LoadScanState(in)) {
      CStateReader back(reinterpret_cast<const uint8_t*>(before.Buffer().data()), before.Buffer().size());
      ntfs_.LoadScanState(back);
      return false;
    }
  }
  // What the catalogues got after the state (finds of sectors swept again now,
  // the end of a stopped scan's folders) goes.
  for (int i = 0; i < 3; ++i) logs[i]->CutTo(counts[i]);
  {
    std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
    g_carvedTsRanges = std::move(ranges);
  }
  saved_.ExtentStart = at.extent_start;
  saved_.ExtentLength = at.extent_length;
  saved_.ExtentOffset = at.offset;
  saved_.SectorsDone = at.sectors_done;
  saved_.FilesFound = at.files_found;
  return true;
}

}  // namespace halvo
