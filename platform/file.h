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
