#pragma once
// Helpers of the FAT engine tests: a private store folder, the found tree of an
// engine as paths, and small edits of real images.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "catalogue/scan_log.h"
#include "catalogue/scan_session.h"
#include "common/text.h"
#include "engines/core/found_file.h"
#include "engines/core/recovery_parse.h"
#include "platform/fs.h"
#include "platform/win_errors.h"
#include "tests/support/temp_dir.h"

namespace halvo::test {

// Points the application-data folder (and so the store of catalogues and the
// preview files) at a temporary folder for the life of the object.
class PrivateStore {
 public:
  PrivateStore() {
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) old_ = old, had_old_ = true;
    ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    ResetScanSessionManager();
  }
  ~PrivateStore() {
    if (had_old_)
      ::setenv("XDG_DATA_HOME", old_.c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    ResetScanSessionManager(dir_.path() + "/gone");
  }
  PrivateStore(const PrivateStore&) = delete;
  PrivateStore& operator=(const PrivateStore&) = delete;
  std::string StoreFolder() const { return GetScanSessionManager().StoreFolder(); }

 private:
  TempDir dir_;
  std::string old_;
  bool had_old_ = false;
};

struct FoundEntry {
  std::string path;  // folder names and the name, "/"-separated, as listed
  FoundFileRecord record;
  int32_t depth = 0;  // the depth the record's own children are listed at (folders)
};

inline std::string NameOf(const FoundFileRecord& r) { return FieldToString(r.Name, sizeof r.Name); }

// Every file and folder of the engine's found tree, walked through GetFolderItems.
inline void WalkFoundTree(IFileRecoveryParse& engine, std::vector<FoundEntry>& files,
                          std::vector<FoundEntry>& folders) {
  struct Pending {
    bool root;
    FoundFileRecord rec;
    int32_t depth;
    std::string prefix;
  };
  std::vector<Pending> todo{{true, MakeEmptyRecord(), 0, ""}};
  size_t guard = 0;
  while (!todo.empty() && ++guard < 100000) {
    Pending p = todo.back();
    todo.pop_back();
    FoundFileList items;
    ASSERT_EQ(engine.GetFolderItems(p.root ? nullptr : &p.rec, p.depth, items), 0);
    for (const FoundFileRecord& r : items) {
      FoundEntry e{p.prefix + NameOf(r), r, p.depth + 1};
      if (r.IsFolder) {
        folders.push_back(e);
        todo.push_back({false, r, p.depth + 1, e.path + "/"});
      } else {
        files.push_back(e);
      }
    }
  }
}

// Every record of a catalogue, in record order, listing rule or not.
template <typename Engine>
std::vector<FoundFileRecord> AllRecords(Engine& engine) {
  std::vector<FoundFileRecord> out;
  CScanLog* log = engine.Catalogue();
  if (!log) return out;
  log->Flush();
  const std::string bytes = ReadFile(log->RecordPath());
  for (size_t at = 0; at + sizeof(FoundFileRecord) <= bytes.size(); at += sizeof(FoundFileRecord)) {
    FoundFileRecord r;
    std::memcpy(&r, bytes.data() + at, sizeof r);
    out.push_back(r);
  }
  return out;
}

// The regular files below a folder (full paths), at any depth.
inline void ListFilesUnder(const std::string& folder, std::vector<std::string>& out) {
  std::vector<FolderEntry> entries;
  if (ListFolder(folder, entries) != 0) return;
  for (const FolderEntry& e : entries) {
    const std::string path = folder + "/" + e.name;
    if (e.is_directory)
      ListFilesUnder(path, out);
    else
      out.push_back(path);
  }
}

// Writes bytes into a file at an offset, in place.
inline void PatchFile(const std::string& path, uint64_t offset, const void* data, size_t n) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.good()) << path;
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  ASSERT_TRUE(f.good()) << path;
}
inline void PatchLe32(const std::string& path, uint64_t offset, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  PatchFile(path, offset, b, 4);
}
inline void PatchLe16(const std::string& path, uint64_t offset, uint16_t v) {
  const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  PatchFile(path, offset, b, 2);
}

// A progress recorder for the three callbacks.
struct ProgressLog {
  std::vector<int> percents;
  std::vector<int> errors;
  int answer = 0;      // what the callback answers
  int answer_at = -1;  // from the n-th call on (-1: never)
  int Next() {
    const int n = static_cast<int>(percents.size());
    return (answer_at >= 0 && n > answer_at) ? answer : 0;
  }
  static int OnScan(void* ctx, int32_t percent, int32_t, int32_t, uint64_t, uint64_t, uint64_t,
                    int32_t) {
    auto* log = static_cast<ProgressLog*>(ctx);
    log->percents.push_back(percent);
    return log->Next();
  }
  static int OnRecover(void* ctx, int32_t percent, int32_t, int32_t error, const char*) {
    auto* log = static_cast<ProgressLog*>(ctx);
    log->percents.push_back(percent);
    log->errors.push_back(error);
    return log->Next();
  }
  static int OnPreview(void* ctx, int32_t percent, int32_t error) {
    auto* log = static_cast<ProgressLog*>(ctx);
    log->percents.push_back(percent);
    log->errors.push_back(error);
    return log->Next();
  }
  bool RisesTo100() const {
    if (percents.empty() || percents.back() != 100) return false;
    for (size_t i = 1; i < percents.size(); ++i)
      if (percents[i] < percents[i - 1]) return false;
    return true;
  }
};

// What a file copy handed over and reported: a sink that holds at most `room`
// bytes (past it the bytes that fit are kept and the write fails with 112, as on
// a full disk), a progress that answers RECOVERY_CANCELLED at its report number
// `stop_at`, and the taking back of bytes that batched copies use.
struct CopyRecorder {
  std::string bytes;
  std::vector<uint64_t> reports;
  uint64_t room = UINT64_MAX;
  int stop_at = -1;

  std::function<int(const uint8_t*, size_t)> Sink() {
    return [this](const uint8_t* data, size_t n) {
      const size_t fit = static_cast<size_t>(std::min<uint64_t>(n, room - bytes.size()));
      bytes.append(reinterpret_cast<const char*>(data), fit);
      return fit < n ? ERROR_DISK_FULL : 0;
    };
  }
  std::function<int(uint64_t)> Progress() {
    return [this](uint64_t done) {
      reports.push_back(done);
      return static_cast<int>(reports.size()) - 1 == stop_at ? RECOVERY_CANCELLED : 0;
    };
  }
  std::function<int(uint64_t)> Rewind() {
    return [this](uint64_t keep) {
      if (keep > bytes.size()) return ERROR_INVALID_PARAMETER;
      bytes.resize(static_cast<size_t>(keep));
      return 0;
    };
  }
};

// A tmpfs of `bytes` mounted on a new folder for the life of the object, so that a
// copy can meet a destination without room. Mounting needs root: mounted() is
// false where it could not be made.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& folder, uint64_t bytes) : folder_(folder) {
    CreateDirectories(folder_);
    mounted_ = ::geteuid() == 0 && RunCommand("mount -t tmpfs -o size=" + std::to_string(bytes) + " tmpfs '" +
                                              folder_ + "' > /dev/null 2>&1") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) RunCommand("umount '" + folder_ + "' > /dev/null 2>&1");
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& path() const { return folder_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

}  // namespace halvo::test
