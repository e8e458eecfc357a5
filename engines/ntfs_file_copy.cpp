/*
 * Copies the data of a found NTFS file off the medium into a recovered file, a recovered folder
 * tree, a preview file or a caller's buffer. A single copy loop reads either the bytes held in the
 * record itself or the file's cluster runs, and knows its target only through callbacks: a check
 * before the first byte, a sink for bytes, a progress call that can stop it, and an optional
 * rewind. Recovery and preview supply those callbacks and own the output's offset. Folders are not
 * recursed into but queued, and the queue is worked off until it is empty or the copy is
 * cancelled.
 */
#include "engines/ntfs_file_copy.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "catalogue/scan_log.h"
#include "common/output_names.h"
#include "common/text.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

// An empty total counts as finished, which also avoids a division by zero. Below 2^57 the product
// done * 100 still fits in 64 bits; from there on total is divided first, which loses a little
// precision but cannot overflow.
int Percent(uint64_t done, uint64_t total) {
  if (total == 0 || done >= total) return 100;
  if (total < (uint64_t(1) << 57)) return static_cast<int>(done * 100 / total);
  return static_cast<int>(done / (total / 100));
}

// Bytes past the initialised size read as zeros, whatever the clusters hold:
// clears them in the n bytes of data that start at file offset `at`.
void ZeroPastValid(uint8_t* data, uint64_t at, uint64_t n, uint64_t valid) {
  // With at = 65536, n = 65536 and valid = 70000, keep is 4464: those bytes stay and the other
  // 61072 are cleared. When valid lies at or before at, keep is 0 and the whole block is cleared.
  if (at + n <= valid) return;
  const uint64_t keep = valid > at ? valid - at : 0;
  std::memset(data + keep, 0, static_cast<size_t>(n - keep));
}

// A folder that is already there is as good as one just made, so previews can share one store
// folder.
bool IsFolderCreateOk(int rc) {
  return rc == 0 || rc == ERROR_FILE_EXISTS || rc == ERROR_ALREADY_EXISTS;
}

}  // namespace

namespace {

// The engines' own values from reading a record (no data attribute, no FILE
// record) mean a record that cannot give its data: to the person, a damaged file.
int CopyError(int rc) { return rc < 0 && rc != RECOVERY_CANCELLED ? ERROR_FILE_CORRUPT : rc; }

int CopyData(const NtfsCopySource& source, const FoundFileRecord& record, uint64_t wanted,
             const std::function<int(const uint8_t*, size_t)>& sink,
             const std::function<int(uint64_t)>& progress,
             const std::function<int(uint64_t)>& before_copy,
             const std::function<int(uint64_t)>& rewind);

}  // namespace

// Whatever the copy returns passes through CopyError, the callbacks' answers included: a sink or
// progress call that returns a negative value other than RECOVERY_CANCELLED comes back as
// ERROR_FILE_CORRUPT.
int CopyNtfsFileData(const NtfsCopySource& source, const FoundFileRecord& record, uint64_t wanted,
                     const std::function<int(const uint8_t*, size_t)>& sink,
                     const std::function<int(uint64_t)>& progress,
                     const std::function<int(uint64_t)>& before_copy,
                     const std::function<int(uint64_t)>& rewind) {
  return CopyError(CopyData(source, record, wanted, sink, progress, before_copy, rewind));
}

namespace {

// Tries the data held in the record first and turns to the cluster runs only on
// NTFS_DATA_NONRESIDENT. before_copy is called at most once, with the number of bytes really
// expected, before the sink sees anything.
int CopyData(const NtfsCopySource& source, const FoundFileRecord& record, uint64_t wanted,
             const std::function<int(const uint8_t*, size_t)>& sink,
             const std::function<int(uint64_t)>& progress,
             const std::function<int(uint64_t)>& before_copy,
             const std::function<int(uint64_t)>& rewind) {
  if (!source.reader || !source.read_resident || !source.read_runs) return ERROR_INVALID_PARAMETER;
  std::vector<uint8_t> resident;
  int rc = source.read_resident(record, resident);
  if (rc == 0) {
    const uint64_t n = std::min<uint64_t>(wanted, resident.size());
    if (before_copy) {
      if (int b = before_copy(n)) return b;
    }
    if (n) {
      if (int w = sink(resident.data(), static_cast<size_t>(n))) return w;
    }
    if (progress) {
      if (int p = progress(n)) return p;
    }
    // The record says the file is longer than the bytes it holds.
    return wanted > resident.size() ? ERROR_HANDLE_EOF : 0;
  }
  if (rc != NTFS_DATA_NONRESIDENT) return rc;

  DataRunList runs;
  if (int r = source.read_runs(record, runs)) return r;
  // The flags mean something only when an attribute header was read. They are checked before the
  // empty-file return, so an encrypted or compressed file fails even when no bytes are wanted.
  if (runs.has_header) {
    if (runs.attribute_flags & kNtfsAttrFlagEncrypted) return ERROR_FILE_ENCRYPTED;
    if (runs.attribute_flags & kNtfsAttrFlagCompressionMask) return ERROR_COMPRESSED_FILE_NOT_SUPPORTED;
  }
  if (wanted == 0) return before_copy ? before_copy(0) : 0;

  const uint32_t medium = source.medium_sector_size;
  // The cluster size must be a whole, non-zero multiple of the medium's sector size, or the
  // cluster-to-sector conversion below would not be exact.
  if (medium == 0 || record.ClusterSize <= 0 ||
      static_cast<uint32_t>(record.ClusterSize) % medium != 0)
    return ERROR_INVALID_PARAMETER;
  const uint64_t cluster_bytes = static_cast<uint32_t>(record.ClusterSize);
  const std::vector<PlacedRun> placed = PlaceRuns(runs);

  // A size the volume cannot hold (sparse runs claiming a petabyte) would have
  // the copy write zeros until the destination is full.
  bool damaged = false;
  const uint64_t volume_bytes = source.volume_bytes != 0 ? source.volume_bytes : source.reader->TotalBytes();
  if (volume_bytes != 0 && record.FileSize > volume_bytes) {
    // reach is the file offset where the last run with real clusters ends; holes do not extend it.
    // With 4096-byte clusters, a run at first_vcn 2 with 10 clusters gives 49152, and a hole after
    // it is not written. The shortened copy still ends in ERROR_HANDLE_EOF through damaged.
    uint64_t reach = 0;
    for (const PlacedRun& run : placed) {
      if (run.hole) continue;
      uint64_t end;
      // Run values come from the disk, so an overflow is taken as the largest offset and then cut
      // to the volume size.
      if (__builtin_add_overflow(run.first_vcn, run.clusters, &end) ||
          __builtin_mul_overflow(end, cluster_bytes, &end))
        end = UINT64_MAX;
      reach = std::max(reach, end);
    }
    reach = std::min(reach, volume_bytes);
    if (wanted > reach) {
      wanted = reach;
      damaged = true;
    }
  }
  if (before_copy) {
    if (int b = before_copy(wanted)) return b;
  }
  const uint64_t cluster_sectors = cluster_bytes / medium;
  // Without a header the initialised size is unknown; the maximum value makes ZeroPastValid leave
  // the data as read.
  const uint64_t valid = runs.has_header ? runs.initialized_size : UINT64_MAX;

  // A batch is written before its steps are reported, so it may have to be taken back. Without
  // rewind the buffer is one step long, which also switches batching off below.
  const size_t batch_bytes = rewind ? std::max<size_t>(kCopyBatchBytes, kNtfsCopyStepBytes) : kNtfsCopyStepBytes;
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(batch_bytes);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  uint64_t done = 0;
  // done is the file offset throughout, and first_vcn is not looked at here: the copy relies on
  // the placed runs following each other in file order, with holes as entries of their own.
  for (const PlacedRun& run : placed) {
    if (done >= wanted) break;
    uint64_t run_bytes;
    // A saturated length is harmless, because the loop also ends at wanted.
    if (__builtin_mul_overflow(run.clusters, cluster_bytes, &run_bytes)) run_bytes = UINT64_MAX;
    uint64_t first_sector = 0;
    if (!run.hole) {
      uint64_t rel;
      // From clusters to sectors of the medium: lcn 100 with 8 sectors per cluster in a volume
      // starting at sector 2048 gives sector 2848. An overflow is refused, since a wrapped sum
      // would read some other place on the medium.
      if (__builtin_mul_overflow(run.lcn, cluster_sectors, &rel) ||
          __builtin_add_overflow(rel, record.VolumeStartSector, &first_sector))
        return ERROR_INVALID_PARAMETER;
    }
    uint64_t offset = 0;
    // The end of a batch that failed: its pieces go one by one, each read once more.
    uint64_t single_until = 0;
    while (offset < run_bytes && done < wanted) {
      // A batch: the whole pieces of the run that follow, read and written at
      // once, then reported piece by piece.
      if (!run.hole && batch_bytes > kNtfsCopyStepBytes && kNtfsCopyStepBytes % medium == 0 &&
          offset >= single_until) {
        uint64_t span = std::min<uint64_t>(batch_bytes, run_bytes - offset);
        // Both roundings keep the batch to whole steps, within the bytes still wanted and within
        // the run. With five and a half steps left, five go in the batch and the rest takes the
        // single-piece path.
        span = std::min<uint64_t>(span, (wanted - done) / kNtfsCopyStepBytes * kNtfsCopyStepBytes);
        span = span / kNtfsCopyStepBytes * kNtfsCopyStepBytes;
        // A batch of one step would gain nothing over the single-piece path.
        if (span > kNtfsCopyStepBytes) {
          uint32_t sectors = 0;
          const uint32_t want_sectors = static_cast<uint32_t>(span / medium);
          bool batched = false;
          // A short or failed read hands nothing to the sink, so nothing needs taking back; the
          // same range is then read piece by piece to save what can be read before the bad place.
          if (source.reader->ReadSectors(buffer.data(), want_sectors, first_sector + offset / medium,
                                         static_cast<int32_t>(medium), sectors) == 0 &&
              sectors == want_sectors) {
            ZeroPastValid(buffer.data(), done, span, valid);
            batched = sink(buffer.data(), static_cast<size_t>(span)) == 0;
            // Taken back and made again piece by piece, so that a failure ends where it did.
            if (!batched) {
              if (int r = rewind(done)) return r;
            }
          }
          if (batched) {
            // Progress sees the same values in the same order as in a copy made step by step.
            for (uint64_t at = 0; at < span; at += kNtfsCopyStepBytes) {
              done += kNtfsCopyStepBytes;
              offset += kNtfsCopyStepBytes;
              if (progress) {
                if (int p = progress(done)) {
                  // A stop leaves what the piece-by-piece copy would have left.
                  rewind(done);
                  return p;
                }
              }
            }
            continue;
          }
          // Keeps the range of the failed batch out of batching; without it the next pass would
          // try a batch over the same bad place again.
          single_until = offset + span;
        }
      }
      const uint64_t piece = std::min<uint64_t>(kNtfsCopyStepBytes, run_bytes - offset);
      // The last read is rounded up to whole sectors: 1000 bytes needed on 512-byte sectors reads
      // 1024, and n below hands over only the 1000.
      const uint64_t need = std::min<uint64_t>(piece, wanted - done);
      // Whole sectors; a run's bytes are whole clusters, so this stays in the run.
      const uint64_t read_bytes = std::min<uint64_t>(piece, (need + medium - 1) / medium * medium);
      uint64_t got = 0;
      int read_rc = 0;
      if (run.hole) {
        std::memset(buffer.data(), 0, static_cast<size_t>(read_bytes));
        got = read_bytes;
      } else {
        uint32_t sectors = 0;
        read_rc = source.reader->ReadSectorsToEnd(buffer.data(), static_cast<uint32_t>(read_bytes / medium),
                                             first_sector + offset / medium,
                                             static_cast<int32_t>(medium), sectors);
        got = static_cast<uint64_t>(sectors) * medium;
        // A read that succeeds without giving a sector would leave done and offset unchanged and
        // the loop would never end, so it is made an error.
        if (read_rc == 0 && got == 0) read_rc = ERROR_READ_FAULT;
      }
      const uint64_t n = std::min<uint64_t>(got, wanted - done);
      if (n) {
        ZeroPastValid(buffer.data(), done, n, valid);
        if (int w = sink(buffer.data(), static_cast<size_t>(n))) return w;
        done += n;
        offset += got;
        if (progress) {
          if (int p = progress(done)) return p;
        }
      }
      // Checked only after the sectors that did arrive were handed over, so a read error keeps the
      // data in front of it.
      if (read_rc) return read_rc;
    }
  }
  // Also reached with too few bytes when the runs end before the wanted size.
  return done < wanted || damaged ? ERROR_HANDLE_EOF : 0;
}

}  // namespace

int CNtfsFileCopier::Report(int percent, int error, const std::string& path) {
  if (!recover_callback_) return 0;
  return recover_callback_(recover_context_, percent, 100, error, path.c_str());
}

// Creates the file, streams the data into it and reports the result once it is closed. written is
// the next write offset; it moves only after a successful write.
int CNtfsFileCopier::WriteOneFile(const NtfsCopySource& source, const FoundFileRecord& record,
                                  const std::string& path) {
  PlatformFile out;
  std::string used;
  int rc = CreateNewOutputFile(path, out, used, chosen_);
  if (rc) {
    Report(100, rc, path);
    return rc;
  }
  const uint64_t size = record.FileSize;
  uint64_t written = 0;
  rc = CopyNtfsFileData(
      source, record, size,
      [&](const uint8_t* data, size_t n) {
        int w = out.WriteAt(written, data, n);
        if (w == 0) written += n;
        return w;
      },
      // 100 only once the file is closed: its close can still fail.
      [&](uint64_t done) { return done >= size ? 0 : Report(Percent(done, size), 0, used); },
      [&](uint64_t bytes) { return CheckRoomForOutput(used, bytes); },
      [&](uint64_t keep) {
        // The offset goes back together with the file's length, so that the pieces made again land
        // where the batch began.
        written = keep;
        return out.Truncate(keep);
      });
  rc = CloseOutputFile(out, used, rc);
  // A negative result, such as a cancel, goes back without a final report. Otherwise the answer to
  // that report counts only if the file itself succeeded, so a cancel there cannot hide an error.
  if (rc < 0) return rc;
  const int answer = Report(100, rc, used);
  return rc != 0 ? rc : answer;
}

// A file is copied at once; a folder is only made and queued. The job holds its own copy of the
// record, because the caller's listing is gone by the time the job runs, and the path really made,
// under which the children go.
int CNtfsFileCopier::RecoverOne(const NtfsCopySource& source, const FoundFileRecord* record,
                                const std::string& path, int32_t depth) {
  if (!record) return ERROR_INVALID_PARAMETER;
  if (record->IsFolder) {
    std::string folder;
    if (int rc = MakeOutputFolder(path, folder, chosen_)) {
      Report(100, rc, path);
      return rc;
    }
    folder_queue_.push_back(FolderJob{*record, folder, depth});
    return 0;
  }
  return WriteOneFile(source, *record, path);
}

int CNtfsFileCopier::Recover(const NtfsCopySource& source, const FoundFileRecord* record,
                             const std::string& output_path, int32_t base_separator_count) {
  if (!record) return ERROR_INVALID_PARAMETER;
  // Every folder below the chosen one is made by this copy, none through a link.
  chosen_ = ChosenFolderOf(output_path, base_separator_count);
  // Clears the chosen folder on every way out of the function, the early returns included.
  struct Forget {
    std::string& chosen;
    ~Forget() { chosen.clear(); }
  } forget{chosen_};
  if (!record->IsFolder) return RecoverOne(source, record, output_path);
  folder_queue_.clear();
  int separators = 0;
  CountPathSeparators(output_path, separators);
  // With five separators in output_path and a base of three, the chosen folder has depth 2 and its
  // children depth 3.
  int result = RecoverOne(source, record, output_path, separators - base_separator_count);
  if (result) {
    folder_queue_.clear();
    return result;
  }
  std::set<uint64_t> listed;  // (depth, folder id) keys already listed: a damaged tree cannot loop
  while (!folder_queue_.empty()) {
    FolderJob job = folder_queue_.front();
    folder_queue_.pop_front();
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(job.depth)) << 32) |
                         job.record.ObjectId;
    if (!listed.insert(key).second) continue;
    FoundFileList children;
    int rc = source.list_folder ? source.list_folder(&job.record, job.depth, children)
                                : ERROR_INVALID_PARAMETER;
    // A failed listing does not end the recovery: children it did return are still copied, and so
    // are the other queued folders.
    if (rc && result == 0) result = rc;
    for (const FoundFileRecord& child : children) {
      const std::string name = CleanNameComponent(FieldToString(child.Name, sizeof child.Name));
      const std::string child_path = job.path + "/" + name;
      int c = RecoverOne(source, &child, child_path, job.depth + 1);
      // Only a cancel ends the whole recovery; jobs still queued are dropped.
      if (c == RECOVERY_CANCELLED) {
        folder_queue_.clear();
        return c;
      }
      // Every failure was reported with its path; the folder's result keeps the first.
      if (c && result == 0) result = c;
    }
  }
  return result;
}

// Gives the copy one of two sinks, a file in store_folder or the caller's buffer. temp_path is set
// once the file is open and cleared again if the copy or the close fails, when the file is deleted
// too.
int CNtfsFileCopier::Preview(const NtfsCopySource& source, const std::string& store_folder,
                             const FoundFileRecord* record, std::string& temp_path,
                             uint8_t* buffer, int32_t& length, PreviewProgressCallback callback,
                             void* context) {
  if (!record) return ERROR_INVALID_PARAMETER;
  const PreviewTarget target = ChoosePreviewTarget(record->Name, sizeof record->Name);
  const bool to_file = target != PreviewTarget::Buffer;
  PlatformFile out;
  std::string path;
  if (to_file) {
    int rc = CreateDirectories(store_folder, true);
    if (!IsFolderCreateOk(rc)) return rc;
    path = JoinPath(store_folder,
                    target == PreviewTarget::MediaFile ? kPreviewMediaFile : kPreviewPictureFile);
    // Removed first (a link is removed itself, never followed), then made anew,
    // readable by the user alone.
    DeleteFilePath(path);
    rc = out.OpenForWrite(path, WriteMode::CreateNew, true);
    if (rc) return rc;
    temp_path = path;
  }
  // A null buffer or a length of 0 or less gives capacity 0; wanted is then 0 and the sink is not
  // called, so the null pointer is not touched.
  const int32_t capacity = (buffer && length > 0) ? length : 0;
  const uint64_t size = record->FileSize;
  const uint64_t wanted =
      to_file ? size : std::min<uint64_t>(size, static_cast<uint64_t>(capacity));
  uint64_t copied = 0;
  int rc = CopyNtfsFileData(
      source, *record, wanted,
      [&](const uint8_t* data, size_t n) {
        if (to_file) {
          int w = out.WriteAt(copied, data, n);
          if (w == 0) copied += n;
          return w;
        }
        // Cannot run past the buffer: the copy hands over no more than wanted bytes in all, and
        // wanted is at most the capacity.
        std::memcpy(buffer + copied, data, n);
        copied += n;
        return 0;
      },
      [&](uint64_t done) { return callback ? callback(context, Percent(done, wanted), 0) : 0; },
      [&](uint64_t bytes) { return to_file ? CheckRoomForOutput(path, bytes) : 0; },
      [&](uint64_t keep) {
        // For a buffer, moving the offset back is enough, as later bytes overwrite the old ones
        // and length counts only up to copied.
        copied = keep;
        return to_file ? out.Truncate(keep) : 0;
      });
  if (rc > 0 && callback) callback(context, 100, rc);
  if (to_file) {
    int close_rc = out.CloseChecked();
    if (rc == 0) rc = close_rc;
    if (rc != 0) {
      DeleteFilePath(path);
      temp_path.clear();
    }
    length = 0;
  } else {
    // Set after a failure too, so the caller can still show the bytes that arrived. The cast fits,
    // since copied is at most the int32_t length passed in.
    length = static_cast<int32_t>(copied);
  }
  return rc;
}

}  // namespace halvo
