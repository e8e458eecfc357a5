#pragma once
// Copying a found FAT file out of the medium, shared by both FAT engines: into a
// recovered file, a recovered folder tree, a preview file or a caller's buffer.
// The engines differ only in the rule that gives the cluster after c: the fast
// engine follows its table, the deep engine takes c + 1.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "common/sector_reader.h"
#include "engines/core/fat_structures.h"
#include "engines/core/found_file.h"
#include "engines/core/media_lists.h"
#include "engines/core/recovery_parse.h"

namespace halvo {

// Cluster sizes above this (100 MiB) are refused with ERROR_WRITE_FAULT.
constexpr int32_t kMaxFatCopyClusterBytes = 0x6400000;
// What a copy reads and writes per step when clusters lie one after the other.
constexpr uint32_t kFatCopyStepBytes = 65536;

// The clusters a chain has passed, as runs, so that a chain that comes back to a
// cluster it has already passed (a loop in a damaged table) can be stopped.
class FatChainGuard {
 public:
  FatChainGuard() = default;
  FatChainGuard(const FatChainGuard&) = delete;
  FatChainGuard& operator=(const FatChainGuard&) = delete;
  // True the first time a cluster is met, false when the chain has passed it before.
  bool Visit(uint32_t cluster);
  // Visit(first), Visit(first + 1) ... for count clusters, stopping at the first
  // one passed before; the number that were new.
  uint32_t VisitRun(uint32_t first, uint32_t count);
  void Clear() {
    runs_.clear();
    last_ = runs_.end();
    last_limit_ = 0;
  }

 private:
  bool VisitSlow(uint32_t cluster);
  bool Touched(std::map<uint32_t, uint32_t>::iterator run);

  std::map<uint32_t, uint32_t> runs_;  // first cluster of a run -> its last cluster
  // The run the last visit touched (a chain mostly goes on at its end) and the
  // first cluster of the run after it.
  std::map<uint32_t, uint32_t>::iterator last_ = runs_.end();
  uint64_t last_limit_ = 0;
};

// What a copy needs from its engine, asked at the time of the call.
struct FatCopySource {
  CSectorReader* reader = nullptr;
  // What the copy reads in (the volume's sector size for the fast engine).
  int32_t bytes_per_sector = 512;
  // What the records' sector fields count in: the reader's medium.
  uint32_t medium_sector_size = 512;
  // The length of the fixed root region that cluster 0 stands for, in sectors of
  // bytes_per_sector.
  uint32_t root_sectors = kFatDefaultRootSectors;
  // Clusters above this end a chain (the fast engine: its cluster count + 1).
  uint32_t max_cluster = 0xFFFFFFFFu;
  // The cluster after c; 0 ends the chain.
  std::function<uint32_t(uint32_t)> next_cluster;
  // Optional: how many of the clusters after c, at most limit, follow on from c
  // one by one by next_cluster's rule (c's next is c + 1, that one's c + 2 ...).
  // It may answer fewer, 0 included; next_cluster then takes the following step.
  std::function<uint32_t(uint32_t c, uint32_t limit)> run_after;
  // The engine's own folder listing (GetFolderItems).
  std::function<int(const FoundFileRecord*, int32_t, FoundFileList&)> list_folder;
};

// The folder queue and current folder path of one engine's recoveries.
class CFatFileCopier {
 public:
  void SetRecoverCallback(RecoverProgressCallback callback, void* context) {
    recover_callback_ = callback;
    recover_context_ = context;
  }

  // A file: written to output_path (its folder made when missing). A folder: its
  // whole subtree below output_path, each name read from the disk cleaned into one
  // path component and made unique in its folder. Folder depth is
  // CountPathSeparators(folder path) - base_separator_count, and the folders below
  // the chosen one (ChosenFolderOf) are made without following a link.
  // 0, RECOVERY_CANCELLED, 27 (the medium ended first), 29, 30, 38 (the chain ended
  // before the size), 87 or a system error. Each file has one 100 percent report,
  // after its close, with its error; a failed file that kept no byte is removed.
  int Recover(const FatCopySource& source, const FoundFileRecord* record,
              const std::string& output_path, int32_t base_separator_count);
  // Recover and Preview of an engine whose open gave open_result: anything but 0
  // fails at once, reported as a copy's failure is.
  int RecoverOpened(int open_result, const FatCopySource& source, const FoundFileRecord* record,
                    const std::string& output_path, int32_t base_separator_count);
  int PreviewOpened(int open_result, const FatCopySource& source, const std::string& store_folder,
                    const FoundFileRecord* record, std::string& temp_path, uint8_t* buffer,
                    int32_t& length, PreviewProgressCallback callback, void* context);
  // One file, or the making and queueing of one folder: at path, or at its "(n)"
  // name when something is there (CreateNewOutputFile, MakeOutputFolder); the
  // reports carry the path written.
  int RecoverFile(const FatCopySource& source, const FoundFileRecord* record,
                  const std::string& path);
  // Audio and video into "tmp.avi", pictures into "tmp.jpg" in store_folder
  // (temp_path set to it), anything else into buffer (at most length bytes;
  // length is set to the bytes copied). A preview file is deleted on failure.
  int Preview(const FatCopySource& source, const std::string& store_folder,
              const FoundFileRecord* record, std::string& temp_path, uint8_t* buffer,
              int32_t& length, PreviewProgressCallback callback, void* context);

 private:
  struct FolderJob {
    FoundFileRecord record;
    std::string path;  // where the folder was made
  };
  int ReportRecover(int percent, int error, const std::string& path);

  std::deque<FolderJob> folder_queue_;
  std::string current_folder_;
  std::string chosen_;  // the chosen folder of the running Recover
  std::set<uint64_t> listed_folders_;  // keys listed by the running folder recovery
  RecoverProgressCallback recover_callback_ = nullptr;
  void* recover_context_ = nullptr;
};

// The data of a record, cluster by cluster, handed to `sink` (bytes, count) -> error,
// with `progress` (bytes done) -> non-zero to stop after each step. total is the
// number of bytes wanted. 0, the progress answer, 27 (the medium ends first, what lies
// before its end handed over), 29, 30, 38, 87, 8 or the sink's error.
// With `rewind` (bytes to keep) -> error, which takes back what the sink holds past
// that count, steps that follow each other are read and handed over in batches of
// up to kCopyBatchBytes; reports, results and what the sink is left with stay
// those of the step-by-step copy.
int CopyFatClusters(const FatCopySource& source, const FoundFileRecord& record, uint64_t total,
                    const std::function<int(const uint8_t*, size_t)>& sink,
                    const std::function<int(uint64_t)>& progress,
                    const std::function<int(uint64_t)>& rewind = nullptr);

}  // namespace halvo
