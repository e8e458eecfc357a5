#include "common/sector_reader.h"

#include "platform/drives.h"
#include "platform/win_errors.h"

namespace halvo {

void CSectorReader::Close() {
  file_.Close();
  total_sectors_ = 0;
  native_sector_size_ = 512;
}

int CSectorReader::OpenPhysicalDrive(int32_t disk_number) {
  Close();
  DriveTarget target;
  if (int rc = ResolvePhysicalDrive(disk_number, target)) return rc;
  if (int rc = file_.OpenReadOnly(target.path)) return rc;
  uint32_t ss = target.sector_size;
  if (ss == 0) {
    if (file_.IsBlockDevice()) {
      if (int rc = file_.LogicalSectorSize(ss)) return rc;  // handle stays open, as with a failed geometry
    }
    if (ss == 0) ss = 512;
  }
  native_sector_size_ = ss;
  uint64_t bytes = 0;
  if (file_.Size(bytes) == 0) total_sectors_ = bytes / ss;
  return 0;
}

int CSectorReader::OpenImageFile(const std::string& path) {
  Close();
  if (int rc = file_.OpenReadOnly(path)) return rc;
  uint64_t bytes = 0;
  if (int rc = file_.Size(bytes)) {
    file_.Close();
    return rc;
  }
  native_sector_size_ = 512;
  total_sectors_ = bytes / 512;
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
  if (start > limit / bps) return ERROR_INVALID_PARAMETER;
  const uint64_t first = start * bps;
  const uint64_t want = static_cast<uint64_t>(count) * bps;
  if (want > limit - first) return ERROR_INVALID_PARAMETER;
  // A closed reader has no sectors, so only an empty read gets this far.
  if (!file_.IsOpen()) return ERROR_INVALID_HANDLE;

  uint64_t done = 0;
  const int result = ReadInPieces(file_, first, buffer, want, kPieceBytes, done);
  sectors_read = static_cast<uint32_t>(done / bps);
  return result;
}

void CSectorReader::ReadAhead(uint64_t start, uint64_t count, int32_t bytes_per_sector) {
  if (bytes_per_sector <= 0 || !file_.IsOpen()) return;
  const uint64_t bps = static_cast<uint64_t>(bytes_per_sector);
  const uint64_t limit = TotalBytes();
  if (start >= limit / bps) return;
  const uint64_t first = start * bps;
  const uint64_t room = (limit - first) / bps;
  file_.AdviseWillNeed(first, (count < room ? count : room) * bps);
}

bool CSectorReader::StillPresent() const {
  uint64_t bytes = 0;
  return file_.IsOpen() && file_.Size(bytes) == 0 && bytes >= TotalBytes();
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
