#pragma once
// Files and folders. Paths are UTF-8 with "/" separators.
#include <cstdint>
#include <string>
#include <vector>

namespace halvo {

struct FolderEntry {
  std::string name;  // no "." or ".."
  bool is_directory = false;
  bool is_symlink = false;
  uint64_t size = 0;
};

struct FileTimes {
  uint64_t creation = 0;  // FILETIME; birth time where the file system keeps one, else change time
  uint64_t last_access = 0;
  uint64_t last_write = 0;
};

// All return 0 or a Windows error number.
int CreateDirectories(const std::string& path, bool private_folder = false);
int DeleteFilePath(const std::string& path);
// Deletes a file, or a folder with everything in it. Symbolic links are removed
// themselves, never followed, so a link inside the tree cannot lead outside it.
int DeleteTree(const std::string& path);
// Replaces the target when it exists (atomic on one file system).
int RenamePath(const std::string& from, const std::string& to);
// The entries of a folder in no particular order.
int ListFolder(const std::string& path, std::vector<FolderEntry>& out);

bool PathExists(const std::string& path);  // does not follow a final link
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
int GetFileTimes(const std::string& path, FileTimes& out);
int GetFileSize(const std::string& path, uint64_t& out);

// Joins with one "/" between the parts.
std::string JoinPath(const std::string& a, const std::string& b);
std::string ParentPath(const std::string& path);

// The user's home folder: $HOME, else the account's; empty when neither is known.
std::string UserHomeFolder();

// The per-user application-data folder: $XDG_DATA_HOME, else ~/.local/share.
std::string AppDataFolder();

// Whole-file helpers for small index files.
int ReadWholeFile(const std::string& path, std::string& out, uint64_t max_bytes);
// Writes beside the target, syncs, then renames over it: readers never see a
// half-written file and no stale tail survives.
int WriteFileAtomically(const std::string& path, const void* data, size_t len);

}  // namespace halvo
