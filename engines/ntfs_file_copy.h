#pragma once
// Copying a found NTFS file out of the medium, shared by both NTFS engines:
// into a recovered file, a recovered folder tree, a preview file or a caller's
// buffer. The data comes from the FILE record at the record's MetadataSector:
// its resident bytes, or the clusters of its $DATA runs, 64 KiB at a time.
// The engines differ only in how they read that record's resident bytes and
// runs and how they list a folder; they hand those in as an NtfsCopySource.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/sector_reader.h"
#include "engines/core/found_file.h"
#include "engines/core/ntfs_structures.h"
#include "engines/core/recovery_parse.h"
#include "engines/core/media_lists.h"

namespace halvo {

constexpr uint32_t kNtfsCopyStepBytes = 65536;

// What a copy needs from its engine.
struct NtfsCopySource {
  // Sector positions in records (MetadataSector, VolumeStartSector) count in
  // sectors of this reader's medium.
  CSectorReader* reader = nullptr;
  uint32_t medium_sector_size = 512;
  // Bytes the volume holds; a record claiming a larger file is damaged. 0: unknown
  // (the reader's medium bounds it then).
  uint64_t volume_bytes = 0;
  // The resident bytes of the record's unnamed $DATA: 0 with the bytes,
  // NTFS_DATA_NONRESIDENT when its runs are to be read, or an error.
  std::function<int(const FoundFileRecord&, std::vector<uint8_t>&)> read_resident;
  // The runs of the record's $DATA (every extent, with its header's flags and sizes).
  std::function<int(const FoundFileRecord&, DataRunList&)> read_runs;
  // The engine's own folder listing (GetFolderItems).
  std::function<int(const FoundFileRecord*, int32_t, FoundFileList&)> list_folder;
};

// The data of a record handed to `sink` (bytes, count) -> error, and after each
// step `progress` (bytes done) -> non-zero to stop with that value. `wanted` is
// the number of bytes to copy (at most the file size). Holes and the part past
// the initialised size are written as zeros. A file larger than its volume can
// hold is damaged: it is copied only as far as its located runs reach, and at
// most the volume's size, and ends with 38. `before_copy` (bytes that will be
// handed over) -> non-zero stops with that value before the first byte.
// 0, the progress or before_copy answer, 8, 27 (a run passes the end of the medium),
// 30, 38 (the runs end before the wanted bytes), 87 (a record whose positions do not
// fit the medium), 1392 (the engine found no data for the record), the
// compressed/encrypted errors, the readers' errors or the sink's error.
// With `rewind` (bytes to keep) -> error, which takes back what the sink holds past
// that count, the whole pieces of a run are read and handed over in batches of up
// to kCopyBatchBytes; reports, results and what the sink is left with stay those
// of the piece-by-piece copy.
int CopyNtfsFileData(const NtfsCopySource& source, const FoundFileRecord& record, uint64_t wanted,
                     const std::function<int(const uint8_t*, size_t)>& sink,
                     const std::function<int(uint64_t)>& progress,
                     const std::function<int(uint64_t)>& before_copy = nullptr,
                     const std::function<int(uint64_t)>& rewind = nullptr);

// The folder queue of one engine's recoveries and the copy of single files.
class CNtfsFileCopier {
 public:
  void SetRecoverCallback(RecoverProgressCallback callback, void* context) {
    recover_callback_ = callback;
    recover_context_ = context;
  }

  // A file: written to output_path (its folder made when missing; an existing file
  // there is never overwritten: the "(n)" rule picks a free name). A folder: its
  // whole subtree below output_path, each name read from the disk cleaned into one
  // path component and made unique in its folder; the chosen folder's depth is
  // CountPathSeparators(output_path) - base_separator_count; the folders below the
  // chosen one (ChosenFolderOf) are made without following a link. 0,
  // RECOVERY_CANCELLED, a copy error or a system error. Each file has one report
  // at 100, after its close, with its error; a failed file that kept no byte is removed.
  int Recover(const NtfsCopySource& source, const FoundFileRecord* record,
              const std::string& output_path, int32_t base_separator_count);
  // One file, or the making and queueing of one folder (at `depth`, the depth its
  // children are listed under).
  int RecoverOne(const NtfsCopySource& source, const FoundFileRecord* record,
                 const std::string& path, int32_t depth = 0);
  // Audio and video into "tmp.avi", pictures into "tmp.jpg" in store_folder
  // (temp_path set to it), anything else into buffer (at most length bytes;
  // length is set to the bytes copied). A failed preview leaves no file.
  int Preview(const NtfsCopySource& source, const std::string& store_folder,
              const FoundFileRecord* record, std::string& temp_path, uint8_t* buffer,
              int32_t& length, PreviewProgressCallback callback, void* context);

  size_t QueuedFolders() const { return folder_queue_.size(); }

 private:
  struct FolderJob {
    FoundFileRecord record;
    std::string path;  // where the folder was made
    int32_t depth;     // the depth its children are filed under
  };
  int Report(int percent, int error, const std::string& path);
  int WriteOneFile(const NtfsCopySource& source, const FoundFileRecord& record,
                   const std::string& path);

  std::string chosen_;  // the chosen folder of the running Recover
  std::deque<FolderJob> folder_queue_;
  RecoverProgressCallback recover_callback_ = nullptr;
  void* recover_context_ = nullptr;
};

}  // namespace halvo
