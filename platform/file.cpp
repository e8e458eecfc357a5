/*
 * Wraps Linux descriptors for folders and files and turns errno into Windows error numbers, with 0
 * for success. Each object owns at most one descriptor, -1 meaning none. An open drops the old
 * descriptor first and stores the new one only after its checks have passed, so a failed open
 * leaves the object closed. Reads and writes carry their own offset and do not depend on a current
 * file position. A held PlatformFolder is the starting point for OpenChild and CreateNewIn, which
 * accept a single name and no path.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/win_errors.h"

namespace halvo {

namespace {

std::atomic<CloseFailureHook> g_close_failure_hook{nullptr};

// An I/O error while writing, or at the close or sync that writes back, is the
// destination's: a write fault, not a read fault.
int LastWriteError() { return errno == EIO ? ERROR_WRITE_FAULT : LastWinError(); }

}  // namespace

void SetCloseFailureHookForTest(CloseFailureHook hook) { g_close_failure_hook.store(hook); }

PlatformFolder::~PlatformFolder() { Close(); }

PlatformFolder::PlatformFolder(PlatformFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

PlatformFolder& PlatformFolder::operator=(PlatformFolder&& other) noexcept {
  // Without the test, a self-move would close the descriptor it is about to keep.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void PlatformFolder::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Cleared at once: the kernel can hand a closed number to the next open, and a second close
    // would hit that other file.
    fd_ = -1;
  }
}

int PlatformFolder::Open(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastWinError();
  fd_ = fd;
  return 0;
}

int PlatformFolder::OpenChild(const std::string& name, bool make, PlatformFolder& child) const {
  // child is emptied even when a check below fails, and passing this same folder as child ends in
  // ERROR_INVALID_HANDLE.
  child.Close();
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return ERROR_INVALID_NAME;
  // mkdirat never follows a link at the name: a planted one makes it fail with EEXIST.
  if (make && ::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST) return LastWinError();
  // EEXIST was let through above, so this open decides: the flags accept a real folder and refuse
  // a link or a file with ENOTDIR or ELOOP.
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return ERROR_ALREADY_EXISTS;
    return LastWinError();
  }
  child.fd_ = fd;
  return 0;
}

PlatformFile::~PlatformFile() { Close(); }

PlatformFile::PlatformFile(PlatformFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

PlatformFile& PlatformFile::operator=(PlatformFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void PlatformFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool PlatformFile::IsAt(const std::string& path) const {
  struct stat mine, named;
  if (fd_ < 0 || ::fstat(fd_, &mine) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  // Device and inode together identify a file. The open descriptor keeps its inode from being
  // reused, so a file recreated under the same name compares different; a link leading to this
  // file compares equal.
  return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

int PlatformFile::CloseChecked() {
  if (fd_ < 0) return 0;
  const CloseFailureHook hook = g_close_failure_hook.load();
  const int injected = hook ? hook(fd_) : 0;
  const int rc = ::close(fd_);
  // Linux frees the descriptor even when close reports an error, so it is forgotten before rc is
  // looked at and never closed twice. A real failure outranks the hook's answer.
  fd_ = -1;
  if (rc != 0) return LastWriteError();
  return injected;
}

int PlatformFile::OpenReadOnly(const std::string& path) {
  Close();
  // Without blocking: opening a FIFO with no writer would wait forever.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return LastWinError();
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = LastWinError();
    ::close(fd);
    return err;
  }
  // Only what can be read at any offset: a pipe, socket, terminal or folder is no
  // disk image. (A folder is refused as the system refuses to open one as a file.)
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = LastWinError();
    ::close(fd);
    return err;
  }
  fd_ = fd;
  return 0;
}

int PlatformFile::OpenForWrite(const std::string& path, WriteMode mode, bool private_file) {
  Close();
  int flags = O_RDWR | O_CLOEXEC;
  switch (mode) {
    case WriteMode::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case WriteMode::OpenAlways: flags |= O_CREAT; break;
    case WriteMode::CreateNew: flags |= O_CREAT | O_EXCL | O_NOFOLLOW; break;
    case WriteMode::OpenExisting: break;
  }
  // The mode counts only when the open creates the file, and the umask cuts it down: 0666 under
  // umask 022 becomes 0644.
  int fd = ::open(path.c_str(), flags, private_file ? 0600 : 0666);
  if (fd < 0) {
    if (errno == EEXIST && mode == WriteMode::CreateNew) return ERROR_FILE_EXISTS;
    return LastWinError();
  }
  fd_ = fd;
  return 0;
}

int PlatformFile::CreateNewIn(const PlatformFolder& folder, const std::string& name, bool private_file) {
  Close();
  if (!folder.IsOpen()) return ERROR_INVALID_HANDLE;
  if (name.empty() || name.find('/') != std::string::npos) return ERROR_INVALID_NAME;
  const int fd = ::openat(folder.fd(), name.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL | O_NOFOLLOW,
                          private_file ? 0600 : 0666);
  if (fd < 0) return errno == EEXIST ? ERROR_FILE_EXISTS : LastWinError();
  fd_ = fd;
  return 0;
}

bool PlatformFile::IsBlockDevice() const {
  struct stat st;
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISBLK(st.st_mode);
}

int PlatformFile::Size(uint64_t& out) const {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return LastWinError();
  // st_size does not give the capacity of a block device, so the length is asked of the driver.
  if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    if (::ioctl(fd_, BLKGETSIZE64, &bytes) != 0) return LastWinError();
    out = bytes;
    return 0;
  }
  out = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  return 0;
}

int PlatformFile::LogicalSectorSize(uint32_t& out) const {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  if (!IsBlockDevice()) return ERROR_NOT_SUPPORTED;
  int ss = 0;
  if (::ioctl(fd_, BLKSSZGET, &ss) != 0) return LastWinError();
  out = ss > 0 ? static_cast<uint32_t>(ss) : 0;
  return 0;
}

void PlatformFile::AdviseWillNeed(uint64_t offset, uint64_t length) const {
  // posix_fadvise reads a length of 0 as up to the end of the file, so an empty range has to stop
  // here.
  if (fd_ < 0 || length == 0 || offset > static_cast<uint64_t>(INT64_MAX)) return;
  // Keeps the end of the range within off_t: at INT64_MAX - 100, a length of 4096 is cut to 100.
  const uint64_t room = static_cast<uint64_t>(INT64_MAX) - offset;
  ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length < room ? length : room),
                  POSIX_FADV_WILLNEED);
}

int PlatformFile::ReadAt(uint64_t offset, void* buf, size_t len, size_t& got) const {
  got = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  // A larger offset would turn negative in the cast to off_t.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return ERROR_INVALID_PARAMETER;
  for (;;) {
    ssize_t n = ::pread(fd_, buf, len, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastWinError();
    }
    got = static_cast<size_t>(n);
    return 0;
  }
}

int PlatformFile::WriteAt(uint64_t offset, const void* buf, size_t len) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  const char* p = static_cast<const char*>(buf);
  // pwrite may take only part of the data: of 10 bytes at offset 100, 4 written leave 6 to go at
  // 104. A failure midway leaves the earlier bytes in the file, and a length of 0 succeeds without
  // a write.
  while (len > 0) {
    ssize_t n = ::pwrite(fd_, p, len, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastWriteError();
    }
    // No progress and no error: going round again could loop forever.
    if (n == 0) return ERROR_WRITE_FAULT;
    p += n;
    len -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return 0;
}

int PlatformFile::Append(const void* buf, size_t len) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) return LastWinError();
  return WriteAt(static_cast<uint64_t>(end), buf, len);
}

int PlatformFile::Truncate(uint64_t length) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  // A length past the end grows the file with zero bytes.
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return LastWinError();
  return 0;
}

int PlatformFile::Sync() {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  // WriteAt returns once the kernel has the data; this waits until it is written back, and so may
  // be the first to report a failed write.
  if (::fsync(fd_) != 0) return LastWriteError();
  return 0;
}

}  // namespace halvo
