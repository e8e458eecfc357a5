/*
 * Chooses a recovery engine for a disk range or an image file by reading its first 16 KiB and
 * testing them for NTFS, FAT and ext. The disk path first syncs file systems mounted on the range,
 * so that the probe sees current data, then limits the range to the size of the medium; the image
 * path reads 512-byte sectors and syncs nothing. Both close their probe reader before the new
 * engine opens the source for itself. Deep mode takes one engine whatever the probe shows, and a
 * null pointer means no engine.
 */
#include "engines/recovery_engine_factory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <vector>

#include "common/sector_reader.h"
#include "engines/core/boot_sector.h"
#include "engines/fast_ext_recovery.h"
#include "engines/fast_fat_recovery.h"
#include "engines/fast_ntfs_recovery.h"
#include "engines/professional_recovery.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace halvo {
namespace {

// Mount points in /proc/self/mountinfo escape blanks and the like as \ooo.
std::string UnescapeMountField(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape needs three octal digits after the backslash; anything else is copied unchanged.
    // For example my\040disk becomes "my disk", since octal 040 is 32, a blank.
    if (s[i] == '\\' && i + 3 < s.size()) {
      const std::string oct = s.substr(i + 1, 3);
      if (oct.find_first_not_of("01234567") == std::string::npos) {
        out.push_back(static_cast<char>(std::strtol(oct.c_str(), nullptr, 8)));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// The text of a /proc or /sys file, which report no size of their own.
bool ReadSystemText(const std::string& path, std::string& out, size_t max_bytes = 16u << 20) {
  std::ifstream f(path);
  if (!f) return false;
  out.clear();
  char buf[4096];
  // The last, short read sets the fail state but still leaves its bytes in gcount, so the second
  // test keeps them; the next read counts 0 and ends the loop.
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    out.append(buf, static_cast<size_t>(f.gcount()));
    if (out.size() > max_bytes) return false;
  }
  return true;
}

bool SyncFileSystemAt(const std::string& path) {
  // syncfs needs just an open descriptor inside the file system, and its mount folder will do. A
  // mount point that is a plain file fails on O_DIRECTORY and counts as not synced.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::syncfs(fd) == 0;
  ::close(fd);
  return ok;
}

std::string TrimLine(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// "major:minor" of the block device that starts the range: the whole disk for
// a range at sector 0, else the partition that starts there.
bool RangeDeviceNumber(const std::string& disk_path, uint64_t start_sector, std::string& out) {
  struct stat st;
  if (::stat(disk_path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  const std::string disk = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  if (start_sector == 0) {
    out = disk;
    return true;
  }
  // Stays 512 if the drive cannot be opened. With 4096-byte sectors a range at sector 2048 is
  // looked up as 2048 * 8 = 16384.
  uint32_t sector_size = 512;
  {
    PlatformFile f;
    if (f.OpenReadOnly(disk_path) == 0) f.LogicalSectorSize(sector_size);
  }
  // sysfs gives partition starts in 512-byte units whatever the sector size.
  const uint64_t start_512 = start_sector * (sector_size / 512);
  const std::string sys = "/sys/dev/block/" + disk;
  std::vector<FolderEntry> entries;
  if (ListFolder(sys, entries) != 0) return false;
  for (const FolderEntry& e : entries) {
    std::string text;
    // Partition folders hold a file named partition, so this skips the disk's other sysfs entries;
    // its text is not used and the next read replaces it.
    if (!ReadSystemText(sys + "/" + e.name + "/partition", text)) continue;
    if (!ReadSystemText(sys + "/" + e.name + "/start", text)) continue;
    if (std::strtoull(TrimLine(text).c_str(), nullptr, 10) != start_512) continue;
    if (!ReadSystemText(sys + "/" + e.name + "/dev", text)) continue;
    // The sysfs text ends with a newline, which would make the comparison with the mountinfo field
    // fail.
    out = TrimLine(text);
    return true;
  }
  return false;
}

}  // namespace

VolumeKind DetectVolumeKind(const uint8_t* buffer, size_t length) {
  if (IsNtfsBootSector(buffer, length)) return VolumeKind::Ntfs;
  if (IsFatBootSector(buffer, length)) return VolumeKind::Fat;
  if (IsExtVolume(buffer, length)) return VolumeKind::Ext;
  return VolumeKind::None;
}

bool FlushMountedVolume(int32_t disk_number, uint64_t start_sector, uint16_t source_key) {
  bool synced = false;
  std::string mount;
  // This sync does not depend on the disk number, so its result is still returned when the device
  // lookup below fails.
  if (GetKeyMountPoint(source_key, mount)) synced = SyncFileSystemAt(mount) || synced;
  DriveTarget target;
  std::string device;
  if (ResolvePhysicalDrive(disk_number, target) != 0 ||
      !RangeDeviceNumber(target.path, start_sector, device))
    return synced;
  std::string info;
  if (!ReadSystemText("/proc/self/mountinfo", info)) return synced;
  std::istringstream lines(info);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, point;
    if (!(fields >> id >> parent >> dev >> root >> point)) continue;
    // The call stands left of || so that it runs even after an earlier success; a device mounted
    // in several places has several lines here.
    if (dev == device) synced = SyncFileSystemAt(UnescapeMountField(point)) || synced;
  }
  return synced;
}

CRecoveryEngineFactory& CRecoveryEngineFactory::Instance() {
  static CRecoveryEngineFactory factory;
  return factory;
}

std::unique_ptr<IFileRecoveryParse> CRecoveryEngineFactory::MakeEngine(VolumeKind kind,
                                                                       int32_t deep) {
  // Deep mode ignores the kind, None included. Here and below, nothrow turns a failed allocation
  // into a null result instead of an exception.
  if (deep) return std::unique_ptr<IFileRecoveryParse>(new (std::nothrow) CProfessionalRecovery());
  switch (kind) {
    case VolumeKind::Ntfs: return std::unique_ptr<IFileRecoveryParse>(new (std::nothrow) CFastNtfsRecovery());
    case VolumeKind::Fat: return std::unique_ptr<IFileRecoveryParse>(new (std::nothrow) CFastFatRecovery());
    case VolumeKind::Ext: return std::unique_ptr<IFileRecoveryParse>(new (std::nothrow) CFastExtRecovery());
    case VolumeKind::None: break;
  }
  return nullptr;
}

std::unique_ptr<IFileRecoveryParse> CRecoveryEngineFactory::CreateForDisk(
    int32_t disk_number, uint64_t start_sector, uint64_t sector_count, uint16_t source_key,
    int32_t deep) {
  CSectorReader drive;
  if (drive.OpenPhysicalDrive(disk_number) != 0) return nullptr;
  // Whatever a mounted file system still holds reaches the disk before the boot
  // area is read; a range that has none (or cannot be synced) is read as it is.
  FlushMountedVolume(disk_number, start_sector, source_key);
  const uint32_t bps = drive.NativeSectorSize();
  // The probe must be a whole number of sectors: 32 of 512 bytes or 4 of 4096, while a size of 520
  // is refused.
  if (bps == 0 || kProbeBytes % bps != 0) return nullptr;
  const uint32_t sectors = static_cast<uint32_t>(kProbeBytes / bps);
  std::vector<uint8_t> probe(kProbeBytes, 0);
  // A range shorter than 16 KiB is never probed past its end: it holds no file
  // system the tests could accept, but a deep scan still carves it.
  const uint64_t medium = drive.TotalSectors();
  // The test comes before the subtraction because an unsigned difference would wrap for a start
  // past the end. With 1000 sectors, start 990 and count 100, 10 remain.
  const uint64_t in_range =
      start_sector < medium ? std::min<uint64_t>(sector_count, medium - start_sector) : 0;
  const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(sectors, in_range));
  if (want < sectors && !deep) return nullptr;
  uint32_t got = 0;
  if (want != 0 &&
      (drive.ReadSectors(probe.data(), want, start_sector, static_cast<int32_t>(bps), got) != 0 ||
       got < want))
    return nullptr;
  if (want < sectors) std::fill(probe.begin(), probe.end(), 0);
  drive.Close();
  auto engine = MakeEngine(DetectVolumeKind(probe.data(), probe.size()), deep);
  if (engine) engine->OpenDisk(disk_number, start_sector, sector_count, source_key);
  return engine;
}

std::unique_ptr<IFileRecoveryParse> CRecoveryEngineFactory::CreateForImage(
    const std::string& image_path, uint16_t source_key, int32_t deep) {
  CSectorReader image;
  if (image.OpenImageFile(image_path) != 0) return nullptr;
  const uint32_t sectors = static_cast<uint32_t>(kProbeBytes / 512);
  std::vector<uint8_t> probe(kProbeBytes, 0);
  const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(sectors, image.TotalSectors()));
  if (want < sectors && !deep) return nullptr;
  uint32_t got = 0;
  if (want != 0 && (image.ReadSectors(probe.data(), want, 0, 512, got) != 0 || got < want))
    return nullptr;
  if (want < sectors) std::fill(probe.begin(), probe.end(), 0);
  image.Close();
  auto engine = MakeEngine(DetectVolumeKind(probe.data(), probe.size()), deep);
  if (engine) engine->OpenImage(image_path, source_key);
  return engine;
}

}  // namespace halvo
