#pragma once
// The one way the engines read a medium: a physical disk or a raw image,
// addressed in sectors. Always opened read-only.
//
// The reader reads through ISectorSource, so anything that can answer
// positioned reads can stand in for the medium:
//   - a file or block device (OpenImageFile, OpenPhysicalDrive: the normal way);
//   - bytes in memory: reader.OpenSource(std::make_unique<CMemorySectorSource>(data, size));
//   - a fake that fails chosen byte ranges (tests/support/fake_sector_source.h)
//     for fault injection.
// Engines open their own reader from a path. To hand such an engine a memory or
// fake source instead, install an image opener (SetImageSourceOpener, or the
// scoped ImageSourceOverride): OpenImageFile asks it first and opens the
// source it returns for that path; a null answer falls back to the file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/file.h"

namespace halvo {

// A medium as bytes: positioned reads and a size. ReadAt has PlatformFile's
// contract: 0 or a Windows error number; got < len means the end of the data.
class ISectorSource {
 public:
  virtual ~ISectorSource() = default;
  virtual int ReadAt(uint64_t offset, void* buffer, size_t length, size_t& got) = 0;
  virtual uint64_t SizeBytes() const = 0;
  // Front-to-back readers' hint that [offset, offset + length) comes next.
  virtual void WillNeed(uint64_t /*offset*/, uint64_t /*length*/) {}
  // False once the medium has gone or shrunk since it was opened.
  virtual bool StillPresent() const { return true; }
};

// Bytes held elsewhere (a fuzzer's input, a test's image); they must outlive the source.
class CMemorySectorSource : public ISectorSource {
 public:
  CMemorySectorSource(const void* data, size_t size)
      : data_(static_cast<const unsigned char*>(data)), size_(data ? size : 0) {}
  int ReadAt(uint64_t offset, void* buffer, size_t length, size_t& got) override;
  uint64_t SizeBytes() const override { return size_; }

 private:
  const unsigned char* data_;
  size_t size_;
};

// Asked by OpenImageFile before the file is opened: a source to read for that
// path, or null to open the file itself.
using ImageSourceOpener = std::function<std::unique_ptr<ISectorSource>(const std::string& path)>;
// Installs (or, with an empty function, removes) the process-wide opener.
void SetImageSourceOpener(ImageSourceOpener opener);

// Installs an opener for a scope and removes it at the end.
class ImageSourceOverride {
 public:
  explicit ImageSourceOverride(ImageSourceOpener opener) { SetImageSourceOpener(std::move(opener)); }
  ~ImageSourceOverride() { SetImageSourceOpener(nullptr); }
  ImageSourceOverride(const ImageSourceOverride&) = delete;
  ImageSourceOverride& operator=(const ImageSourceOverride&) = delete;
};

class CSectorReader {
 public:
  static constexpr uint32_t kPieceBytes = 65536;

  CSectorReader() = default;
  ~CSectorReader() { Close(); }
  CSectorReader(const CSectorReader&) = delete;
  CSectorReader& operator=(const CSectorReader&) = delete;

  // Physical drive n (see platform/drives.h). 0 or a Windows error number.
  int OpenPhysicalDrive(int32_t disk_number);
  // An image file: 512-byte sectors, total = file size / 512.
  int OpenImageFile(const std::string& path);
  // Any source; sector_size is the medium's own (512 for an image). 87 for a
  // null source or a zero sector size.
  int OpenSource(std::unique_ptr<ISectorSource> source, uint32_t sector_size = 512);
  void Close();
  bool IsOpen() const { return source_ != nullptr; }

  // Reads `count` sectors of `bytes_per_sector` starting at `start`, in pieces of
  // at most 64 KiB. 87 when the range passes the end of the medium (nothing read,
  // sectors_read untouched); 30 when a piece fails or returns no data, with the
  // whole sectors read before it in sectors_read.
  int ReadSectors(void* buffer, uint32_t count, uint64_t start, int32_t bytes_per_sector,
                  uint32_t& sectors_read);

  // As ReadSectors, for a copy that wants what there is: a range that passes the end
  // of the medium (an image cut short) reads the sectors before the end and then
  // gives ERROR_SECTOR_NOT_FOUND.
  int ReadSectorsToEnd(void* buffer, uint32_t count, uint64_t start, int32_t bytes_per_sector,
                       uint32_t& sectors_read);

  // A front-to-back reader's hint: sectors [start, start + count) of bytes_per_sector
  // will be read soon; the medium fetches them in the background. Does nothing when
  // the medium takes no hints.
  void ReadAhead(uint64_t start, uint64_t count, int32_t bytes_per_sector);

  // False once the medium has gone or shrunk since it was opened (a removed device,
  // an image cut short).
  bool StillPresent() const;

  // Bytes read through ReadSectors since the open (a sweep's speed, read-ahead included).
  uint64_t BytesRead() const { return bytes_read_; }

  uint64_t TotalSectors() const { return total_sectors_; }
  // Sector size the medium was opened with (drive geometry, or 512 for an image).
  uint32_t NativeSectorSize() const { return native_sector_size_; }
  uint64_t TotalBytes() const { return total_sectors_ * native_sector_size_; }

 private:
  std::unique_ptr<ISectorSource> source_;
  uint64_t total_sectors_ = 0;
  uint32_t native_sector_size_ = 512;
  uint64_t bytes_read_ = 0;
};

// Reads `want` bytes at `offset` from anything with PlatformFile's ReadAt, in pieces
// of at most piece_bytes; a piece that fails or returns no data ends it with
// ERROR_READ_FAULT. `done` is the bytes read either way.
template <typename Source>
int ReadInPieces(Source& source, uint64_t offset, void* buffer, uint64_t want,
                 size_t piece_bytes, uint64_t& done) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  done = 0;
  while (done < want) {
    const uint64_t left = want - done;
    const size_t piece = static_cast<size_t>(left < piece_bytes ? left : piece_bytes);
    size_t got = 0;
    if (source.ReadAt(offset + done, out + done, piece, got) != 0 || got == 0) return 30;
    done += got;
  }
  return 0;
}

// Reads byte_count bytes from the current start of a file region in pieces of
// at most 64 KiB; 30 when a piece fails or returns no data. bytes_read is always set.
int ReadFileFully(const PlatformFile& file, uint64_t offset, void* buffer, int32_t byte_count,
                  uint32_t& bytes_read);

// Free bytes of the volume behind a source key: the mounted file system of that
// key (see SetKeyMountPoint). Fails, leaving free_bytes untouched, for a key that
// names none.
int GetDriveFreeBytes(uint16_t key, uint64_t& free_bytes);

}  // namespace halvo
