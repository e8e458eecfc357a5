#include "engines/fat_copy.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "catalogue/scan_log.h"
#include "common/output_names.h"
#include "common/text.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

// A folder that is already there serves as well as a new one, so callers carry on after these two
// codes.
bool IsFolderExistsError(int rc) { return rc == ERROR_FILE_EXISTS || rc == ERROR_ALREADY_EXISTS; }

// Rounds down, so 100 appears only when done reaches total: 999 of 1000 gives 99. The 128-bit
// product keeps done * 100 from overflowing.
int Percent(uint64_t done, uint64_t total) {
  if (total == 0) return 100;
  if (done >= total) return 100;
  return static_cast<int>(static_cast<unsigned __int128>(done) * 100 / total);
}

}  // namespace

bool FatChainGuard::Visit(uint32_t cluster) {
  // The run after the last one touched neither holds the cluster nor starts right after it.
  if (last_ != runs_.end() && uint64_t{last_->second} + 1 == cluster && uint64_t{cluster} + 1 < last_limit_) {
    last_->second = cluster;
    return true;
  }
  return VisitSlow(cluster);
}

uint32_t FatChainGuard::VisitRun(uint32_t first, uint32_t count) {
  // Keeps first + count - 1 within 32 bits: a first of 0xFFFFFFFE leaves at most 2 clusters.
  count = static_cast<uint32_t>(std::min<uint64_t>(count, uint64_t{UINT32_MAX} - first + 1));
  if (count == 0 || !Visit(first)) return 0;
  uint32_t done = 1;
  // If Visit joined first to the run after it, the end lies past first; nothing may grow then, and
  // the loop below stops at first + 1.
  if (last_->second == first) {
    // Up to the cluster before the one next to the following run, the run just
    // grows; that one joins the two runs, which Visit does.
    const uint64_t room = last_limit_ - first - 1;
    // With first 10 and the next run at 20, room is 9 and the run grows by up to 8, to cluster 18.
    // Visit then takes 19, joining the runs, and refuses 20, so a count of 15 returns 10.
    const uint32_t grow = static_cast<uint32_t>(std::min<uint64_t>(count - 1, room > 0 ? room - 1 : 0));
    last_->second += grow;
    done += grow;
  }
  while (done < count && Visit(first + done)) ++done;
  return done;
}

// Each insert, join or erase in VisitSlow must end here: the fast path in Visit relies on this
// cached run and limit, and an erase may have invalidated the old iterator.
bool FatChainGuard::Touched(std::map<uint32_t, uint32_t>::iterator run) {
  last_ = run;
  const auto next = std::next(run);
  last_limit_ = next == runs_.end() ? UINT64_MAX : next->first;
  return true;
}

// Keeps the runs disjoint, with at least one unvisited cluster between neighbours. With 5-7 and
// 9-12 held, visiting 8 leaves 5-12, visiting 3 starts a run of its own, and visiting 6 returns
// false.
bool FatChainGuard::VisitSlow(uint32_t cluster) {
  auto next = runs_.upper_bound(cluster);
  if (next != runs_.begin()) {
    auto prev = std::prev(next);
    if (prev->second >= cluster) return false;
    if (prev->second + 1 == cluster) {
      prev->second = cluster;
      if (next != runs_.end() && next->first == cluster + 1) {
        prev->second = next->second;
        runs_.erase(next);
      }
      return Touched(prev);
    }
  }
  // The key is the run's first cluster and cannot change in place, so growing a run downwards
  // means erasing it and inserting it again.
  if (next != runs_.end() && next->first == cluster + 1) {
    const uint32_t last = next->second;
    runs_.erase(next);
    return Touched(runs_.emplace(cluster, last).first);
  }
  return Touched(runs_.emplace(cluster, cluster).first);
}

int CopyFatClusters(const FatCopySource& source, const FoundFileRecord& record, uint64_t total,
                    const std::function<int(const uint8_t*, size_t)>& sink,
                    const std::function<int(uint64_t)>& progress,
                    const std::function<int(uint64_t)>& rewind) {
  const int32_t cluster_bytes = record.ClusterSize;
  if (cluster_bytes > kMaxFatCopyClusterBytes) return ERROR_WRITE_FAULT;
  const int32_t bps = source.bytes_per_sector;
  if (!source.reader || !source.next_cluster || bps <= 0 || cluster_bytes <= 0 ||
      cluster_bytes % bps != 0)
    return ERROR_INVALID_PARAMETER;
  if (total == 0) return 0;

  const uint32_t spc = static_cast<uint32_t>(cluster_bytes / bps);
  const uint32_t run_max = std::max<uint32_t>(1, kFatCopyStepBytes / cluster_bytes);
  const size_t step_bytes = static_cast<size_t>(run_max) * cluster_bytes;
  const size_t batch_steps = rewind ? std::max<size_t>(1, kCopyBatchBytes / step_bytes) : 1;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[batch_steps * step_bytes]);
  if (!buffer) return ERROR_NOT_ENOUGH_MEMORY;

  FatChainGuard guard;
  // A cluster a chain may go on to: inside the data area and not passed before.
  auto accept = [&](uint32_t c) { return c >= 2 && c <= source.max_cluster && guard.Visit(c); };

  // One step: up to run_max clusters that follow each other on the medium, one
  // report. A batch: steps that follow each other, read and written at once.
  struct Step {
    uint32_t run = 1, last = 0, next_start = 0;
    bool have_next = false, chain_end = false;
    uint64_t sector = 0;
  };
  std::vector<Step> steps;
  steps.reserve(batch_steps);

  uint32_t c = record.ObjectId;
  if (c == 1 || c > source.max_cluster) return ERROR_HANDLE_EOF;
  guard.Visit(c);
  uint64_t done = 0;
  for (;;) {
    steps.clear();
    uint64_t planned = 0;
    for (uint32_t first = c;;) {
      Step s;
      s.last = first;
      if (!FatRecordClusterSector(record, source.medium_sector_size, static_cast<uint32_t>(bps),
                                  source.root_sectors, first, s.sector)) {
        if (steps.empty()) return ERROR_INVALID_PARAMETER;
        break;  // the steps before it are copied first
      }
      for (;;) {
        const uint64_t left = total - done - planned;
        if (first != 0 && source.run_after && s.run < run_max) {
          // As many clusters as the steps below would take one by one.
          const uint64_t needed = left / cluster_bytes + (left % cluster_bytes != 0 ? 1 : 0);
          const uint32_t cap = static_cast<uint32_t>(std::min<uint64_t>(run_max, needed));
          const uint32_t want = cap > s.run ? cap - s.run : 0;
          uint32_t k = want == 0 ? 0 : std::min(source.run_after(s.last, want), want);
          k = std::min(k, source.max_cluster > s.last ? source.max_cluster - s.last : 0);
          k = guard.VisitRun(s.last + 1, k);
          s.run += k;
          s.last += k;
        }
        if (s.run >= run_max || static_cast<uint64_t>(s.run) * cluster_bytes >= left) break;
        const uint32_t n = source.next_cluster(s.last);
        if (!accept(n)) {
          s.chain_end = true;
          break;
        }
        if (first != 0 && n == s.last + 1) {
          ++s.run;
          s.last = n;
          continue;
        }
        s.next_start = n;
        s.have_next = true;
        break;
      }
      steps.push_back(s);
      planned += static_cast<uint64_t>(s.run) * cluster_bytes;
      if (planned >= total - done || s.have_next || s.chain_end) break;
      const uint32_t n = source.next_cluster(s.last);
      if (!accept(n)) break;
      steps.back().next_start = n;
      steps.back().have_next = true;
      if (steps.size() == batch_steps || first == 0 || n != s.last + 1) break;
      first = n;
    }

    bool batched = false;
    if (steps.size() > 1) {
      const uint32_t sectors = static_cast<uint32_t>(planned / bps);
      uint32_t got = 0;
      if (source.reader->ReadSectors(buffer.get(), sectors, steps.front().sector, bps, got) == 0 &&
          got == sectors) {
        const uint64_t bytes = std::min<uint64_t>(planned, total - done);
        batched = sink(buffer.get(), static_cast<size_t>(bytes)) == 0;
        // Taken back and made again step by step, so that a failure ends where it did.
        if (!batched) {
          if (int r = rewind(done)) return r;
        }
      }
    }
    for (const Step& s : steps) {
      const uint64_t step = static_cast<uint64_t>(s.run) * cluster_bytes;
      int rc = 0;
      if (batched) {
        done += std::min<uint64_t>(step, total - done);
      } else {
        uint32_t got = 0;
        rc = source.reader->ReadSectorsToEnd(buffer.get(), s.run * spc, s.sector, bps, got);
        if (rc == 0 && got == 0) rc = ERROR_READ_FAULT;
        const uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(got) * bps, total - done);
        if (bytes > 0) {
          if (int w = sink(buffer.get(), static_cast<size_t>(bytes))) return w;
          done += bytes;
        }
      }
      if (progress) {
        if (int answer = progress(done)) {
          // A stop leaves what the step-by-step copy would have left.
          if (batched) rewind(done);
          return answer;
        }
      }
      if (rc != 0) return rc;
    }
    if (done >= total) return 0;

    Step& s = steps.back();
    if (!s.have_next && !s.chain_end) {
      const uint32_t n = source.next_cluster(s.last);
      if (accept(n)) {
        s.next_start = n;
        s.have_next = true;
      }
    }
    // The chain gives no further cluster before the size is reached: what was
    // written stays, but the file is not whole.
    if (!s.have_next) return ERROR_HANDLE_EOF;
    c = s.next_start;
  }
}

int CFatFileCopier::RecoverOpened(int open_result, const FatCopySource& source,
                                  const FoundFileRecord* record, const std::string& output_path,
                                  int32_t base_separator_count) {
  if (open_result != 0) {
    ReportRecover(100, open_result, output_path);
    return open_result;
  }
  return Recover(source, record, output_path, base_separator_count);
}

int CFatFileCopier::PreviewOpened(int open_result, const FatCopySource& source,
                                  const std::string& store_folder, const FoundFileRecord* record,
                                  std::string& temp_path, uint8_t* buffer, int32_t& length,
                                  PreviewProgressCallback callback, void* context) {
  if (open_result != 0) {
    if (callback) callback(context, 100, open_result);
    length = 0;
    return open_result;
  }
  return Preview(source, store_folder, record, temp_path, buffer, length, callback, context);
}

// Without a callback the answer is 0, which lets the copy go on.
int CFatFileCopier::ReportRecover(int percent, int error, const std::string& path) {
  if (!recover_callback_) return 0;
  return recover_callback_(recover_context_, percent, 100, error, path.c_str());
}

int CFatFileCopier::Recover(const FatCopySource& source, const FoundFileRecord* record,
                            const std::string& output_path, int32_t base_separator_count) {
  if (!record) {
    ReportRecover(100, ERROR_INVALID_PARAMETER, output_path);
    return ERROR_INVALID_PARAMETER;
  }
  // Every folder below the chosen one is made by this copy, none through a link.
  chosen_ = ChosenFolderOf(output_path, base_separator_count);
  struct Forget {
    std::string& chosen;
    ~Forget() { chosen.clear(); }
  } forget{chosen_};
  if (record->IsFolder == 0) return RecoverFile(source, record, output_path);

  std::string top;
  int rc = MakeOutputFolder(output_path, top, chosen_);
  if (rc != 0) {
    ReportRecover(100, rc, output_path);
    return rc;
  }
  folder_queue_.clear();
  listed_folders_.clear();
  folder_queue_.push_back({*record, top});
  int result = 0;
  while (!folder_queue_.empty()) {
    FolderJob job = std::move(folder_queue_.front());
    folder_queue_.pop_front();
    current_folder_ = job.path;
    int separators = 0;
    CountPathSeparators(current_folder_, separators);
    const int32_t depth = separators - base_separator_count;
    // Damaged folder data can make a folder its own descendant: list each once.
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(depth)) << 32) |
                         job.record.ObjectId;
    if (!listed_folders_.insert(key).second) continue;
    FoundFileList children;
    if (!source.list_folder) return ERROR_INVALID_PARAMETER;
    rc = source.list_folder(&job.record, depth, children);
    if (rc != 0) {
      result = rc;
      continue;
    }
    for (const FoundFileRecord& child : children) {
      const std::string name = CleanNameComponent(FieldToString(child.Name, kFoundNameSize));
      // Two found folders of one name stay apart: the second is "name(1)".
      const std::string child_path = MakeUniquePath(JoinPath(current_folder_, name));
      if (child_path.empty()) {
        result = ERROR_FILE_EXISTS;
        ReportRecover(100, result, JoinPath(current_folder_, name));
        continue;
      }
      result = RecoverFile(source, &child, child_path);
      if (result == RECOVERY_CANCELLED) {
        folder_queue_.clear();
        return result;
      }
    }
  }
  return result;
}

int CFatFileCopier::RecoverFile(const FatCopySource& source, const FoundFileRecord* record,
                                const std::string& requested) {
  if (!record) {
    ReportRecover(100, ERROR_INVALID_PARAMETER, requested);
    return ERROR_INVALID_PARAMETER;
  }
  if (record->IsFolder != 0) {
    std::string folder;
    if (const int rc = MakeOutputFolder(requested, folder, chosen_)) {
      ReportRecover(100, rc, requested);
      return rc;
    }
    folder_queue_.push_back({*record, folder});
    return 0;
  }

  const uint64_t total = record->FileSize;
  // Never over an existing file, never through a link: a new file, or its "(n)" name.
  PlatformFile out;
  std::string written;
  int rc = CreateNewOutputFile(requested, out, written, chosen_);
  if (rc != 0) {
    ReportRecover(100, rc, requested);
    return rc;
  }
  const std::string& path = written;
  rc = CheckRoomForOutput(path, total);
  if (rc == 0) {
    rc = CopyFatClusters(
        source, *record, total,
        [&](const uint8_t* data, size_t n) { return out.Append(data, n); },
        // 100 only once the file is closed: its close can still fail.
        [&](uint64_t done) { return done >= total ? 0 : ReportRecover(Percent(done, total), 0, path); },
        [&](uint64_t keep) { return out.Truncate(keep); });
  }
  rc = CloseOutputFile(out, path, rc);
  if (rc < 0) return rc;
  const int answer = ReportRecover(100, rc, path);
  return rc != 0 ? rc : answer;
}

int CFatFileCopier::Preview(const FatCopySource& source, const std::string& store_folder,
                            const FoundFileRecord* record, std::string& temp_path,
                            uint8_t* buffer, int32_t& length, PreviewProgressCallback callback,
                            void* context) {
  auto report = [&](int percent, int error) {
    return callback ? callback(context, percent, error) : 0;
  };
  // length is the buffer's capacity on entry and the result on return; zeroing it now makes each
  // early return give no bytes.
  const int32_t capacity = length;
  length = 0;
  if (!record) {
    report(100, ERROR_INVALID_PARAMETER);
    return ERROR_INVALID_PARAMETER;
  }

  const PreviewTarget target = ChoosePreviewTarget(record->Name);
  PlatformFile out;
  std::string file_path;
  uint64_t total = record->FileSize;
  if (target != PreviewTarget::Buffer) {
    int rc = CreateDirectories(store_folder, true);
    if (rc != 0 && !IsFolderExistsError(rc)) {
      report(100, rc);
      return rc;
    }
    file_path = JoinPath(store_folder, target == PreviewTarget::MediaFile ? kPreviewMediaFile
                                                                          : kPreviewPictureFile);
    temp_path = file_path;
    // Removed first (a link is removed itself, never followed), then made anew,
    // readable by the user alone.
    DeleteFilePath(file_path);
    if (int room = CheckRoomForOutput(file_path, total)) {
      report(100, room);
      return room;
    }
    rc = out.OpenForWrite(file_path, WriteMode::CreateNew, true);
    if (rc != 0) {
      report(100, rc);
      return rc;
    }
  } else {
    // A 10000-byte file with a capacity of 4096 copies 4096 bytes and reaches 100 percent there. A
    // null buffer or a capacity of 0 or less gives a total of 0, so the memcpy below is not
    // reached.
    total = buffer ? std::min<uint64_t>(total, static_cast<uint64_t>(std::max(capacity, 0))) : 0;
  }

  uint64_t copied = 0;
  int rc = CopyFatClusters(
      source, *record, total,
      [&](const uint8_t* data, size_t n) -> int {
        if (out.IsOpen()) return out.Append(data, n);
        std::memcpy(buffer + copied, data, n);
        copied += n;
        return 0;
      },
      [&](uint64_t done) { return report(Percent(done, total), 0); },
      [&](uint64_t keep) -> int {
        if (out.IsOpen()) return out.Truncate(keep);
        // The bytes past keep stay in the buffer until the repeated steps overwrite them.
        copied = keep;
        return 0;
      });
  if (out.IsOpen()) {
    const int close_rc = out.CloseChecked();
    if (rc == 0 && close_rc != 0) rc = close_rc;
  }
  if (rc == 0 && total == 0) rc = report(100, 0);
  if (rc > 0) report(100, rc);
  // Also runs after a stop by the callback, and only once the file is closed. temp_path still
  // names the deleted file.
  if (rc != 0 && !file_path.empty()) DeleteFilePath(file_path);
  // Only the buffer path counts copied, so a file preview returns a length of 0.
  length = static_cast<int32_t>(copied);
  return rc;
}

}  // namespace halvo
