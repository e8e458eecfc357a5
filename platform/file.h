#pragma once
// A file descriptor that owns itself. Sources (disks, partitions, images) go
// through OpenReadOnly only: nothing in this layer can open a source for writing.
#include <cstddef>
#include <cstdint>
#include <string>

namespace halvo {

enum class WriteMode {
  CreateAlways,  // create or truncate
  OpenAlways,    // create when missing, keep the contents
  CreateNew,     // fail with ERROR_FILE_EXISTS when anything (a link too) is there
  OpenExisting,  // fail when missing, keep the contents
};

// A folder held open, so that names inside it are looked up from it and not
// through a path whose folders can be swapped for links meanwhile.
class PlatformFolder {
 public:
  PlatformFolder() = default;
  ~PlatformFolder();
  PlatformFolder(const PlatformFolder&) = delete;
  PlatformFolder& operator=(const PlatformFolder&) = delete;
  PlatformFolder(PlatformFolder&& other) noexcept;
  PlatformFolder& operator=(PlatformFolder&& other) noexcept;

  // The folder at path, links followed (a folder the person chose may be reached
  // through one). 0 or a Windows error number.
  int Open(const std::string& path);
  // The folder `name` inside this one, made first when `make` and missing; never
  // through a link: ERROR_ALREADY_EXISTS when a link or anything but a folder is
  // there. 0 or a Windows error number.
  int OpenChild(const std::string& name, bool make, PlatformFolder& child) const;

  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Close();

 private:
  int fd_ = -1;
};

// Tests only: asked at every CloseChecked with the descriptor about to be closed;
// a non-zero answer (a Windows error number) is reported as the close's failure,
// the file being closed all the same. Null: no hook.
using CloseFailureHook = int (*)(int fd);
void SetCloseFailureHookForTest(CloseFailureHook hook);

class PlatformFile {
 public:
  PlatformFile() = default;
  ~PlatformFile();
  PlatformFile(const PlatformFile&) = delete;
  PlatformFile& operator=(const PlatformFile&) = delete;
  PlatformFile(PlatformFile&& other) noexcept;
  PlatformFile& operator=(PlatformFile&& other) noexcept;

  // Returns 0 or a Windows error number. Either open closes a file still open.
  // Read-only opens take regular files and block devices only and never wait (a
  // FIFO, socket or terminal gives ERROR_NOT_SUPPORTED at once, a folder
  // ERROR_ACCESS_DENIED).
  int OpenReadOnly(const std::string& path);
  // For outputs (catalogues, recovered files, images); mode 0600 is not forced,
  // the caller's umask applies, except with private_file (0600).
  int OpenForWrite(const std::string& path, WriteMode mode, bool private_file = false);
  // A new file `name` inside folder, as WriteMode::CreateNew: ERROR_FILE_EXISTS when
  // anything (a link too) is there.
  int CreateNewIn(const PlatformFolder& folder, const std::string& name, bool private_file = false);

  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Close();

  bool IsBlockDevice() const;
  // Bytes of a regular file or a block device.
  int Size(uint64_t& out) const;
  // Logical sector size of a block device (BLKSSZGET); ERROR_NOT_SUPPORTED for a file.
  int LogicalSectorSize(uint32_t& out) const;

  // A hint for a source read front to back: the kernel fetches [offset, offset +
  // length) in the background. Failures are ignored: a hint not taken only costs speed.
  void AdviseWillNeed(uint64_t offset, uint64_t length) const;

  // One positioned read (retried on EINTR). got < len means end of data.
  int ReadAt(uint64_t offset, void* buf, size_t len, size_t& got) const;
  // Writes everything or fails.
  int WriteAt(uint64_t offset, const void* buf, size_t len);
  int Append(const void* buf, size_t len);
  int Truncate(uint64_t length);
  // True when the path still names this open file (it was not deleted or replaced).
  bool IsAt(const std::string& path) const;
  int Sync();
  // Close and report a failed close (buffered data that never reached the disk).
  int CloseChecked();

 private:
  int fd_ = -1;
};

}  // namespace halvo
