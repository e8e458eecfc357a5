#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "platform/filetime.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

uint64_t ToFileTime(const struct timespec& ts) {
  return UnixTimeToFileTime(ts.tv_sec, static_cast<uint32_t>(ts.tv_nsec));
}

// Removes everything inside the open folder dfd; depth bounds a hostile tree.
int DeleteInside(int dfd, int depth) {
  // Each level holds an open folder and a stack frame until everything below it is done.
  if (depth > 4096) {
    ::close(dfd);  // ours to close on every way out
    return ERROR_FILENAME_EXCED_RANGE;
  }
  // On success the stream owns dfd and closedir closes it; only when this fails is dfd still ours
  // to close.
  DIR* dir = ::fdopendir(dfd);
  if (!dir) {
    int err = LastWinError();
    ::close(dfd);
    return err;
  }
  // Keeps the first error while the walk goes on, so one stubborn entry does not stop the rest
  // from being deleted.
  int result = 0;
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that has vanished meanwhile is what we want, so ENOENT is no error.
      if (errno != ENOENT && result == 0) result = LastWinError();
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // If the folder was swapped for a link after the check above, O_NOFOLLOW makes the open fail
      // instead of leading out of the tree.
      int child = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        if (result == 0) result = LastWinError();
        continue;
      }
      int rc = DeleteInside(child, depth + 1);
      if (rc != 0 && result == 0) result = rc;
      // Fails when something inside could not be removed; the error from inside is then already in
      // result and is kept.
      if (::unlinkat(::dirfd(dir), e->d_name, AT_REMOVEDIR) != 0 && result == 0)
        result = LastWinError();
    } else if (::unlinkat(::dirfd(dir), e->d_name, 0) != 0 && errno != ENOENT && result == 0) {
      result = LastWinError();
    }
  }
  ::closedir(dir);
  return result;
}

}  // namespace

int CreateDirectories(const std::string& path, bool private_folder) {
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  // Applies, less the umask, only to folders made here; existing ones keep their permissions.
  const mode_t mode = private_folder ? 0700 : 0777;
  std::string partial;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    // "/a/b" gives "", "/a" and "/a/b" in turn. "a//b" also tries "a/", which already exists by
    // then and passes.
    partial = path.substr(0, next);
    pos = next + 1;
    if (partial.empty()) continue;  // leading "/"
    if (::mkdir(partial.c_str(), mode) != 0) {
      // Making the folder first and checking afterwards copes with another process that creates it
      // at the same moment.
      if (errno != EEXIST) return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : LastWinError();
      struct stat st;
      if (::stat(partial.c_str(), &st) != 0) return LastWinError();
      // A file in the way of the last part already holds the name; one in the middle means the
      // path cannot exist.
      if (!S_ISDIR(st.st_mode)) return next == path.size() ? ERROR_ALREADY_EXISTS : ERROR_PATH_NOT_FOUND;
    }
  }
  return 0;
}

int DeleteFilePath(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return LastWinError();
  return 0;
}

int DeleteTree(const std::string& path) {
  struct stat st;
  // lstat sees a link to a folder as a link, so only the link is deleted and its target stays.
  if (::lstat(path.c_str(), &st) != 0) return LastWinError();
  if (!S_ISDIR(st.st_mode)) return DeleteFilePath(path);
  int dfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return LastWinError();
  int rc = DeleteInside(dfd, 0);
  if (::rmdir(path.c_str()) != 0 && rc == 0) rc = LastWinError();
  return rc;
}

int RenamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return LastWinError();
  return 0;
}

int ListFolder(const std::string& path, std::vector<FolderEntry>& out) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return LastWinError();
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    FolderEntry entry;
    entry.name = e->d_name;
    struct stat st;
    // When this fails, the entry is still listed by its name.
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.is_symlink = S_ISLNK(st.st_mode);
      entry.is_directory = S_ISDIR(st.st_mode);
      entry.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
    // Entries are added to what out already holds; it is not cleared.
    out.push_back(std::move(entry));
  }
  ::closedir(dir);
  return 0;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int GetFileTimes(const std::string& path, FileTimes& out) {
  struct statx stx;
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) == 0) {
    auto conv = [](const struct statx_timestamp& t) {
      return UnixTimeToFileTime(t.tv_sec, t.tv_nsec);
    };
    // Not every file system records a birth time; without one the time of the last status change
    // stands in.
    out.creation = (stx.stx_mask & STATX_BTIME) ? conv(stx.stx_btime) : conv(stx.stx_ctime);
    out.last_access = conv(stx.stx_atime);
    out.last_write = conv(stx.stx_mtime);
    return 0;
  }
  // Reached when statx fails, for example where the kernel lacks it. For a missing path this
  // second call supplies the error.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return LastWinError();
  out.creation = ToFileTime(st.st_ctim);
  out.last_access = ToFileTime(st.st_atim);
  out.last_write = ToFileTime(st.st_mtim);
  return 0;
}

int GetFileSize(const std::string& path, uint64_t& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return LastWinError();
  out = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return 0;
}

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  // Exactly one slash ends up at the seam: "a/" and "/b" give "a/b", as do "a" and "b".
  if (a.back() == '/') return b.front() == '/' ? a + b.substr(1) : a + b;
  return b.front() == '/' ? a + b : a + "/" + b;
}

std::string ParentPath(const std::string& path) {
  // Trailing slashes do not count: "/a/b/" gives "/a". "/a" gives "/" and a bare "a" gives an
  // empty string.
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string UserHomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

std::string AppDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg == '/') return xdg;  // relative values are ignored, as the convention says
  const std::string home = UserHomeFolder();
  return JoinPath(home.empty() ? "/tmp" : home, ".local/share");
}

int ReadWholeFile(const std::string& path, std::string& out, uint64_t max_bytes) {
  PlatformFile f;
  if (int rc = f.OpenReadOnly(path)) return rc;
  uint64_t size = 0;
  if (int rc = f.Size(size)) return rc;
  // Tested before the buffer is allocated, so max_bytes also bounds the memory used.
  if (size > max_bytes) return ERROR_NOT_ENOUGH_MEMORY;
  out.assign(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < out.size()) {
    size_t got = 0;
    if (int rc = f.ReadAt(done, out.data() + done, out.size() - done, got)) return rc;
    // The file may have shrunk since Size was asked; out is then cut to what was read.
    if (got == 0) break;
    done += got;
  }
  out.resize(done);
  return 0;
}

int WriteFileAtomically(const std::string& path, const void* data, size_t len) {
  // In the same folder as the target, so the rename stays on one file system and swaps the file in
  // one step: readers see the old contents or the new.
  const std::string tmp = path + ".tmp";
  PlatformFile f;
  if (int rc = f.OpenForWrite(tmp, WriteMode::CreateAlways)) return rc;
  int rc = f.WriteAt(0, data, len);
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete contents.
  if (rc == 0) rc = f.Sync();
  // Closed even after a failed write, but an earlier error takes precedence over one from closing.
  int close_rc = f.CloseChecked();
  if (rc == 0) rc = close_rc;
  if (rc == 0) rc = RenamePath(tmp, path);
  // On failure the target keeps its old contents and only the temporary file is removed.
  if (rc != 0) ::unlink(tmp.c_str());
  return rc;
}

}  // namespace halvo
