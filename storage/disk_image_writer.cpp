/*
 * Copies a run of sectors from a drive, or from a source the caller opened, into a raw file. Each
 * route opens the source and fixes the range, checks the destination, creates the file and only
 * then enters the copy loop; the range, sector size and handles pass between these steps in
 * members, so the order matters. The loop moves chunks of up to 64 KiB and falls back to single
 * sectors where a chunk read fails. Results are 0, an error number or the progress callback's
 * non-zero answer.
 */
#include "storage/disk_image_writer.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "common/sector_reader.h"
#include "platform/fs.h"
#include "platform/mountinfo.h"
#include "platform/sysfs.h"
#include "platform/system_roots.h"
#include "platform/win_errors.h"
#include "storage/disk_source.h"

namespace halvo {
namespace {

uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A power of two shares no bits with itself minus one: 520 & 519 leaves 512, so 520 is refused.
// Each size accepted here divides kChunkBytes evenly, which lets Copy cut its chunks into whole
// sectors.
bool ValidSectorSize(uint32_t v) { return v >= 512 && v <= 4096 && (v & (v - 1)) == 0; }

// The sysfs disk and partition of a device number; false when sysfs has none.
bool SysNamesOf(dev_t dev, std::string& disk, std::string& partition) {
  return FindSysBlockByDevNumber(GetSystemRoots().sys_block, major(dev), minor(dev), disk, partition);
}

// The sysfs disk and partition that hold the folder `folder` (whose device number
// is `folder_dev`). A file system that can span devices (btrfs) shows a device
// number of its own, so the mount's source device is asked too.
bool SysNamesOfFolder(const std::string& folder, dev_t folder_dev, std::string& disk, std::string& partition) {
  if (SysNamesOf(folder_dev, disk, partition)) return true;
  std::vector<MountEntry> mounts;
  MountEntry m;
  struct stat st;
  // Only a mount whose source is an absolute path to a block device can be traced to a disk; a
  // network or memory file system ends here with false.
  if (ReadMountInfo(GetSystemRoots().mountinfo, mounts) != 0 || !FindMountOfPath(mounts, folder, m) ||
      m.source.empty() || m.source[0] != '/' || ::stat(m.source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
    return false;
  return SysNamesOf(st.st_rdev, disk, partition);
}

}  // namespace

CDiskImageWriter::CDiskImageWriter() : clock_(SteadyMs) {}
CDiskImageWriter::~CDiskImageWriter() { Close(); }

void CDiskImageWriter::Close() {
  source_.reset();
  image_.Close();
}

int CDiskImageWriter::Open(int32_t disk_number, uint64_t start_sector, uint64_t sector_count,
                           const std::string& image_path, ImageProgressCallback callback, void* context) {
  callback_ = callback;
  context_ = context;
  // The source comes first because the destination check needs its node, range and sector size,
  // and because a drive that fails must leave an existing image file untouched.
  if (int rc = OpenSource(disk_number, start_sector, sector_count)) return rc;
  return OpenImageFile(image_path);
}

int CDiskImageWriter::OpenSource(int32_t disk_number, uint64_t start_sector, uint64_t sector_count) {
  Close();
  start_sector_ = start_sector;
  sector_count_ = sector_count;
  bytes_per_sector_ = 512;

  DiskDescription disk;
  if (int rc = DescribeDisk(disk_number, disk)) return rc;
  auto source = std::make_unique<FileImageSource>();
  // Opened through a local pointer and moved into source_ only on success, so IsSourceOpen stays
  // false when the open fails.
  if (int rc = source->Open(disk.node)) return rc;
  source_node_ = disk.node;
  source_ = std::move(source);

  DriveGeometry g;
  if (int rc = ReadDriveGeometry(disk, g)) return rc;
  bytes_per_sector_ = static_cast<int32_t>(g.bytes_per_sector);
  // Tested before the subtractions below, which would otherwise wrap. On a disk of 1000 sectors,
  // start 900 with count 0 becomes 100 sectors, count 101 is refused, and start 1000 with count 0
  // leaves nothing to copy and is refused too.
  if (start_sector_ > g.total_sectors) return ERROR_INVALID_PARAMETER;
  if (sector_count_ == 0) sector_count_ = g.total_sectors - start_sector_;
  // A range past the end would read nothing there and pass for bad sectors.
  if (sector_count_ == 0 || sector_count_ > g.total_sectors - start_sector_) return ERROR_INVALID_PARAMETER;
  return 0;
}

int CDiskImageWriter::OpenImageFile(const std::string& image_path) {
  // The check must run before the open, since CreateAlways replaces whatever file already has that
  // name.
  if (int rc = CheckDestination(image_path)) return rc;
  return image_.OpenForWrite(image_path, WriteMode::CreateAlways);
}

int CDiskImageWriter::CheckImagePath(int32_t disk_number, uint64_t start_sector, uint64_t sector_count,
                                     const std::string& image_path) {
  // Runs the same steps as Open but stops short of creating the file. It shares the object's
  // state: handles from an earlier Open are closed, and the stored range and sector size are
  // replaced.
  int rc = OpenSource(disk_number, start_sector, sector_count);
  if (rc == 0) rc = CheckDestination(image_path);
  Close();
  return rc;
}

int CDiskImageWriter::CheckDestination(const std::string& image_path) const {
  if (image_path.empty()) return ERROR_INVALID_PARAMETER;
  // The image must never land on what is being copied: not the source itself,
  // not a device, and not a file system that lies inside the copied range.
  struct stat src;
  // The node is empty for a source the caller opened; the comparisons with the source are then
  // skipped, and only an empty path or a block device is refused.
  const bool have_src = !source_node_.empty() && ::stat(source_node_.c_str(), &src) == 0;
  struct stat dst;
  // stat follows links, so a link to a device is judged by its target, and equal device and inode
  // numbers also catch a hard link to the source. A path that does not exist yet goes on to the
  // folder check.
  if (::stat(image_path.c_str(), &dst) == 0) {
    if (S_ISBLK(dst.st_mode)) return ERROR_ACCESS_DENIED;
    if (have_src && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) return ERROR_ACCESS_DENIED;
  }
  struct stat folder;
  std::string parent = ParentPath(image_path);
  // A bare file name lands in the current folder, so that is the folder to examine.
  if (parent.empty()) parent.assign(1, '.');
  if (have_src && S_ISBLK(src.st_mode) && ::stat(parent.c_str(), &folder) == 0) {
    std::string src_disk, src_part, dst_disk, dst_part;
    if (SysNamesOf(src.st_rdev, src_disk, src_part) && SysNamesOfFolder(parent, folder.st_dev, dst_disk, dst_part) &&
        src_disk == dst_disk) {
      // A file system on the whole disk lies under everything copied from it.
      if (dst_part.empty()) return ERROR_ACCESS_DENIED;
      // When the source is itself a partition, only that same partition is refused. When it is the
      // whole disk, the copied range decides, so an image may go to a partition outside it.
      if (!src_part.empty()) {
        if (src_part == dst_part) return ERROR_ACCESS_DENIED;
      } else if (PartitionOverlapsCopy(dst_disk, dst_part)) {
        return ERROR_ACCESS_DENIED;
      }
    }
  }
  return 0;
}

int CDiskImageWriter::CreateImage(int32_t disk_number, uint64_t start_sector, uint64_t sector_count,
                                  const std::string& image_path, ImageProgressCallback callback,
                                  void* context) {
  // Reset before Open, so that a failed open does not report the counts of an earlier copy.
  sectors_copied_ = 0;
  unreadable_sectors_ = 0;
  int result = Open(disk_number, start_sector, sector_count, image_path, callback, context);
  if (result == 0) result = Copy();
  // Runs on success and failure alike. After a successful Copy the image was already closed with
  // its result checked, so this only releases the source.
  Close();
  return result;
}

int CDiskImageWriter::CreateImageFromSource(std::unique_ptr<IImageSource> source, uint32_t bytes_per_sector,
                                            uint64_t start_sector, uint64_t sector_count,
                                            const std::string& image_path, ImageProgressCallback callback,
                                            void* context) {
  Close();
  sectors_copied_ = 0;
  unreadable_sectors_ = 0;
  start_sector_ = start_sector;
  sector_count_ = sector_count;
  callback_ = callback;
  context_ = context;
  source_node_.clear();
  // The source was passed by value, so a refused one is destroyed on return rather than handed
  // back to the caller.
  if (!source || !ValidSectorSize(bytes_per_sector) || sector_count == 0) return ERROR_INVALID_PARAMETER;
  bytes_per_sector_ = static_cast<int32_t>(bytes_per_sector);
  source_ = std::move(source);
  uint64_t length = 0;
  int result = source_->Length(length);
  if (result == 0) {
    // Rounded down, so a trailing part of a sector is outside the range: 1300 bytes hold 2 sectors
    // of 512. Comparing start with total first keeps the subtraction from wrapping.
    const uint64_t total = length / bytes_per_sector;
    if (start_sector > total || sector_count > total - start_sector) result = ERROR_INVALID_PARAMETER;
  }
  if (result == 0) result = OpenImageFile(image_path);
  if (result == 0) result = Copy();
  Close();
  return result;
}

int CDiskImageWriter::ReadChunk(IImageSource& source, uint64_t offset, void* buffer, uint32_t count,
                                int32_t bytes_per_sector, uint32_t& sectors_read) {
  sectors_read = 0;
  if (!buffer || bytes_per_sector <= 0) return ERROR_INVALID_PARAMETER;
  const uint64_t bps = static_cast<uint64_t>(bytes_per_sector);
  const uint64_t want = static_cast<uint64_t>(count) * bps;
  uint64_t done = 0;
  const int result = ReadInPieces(source, offset, buffer, want, kChunkBytes, done);
  // Only whole sectors count: 1300 bytes read at 512 per sector give 2, and Copy reads the broken
  // third again from its beginning.
  sectors_read = static_cast<uint32_t>(done / bps);
  return result;
}

int CDiskImageWriter::WriteChunk(PlatformFile& image, uint64_t offset, const void* buffer, uint32_t count,
                                 int32_t bytes_per_sector, uint32_t& sectors_written) {
  sectors_written = 0;
  if (!buffer || bytes_per_sector <= 0) return ERROR_INVALID_PARAMETER;
  const uint64_t bytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(bytes_per_sector);
  if (int rc = image.WriteAt(offset, buffer, static_cast<size_t>(bytes))) return rc;
  sectors_written = count;
  return 0;
}

bool CDiskImageWriter::PartitionOverlapsCopy(const std::string& disk, const std::string& partition) const {
  SysBlockDisk sd;
  // Partition starts and sizes from sysfs are in units of 512 bytes whatever the disk's sector
  // size, while the copy range is in the disk's own sectors, so both are compared in bytes. The
  // 128-bit products cannot overflow.
  if (!ReadSysBlockDisk(GetSystemRoots().sys_block, disk, sd)) return true;  // cannot tell: refuse
  const unsigned __int128 bps = static_cast<uint64_t>(bytes_per_sector_);
  const unsigned __int128 copy_first = start_sector_ * bps;
  const unsigned __int128 copy_end = copy_first + sector_count_ * bps;
  for (const auto& p : sd.partitions) {
    if (p.name != partition) continue;
    const unsigned __int128 first = static_cast<unsigned __int128>(p.start) * 512;
    const unsigned __int128 end = first + static_cast<unsigned __int128>(p.size) * 512;
    // Both ranges exclude their end, so neighbours do not overlap: copying 256 sectors of 4096
    // bytes from 0 ends at byte 1048576, exactly where a partition at unit 2048 begins.
    return first < copy_end && copy_first < end;
  }
  // A partition that sysfs does not list cannot be placed, so it is refused like an unreadable
  // disk.
  return true;
}

int CDiskImageWriter::ReadSector(uint64_t offset, unsigned char* out) {
  const size_t bps = static_cast<size_t>(bytes_per_sector_);
  size_t done = 0;
  // ReadAt may return fewer bytes than asked, so the rest is requested until the sector is full.
  // An answer of no bytes is an error, as the loop would otherwise never end.
  while (done < bps) {
    size_t got = 0;
    if (int rc = source_->ReadAt(offset + done, out + done, bps - done, got)) return rc;
    if (got == 0) return ERROR_READ_FAULT;
    done += got;
  }
  return 0;
}

bool CDiskImageWriter::SourceStillThere() {
  // A device that went away reports no length (or fails), where one bad sector
  // leaves the medium as long as it was.
  uint64_t length = 0;
  if (!source_ || source_->Length(length) != 0) return false;
  const uint64_t bps = static_cast<uint64_t>(bytes_per_sector_);
  // The sum cannot wrap, because the range was checked against the medium's length before copying
  // began.
  return length / bps >= start_sector_ + sector_count_;
}

int CDiskImageWriter::Copy() {
  if (!source_ || !image_.IsOpen()) return ERROR_INVALID_HANDLE;
  const uint64_t bps = static_cast<uint64_t>(bytes_per_sector_);
  // Open bounded the range by the medium, so these products fit.
  const uint64_t total_bytes = sector_count_ * bps;
  const uint64_t first_byte = start_sector_ * bps;
  std::vector<unsigned char> buffer(kChunkBytes);

  const uint64_t start_ms = clock_();
  uint64_t last_estimate = start_ms;
  int32_t seconds_left = -1;
  uint64_t done = 0;
  while (done < total_bytes) {
    // The last chunk may be shorter: 130 sectors of 512 bytes go as 65536 bytes and then 1024.
    const uint64_t piece = total_bytes - done < kChunkBytes ? total_bytes - done : kChunkBytes;
    const uint32_t sectors = static_cast<uint32_t>(piece / bps);
    uint32_t got = 0;
    // The error number itself is dropped here; only the count of good sectors is used, and
    // ReadSector supplies the exact error for each remaining one.
    if (ReadChunk(*source_, first_byte + done, buffer.data(), sectors, bytes_per_sector_, got) != 0) {
      // The sectors before the failure are good; the rest are tried one by one,
      // and one that still fails is written as zeros so that a long image is
      // not lost to a single bad sector.
      for (uint32_t s = got; s < sectors; ++s) {
        unsigned char* at = buffer.data() + static_cast<size_t>(s) * bps;
        const int rc = ReadSector(first_byte + done + s * bps, at);
        if (rc == 0) continue;
        // A device or medium that went away is no bad sector: the copy ends.
        if (rc == ERROR_DEVICE_NOT_CONNECTED || rc == ERROR_NOT_READY || !SourceStillThere())
          return ERROR_READ_FAULT;
        // The buffer still holds bytes of the previous chunk or of a partial read, which must not
        // pass for this sector's data.
        std::memset(at, 0, static_cast<size_t>(bps));
        ++unreadable_sectors_;
      }
    }
    uint32_t written = 0;
    // The image offset is done alone, without first_byte, so the range begins at the file's first
    // byte wherever it lay on the disk.
    if (int rc = WriteChunk(image_, done, buffer.data(), sectors, bytes_per_sector_, written)) return rc;
    done += static_cast<uint64_t>(written) * bps;
    sectors_copied_ = done / bps;

    const uint64_t now = clock_();
    // The estimate is renewed at most once every 5 seconds and stays -1 until the first one.
    if (now - last_estimate > 4999) {
      const uint64_t seconds = (now - start_ms) / 1000;
      // Average speed since the start: 100 MiB in 5 seconds gives 20 MiB a second, so 400 MiB left
      // shows 20 seconds. A speed that rounds down to 0 is raised to 1 to keep the division below
      // valid.
      uint64_t speed = seconds ? done / seconds : done;
      if (speed == 0) speed = 1;
      const uint64_t left = (total_bytes - done) / speed;
      seconds_left = left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
      last_estimate = now;
    }
    if (callback_) {
      // Rounded down, so 100 appears only with the last chunk. The callback runs after each chunk
      // is written and counted, and a non-zero answer returns before the sync, even at 100.
      const int32_t percent =
          static_cast<int32_t>(static_cast<unsigned __int128>(done) * 100 / total_bytes);
      if (int answer = callback_(context_, percent, done / bps, total_bytes / bps, seconds_left))
        return answer;
    }
  }
  // Only an image that reached the disk is a finished one.
  if (int rc = image_.Sync()) return rc;
  return image_.CloseChecked();
}

}  // namespace halvo
