#include "engines/professional_recovery.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "carving/file_type_state.h"
#include "common/text.h"
#include "engines/core/boot_sector.h"
#include "engines/deep_scan_state.h"
#include "engines/core/fat_structures.h"
#include "engines/core/ntfs_structures.h"
#include "engines/recovery_engine_factory.h"
#include "platform/fs.h"
#include "platform/read_ahead.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kSweepWeight = 90;
constexpr int32_t kFastWeight = 9;
constexpr uint32_t kRecordReadBytes = 8192;

// Maps the sweep to 10 through 110, leaving the start of the scale to the fast pass: 50 of 200
// sectors gives 25 + 10 = 35. An empty sweep counts as complete. The product is taken in 128 bits
// because done * 100 can exceed 64 bits.
int32_t SweepPercent(uint64_t done, uint64_t total) {
  if (total == 0) return 110;
  const unsigned __int128 p = static_cast<unsigned __int128>(std::min(done, total)) * 100 / total;
  return static_cast<int32_t>(p) + 10;
}

std::string ExtensionOf(const char* name, size_t field_size) {
  std::string ext;
  GetFileExt(FieldToString(name, field_size), ext);
  return ext;
}

// The sort is stable, so records that compare equal stay in the order in which the members
// delivered them.
void SortFound(FoundFileList& list) {
  if (list.size() > 1) std::stable_sort(list.begin(), list.end(), CompareFoundFiles);
}

// A resumed scan's catalogues hold the key the medium had when they were
// written; the user interface finds a record's engine by the key it has now.
void StampSourceKey(FoundFileList& list, size_t first, uint16_t key) {
  // Starts at first so that records the caller already had in the list keep their own key.
  for (size_t i = first; i < list.size(); ++i) list[i].SourceKey = key;
}

}  // namespace

CProfessionalRecovery::CProfessionalRecovery() { std::memset(&saved_, 0, sizeof saved_); }

CProfessionalRecovery::~CProfessionalRecovery() {
  ForgetMeasureCallbacks(&CProfessionalRecovery::OnMeasureStep, this);
  fast_.reset();
  reader_.Close();
}

// ---- opening ---------------------------------------------------------------------

int CProfessionalRecovery::OpenDisk(int32_t disk_number, uint64_t start_sector,
                                    uint64_t sector_count, uint16_t source_key) {
  disk_number_ = disk_number;
  start_sector_ = start_sector;
  sector_count_ = sector_count;
  // Keeps the caller's count before clipping, because saved sessions are looked up and stored
  // under that figure.
  identity_count_ = sector_count;
  source_key_ = source_key;
  image_path_.clear();
  // Read-only, like every source; the reader gives the geometry's sector size.
  if (reader_.OpenPhysicalDrive(disk_number) == 0) {
    bytes_per_sector_ = static_cast<int32_t>(reader_.NativeSectorSize());
    // A range past the medium's end is swept only as far as the medium goes.
    const uint64_t total = reader_.TotalSectors();
    // The comparison comes first because the subtraction is unsigned. With start 1000, count 500
    // and a medium of 1200 sectors, 200 remain; a start at or past the end leaves 0.
    sector_count_ = start_sector < total ? std::min(sector_count, total - start_sector) : 0;
  }
  std::memset(&saved_, 0, sizeof saved_);
  // Uses the unclipped count, the same figure SavePosition writes. If one of the two changed to
  // the clipped count, a range reaching past the medium's end would no longer find its session.
  saved_flag_ = GetScanSessionManager().LookupDiskSession(source_key, disk_number, start_sector,
                                                          sector_count, saved_);
  // Must follow the reader's open and the clipping above, since it reads the medium and compares
  // the saved figures with sector_count_.
  ValidateSavedSession();
  fat_.OpenDisk(disk_number, start_sector, sector_count, source_key);
  const int rc = ntfs_.OpenDisk(disk_number, start_sector, sector_count, source_key);
  // The factory's result may be null; the code that uses fast_ tests for that and goes on with the
  // other members.
  fast_ = CRecoveryEngineFactory::Instance().CreateForDisk(disk_number, start_sector, sector_count,
                                                           source_key, 0);
  // The caller sees the result of the deep NTFS engine's open.
  return rc;
}

int CProfessionalRecovery::OpenImage(const std::string& image_path, uint16_t source_key) {
  source_key_ = source_key;
  // A failed open returns here before the range, session and members are touched; only the source
  // key has changed by then.
  if (int rc = reader_.OpenImageFile(image_path)) return rc;
  // Later steps tell an image from a disk by image_path_ being non-empty, not by this number.
  disk_number_ = 128;
  start_sector_ = 0;
  bytes_per_sector_ = 512;
  sector_count_ = reader_.TotalSectors();
  identity_count_ = sector_count_;
  image_path_ = image_path;
  std::memset(&saved_, 0, sizeof saved_);
  saved_flag_ = GetScanSessionManager().LookupImageSession(image_path, saved_);
  ValidateSavedSession();
  fat_.OpenImage(image_path, source_key);
  const int rc = ntfs_.OpenImage(image_path, source_key);
  fast_ = CRecoveryEngineFactory::Instance().CreateForImage(image_path, source_key, 0);
  return rc;
}

int CProfessionalRecovery::RangeFingerprint(CSectorReader& reader, uint64_t start, uint64_t count,
                                            int32_t bytes_per_sector, std::string& out) {
  if (bytes_per_sector <= 0) return ERROR_INVALID_PARAMETER;
  const uint64_t bps = static_cast<uint64_t>(bytes_per_sector);
  const uint64_t sectors = std::min<uint64_t>(count, std::max<uint64_t>(1, kRangeIdBytes / bps));
  std::vector<uint8_t> bytes(static_cast<size_t>(sectors * bps));
  uint32_t got = 0;
  if (sectors != 0) {
    if (int rc = reader.ReadSectors(bytes.data(), static_cast<uint32_t>(sectors), start,
                                    bytes_per_sector, got))
      return rc;
  }
  uint64_t h = kFnvOffsetBasis;
  h = Fnv1a(h, bytes.data(), static_cast<size_t>(got) * bps);
  char text[96];
  std::snprintf(text, sizeof text, "halvo-range 1 %llu %d %016llx\n",
                static_cast<unsigned long long>(count), bytes_per_sector,
                static_cast<unsigned long long>(h));
  out = text;
  return 0;
}

// Ends in one of three ways: the session is kept, it is forgotten but left on disk because the
// medium could not be read, or it is forgotten and its folder removed.
void CProfessionalRecovery::ValidateSavedSession() {
  if (!saved_flag_) return;
  bool ok = true;
  // Figures that do not fit the range (a damaged or foreign index) are not resumed.
  if (saved_.ExtentOffset > saved_.ExtentLength) ok = false;
  // Testing the start first keeps the subtraction from wrapping. In a range of 1000 sectors, a
  // start of 900 with a length of 200 fails because only 100 sectors follow the start.
  if (saved_.ExtentStart > sector_count_ || saved_.ExtentLength > sector_count_ - saved_.ExtentStart)
    ok = false;
  if (saved_.SectorsDone > sector_count_) ok = false;
  // Taken now because the folder is derived from saved_, which is cleared further down.
  const std::string folder = SessionFolderOf(saved_);
  if (ok) {
    // The saved identity (disk, start, count, free bytes) cannot tell two cards of
    // the same size apart; our fingerprint of the range's first sectors can.
    std::string want, have;
    if (RangeFingerprint(reader_, start_sector_, sector_count_, bytes_per_sector_, want) != 0) {
      // A medium that cannot be read now is not shown to be another one: its
      // saved finds stay for when it reads again.
      saved_flag_ = 0;
      std::memset(&saved_, 0, sizeof saved_);
      return;
    }
    // A missing or unreadable fingerprint file counts as a mismatch, just like different text.
    ok = ReadWholeFile(JoinPath(folder, kRangeIdFile), have, 4096) == 0 && have == want;
  }
  if (ok) return;
  GetScanSessionManager().RemoveSessionFolder(folder);
  saved_flag_ = 0;
  std::memset(&saved_, 0, sizeof saved_);
}

// Clears the flag and the record before removing the folder, so the session is forgotten in memory
// even if the removal fails. Without a saved session it does nothing and returns 0.
int CProfessionalRecovery::DropSavedSession() {
  const int had = saved_flag_;
  saved_flag_ = 0;
  if (!had) return 0;
  const std::string folder = SessionFolderOf(saved_);
  std::memset(&saved_, 0, sizeof saved_);
  return GetScanSessionManager().RemoveSessionFolder(folder);
}

// Stores the callbacks for the sweep and passes them to the members. An open replaces fast_, so
// callbacks set earlier do not reach the new one here; Scan hands it the scan callback again.
int CProfessionalRecovery::SetCallbacks(ScanProgressCallback scan, RecoverProgressCallback recover,
                                        void* context, int32_t /*weight*/) {
  scan_callback_ = scan;
  recover_callback_ = recover;
  context_ = context;
  weight_ = kSweepWeight;
  if (fast_) fast_->SetCallbacks(scan, recover, context, kFastWeight);
  fat_.SetCallbacks(scan, recover, context, kSweepWeight);
  ntfs_.SetCallbacks(scan, recover, context, kSweepWeight);
  carving_.SetCallbacks(scan, recover, context, kSweepWeight);
  return 0;
}

// ---- the scan --------------------------------------------------------------------

int CProfessionalRecovery::OpenMembersForScan(bool resumed, const std::string& folder) {
  // Opens the three sweep catalogues, either the ones found in the session folder or new ones, and
  // stops the scan unless all three are open. An empty name stands for a catalogue that was not
  // found.
  std::string carved, fat, ntfs;
  if (resumed) {
    CScanSessionManager::FindFileInFolder(folder, kCatalogueFileType, carved);
    CScanSessionManager::FindFileInFolder(folder, kCatalogueProFat, fat);
    CScanSessionManager::FindFileInFolder(folder, kCatalogueProNtfs, ntfs);
  }
  // A resumed scan whose catalogue is missing starts that one afresh in its folder.
  if (!carved.empty()) {
    if (image_path_.empty())
      carving_.ReopenDisk(carved, source_key_, disk_number_, bytes_per_sector_);
    else
      carving_.ReopenImage(carved, source_key_, image_path_, bytes_per_sector_);
  } else if (image_path_.empty()) {
    carving_.OpenDisk(disk_number_, start_sector_, sector_count_, source_key_);
  } else {
    carving_.OpenImage(image_path_, source_key_);
  }
  fat_.BeginScan(fat.empty() ? nullptr : fat.c_str());
  ntfs_.CreateCatalogue(ntfs.empty() ? nullptr : ntfs.c_str());
  // A find that no catalogue can take would be lost without a word: stop first.
  for (CScanLog* log : {carving_.Catalogue(), fat_.Catalogue(), ntfs_.Catalogue()}) {
    if (!log) return ERROR_NOT_ENOUGH_MEMORY;
    if (!log->IsOpen()) {
      // Only the carver can give a reason for its failure; for the other two, and when it gives
      // none, the error is out of memory.
      const int why = log == carving_.Catalogue() ? carving_.CatalogueError() : 0;
      return why ? why : ERROR_NOT_ENOUGH_MEMORY;
    }
  }
  fat_.ReadBootSector();
  {
    // The list is global and shared, so it is emptied under the file-type library's lock. Ranges
    // from an earlier scan must not influence this one.
    std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
    g_carvedTsRanges.clear();
  }
  return 0;
}

void CProfessionalRecovery::FlushMemberCatalogues() {
  for (CScanLog* log : {carving_.Catalogue(), fat_.Catalogue(), ntfs_.Catalogue()})
    if (log && log->IsOpen()) log->Flush();
}

// If the range cannot be read, no file is written. The session then fails the check at the next
// open and is dropped, so such a scan cannot be resumed.
void CProfessionalRecovery::WriteRangeId(const std::string& folder) {
  std::string id;
  if (RangeFingerprint(reader_, start_sector_, sector_count_, bytes_per_sector_, id) != 0) return;
  CreateDirectories(folder, true);
  WriteFileAtomically(JoinPath(folder, kRangeIdFile), id.data(), id.size());
}

// Stores identity_count_, not the clipped sector_count_, so that the lookup in OpenDisk finds the
// session again.
void CProfessionalRecovery::SavePosition(const SweepPosition& at, const std::string& folder) {
  GetScanSessionManager().SaveSession(source_key_, disk_number_, start_sector_, identity_count_,
                                      at.extent_start, at.extent_length, at.offset,
                                      at.sectors_done, at.files_found, folder, image_path_);
}

// Without a callback it returns 0, which lets the sweep go on, and leaves files_found as it was. A
// non-zero answer from the callback stops the sweep.
int CProfessionalRecovery::ReportSweep(uint64_t done, uint64_t total, int32_t remaining,
                                       uint64_t& files_found) {
  if (!scan_callback_) return 0;
  files_found = GetRecordCount();
  return scan_callback_(context_, SweepPercent(done, total), weight_, remaining, done, total,
                        files_found, 0);
}

Clock::time_point CProfessionalRecovery::Now() const { return clock_ ? clock_() : Clock::now(); }

void CProfessionalRecovery::UpdateEstimate(Clock::time_point now) {
  SweepProgress& p = progress_;
  if (now - p.estimated <= std::chrono::milliseconds(4999) || weight_ != kSweepWeight) return;
  const double elapsed = std::chrono::duration<double>(now - p.started).count();
  const double bps = static_cast<double>(bytes_per_sector_);
  // Whichever moved faster: the position (carved files are skipped whole), or the
  // reads (a length finder reads ahead while the position stays).
  const double swept = static_cast<double>(p.done - std::min(p.done, p.done_at_start)) * bps;
  const double read = static_cast<double>(reader_.BytesRead() - p.bytes_at_start);
  double speed = elapsed > 0 ? std::max(swept, read) / elapsed : 1.0;
  if (speed < 1.0) speed = 1.0;
  const uint64_t left = p.total > p.done ? p.total - p.done : 0;
  const double secs = static_cast<double>(left) * bps / speed;
  p.remaining_seconds = secs > 2147483647.0 ? 2147483647 : static_cast<int32_t>(secs);
  p.estimated = now;
}

int CProfessionalRecovery::OnMeasureStep(void* context, int32_t, int32_t, int32_t, uint64_t, uint64_t,
                                         uint64_t, int32_t) {
  auto* self = static_cast<CProfessionalRecovery*>(context);
  self->UpdateEstimate(self->Now());
  uint64_t files = 0;
  return self->ReportSweep(self->progress_.done, self->progress_.total,
                           self->progress_.remaining_seconds, files);
}

uint32_t CProfessionalRecovery::ReadChunk(uint8_t* buffer, uint32_t count, uint64_t sector,
                                          int& last_error, int& answer) {
  const uint32_t bps = static_cast<uint32_t>(bytes_per_sector_);
  uint32_t got = 0;
  const int rc = reader_.ReadSectors(buffer, count, sector, bytes_per_sector_, got);
  if (rc == 0 && got == count) return count;
  last_error = rc ? rc : ERROR_READ_FAULT;
  if (!reader_.StillPresent()) return 0;
  // One bad sector costs that sector only: the rest is read one sector at a time,
  // and what cannot be read is left as zeros, which nothing takes for a find.
  // Each failed sector can take the device long: a cancel is asked after each.
  uint32_t readable = rc == 0 ? got : std::min(got, count);
  for (uint32_t i = readable; i < count; ++i) {
    uint32_t one = 0;
    const int r = reader_.ReadSectors(buffer + static_cast<size_t>(i) * bps, 1, sector + i,
                                      bytes_per_sector_, one);
    if (r == 0 && one == 1) {
      ++readable;
      continue;
    }
    std::memset(buffer + static_cast<size_t>(i) * bps, 0, bps);
    if (r) last_error = r;
    uint64_t files = 0;
    answer = ReportSweep(progress_.done, progress_.total, progress_.remaining_seconds, files);
    if (answer != 0) return readable;
  }
  return readable;
}

uint64_t CProfessionalRecovery::StepOverBadZone(uint8_t* buffer, uint64_t sector, uint64_t remaining,
                                                int& answer) {
  const uint64_t chunk = kChunkBytes / static_cast<uint32_t>(bytes_per_sector_);
  // A probe reads one chunk (or what is left of the extent) at `offset` from `sector`.
  auto probe = [&](uint64_t offset) {
    const uint32_t n = static_cast<uint32_t>(std::min(chunk, remaining - offset));
    uint32_t got = 0;
    const bool ok = reader_.ReadSectors(buffer, n, sector + offset, bytes_per_sector_, got) == 0 && got == n;
    if (!ok && !reader_.StillPresent()) medium_gone_ = true;
    uint64_t files = 0;
    if (!medium_gone_) answer = ReportSweep(progress_.done, progress_.total, progress_.remaining_seconds, files);
    return ok;
  };
  // Forward in growing steps, as imaging tools do, until a chunk reads again...
  uint64_t bad = 0, good = remaining, step = 1;
  for (;;) {
    const uint64_t at = bad + step * chunk;
    if (at >= remaining) break;
    const bool ok = probe(at);
    if (medium_gone_ || answer != 0) return 0;
    if (ok) {
      good = at;
      break;
    }
    bad = at;
    step = std::min<uint64_t>(step * 2, kZoneStepChunks);
  }
  // ...then back by halves to the first readable chunk after the last bad one.
  uint64_t low = bad + chunk;
  while (low < good) {
    const uint64_t mid = low + (good - low) / chunk / 2 * chunk;
    const bool ok = probe(mid);
    if (medium_gone_ || answer != 0) return 0;
    if (ok)
      good = mid;
    else
      low = mid + chunk;
  }
  return std::min(good, remaining);
}

int CProfessionalRecovery::Scan(const char* /*name*/) {
  CScanSessionManager& store = GetScanSessionManager();
  const bool resumed = saved_flag_ != 0;
  if (!resumed) store.NewSessionFolder();
  const std::string folder = resumed ? SessionFolderOf(saved_) : store.GetSessionFolder();
  if (uint64_t number = 0; store.ParseSessionNumber(folder, number)) folder_hold_.Hold(store, number);
  auto give_back = [&](int rc) {
    if (!resumed) store.ReleaseSessionNumber();
    image_path_.clear();
    return rc;
  };
  if (bytes_per_sector_ <= 0 || kChunkBytes % static_cast<uint32_t>(bytes_per_sector_) != 0)
    return give_back(ERROR_INVALID_PARAMETER);

  // Fast pass.
  bool use_bitmap = false;
  if (fast_) {
    fast_->SetCallbacks(scan_callback_, nullptr, context_, kFastWeight);
    use_bitmap = fast_->LoadAllocationBitmap() == 0;
    int rc;
    std::string name;
    if (resumed && CScanSessionManager::FindFileInFolder(folder, kCatalogueFast, name) == 0)
      rc = fast_->Scan(name.c_str());
    else
      rc = fast_->Scan(nullptr);
    if (rc != 0) return give_back(rc);
  }

  if (int rc = OpenMembersForScan(resumed, folder)) return give_back(rc);
  // What the rebuilders had gathered, with the position it belongs to (without a
  // state that fits, the saved record's position and empty rebuilders).
  if (resumed) LoadScanState(folder);
  if (!resumed) WriteRangeId(folder);

  const uint32_t bps = static_cast<uint32_t>(bytes_per_sector_);
  const uint32_t chunk_sectors = kChunkBytes / bps;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kChunkBytes]);
  if (!buffer) return give_back(ERROR_NOT_ENOUGH_MEMORY);

  // Free extents come in the medium's sectors from the range start; each is kept
  // inside the range and must move forward, so a damaged bitmap cannot loop. The
  // bitmap answers for its volume only: the range beyond it (a partition larger
  // than its file system, space after a card's partition) is one extent, swept whole.
  uint64_t bitmap_end = 0;
  if (use_bitmap) {
    bitmap_end = fast_->BitmapSectorCount();
    bitmap_end = bitmap_end == 0 ? sector_count_ : std::min(bitmap_end, sector_count_);
  }
  auto next_extent = [&](uint64_t from, uint64_t& start, uint64_t& length) {
    length = 0;
    if (from >= sector_count_) return;
    if (from < bitmap_end) {
      uint64_t pos = from;
      fast_->GetNextFreeExtent(pos, length);
      if (length != 0 && pos >= from && pos < bitmap_end) {
        start = pos;
        length = std::min(length, bitmap_end - pos);
        return;
      }
      length = 0;
    }
    start = std::max(from, bitmap_end);
    length = start < sector_count_ ? sector_count_ - start : 0;
  };

  uint64_t to_sweep = 0;
  SweepPosition at;
  {
    uint64_t pos = 0, start = 0, length = 0;
    for (;;) {
      next_extent(pos, start, length);
      if (length == 0) break;
      to_sweep += length;
      pos = start + length;
    }
    next_extent(0, at.extent_start, at.extent_length);
  }
  if (resumed) {
    at.extent_start = saved_.ExtentStart;
    at.extent_length = saved_.ExtentLength;
    at.files_found = saved_.FilesFound;
    // A finished scan sweeps nothing and must save the figures it had.
    at.sectors_done = std::min(saved_.SectorsDone, to_sweep ? to_sweep : sector_count_);
    at.offset = std::min(saved_.ExtentOffset, saved_.ExtentLength);
    if (at.extent_start > sector_count_) at.extent_length = 0;
    at.extent_length = std::min(at.extent_length, sector_count_ - std::min(at.extent_start, sector_count_));
  }
  const uint64_t total = to_sweep ? to_sweep : sector_count_;
  progress_ = SweepProgress{};
  progress_.done = progress_.done_at_start = at.sectors_done;
  progress_.total = total;
  progress_.started = progress_.estimated = Now();
  progress_.bytes_at_start = reader_.BytesRead();
  Clock::time_point saved_at = progress_.started;
  ReadAheadWindow ahead;
  SetMeasureCallbacks(&CProfessionalRecovery::OnMeasureStep, nullptr, this, weight_);

  int result = 0;
  bool first_extent = true;
  medium_gone_ = false;
  unreadable_sectors_ = 0;
  while (at.extent_length != 0 && result == 0) {
    at.offset = 0;
    uint64_t remaining = at.extent_length;
    if (first_extent && resumed) {
      at.offset = std::min(saved_.ExtentOffset, at.extent_length);
      remaining = at.extent_length - at.offset;
      at.sectors_done = std::min(saved_.SectorsDone, to_sweep ? to_sweep : sector_count_);
    }
    first_extent = false;
    while (remaining > 0) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(chunk_sectors, remaining));
      const uint64_t sector = start_sector_ + at.extent_start + at.offset;
      // Only what this extent will read is asked for: allocated space the
      // sweep skips would cost the device as much as what it reads.
      const uint64_t extent_end =
          std::min(reader_.TotalBytes(), (start_sector_ + at.extent_start + at.extent_length) * bps);
      uint64_t hint_offset = 0, hint_length = 0;
      if (ahead.Next(sector * bps, extent_end, hint_offset, hint_length))
        reader_.ReadAhead(hint_offset / bps, hint_length / bps, bytes_per_sector_);

      int read_error = 0, answer = 0;
      const uint32_t readable = ReadChunk(buffer.get(), n, sector, read_error, answer);
      int64_t overflow = 0;
      int classified = 0;
      if (answer != 0) {
        // Cancelled between the re-reads of a bad chunk: it is read again on a resume.
        result = answer;
        break;
      }
      if (readable == 0) {
        // A medium that has gone (removed, or an image cut short under the scan)
        // must not be reported as swept: stop with its error, resumable from here.
        // A bad zone on a medium that is still there is stepped over and counted.
        const uint64_t zone = medium_gone_ || !reader_.StillPresent()
                                  ? 0
                                  : StepOverBadZone(buffer.get(), sector, remaining, answer);
        if (zone == 0) {
          if (answer != 0) {
            result = answer;
          } else {
            medium_gone_ = true;
            result = read_error ? read_error : ERROR_READ_FAULT;
          }
          break;
        }
        unreadable_sectors_ += zone;
        overflow = static_cast<int64_t>(zone) - static_cast<int64_t>(n);
      } else {
        unreadable_sectors_ += n - readable;
        try {
          classified = ClassifySectors(buffer.get(), static_cast<int32_t>(n * bps), sector,
                                       at.sectors_done, total, progress_.remaining_seconds,
                                       overflow, at.files_found);
        } catch (const std::exception&) {
          overflow = 0;  // a failing rebuilder never ends the sweep
        }
      }
      const int64_t signed_step = static_cast<int64_t>(n) + overflow;
      const uint64_t step = std::min<uint64_t>(signed_step > 0 ? static_cast<uint64_t>(signed_step) : 0,
                                               remaining);
      at.offset += step;
      at.sectors_done += step;
      remaining -= step;
      if (classified != 0 && classified != RECOVERY_CANCELLED) {
        // The carver could not keep a find (its catalogue failed): stop at that
        // sector (the step ends there) rather than drop finds silently; the
        // sectors before it were taken and are not taken again on a resume.
        result = classified;
        break;
      }

      const Clock::time_point now = Now();
      progress_.done = at.sectors_done;
      UpdateEstimate(now);
      if (int answer = ReportSweep(at.sectors_done, total, progress_.remaining_seconds, at.files_found)) {
        result = answer;
        break;
      }
      if (classified == RECOVERY_CANCELLED) {
        result = RECOVERY_CANCELLED;
        break;
      }
      if (now - saved_at >= save_interval_) {
        // What was found so far survives a kill: the indexes reach the disk with
        // the position they belong to.
        SweepPosition here = at;
        if (remaining == 0) {
          here.offset = 0;
          here.extent_start = at.extent_start + at.extent_length;
          uint64_t s = 0, l = 0;
          next_extent(here.extent_start, s, l);
          here.extent_start = l ? s : here.extent_start;
          here.extent_length = l;
        }
        FlushMemberCatalogues();
        SaveScanState(here, folder, false);
        SavePosition(here, folder);
        saved_at = now;
      }
    }
    if (result != 0) break;
    // Next extent.
    const uint64_t from = at.extent_start + at.extent_length;
    uint64_t s = 0, l = 0;
    next_extent(from, s, l);
    at.extent_start = l ? s : from;
    at.extent_length = l;
    at.offset = 0;
  }

  ForgetMeasureCallbacks(&CProfessionalRecovery::OnMeasureStep, this);
  // The end of the scan starts from what is saved here: a resume after a stop
  // goes on from the sweep, not from the folders written for the stopped one.
  // A scan that goes on later keeps the rebuilders' spill files as saved.
  if (SaveScanState(at, folder, false) == 0 && result != 0) fat_.KeepSpillsForResume();
  // Against a medium that has gone every folder would come out lost: the
  // resume resolves them once the medium reads again.
  if (!medium_gone_) {
    fat_.FinishScan();
    ntfs_.ResolveLostFolders();
    if (result == 0) SaveScanState(at, folder, true);
  }
  if (result == 0 && scan_callback_) scan_callback_(context_, 100, 100, 0, 0, 0, 0, 0);
  buffer.reset();
  at.files_found = GetRecordCount();
  FlushMemberCatalogues();
  SavePosition(at, folder);
  image_path_.clear();
  return result;
}

int CProfessionalRecovery::ClassifySectors(uint8_t* bytes, int32_t length, uint64_t first_sector,
                                           uint64_t sectors_done, uint64_t sectors_to_sweep,
                                           int32_t remaining_seconds, int64_t& overflow,
                                           uint64_t& files_found) {
  overflow = 0;
  if (!bytes || length <= 0 || bytes_per_sector_ <= 0) return 0;
  const uint32_t bps = static_cast<uint32_t>(bytes_per_sector_);
  const uint64_t chunk_sectors = static_cast<uint64_t>(length) / bps;
  std::vector<uint8_t> record;
  // One hold on the file-type library for the chunk, not one per sector.
  auto hold = CFileTypeRecovery::HoldLibrary();
  uint64_t i = 0;
  while (i < chunk_sectors) {
    uint64_t skip = 1;
    const uint64_t s = first_sector + i;
    uint8_t* p = bytes + i * bps;
    const uint64_t left_bytes = (chunk_sectors - i) * bps;
    // The NTFS rebuilder's record size (its boot sector's, else the record's
    // own): it parses that many bytes, and a record of another size is no record.
    const uint32_t record_size = ntfs_.RecordSizeOf(p);
    if (IsNtfsFileRecord(p, record_size)) {
      if (record_size <= left_bytes) {
        ntfs_.ParseFileRecordIfFile(p, s, static_cast<size_t>(left_bytes));
      } else {
        // The record runs into the next chunk: read it whole from the medium.
        const uint32_t want = std::max(kRecordReadBytes, record_size) / bps;
        record.assign(static_cast<size_t>(want) * bps, 0);
        uint32_t got = 0;
        reader_.ReadSectors(record.data(), want, s, bytes_per_sector_, got);
        if (got == 0) {
          // The medium may end within the record: take what lies before its end.
          const uint64_t total = reader_.TotalBytes() / bps;
          const uint64_t fit = s < total ? std::min<uint64_t>(want, total - s) : 0;
          if (fit) reader_.ReadSectors(record.data(), static_cast<uint32_t>(fit), s, bytes_per_sector_, got);
        }
        if (got != 0) ntfs_.ParseFileRecordIfFile(record.data(), s, static_cast<size_t>(got) * bps);
      }
    } else if (p[510] == 0x55 && p[511] == 0xAA && IsNtfsBootSector(p, bps)) {
      // A volume of the range starts (or, a backup, ends) here.
      ntfs_.OnBootSector(p, s);
    } else if (p[510] == 0x55 && p[511] == 0xAA && IsFatBootSector(p, bps)) {
      // Another volume of the range starts here (the range's own was read at the start).
      fat_.OnBootSector(p, s);
    } else if (IsDotDotPair(p, bps)) {
      fat_.OnSubdirectorySector(p, s);
    } else if (IsFatDirectoryCluster(p, bps)) {
      fat_.OnDirectorySector(p, s);
    } else {
      // A length finder's reports show this sector: the sweep has reached it.
      progress_.done = sectors_done + i;
      const int rc = carving_.CarveSector(p, static_cast<int32_t>(bps), s, sectors_done + i,
                                          sectors_to_sweep, remaining_seconds, &reader_,
                                          bytes_per_sector_, skip, files_found);
      if (rc == RECOVERY_CANCELLED) {
        overflow = -static_cast<int64_t>(chunk_sectors - i);
        return rc;
      }
      if (rc == ERROR_INVALID_HANDLE || rc == ERROR_NOT_ENOUGH_MEMORY) {
        overflow = -static_cast<int64_t>(chunk_sectors - i);
        return rc;
      }
      if (rc != 0) skip = 1;
      if (skip == 0) skip = 1;
    }
    if (skip > chunk_sectors - i) {
      const uint64_t beyond = skip - (chunk_sectors - i);
      overflow = beyond > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(beyond);
      return 0;
    }
    i += skip;
  }
  return 0;
}

// ---- merged queries ---------------------------------------------------------------

IFileRecoveryParse* CProfessionalRecovery::MemberFor(const FoundFileRecord& record) {
  // Both fast codes lead to whichever fast engine was opened, which may be none. Callers must
  // therefore expect null even for a known code.
  switch (record.EngineCode) {
    case ENGINE_FAST_NTFS:
    case ENGINE_FAST_FAT: return fast_.get();
    case ENGINE_PRO_NTFS: return &ntfs_;
    case ENGINE_PRO_FAT: return &fat_;
    case ENGINE_FILE_TYPE: return &carving_;
    default: return nullptr;
  }
}

int CProfessionalRecovery::Recover(const FoundFileRecord* record, const std::string& output_path,
                                   int32_t base_separator_count) {
  if (!record) return ERROR_INVALID_PARAMETER;
  IFileRecoveryParse* member = MemberFor(*record);
  // A record without a member gives 0, and the output path is not touched.
  return member ? member->Recover(record, output_path, base_separator_count) : 0;
}

int CProfessionalRecovery::Preview(const FoundFileRecord* record, std::string& temp_path,
                                   uint8_t* buffer, int32_t& length,
                                   PreviewProgressCallback callback, void* context) {
  if (!record) return ERROR_INVALID_PARAMETER;
  IFileRecoveryParse* member = MemberFor(*record);
  return member ? member->Preview(record, temp_path, buffer, length, callback, context) : 0;
}

int CProfessionalRecovery::GetParentPath(const FoundFileRecord* record, std::string& out) {
  if (!record) return ERROR_INVALID_PARAMETER;
  // Carved files have no folder, so out is left as the caller passed it.
  if (record->EngineCode == ENGINE_FILE_TYPE) return 0;
  IFileRecoveryParse* member = MemberFor(*record);
  return member ? member->GetParentPath(record, out) : 0;
}

// A folder record is answered by its own engine alone, and a carved record lists nothing. A null
// folder means the merged root and is valid only with depth 0.
int CProfessionalRecovery::GetFolderItems(const FoundFileRecord* folder, int32_t depth,
                                          FoundFileList& out) {
  const size_t first = out.size();
  int rc = 0;
  if (folder) {
    IFileRecoveryParse* member = folder->EngineCode == ENGINE_FILE_TYPE ? nullptr : MemberFor(*folder);
    if (member) member->GetFolderItems(folder, depth, out);
  } else if (depth == 0) {
    IFileRecoveryParse* members[] = {fast_.get(), &fat_, &ntfs_, &carving_};
    for (IFileRecoveryParse* m : members) {
      if (!m) continue;
      // Each member fills an empty list of its own. The order of appending decides how equal
      // records are placed after the stable sort.
      FoundFileList part;
      m->GetFolderItems(nullptr, 0, part);
      out.insert(out.end(), part.begin(), part.end());
    }
  } else {
    rc = ERROR_INVALID_PARAMETER;
  }
  StampSourceKey(out, first, source_key_);
  // Sorts the whole list, including what the caller passed in, so the new records must be stamped
  // before this.
  SortFound(out);
  return rc;
}

int CProfessionalRecovery::GetFolderFileCount(const FoundFileRecord* folder, int32_t depth,
                                              int32_t& count) {
  if (folder) {
    IFileRecoveryParse* member = folder->EngineCode == ENGINE_FILE_TYPE ? nullptr : MemberFor(*folder);
    if (member) member->GetFolderFileCount(folder, depth, count);
    return 0;
  }
  if (depth != 0) return ERROR_INVALID_PARAMETER;
  // Summed in 64 bits and capped: 2,000,000,000 and 1,000,000,000 give 2147483647. Negative parts
  // are ignored.
  int64_t sum = 0;
  IFileRecoveryParse* members[] = {fast_.get(), &fat_, &ntfs_, &carving_};
  for (IFileRecoveryParse* m : members) {
    if (!m) continue;
    int32_t part = 0;
    m->GetFolderFileCount(nullptr, 0, part);
    if (part > 0) sum += part;
  }
  count = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
  return 0;
}

// A plain sum: a file that several members recorded counts once for each, unlike in
// SearchByExtension, which leaves out matching carved files.
uint64_t CProfessionalRecovery::GetRecordCount() {
  uint64_t sum = fast_ ? fast_->GetRecordCount() : 0;
  return sum + fat_.GetRecordCount() + ntfs_.GetRecordCount() + carving_.GetRecordCount();
}

int CProfessionalRecovery::SetSearchCallback(SearchProgressCallback callback, void* context) {
  search_callback_ = callback;
  search_context_ = context;
  if (fast_) fast_->SetSearchCallback(callback, context);
  fat_.SetSearchCallback(callback, context);
  ntfs_.SetSearchCallback(callback, context);
  carving_.SetSearchCallback(callback, context);
  return 0;
}

int CProfessionalRecovery::GetRecordStartSector(const FoundFileRecord& r,
                                                std::map<uint64_t, std::string>& map) {
  uint64_t start = 0;
  if (RecordStartSector(r, start)) map[start] = ExtensionOf(r.Name, sizeof r.Name);
  return 0;
}

bool CProfessionalRecovery::RecordStartSector(const FoundFileRecord& r, uint64_t& start) {
  if (bytes_per_sector_ <= 0) return false;
  const uint64_t bps = static_cast<uint64_t>(bytes_per_sector_);
  start = 0;
  if (r.EngineCode == ENGINE_FAST_FAT || r.EngineCode == ENGINE_PRO_FAT) {
    if (r.ClusterSize <= 0) return false;
    const uint64_t per_cluster = static_cast<uint64_t>(r.ClusterSize) / bps;
    if (per_cluster == 0) return false;
    uint64_t base = 0;
    if (__builtin_add_overflow(r.VolumeStartSector, r.DataAreaSector, &base)) return false;
    if (r.ObjectId != 0) {
      if (r.ObjectId < 2) return false;
      uint64_t offset = 0;
      if (__builtin_mul_overflow(static_cast<uint64_t>(r.ObjectId - 2), per_cluster, &offset) ||
          __builtin_add_overflow(base, offset, &start))
        return false;
    } else {
      if (base < 32) return false;
      start = base - 32;
    }
  } else if (r.EngineCode == ENGINE_FAST_NTFS || r.EngineCode == ENGINE_PRO_NTFS) {
    DataRunList list;
    if (ntfs_.ReadAttributeRuns(r.MetadataSector, 0x80, list) != 0 || list.runs.empty()) return false;
    const std::vector<DataRun>& runs = list.runs;
    if (r.ClusterSize <= 0 || runs[0].LcnDelta < 0) return false;
    unsigned __int128 bytes = static_cast<unsigned __int128>(runs[0].LcnDelta) *
                              static_cast<uint64_t>(r.ClusterSize);
    const unsigned __int128 s = bytes / bps + r.VolumeStartSector;
    if (s > UINT64_MAX) return false;
    start = static_cast<uint64_t>(s);
  } else {
    return false;
  }
  return true;
}

int CProfessionalRecovery::SearchByExtension(const std::string& pattern, FoundFileList& out) {
  const size_t first = out.size();
  FoundFileList scratch;
  bool cancelled = false;
  IFileRecoveryParse* members[] = {fast_.get(), &fat_, &ntfs_};
  // One row per file: a rebuilt file the fast pass found too (the same name,
  // size and first sector, as with a deleted folder's files) is the fast pass's.
  std::set<std::tuple<uint64_t, uint64_t, std::string>> fast_finds;
  std::map<uint64_t, std::string> starts;
  for (IFileRecoveryParse* m : members) {
    if (!m) continue;
    scratch.clear();
    const int rc = m->SearchByExtension(pattern, scratch);
    for (const FoundFileRecord& r : scratch) {
      uint64_t start = 0;
      const bool placed = RecordStartSector(r, start);
      if (placed) {
        auto key = std::make_tuple(start, uint64_t{r.FileSize},
                                   ToLowerAscii(FieldToString(r.Name, sizeof r.Name)));
        if (m == fast_.get())
          fast_finds.insert(std::move(key));
        else if (fast_finds.count(key))
          continue;
        starts[start] = ExtensionOf(r.Name, sizeof r.Name);
      }
      out.push_back(r);
    }
    if (rc == RECOVERY_CANCELLED) {
      cancelled = true;
      break;
    }
  }
  if (!cancelled) {
    scratch.clear();
    if (carving_.SearchByExtension(pattern, scratch) == RECOVERY_CANCELLED) cancelled = true;
    for (const FoundFileRecord& c : scratch) {
      auto hit = starts.find(uint64_t{c.MetadataSector});
      if (hit != starts.end()) {
        const std::string e = ToLowerAscii(hit->second);
        const std::string ce = ToLowerAscii(ExtensionOf(c.Name, sizeof c.Name));
        if (e == ce) continue;  // the file-system engine found it, with its name
        if (e == "thm" && ce == "jpg") continue;
      }
      out.push_back(c);
    }
  }
  scratch.clear();
  StampSourceKey(out, first, source_key_);
  SortFound(out);
  return cancelled ? RECOVERY_CANCELLED : 0;
}

}  // namespace halvo
