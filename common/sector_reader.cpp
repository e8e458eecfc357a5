/*
 * Turns a disk, an image file or bytes in memory into one sector-addressed reader. An open call
 * wraps the medium in an ISectorSource and fixes its sector size and sector count; reads then turn
 * sector numbers into byte offsets, check them against that fixed size and fetch the bytes through
 * ReadInPieces. Image opens first ask a process-wide opener, guarded by one mutex, for a
 * substitute source. Each open closes the reader first, so reads must follow a successful open.
 */
#include "common/sector_reader.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/drives.h"
#include "platform/win_errors.h"

namespace halvo {

namespace {

// A file or block device, opened read-only.
class FileSectorSource : public ISectorSource {
 public:
  explicit FileSectorSource(PlatformFile file) : file_(std::move(file)) {
    // A size that cannot be read counts as 0, which leaves the reader with no sectors.
    if (file_.Size(size_) != 0) size_ = 0;
  }
  int ReadAt(uint64_t offset, void* buffer, size_t length, size_t& got) override {
    return file_.ReadAt(offset, buffer, length, got);
  }
  uint64_t SizeBytes() const override { return size_; }
  void WillNeed(uint64_t offset, uint64_t length) override { file_.AdviseWillNeed(offset, length); }
  // A removed device reports no size any more; an image cut short a smaller one.
  bool StillPresent() const override {
    uint64_t now = 0;
    return file_.Size(now) == 0 && now >= size_;
  }

 private:
  PlatformFile file_;
  uint64_t size_ = 0;
};

std::mutex& OpenerLock() {
  // Built on the first call, so an opener can be installed even during another source's static
  // initialisation.
  static std::mutex lock;
  return lock;
}

ImageSourceOpener& Opener() {
  static ImageSourceOpener opener;
  return opener;
}

}  // namespace

int CMemorySectorSource::ReadAt(uint64_t offset, void* buffer, size_t length, size_t& got) {
  got = 0;
  if (offset >= size_) return 0;
  // Clips a read at the end: with 1000 bytes held, 512 asked at offset 900 give 100.
  got = static_cast<size_t>(std::min<uint64_t>(length, size_ - offset));
  std::memcpy(buffer, data_ + offset, got);
  return 0;
}

void SetImageSourceOpener(ImageSourceOpener opener) {
  std::lock_guard<std::mutex> hold(OpenerLock());
  Opener() = std::move(opener);
}

// Restores the state of a new reader, so an open that fails early leaves no sizes from the medium
// before.
void CSectorReader::Close() {
  source_.reset();
  total_sectors_ = 0;
  native_sector_size_ = 512;
  bytes_read_ = 0;
}

int CSectorReader::OpenSource(std::unique_ptr<ISectorSource> source, uint32_t sector_size) {
  Close();
  if (!source || sector_size == 0) return ERROR_INVALID_PARAMETER;
  native_sector_size_ = sector_size;
  // Must be read before the source is moved away. A partial last sector is dropped: 1300 bytes at
  // 512 make 2 sectors.
  total_sectors_ = source->SizeBytes() / sector_size;
  source_ = std::move(source);
  return 0;
}

int CSectorReader::OpenPhysicalDrive(int32_t disk_number) {
  Close();
  DriveTarget target;
  if (int rc = ResolvePhysicalDrive(disk_number, target)) return rc;
  PlatformFile file;
  if (int rc = file.OpenReadOnly(target.path)) return rc;
  uint32_t ss = target.sector_size;
  if (ss == 0) {
    if (file.IsBlockDevice()) {
      // The handle stays open, as with a failed geometry.
      if (int rc = file.LogicalSectorSize(ss)) {
        // The total stays 0 here, so IsOpen answers true while every non-empty read is refused.
        source_ = std::make_unique<FileSectorSource>(std::move(file));
        return rc;
      }
    }
    if (ss == 0) ss = 512;
  }
  native_sector_size_ = ss;
  source_ = std::make_unique<FileSectorSource>(std::move(file));
  total_sectors_ = source_->SizeBytes() / ss;
  return 0;
}

int CSectorReader::OpenImageFile(const std::string& path) {
  Close();
  {
    std::unique_ptr<ISectorSource> stand_in;
    {
      // Held while the opener runs, and the mutex is not recursive: an opener must not call
      // OpenImageFile or SetImageSourceOpener itself.
      std::lock_guard<std::mutex> hold(OpenerLock());
      if (Opener()) stand_in = Opener()(path);
    }
    if (stand_in) return OpenSource(std::move(stand_in), 512);
  }
  PlatformFile file;
  if (int rc = file.OpenReadOnly(path)) return rc;
  uint64_t bytes = 0;
  if (int rc = file.Size(bytes)) return rc;
  native_sector_size_ = 512;
  total_sectors_ = bytes / 512;
  source_ = std::make_unique<FileSectorSource>(std::move(file));
  return 0;
}

int CSectorReader::ReadSectors(void* buffer, uint32_t count, uint64_t start,
                               int32_t bytes_per_sector, uint32_t& sectors_read) {
  if (!buffer || bytes_per_sector <= 0) return ERROR_INVALID_PARAMETER;
  const uint64_t bps = static_cast<uint64_t>(bytes_per_sector);
  // The range check is made in bytes, so that a caller reading in a sector size
  // other than the medium's (a 4096-byte volume inside an image) is bounded right,
  // and it cannot wrap.
  const uint64_t limit = TotalBytes();
  // For a 5120-byte medium read in 4096-byte sectors, start 1 passes here (5120 / 4096 = 1), but
  // one sector from there needs 4096 bytes with 1024 left and is refused below.
  if (start > limit / bps) return ERROR_INVALID_PARAMETER;
  const uint64_t first = start * bps;
  const uint64_t want = static_cast<uint64_t>(count) * bps;
  if (want > limit - first) return ERROR_INVALID_PARAMETER;
  // A closed reader has no sectors, so only an empty read gets this far.
  if (!source_) return ERROR_INVALID_HANDLE;

  uint64_t done = 0;
  const int result = ReadInPieces(*source_, first, buffer, want, kPieceBytes, done);
  bytes_read_ += done;
  // Rounds down: 1000 bytes read before a failure count as one 512-byte sector, though BytesRead
  // grows by all 1000.
  sectors_read = static_cast<uint32_t>(done / bps);
  return result;
}

int CSectorReader::ReadSectorsToEnd(void* buffer, uint32_t count, uint64_t start,
                                    int32_t bytes_per_sector, uint32_t& sectors_read) {
  // ReadSectors picks the error code for bad arguments and a closed reader.
  if (!buffer || bytes_per_sector <= 0 || !source_) {
    return ReadSectors(buffer, count, start, bytes_per_sector, sectors_read);
  }
  const uint64_t there = TotalBytes() / static_cast<uint64_t>(bytes_per_sector);
  if (start <= there && count <= there - start) {
    return ReadSectors(buffer, count, start, bytes_per_sector, sectors_read);
  }
  sectors_read = 0;
  if (start >= there) return ERROR_SECTOR_NOT_FOUND;
  // With 100 sectors, start 90 and count 20 read 10. The cast cannot cut anything off, since the
  // difference is below count here.
  const int rc = ReadSectors(buffer, static_cast<uint32_t>(there - start), start, bytes_per_sector,
                             sectors_read);
  // A read fault outranks the short range, so the caller can tell a bad medium from one that
  // merely ends.
  return rc != 0 ? rc : ERROR_SECTOR_NOT_FOUND;
}

void CSectorReader::ReadAhead(uint64_t start, uint64_t count, int32_t bytes_per_sector) {
  if (bytes_per_sector <= 0 || !source_) return;
  const uint64_t bps = static_cast<uint64_t>(bytes_per_sector);
  const uint64_t limit = TotalBytes();
  if (start >= limit / bps) return;
  const uint64_t first = start * bps;
  const uint64_t room = (limit - first) / bps;
  // Clamping before multiplying keeps a huge count from overflowing.
  source_->WillNeed(first, (count < room ? count : room) * bps);
}

bool CSectorReader::StillPresent() const {
  return source_ && source_->StillPresent();
}

int ReadFileFully(const PlatformFile& file, uint64_t offset, void* buffer, int32_t byte_count,
                  uint32_t& bytes_read) {
  bytes_read = 0;
  if (!buffer || byte_count < 0) return ERROR_INVALID_PARAMETER;
  uint64_t done = 0;
  const int result = ReadInPieces(file, offset, buffer, static_cast<uint64_t>(byte_count), 65536, done);
  bytes_read = static_cast<uint32_t>(done);
  return result;
}

int GetDriveFreeBytes(uint16_t key, uint64_t& free_bytes) {
  std::string mount;
  if (!GetKeyMountPoint(key, mount)) return ERROR_PATH_NOT_FOUND;
  uint64_t value = 0;
  if (int rc = GetFreeBytesOfMount(mount, value)) return rc;
  free_bytes = value;
  return 0;
}

}  // namespace halvo
