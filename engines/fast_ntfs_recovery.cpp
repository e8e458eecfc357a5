#include "engines/fast_ntfs_recovery.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "catalogue/catalogue_queries.h"
#include "catalogue/scan_session.h"
#include "common/text.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

// The boot read has this fixed size, so the medium's sector size must divide it: 512-byte sectors
// give 8 to read, 4096-byte sectors give 1.
constexpr uint32_t kBootReadBytes = 4096;

// The steady clock keeps elapsed times right when the system time is changed during a scan.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Sizes read from disk can be absurd. Clamping to UINT64_MAX makes a later bounds check or
// std::min see a huge value, where a wrapped product could look small and pass.
uint64_t SatMul(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}
// Serves the same end for sums such as lcn + clusters, which must compare as beyond the volume
// when they overflow.
uint64_t SatAdd(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

// The first bit at or after `from` (below end) whose value is `set`; end when none.
uint64_t FindBit(const std::vector<uint8_t>& bm, uint64_t from, uint64_t end, bool set) {
  const uint8_t skip = set ? 0x00 : 0xFF;  // bytes holding no bit of the wanted value
  uint64_t i = from;
  while (i < end) {
    // A whole byte is skipped only when i stands on a byte boundary and all 8 bits lie below end;
    // otherwise the walk goes bit by bit, so no bit past end is ever considered.
    if ((i & 7) == 0 && i + 8 <= end && bm[i >> 3] == skip) {
      i += 8;
      continue;
    }
    // Bits are numbered from the low end of each byte: bit 10 is bit 2 of byte 1.
    if ((((bm[i >> 3] >> (i & 7)) & 1) != 0) == set) return i;
    ++i;
  }
  return end;
}

// A $DATA attribute with a name is an alternate stream; only the unnamed one is the file's
// content.
bool IsUnnamedData(const NtfsAttributeRef& a) {
  return a.type == kNtfsAttrData && a.name_length == 0;
}

}  // namespace

CFastNtfsRecovery::CFastNtfsRecovery() = default;

CFastNtfsRecovery::~CFastNtfsRecovery() { catalogue_.reset(); }

// ---- opening -----------------------------------------------------------------

int CFastNtfsRecovery::OpenImage(const std::string& image_path, uint16_t source_key) {
  // An image is taken as one volume that starts at sector 0 and fills the whole file.
  if (int rc = reader_.OpenImageFile(image_path)) return rc;
  return OpenVolume(0, reader_.TotalSectors(), source_key);
}

int CFastNtfsRecovery::OpenDisk(int32_t disk_number, uint64_t start_sector, uint64_t sector_count,
                                uint16_t source_key) {
  if (int rc = reader_.OpenPhysicalDrive(disk_number)) return rc;
  return OpenVolume(start_sector, sector_count, source_key);
}

// Returns an error when the boot sector cannot be read or used, but 0 when only the file table
// cannot be found. In that case the placed run list stays empty, and a scan then has no table to
// read.
int CFastNtfsRecovery::OpenVolume(uint64_t start, uint64_t sector_count, uint16_t key) {
  volume_start_ = start;
  volume_sectors_ = sector_count;
  source_key_ = key;
  // The old runs must go before anything is read: ReadRecordAt consults them, and record 0 of the
  // new volume has to be read directly.
  mft_runs_.clear();
  mft_placed_.clear();
  mft_start_ = 0;
  medium_sector_ = reader_.NativeSectorSize();
  // The zero test comes first because the remainder would otherwise divide by zero.
  if (medium_sector_ == 0 || kBootReadBytes % medium_sector_ != 0) return ERROR_INVALID_PARAMETER;

  std::vector<uint8_t> boot(kBootReadBytes);
  uint32_t got = 0;
  int rc = reader_.ReadSectors(boot.data(), kBootReadBytes / medium_sector_, start,
                               static_cast<int32_t>(medium_sector_), got);
  if (rc) return rc;
  if (got * medium_sector_ < kBootReadBytes) return ERROR_READ_FAULT;

  NtfsBootParams p;
  if (!ParseNtfsBootParams(boot.data(), boot.size(), p)) return ERROR_INVALID_PARAMETER;
  // The volume's sectors must be whole medium sectors for the reads to line up.
  if (p.bytes_per_sector < medium_sector_ || p.bytes_per_sector % medium_sector_ != 0)
    return ERROR_INVALID_PARAMETER;
  bytes_per_sector_ = p.bytes_per_sector;
  sectors_per_cluster_ = p.sectors_per_cluster;
  // The record size is chosen from the boot data and fixes the length of each record buffer and
  // each attribute walk from here on.
  record_size_ = ChooseNtfsRecordSize(boot.data(), boot.size(), bytes_per_sector_);
  sectors_per_record_ = record_size_ / bytes_per_sector_;
  helper_.SetSectorSize(static_cast<int32_t>(bytes_per_sector_));
  helper_.SetRecordSize(record_size_);
  // Converts volume units to medium units. With 4096-byte volume sectors on a 512-byte medium the
  // ratio is 8, so a cluster of 1 volume sector spans 8 medium sectors.
  const uint32_t ratio = bytes_per_sector_ / medium_sector_;
  medium_per_cluster_ = sectors_per_cluster_ * ratio;
  medium_per_record_ = sectors_per_record_ * ratio;

  // The boot sector's cluster count is used only if it is nonzero and fits the opened range. With
  // 1000 medium sectors and 8 per cluster the range holds 125 clusters, so a claim of 200 is cut
  // to 125.
  const uint64_t range_clusters = volume_sectors_ / medium_per_cluster_;
  volume_clusters_ = p.total_sectors / sectors_per_cluster_;
  if (volume_clusters_ == 0 || volume_clusters_ > range_clusters) volume_clusters_ = range_clusters;

  uint64_t rel;
  if (__builtin_mul_overflow(p.mft_cluster, static_cast<uint64_t>(medium_per_cluster_), &rel) ||
      rel >= volume_sectors_)
    return 0;  // the table lies outside the range: nothing to read
  // Sector positions handed to the reader are absolute, so the volume's start is added to the
  // table's offset.
  mft_start_ = volume_start_ + rel;

  // The table's runs come from record 0's own $DATA. When record 0 keeps an
  // attribute list, its extension records are found through the first extent.
  std::vector<uint8_t> record;
  if (LoadRecord(mft_start_, record) != 0) return 0;
  DataRunList base;
  if (CollectRuns(record.data(), kNtfsAttrData, base, false) != 0) return 0;
  // The first extent must be in place before the list is followed, since extension records are
  // read by number through these very runs.
  SetMftRuns(base);
  // The list's result replaces the first extent only when it covers more clusters, so a damaged
  // list cannot shrink the table.
  DataRunList full;
  if (CollectRuns(record.data(), kNtfsAttrData, full, true) == 0 &&
      full.TotalClusters() > base.TotalClusters())
    SetMftRuns(full);
  return 0;
}

// Keeps the runs as decoded in mft_runs_ and a clipped, placed copy in mft_placed_, which is the
// one that reads go through.
void CFastNtfsRecovery::SetMftRuns(const DataRunList& runs) {
  mft_runs_ = runs;
  mft_placed_ = PlaceRuns(runs);
  // A run that leaves the volume is damaged: the part of it inside the volume
  // is still read; what lies outside, and the runs after it, hold no record of it.
  for (size_t i = 0; i < mft_placed_.size(); ++i) {
    PlacedRun& r = mft_placed_[i];
    // Holes have no place on the volume, so they are not checked against its size.
    if (!r.hole && SatAdd(r.lcn, r.clusters) > volume_clusters_) {
      const bool inside = r.lcn < volume_clusters_;
      // With 1000 clusters in the volume, a run of 20 at cluster 990 is cut to 10 and stays as the
      // last run. A run that starts at 1000 or later is dropped along with those after it.
      if (inside) r.clusters = volume_clusters_ - r.lcn;
      mft_placed_.resize(inside ? i + 1 : i);
      break;
    }
  }
}

// A weight of 100 also switches on the remaining-time estimate in ScanMftRecords; with other
// weights the callback gets -1 for it.
int CFastNtfsRecovery::SetCallbacks(ScanProgressCallback scan, RecoverProgressCallback recover,
                                    void* context, int32_t weight) {
  scan_callback_ = scan;
  recover_callback_ = recover;
  context_ = context;
  weight_ = weight;
  return 0;
}

// ---- reading records -----------------------------------------------------------

bool CFastNtfsRecovery::MapTableSector(uint64_t t, uint64_t& absolute, uint64_t& left,
                                       bool& hole) const {
  // Translates t, a medium sector counted from the start of the table, to an absolute sector, and
  // gives in left how many sectors follow in the same run. With 8 sectors per cluster and runs of
  // 4 clusters at 100 and then 4 at 500, t = 35 is cluster 4, 3 sectors into the second run:
  // absolute is volume_start_ + 4003 and left is 29.
  if (medium_per_cluster_ == 0 || mft_placed_.empty()) return false;
  const uint64_t vcn = t / medium_per_cluster_;
  // The last run that starts at or before the cluster.
  auto it = std::upper_bound(mft_placed_.begin(), mft_placed_.end(), vcn,
                             [](uint64_t v, const PlacedRun& r) { return v < r.first_vcn; });
  // The binary search relies on the runs being sorted by first_vcn; landing on the first one means
  // the cluster precedes them all.
  if (it == mft_placed_.begin()) return false;
  --it;
  // The cluster lies behind the end of the run found, so it is past the table or in a gap.
  if (vcn - it->first_vcn >= it->clusters) return false;
  const uint64_t run_first = it->first_vcn * medium_per_cluster_;
  const uint64_t run_sectors = it->clusters * medium_per_cluster_;
  const uint64_t into = t - run_first;
  left = run_sectors - into;
  hole = it->hole;
  // A hole has no sector. The 0 is only a filler, and callers must look at hole before using it.
  absolute = hole ? 0 : volume_start_ + it->lcn * medium_per_cluster_ + into;
  return true;
}

// Reads a stretch of the table run by run. On failure got still tells how many sectors at the
// front of the buffer are valid, which ReadAndParseRecords uses to save the records before a bad
// spot.
int CFastNtfsRecovery::ReadTableSectors(uint64_t table_sector, uint32_t count, uint8_t* buffer,
                                        uint32_t& got) {
  got = 0;
  while (got < count) {
    uint64_t absolute = 0, left = 0;
    bool hole = false;
    if (!MapTableSector(table_sector + got, absolute, left, hole)) return ERROR_INVALID_PARAMETER;
    // left is at least 1 whenever the mapping succeeds, so each round moves forward.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count - got, left));
    uint8_t* out = buffer + static_cast<size_t>(got) * medium_sector_;
    if (hole) {
      // Holes read as zeros, so records in them carry no file signature and are passed over later.
      std::memset(out, 0, static_cast<size_t>(n) * medium_sector_);
      got += n;
      continue;
    }
    uint32_t r = 0;
    int rc = reader_.ReadSectors(out, n, absolute, static_cast<int32_t>(medium_sector_), r);
    // The count is added before the error check so that sectors read ahead of a failure are
    // reported.
    got += r;
    if (rc) return rc;
    if (r < n) return ERROR_READ_FAULT;
  }
  return 0;
}

// Reads one record by absolute sector and leaves it raw, with neither signature nor fixups
// checked. The sector need not belong to the table.
int CFastNtfsRecovery::ReadRecordAt(uint64_t sector, uint8_t* buffer) {
  if (medium_per_record_ == 0) return ERROR_INVALID_HANDLE;
  // A record of the table that continues in another run is read through the runs.
  for (const PlacedRun& r : mft_placed_) {
    if (r.hole) continue;
    const uint64_t first = volume_start_ + r.lcn * medium_per_cluster_;
    const uint64_t len = r.clusters * medium_per_cluster_;
    // The lower bound is tested first, since sector - first is unsigned and would wrap.
    if (sector < first || sector - first >= len) continue;
    const uint64_t t = r.first_vcn * medium_per_cluster_ + (sector - first);
    // Only a record that starts on a record boundary and runs over the end of its run needs the
    // detour. With 2 sectors per record and a first run of 3 one-sector clusters, the record at
    // offset 2 has 2 + 2 > 3: its second half lies in the next run, not in the next sector on the
    // medium.
    if (t % medium_per_record_ == 0 && sector - first + medium_per_record_ > len) {
      uint32_t got = 0;
      return ReadTableSectors(t, medium_per_record_, buffer, got);
    }
    break;
  }
  // A record that is contiguous, outside the table, or read before the runs are known comes
  // straight from the medium.
  uint32_t got = 0;
  int rc = reader_.ReadSectors(buffer, medium_per_record_, sector,
                               static_cast<int32_t>(medium_sector_), got);
  if (rc) return rc;
  return got < medium_per_record_ ? ERROR_READ_FAULT : 0;
}

// A failed read returns the reader's code, while a bad signature or failed fixup gives
// NTFS_NOT_FILE_RECORD; ReadResidentData tells the two apart. NTFS stores check values over the
// last two bytes of each protected stride, so attributes must not be parsed before the fixups have
// restored them.
int CFastNtfsRecovery::LoadRecord(uint64_t sector, std::vector<uint8_t>& record) {
  record.assign(record_size_, 0);
  if (int rc = ReadRecordAt(sector, record.data())) return rc;
  if (!HasFileSignature(record.data(), record.size())) return NTFS_NOT_FILE_RECORD;
  if (helper_.ApplyFixups(record.data(), record.size()) != 0) return NTFS_NOT_FILE_RECORD;
  return 0;
}

// Falls back to the volume's first sector when the number overflows, is outside the table or falls
// in a hole. That is the boot sector, so the caller's signature check decides, not another file's
// record.
uint64_t CFastNtfsRecovery::LocateMftRecord(uint64_t record_number) const {
  uint64_t absolute = 0, left = 0;
  bool hole = false;
  uint64_t t;
  if (__builtin_mul_overflow(record_number, static_cast<uint64_t>(medium_per_record_), &t) ||
      !MapTableSector(t, absolute, left, hole) || hole)
    return volume_start_;
  return absolute;
}

// The record comes back raw. Callers apply the fixups themselves, and it must stay that way
// because ParseMftRecord does so on the buffer it is given.
int CFastNtfsRecovery::ReadRecordByNumber(uint32_t record_number, uint8_t* buffer,
                                          size_t capacity) {
  if (!buffer || capacity < record_size_ || medium_per_record_ == 0) return ERROR_INVALID_PARAMETER;
  uint32_t got = 0;
  // The number is widened before multiplying, as the product can exceed 32 bits.
  return ReadTableSectors(static_cast<uint64_t>(record_number) * medium_per_record_,
                          medium_per_record_, buffer, got);
}

// Expects a record whose fixups are already applied. Gathers the runs of the first attribute of
// the given type and appends them to out; for $DATA only the unnamed attribute counts.
int CFastNtfsRecovery::CollectRuns(const uint8_t* record, uint32_t type, DataRunList& out,
                                   bool follow_list) {
  NtfsAttributeWalker walker(record, record_size_, record_size_, kNtfsAttrFill);
  NtfsAttributeRef a, list, found;
  bool have_list = false, have_found = false;
  while (walker.Next(a)) {
    if (a.type == kNtfsAttrAttributeList && !have_list) {
      list = a;
      have_list = true;
    } else if (a.type == type && (type != kNtfsAttrData || a.name_length == 0) && !have_found) {
      found = a;
      have_found = true;
    }
  }
  // With an attribute list the attribute may have extents in other records:
  // the list names them all, in order.
  if (have_list && follow_list) {
    DataRunList all;
    // If the list cannot be followed, the extent held in this record is used instead, so a file
    // with a broken list may yield only part of its runs.
    if (ReadRunsFromAttributeList(list, type, all) == 0) {
      out.AppendExtent(all);
      return 0;
    }
  }
  if (!have_found) return NTFS_ATTRIBUTE_MISSING;
  if (!found.non_resident) return 0;  // a resident value has no runs
  NtfsNonResidentHeader h;
  if (!NtfsNonResidentInfo(found, h)) return NTFS_ATTRIBUTE_MISSING;
  const DataRunList extent = DecodeNtfsExtent(found, h);
  out.AppendExtent(extent);
  return 0;
}

// Returns the list's raw entries, whether they are stored in the record or in clusters of their
// own.
int CFastNtfsRecovery::ReadAttributeListBytes(const NtfsAttributeRef& list,
                                              std::vector<uint8_t>& out) {
  if (!list.non_resident) {
    const uint8_t* value = nullptr;
    uint32_t len = 0;
    if (!NtfsResidentValue(list, value, len)) return ERROR_INVALID_PARAMETER;
    out.assign(value, value + len);
    return 0;
  }
  NtfsNonResidentHeader h;
  if (!NtfsNonResidentInfo(list, h)) return ERROR_INVALID_PARAMETER;
  const uint64_t cluster_bytes = static_cast<uint64_t>(medium_per_cluster_) * medium_sector_;
  const uint64_t volume_bytes = SatMul(volume_clusters_, cluster_bytes);
  // The size comes from disk and sets an allocation, so it is bounded by a fixed limit and by the
  // volume before use.
  if (h.DataSize == 0 || h.DataSize > kMaxAttributeListBytes || h.DataSize > volume_bytes)
    return ERROR_INVALID_PARAMETER;
  DataRunList runs;
  NtfsRecordHelper::DecodeDataRuns(list.data, list.length, runs);
  const uint64_t size = h.DataSize;
  try {
    // Reads deliver whole sectors, so the buffer is rounded up and trimmed at the end: a list of
    // 700 bytes on a 512-byte medium gets 1024 and is cut back to 700.
    out.assign(static_cast<size_t>((size + medium_sector_ - 1) / medium_sector_ * medium_sector_), 0);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  uint64_t pos = 0;
  for (const PlacedRun& r : PlaceRuns(runs)) {
    if (pos >= out.size()) break;
    // Both operands are multiples of the sector size, so take always divides into whole sectors; a
    // saturated product simply falls back to the room left.
    const uint64_t take = std::min<uint64_t>(SatMul(r.clusters, cluster_bytes), out.size() - pos);
    if (!r.hole && SatAdd(r.lcn, r.clusters) <= volume_clusters_) {
      uint32_t got = 0;
      // A run that cannot be read stays zero; the entry walk stops there.
      reader_.ReadSectors(out.data() + pos, static_cast<uint32_t>(take / medium_sector_),
                          volume_start_ + r.lcn * medium_per_cluster_,
                          static_cast<int32_t>(medium_sector_), got);
    }
    // The position advances past holes and unreadable runs too, which keeps later runs at their
    // right offsets.
    pos += take;
  }
  out.resize(static_cast<size_t>(size));
  return 0;
}

// Builds the full run list of an attribute from the extents its list names. Extents must join up:
// if the first covers 100 clusters from 0, the next must start at 100. At the first one that does
// not fit or is damaged, the walk stops and the extents before it are returned.
int CFastNtfsRecovery::ReadRunsFromAttributeList(const NtfsAttributeRef& list, uint32_t type,
                                                 DataRunList& out) {
  std::vector<uint8_t> bytes;
  if (int rc = ReadAttributeListBytes(list, bytes)) return rc;
  DataRunList result;
  uint64_t next_vcn = 0;
  bool any = false;
  // Extents already taken, by record and first cluster: one record may hold
  // several extents of the same attribute, but no extent is added twice.
  std::set<std::pair<uint64_t, uint64_t>> seen;
  std::vector<uint8_t> record;
  size_t pos = 0;
  NtfsAttributeListEntry e;
  while (NextNtfsAttributeListEntry(bytes.data(), bytes.size(), pos, e)) {
    if (e.type != type) continue;
    if (type == kNtfsAttrData && e.name_length != 0) continue;
    // Extents follow one another; a gap or an overlap cannot be placed.
    if (e.lowest_vcn != next_vcn) break;
    // ReadRecordByNumber takes a 32-bit number, so a larger one would be truncated to a different
    // record. The set also stops repeats of an extent with no clusters, which would leave next_vcn
    // unchanged.
    if (e.record_number > UINT32_MAX || !seen.insert({e.record_number, e.lowest_vcn}).second) break;
    record.assign(record_size_, 0);
    int rc = ReadRecordByNumber(static_cast<uint32_t>(e.record_number), record.data(), record.size());
    // A record that cannot be read fails the whole call, whereas a readable but damaged one only
    // ends the list.
    if (rc) return rc;
    if (!HasFileSignature(record.data(), record.size()) ||
        helper_.ApplyFixups(record.data(), record.size()) != 0)
      break;
    // The extent itself, never the extension record's own list: one level only.
    NtfsAttributeWalker walker(record.data(), record.size(), record_size_, kNtfsAttrFill);
    NtfsAttributeRef a;
    bool found = false;
    while (walker.Next(a)) {
      if (a.type != type || !a.non_resident) continue;
      if (type == kNtfsAttrData && a.name_length != 0) continue;
      NtfsNonResidentHeader h;
      // One record can hold several extents of the type, so the starting cluster must match the
      // entry.
      if (!NtfsNonResidentInfo(a, h) || h.LowestVcn != e.lowest_vcn) continue;
      const DataRunList extent = DecodeNtfsExtent(a, h);
      // A refused extent leaves found false, which ends the outer loop as well.
      if (!result.AppendExtent(extent)) break;
      // At UINT64_MAX no ordinary entry can follow on, so an overflow ends the chain instead of
      // wrapping to a low cluster.
      if (__builtin_add_overflow(next_vcn, extent.TotalClusters(), &next_vcn)) next_vcn = UINT64_MAX;
      found = true;
      break;
    }
    if (!found) break;
    any = true;
  }
  if (!any) return NTFS_ATTRIBUTE_MISSING;
  // out is replaced only on success; before that it is untouched.
  out = std::move(result);
  return 0;
}

// Takes a record from its sector to its runs and follows an attribute list if there is one. Runs
// are appended to out, so callers pass an empty list.
int CFastNtfsRecovery::ReadMftRecord(uint64_t sector, uint32_t type, DataRunList& out) {
  std::vector<uint8_t> record;
  if (int rc = LoadRecord(sector, record)) return rc;
  return CollectRuns(record.data(), type, out, true);
}

// NTFS_DATA_NONRESIDENT here means that the record offers no content of its own: the data is in
// clusters, there is no unnamed $DATA, or it is not a file record. Callers then try the runs;
// other codes are real failures.
int CFastNtfsRecovery::ReadResidentData(uint64_t sector, std::vector<uint8_t>& out) {
  std::vector<uint8_t> record;
  int rc = LoadRecord(sector, record);
  if (rc == NTFS_NOT_FILE_RECORD) return NTFS_DATA_NONRESIDENT;
  if (rc) return rc;
  NtfsAttributeWalker walker(record.data(), record.size(), record_size_, kNtfsAttrFill);
  NtfsAttributeRef a;
  while (walker.Next(a)) {
    if (!IsUnnamedData(a)) continue;
    if (a.non_resident) return NTFS_DATA_NONRESIDENT;
    const uint8_t* value = nullptr;
    uint32_t len = 0;
    if (!NtfsResidentValue(a, value, len)) return ERROR_INVALID_PARAMETER;
    // A resident value may be empty, in which case out is empty and the call still succeeds.
    out.assign(value, value + len);
    return 0;
  }
  return NTFS_DATA_NONRESIDENT;
}

// Takes the size from the resident value, else from the extent that starts at cluster 0, else from
// the extents in the attribute list.
int CFastNtfsRecovery::ReadDataSize(uint64_t sector, uint64_t& out) {
  std::vector<uint8_t> record;
  if (int rc = LoadRecord(sector, record)) return rc;
  NtfsAttributeWalker walker(record.data(), record.size(), record_size_, kNtfsAttrFill);
  NtfsAttributeRef a;
  bool have_list = false;
  while (walker.Next(a)) {
    if (a.type == kNtfsAttrAttributeList) have_list = true;
    if (!IsUnnamedData(a)) continue;
    if (!a.non_resident) {
      const uint8_t* value = nullptr;
      uint32_t len = 0;
      if (!NtfsResidentValue(a, value, len)) return ERROR_INVALID_PARAMETER;
      out = len;
      return 0;
    }
    NtfsNonResidentHeader h;
    // Only the first extent's header carries the size of the whole attribute, so a later extent is
    // ignored.
    if (NtfsNonResidentInfo(a, h) && h.LowestVcn == 0) {
      out = h.DataSize;
      return 0;
    }
  }
  if (have_list) {
    DataRunList runs;
    if (CollectRuns(record.data(), kNtfsAttrData, runs, true) == 0 && runs.has_header) {
      out = runs.data_size;
      return 0;
    }
  }
  return ERROR_INVALID_PARAMETER;
}

// ---- scanning ------------------------------------------------------------------

int CFastNtfsRecovery::Scan(const char* catalogue_name) {
  // Folder numbers kept from an earlier scan would count as already queued, and cached parents
  // could belong to another volume.
  folder_list_.clear();
  folder_set_.clear();
  parent_cache_.clear();
  catalogue_.reset(new (std::nothrow) CScanLog());
  if (!catalogue_) return ERROR_NOT_ENOUGH_MEMORY;
  // The callback may have been set before there was a catalogue, so each new one is given it here.
  catalogue_->SetProgressCallback(search_callback_, search_context_);
  // With a name, an existing catalogue is opened and the volume is not scanned at all.
  if (catalogue_name) {
    int rc = catalogue_->Open(catalogue_name);
    if (rc) catalogue_.reset();
    return rc;
  }
  // A new scan starts a new catalogue, never one another engine, source or scan
  // left in the folder.
  int rc = catalogue_->OpenNew(kCatalogueFast, volume_start_);
  if (rc) {
    catalogue_.reset();
    return rc;
  }
  rc = ScanMftRecords();
  // Flushed even when the scan failed or was stopped, so the records found so far are kept; the
  // scan's own code takes precedence over the flush result.
  const int flush = catalogue_->Flush();
  return rc ? rc : flush;
}

// The first pass reads the table in chunks and catalogues deleted files, the second catalogues the
// folders above them. A nonzero return from the callback ends the scan and becomes its result.
int CFastNtfsRecovery::ScanMftRecords() {
  const int64_t start_ms = NowMs();
  int64_t last_ms = start_ms;
  int32_t remaining = -1;
  uint64_t total = 0;
  // Holes count towards the total, because a record's number follows from its position in the
  // table.
  for (const PlacedRun& r : mft_placed_) total = SatAdd(total, SatMul(r.clusters, medium_per_cluster_));
  if (total > 0) {
    try {
      // A chunk, or the whole table when it is smaller.
      scan_buffer_.resize(static_cast<size_t>(
          std::min<uint64_t>(static_cast<uint64_t>(record_size_) * kRecordsPerChunk, SatMul(total, medium_sector_))));
    } catch (const std::bad_alloc&) {
      return ERROR_NOT_ENOUGH_MEMORY;
    }
  }
  // A chunk is a whole number of records, so done / medium_per_record_ is exactly the number of
  // the chunk's first record.
  const uint64_t chunk = static_cast<uint64_t>(medium_per_record_) * kRecordsPerChunk;
  uint64_t done = 0;
  uint32_t failed_in_a_row = 0;
  while (done < total) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(chunk, total - done));
    if (int rc = ReadAndParseRecords(done, n, done / medium_per_record_)) {
      // A failed chunk is stepped over and the count starts again after a good one; only a long
      // unbroken series of failures gives up.
      if (++failed_in_a_row >= kMaxFailedChunksInARow) return rc;
    } else {
      failed_in_a_row = 0;
    }
    done += n;
    const int64_t now = NowMs();
    // The estimate is renewed at most every 5 seconds. After 50,000,000 bytes in 5 seconds the
    // rate is 10,000,000, so 200,000,000 bytes left give 20 seconds.
    if (now - last_ms >= 5000 && weight_ == 100) {
      const int64_t elapsed = (now - start_ms) / 1000;
      if (elapsed > 0) {
        uint64_t rate = done * medium_sector_ / static_cast<uint64_t>(elapsed);
        // Avoids a division by zero when less than one byte per second was read.
        if (rate == 0) rate = 1;
        remaining = static_cast<int32_t>(std::min<uint64_t>((total - done) * medium_sector_ / rate, INT32_MAX));
      }
      last_ms = now;
    }
    if (scan_callback_) {
      const int percent = static_cast<int>(done * 100 / total);
      if (int c = scan_callback_(context_, percent, weight_, remaining, 0, 0, 0, 0)) return c;
    }
  }

  // The folders met on the way, including those the pass itself adds.
  std::vector<uint8_t> record(record_size_);
  // Parsing a folder can append its parents to this list, so the loop uses an index and rereads
  // the size; an iterator could be invalidated. It ends because folder_set_ admits each number
  // once.
  for (size_t i = 0; i < folder_list_.size(); ++i) {
    const uint32_t number = folder_list_[i];
    if (ReadRecordByNumber(number, record.data(), record.size()) != 0) {
      WriteLostFolder(number);  // its files stay reachable
      continue;
    }
    // A folder record that is damaged, nameless or no longer a directory is entered as a lost
    // folder by the parser itself.
    ParseMftRecord(record.data(), true, number, LocateMftRecord(number));
  }
  if (scan_callback_) {
    if (int c = scan_callback_(context_, 100, weight_, remaining, 0, 0, 0, 0)) return c;
  }
  return 0;
}

int CFastNtfsRecovery::ReadAndParseRecords(uint64_t table_sector, uint32_t sector_count,
                                           uint64_t first_record) {
  uint32_t got = 0;
  // The whole records read before a failure are parsed all the same.
  const int rc = ReadTableSectors(table_sector, sector_count, scan_buffer_.data(), got);
  // A record cut off by a failure is dropped: 5 sectors at 2 per record give 2 records.
  const uint32_t records = got / medium_per_record_;
  for (uint32_t i = 0; i < records; ++i) {
    const uint64_t number = first_record + i;
    // Numbers rise through the chunk, so once one exceeds 32 bits the rest do too.
    if (number > UINT32_MAX) break;
    uint8_t* rec = scan_buffer_.data() + static_cast<size_t>(i) * record_size_;
    // Only deleted files are parsed; checking the flags first keeps the pass cheap.
    if (HALVO_LE_FIELD(rec, NtfsRecordHeader, Flags) != 0 || !HasFileSignature(rec, record_size_)) continue;
    // The mapping is repeated per record because a chunk can span several runs, and the catalogue
    // stores each record's own sector for later recovery.
    uint64_t absolute = 0, left = 0;
    bool hole = false;
    if (!MapTableSector(table_sector + static_cast<uint64_t>(i) * medium_per_record_, absolute, left,
                        hole) ||
        hole)
      continue;
    ParseMftRecord(rec, false, static_cast<uint32_t>(number), absolute);
  }
  return rc;
}

// Turns one raw record into a catalogue entry. It applies the fixups in place, so rec is changed
// and must not have been fixed up before. In folder mode, a record that cannot serve as a folder
// becomes a lost folder, so that its files still have a parent.
int CFastNtfsRecovery::ParseMftRecord(uint8_t* rec, bool folder_mode, uint32_t record_number,
                                      uint64_t sector) {
  if (!catalogue_) return 0;
  const uint16_t flags = HALVO_LE_FIELD(rec, NtfsRecordHeader, Flags);
  if (!folder_mode && flags != 0) return 0;
  // A folder's record may since have been reused for a file; the missing directory flag shows
  // that.
  const bool lost = folder_mode && (flags & kNtfsRecordDirectory) == 0;
  if (!HasFileSignature(rec, record_size_) || helper_.ApplyFixups(rec, record_size_) != 0) {
    if (folder_mode) WriteLostFolder(record_number);
    return NTFS_NOT_FILE_RECORD;
  }
  if (lost) {
    WriteLostFolder(record_number);
    return 0;
  }
  // System records are entered in neither pass, and no lost folder is written for them.
  if (record_number <= kNtfsLastSystemRecord) return 0;

  // The name: the first that is not a short DOS alias, else the first.
  NtfsAttributeWalker walker(rec, record_size_, record_size_, kNtfsAttrFill);
  NtfsAttributeRef a, data_attr;
  NtfsFileName name, candidate;
  bool have_name = false, have_data = false, have_list = false;
  while (walker.Next(a)) {
    if (a.type == kNtfsAttrFileName && ParseNtfsFileName(a, candidate)) {
      // If the alias REPORT~1.DOC comes first and the long name second, the long name replaces it;
      // a second long name does not replace the first.
      if (!have_name || (name.name_space == kNtfsNameDos && candidate.name_space != kNtfsNameDos)) {
        name = candidate;
        have_name = true;
      }
    } else if (a.type == kNtfsAttrAttributeList) {
      have_list = true;
    } else if (IsUnnamedData(a) && !have_data) {
      data_attr = a;
      have_data = true;
    }
  }
  // A nameless file is left out, while a nameless folder is still needed as a parent.
  if (!have_name) {
    if (folder_mode) WriteLostFolder(record_number);
    return 0;
  }

  FoundFileRecord entry = MakeEmptyRecord();
  entry.SourceKey = source_key_;
  entry.EngineCode = engine_code_;
  entry.IsFolder = folder_mode ? 1 : 0;
  entry.HeaderOk = 1;
  entry.ObjectId = record_number;
  entry.ClusterSize = static_cast<int32_t>(sectors_per_cluster_ * bytes_per_sector_);
  entry.CreationTime = name.creation;
  entry.LastWriteTime = name.modification;
  entry.LastAccessTime = name.last_access;
  // This size is only a starting value: NTFS does not keep the copy in the name attribute up to
  // date, so the $DATA size replaces it below where one is found.
  entry.FileSize = name.data_size;
  entry.MetadataSector = sector;
  entry.VolumeStartSector = volume_start_;
  CopyToField(entry.Name, sizeof entry.Name, WideToAnsi(name.name));
  if (have_data) {
    if (!data_attr.non_resident) {
      const uint8_t* value = nullptr;
      uint32_t len = 0;
      if (NtfsResidentValue(data_attr, value, len)) entry.FileSize = len;
    } else {
      NtfsNonResidentHeader h;
      if (NtfsNonResidentInfo(data_attr, h) && h.LowestVcn == 0) entry.FileSize = h.DataSize;
    }
  } else if (have_list && !folder_mode) {
    // The data's first extent lives in an extension record.
    DataRunList runs;
    if (CollectRuns(rec, kNtfsAttrData, runs, true) == 0 && runs.has_header)
      entry.FileSize = runs.data_size;
  }
  // Must come after the name, sector and sizes are filled in, as the check reads the entry.
  // data_attr refers to the record being parsed, so rec has to stay in place until then.
  if (!folder_mode) entry.HeaderOk = CheckFileHeader(entry, have_data ? &data_attr : nullptr);

  int32_t depth = 0;
  // Besides giving the depth, this queues the folders above the entry for the second pass.
  CollectParentChain(name.parent, depth);

  FoundFileRecord* slot = catalogue_->AllocRecord();
  if (!slot) return 0;
  // The number belongs to the slot, so it is saved before the entry overwrites the slot and put
  // back afterwards.
  const uint32_t number = slot->RecordNumber;
  *slot = entry;
  slot->RecordNumber = number;
  catalogue_->AddChild(name.parent, static_cast<uint32_t>(depth), number, record_number,
                       folder_mode ? slot->Name : nullptr);
  return 0;
}

void CFastNtfsRecovery::WriteLostFolder(uint32_t record_number) {
  if (!catalogue_) return;
  FoundFileRecord* slot = catalogue_->AllocRecord();
  if (!slot) return;
  const uint32_t number = slot->RecordNumber;
  *slot = MakeEmptyRecord();
  slot->RecordNumber = number;
  slot->SourceKey = source_key_;
  slot->EngineCode = engine_code_;
  slot->IsFolder = 1;
  slot->HeaderOk = 1;
  slot->ClusterSize = -1;
  slot->ObjectId = record_number;
  // Ten letters, up to ten digits of a 32-bit number and the terminator make 21 bytes, so the name
  // is never cut.
  char name[32];
  std::snprintf(name, sizeof name, "LostFolder%u", record_number);
  CopyToField(slot->Name, sizeof slot->Name, name);
  catalogue_->AddChild(kNtfsRootRecord, 0, number, record_number, slot->Name);
}

// Reads a folder's record once and remembers the outcome, failures included, so many files under
// one bad folder cost a single read.
const CFastNtfsRecovery::ParentInfo& CFastNtfsRecovery::LookupParent(uint32_t record_number) {
  auto it = parent_cache_.find(record_number);
  if (it != parent_cache_.end()) return it->second;
  ParentInfo info;
  std::vector<uint8_t> rec(record_size_);
  if (ReadRecordByNumber(record_number, rec.data(), rec.size()) == 0 &&
      HasFileSignature(rec.data(), rec.size()) &&
      helper_.ApplyFixups(rec.data(), rec.size()) == 0 &&
      (HALVO_LE_FIELD(rec.data(), NtfsRecordHeader, Flags) & kNtfsRecordDirectory) != 0) {
    info.is_directory = true;
    NtfsAttributeWalker walker(rec.data(), rec.size(), record_size_, kNtfsAttrFill);
    NtfsAttributeRef a;
    NtfsFileName fn;
    while (walker.Next(a)) {
      if (a.type == kNtfsAttrFileName && ParseNtfsFileName(a, fn)) {
        info.parent = fn.parent;
        info.has_parent = true;
        // One name is enough, since only the parent is wanted and not the text.
        break;
      }
    }
  }
  return parent_cache_.emplace(record_number, info).first->second;
}

// Climbs from the parent to the root, counting levels in depth, which the caller sets to 0. For a
// file in folder B inside folder A under the root it visits B and then A, giving 2.
void CFastNtfsRecovery::CollectParentChain(uint32_t parent, int32_t& depth) {
  std::set<uint32_t> visited;
  uint32_t p = parent;
  while (p != kNtfsRootRecord && depth < kMaxFolderDepth) {
    // Damaged records can name each other as parents; the visited set stops such a loop, and the
    // depth limit bounds the rest.
    if (!visited.insert(p).second) break;
    // The set spans the whole scan, so a folder shared by many files is queued once.
    if (folder_set_.insert(p).second) folder_list_.push_back(p);
    // Counted before the folder is looked up, so a file under an unreadable folder has depth 1,
    // one below its lost folder at 0.
    ++depth;
    const ParentInfo& info = LookupParent(p);
    if (!info.is_directory || !info.has_parent || visited.count(info.parent)) break;
    p = info.parent;
  }
}

// Returns 0 when the content is empty or does not match the extension, and 1 when it matches or
// cannot be judged. Read failures therefore never mark a file as bad.
int CFastNtfsRecovery::CheckFileHeader(const FoundFileRecord& record, const NtfsAttributeRef* data) {
  std::string ext;
  const bool has_ext = GetFileExt(FieldToString(record.Name, sizeof record.Name), ext);
  std::vector<uint8_t> resident;
  DataRunList runs;
  bool is_resident = false;
  if (data) {
    if (!data->non_resident) {
      const uint8_t* value = nullptr;
      uint32_t len = 0;
      if (!NtfsResidentValue(*data, value, len)) return 1;
      resident.assign(value, value + len);
      is_resident = true;
    } else {
      NtfsNonResidentHeader h;
      // A later extent says nothing about the file's first bytes.
      if (!NtfsNonResidentInfo(*data, h) || h.LowestVcn != 0) return 1;
      runs.has_header = true;
      // The flags are copied by hand because the runs are decoded without the header, and the test
      // for compressed or encrypted data below needs them.
      runs.attribute_flags = data->flags;
      NtfsRecordHelper::DecodeDataRuns(data->data, data->length, runs);
    }
  } else {
    // No $DATA was found in the parsed record, so the record is read again from the medium and its
    // attribute list followed.
    int rc = ReadResidentData(record.MetadataSector, resident);
    if (rc == 0) {
      is_resident = true;
    } else if (rc != NTFS_DATA_NONRESIDENT || ReadMftRecord(record.MetadataSector, kNtfsAttrData, runs) != 0) {
      return 1;
    }
  }
  if (is_resident) {
    if (resident.empty()) return 0;
    // Resident data has no sector of its own, so 0 is passed for the position.
    if (has_ext && !parser_.VerifyFileType(resident.data(), static_cast<int32_t>(resident.size()), ext,
                                           &reader_, static_cast<int32_t>(medium_sector_), 0))
      return 0;
    return 1;
  }
  // Data stored transformed cannot be judged by its first bytes.
  if (runs.attribute_flags & (kNtfsAttrFlagCompressionMask | kNtfsAttrFlagEncrypted)) return 1;
  if (!has_ext) return 1;
  auto placed = PlaceRuns(runs);
  // Without a real first cluster inside the volume there are no first bytes to compare.
  if (placed.empty() || placed[0].hole || placed[0].lcn >= volume_clusters_) return 1;
  const uint64_t sector = volume_start_ + placed[0].lcn * medium_per_cluster_;
  if (sector == 0) return 1;
  std::vector<uint8_t> first(bytes_per_sector_);
  uint32_t got = 0;
  // One volume sector is read, counted in medium sectors: 4096 bytes on a 512-byte medium are 8.
  const uint32_t count = bytes_per_sector_ / medium_sector_;
  if (reader_.ReadSectors(first.data(), count, sector, static_cast<int32_t>(medium_sector_), got) != 0 ||
      got < count)
    return 1;
  if (!parser_.VerifyFileType(first.data(), static_cast<int32_t>(first.size()), ext, &reader_,
                              static_cast<int32_t>(medium_sector_), sector))
    return 0;
  return 1;
}

// ---- catalogue queries ---------------------------------------------------------

int CFastNtfsRecovery::GetFolderItems(const FoundFileRecord* folder, int32_t depth,
                                     FoundFileList& out) {
  // The root's record number is passed along because it is the parent under which top-level
  // entries and lost folders are filed.
  return CatalogueFolderItems(catalogue_.get(), folder, depth, kNtfsRootRecord, out);
}

int CFastNtfsRecovery::GetFolderFileCount(const FoundFileRecord* folder, int32_t depth,
                                         int32_t& count) {
  return CatalogueFolderFileCount(catalogue_.get(), folder, depth, kNtfsRootRecord, count);
}

uint64_t CFastNtfsRecovery::GetRecordCount() {
  return catalogue_ ? catalogue_->GetRecordCount() : 0;
}

int CFastNtfsRecovery::GetParentPath(const FoundFileRecord* record, std::string& out) {
  return CatalogueParentPath(catalogue_.get(), record, out);
}

int CFastNtfsRecovery::SetSearchCallback(SearchProgressCallback callback, void* context) {
  // Stored even when there is no catalogue yet and an error is returned: the next Scan passes the
  // callback on.
  search_callback_ = callback;
  search_context_ = context;
  if (!catalogue_) return ERROR_INVALID_PARAMETER;
  return catalogue_->SetProgressCallback(callback, context);
}

int CFastNtfsRecovery::SearchByExtension(const std::string& pattern, FoundFileList& out) {
  return CatalogueSearch(catalogue_.get(), pattern, out);
}

// ---- allocation bitmap -----------------------------------------------------------

int CFastNtfsRecovery::LoadAllocationBitmap() {
  // Cleared first, so after a failed load GetNextFreeExtent reports no free space instead of using
  // the previous bitmap.
  bitmap_loaded_ = false;
  bitmap_.clear();
  if (!reader_.IsOpen() || medium_per_cluster_ == 0 || volume_clusters_ == 0)
    return ERROR_INVALID_HANDLE;
  const uint64_t sector = LocateMftRecord(kNtfsBitmapRecord);
  DataRunList runs;
  if (int rc = ReadMftRecord(sector, kNtfsAttrData, runs)) return rc;
  uint64_t data_size = 0;
  if (int rc = ReadDataSize(sector, data_size)) return rc;
  const uint64_t cluster_bytes = static_cast<uint64_t>(medium_per_cluster_) * medium_sector_;
  const uint64_t capacity = SatMul(runs.TotalClusters(), cluster_bytes);
  // One bit per cluster of this volume: that, not the sizes on disk, sizes the buffer.
  const uint64_t needed = (volume_clusters_ + 7) / 8;
  // Both the recorded size and the clusters behind it must cover the volume, or the tail of the
  // map would be missing.
  if (data_size < needed || capacity < needed) return ERROR_INVALID_PARAMETER;
  std::vector<uint8_t> bitmap;
  std::vector<uint8_t> piece;
  try {
    bitmap.assign(static_cast<size_t>(needed), 0);
    // The piece is 1 MiB, a whole number of medium sectors, so each full step leaves off on a
    // sector boundary.
    piece.resize(1u << 20);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  uint64_t pos = 0;
  for (const PlacedRun& r : PlaceRuns(runs)) {
    if (pos >= needed) break;
    const uint64_t take = std::min<uint64_t>(SatMul(r.clusters, cluster_bytes), needed - pos);
    // A hole or a run that cannot be read stays zero, that is free: the sweep covers it.
    if (!r.hole && SatAdd(r.lcn, r.clusters) <= volume_clusters_) {
      const uint64_t first = volume_start_ + r.lcn * medium_per_cluster_;
      uint64_t off = 0;
      while (off < take) {
        const uint64_t want = std::min<uint64_t>(piece.size(), take - off);
        // Rounded up for the last piece: 126 bytes take one sector, of which only the 126 are
        // copied.
        const uint32_t sectors = static_cast<uint32_t>((want + medium_sector_ - 1) / medium_sector_);
        uint32_t got = 0;
        int rc = reader_.ReadSectors(piece.data(), sectors, first + off / medium_sector_,
                                     static_cast<int32_t>(medium_sector_), got);
        const uint64_t have = std::min<uint64_t>(static_cast<uint64_t>(got) * medium_sector_, want);
        std::memcpy(bitmap.data() + pos + off, piece.data(), static_cast<size_t>(have));
        // Whatever was read before the failure is kept, and the rest of this run counts as free.
        if (rc || have < want) break;
        off += want;
      }
    }
    pos += take;
  }
  // Bits past the last cluster are never free.
  if (volume_clusters_ % 8) bitmap.back() |= static_cast<uint8_t>(0xFF << (volume_clusters_ % 8));
  bitmap_ = std::move(bitmap);
  bitmap_loaded_ = true;
  return 0;
}

uint64_t CFastNtfsRecovery::BitmapSectorCount() {
  if (!bitmap_loaded_) return 0;
  return std::min<uint64_t>(volume_sectors_, volume_clusters_ * medium_per_cluster_);
}

// Looks for free space at or after sector, which is relative to the volume's start, and returns 1
// on each path; a length of 0 means nothing was found. With 8 sectors per cluster, sector 20,
// cluster 2 used, 3 and 4 free and 5 used, sector becomes 24 and length 16.
int CFastNtfsRecovery::GetNextFreeExtent(uint64_t& sector, uint64_t& length) {
  length = 0;
  if (!bitmap_loaded_ || medium_per_cluster_ == 0) return 1;
  if (sector > volume_sectors_) {
    sector = volume_sectors_;
    return 1;
  }
  const uint64_t bits = std::min<uint64_t>(volume_clusters_, static_cast<uint64_t>(bitmap_.size()) * 8);
  const uint64_t cluster = sector / medium_per_cluster_;
  if (cluster >= bits) return 1;
  const uint64_t free_at = FindBit(bitmap_, cluster, bits, false);
  if (free_at >= bits) return 1;  // all used from here on: the position stays
  // When the starting cluster is itself free, a position inside it is kept: were cluster 2 free as
  // well, sector would stay at 20 and length would be 20.
  if (free_at > cluster) sector = free_at * medium_per_cluster_;
  const uint64_t end = FindBit(bitmap_, free_at, bits, true);
  length = end * medium_per_cluster_ - sector;
  if (sector >= volume_sectors_) {
    length = 0;
  } else if (length > volume_sectors_ - sector) {
    length = volume_sectors_ - sector;
  }
  return 1;
}

// ---- recovery and preview --------------------------------------------------------

NtfsCopySource CFastNtfsRecovery::CopySource() {
  // The callbacks capture this and the reader is passed by pointer, so the returned source must
  // not outlive this object.
  NtfsCopySource s;
  s.reader = &reader_;
  s.medium_sector_size = medium_sector_;
  s.volume_bytes = SatMul(SatMul(volume_clusters_, sectors_per_cluster_), bytes_per_sector_);
  s.read_resident = [this](const FoundFileRecord& r, std::vector<uint8_t>& out) {
    return ReadResidentData(r.MetadataSector, out);
  };
  s.read_runs = [this](const FoundFileRecord& r, DataRunList& out) {
    return ReadMftRecord(r.MetadataSector, kNtfsAttrData, out);
  };
  s.list_folder = [this](const FoundFileRecord* f, int32_t d, FoundFileList& out) {
    return GetFolderItems(f, d, out);
  };
  return s;
}

int CFastNtfsRecovery::Recover(const FoundFileRecord* record, const std::string& output_path,
                               int32_t base_separator_count) {
  // Set on each call, so a callback changed through SetCallbacks takes effect at the next
  // recovery.
  copier_.SetRecoverCallback(recover_callback_, context_);
  return copier_.Recover(CopySource(), record, output_path, base_separator_count);
}

// Progress goes to the callback passed here, not to the one stored for recovery.
int CFastNtfsRecovery::Preview(const FoundFileRecord* record, std::string& temp_path,
                               uint8_t* buffer, int32_t& length, PreviewProgressCallback callback,
                               void* context) {
  // The preview files live in the store, wherever it is (as the FAT engine's do).
  return copier_.Preview(CopySource(), GetScanSessionManager().StoreFolder(), record, temp_path,
                         buffer, length, callback, context);
}

}  // namespace halvo
