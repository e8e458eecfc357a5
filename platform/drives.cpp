/*
 * Maps Windows-style drive numbers to Linux device or image paths, keeps mount points by source
 * key, and asks statvfs for free space. A number is looked up in HALVO_DRIVE_MAP when that is set,
 * otherwise it is an index into the sorted whole disks. Both sources are read anew on each call.
 * The mount point table is shared between threads under g_key_mutex.
 */
#include "platform/drives.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/fs.h"
#include "platform/system_roots.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

std::mutex g_key_mutex;
// Call with g_key_mutex held, and keep it while using the reference.
std::map<uint16_t, std::string>& KeyMounts() {
  static std::map<uint16_t, std::string> m;
  return m;
}

bool ParseMapEntry(const std::string& entry, int& number, DriveTarget& target) {
  size_t eq = entry.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  char* end = nullptr;
  long n = std::strtol(entry.c_str(), &end, 10);
  // The number must end exactly at the '=', so "1x=/a" is refused; the upper bound keeps the later
  // cast to int in range.
  if (end != entry.c_str() + eq || n < 0 || n > 1000000) return false;
  std::string rest = entry.substr(eq + 1);
  target.sector_size = 0;
  // The last '@' is tried, and only one of the four sizes is cut off: "/dev/sdb@4096" becomes
  // "/dev/sdb" with 4096, while "/img@home" stays whole as a path.
  size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    char* e2 = nullptr;
    unsigned long ss = std::strtoul(rest.c_str() + at + 1, &e2, 10);
    if (*e2 == '\0' && (ss == 512 || ss == 1024 || ss == 2048 || ss == 4096)) {
      target.sector_size = static_cast<uint32_t>(ss);
      rest.resize(at);
    }
  }
  if (rest.empty()) return false;
  number = static_cast<int>(n);
  target.path = rest;
  return true;
}

// The entries of the HALVO_DRIVE_MAP setting in their order; malformed ones left out.
std::vector<std::pair<int, DriveTarget>> ParseDriveMap() {
  std::vector<std::pair<int, DriveTarget>> entries;
  const char* map = std::getenv("HALVO_DRIVE_MAP");
  if (!map) return entries;
  const std::string all = map;
  size_t pos = 0;
  // With "0=/a" pos goes from 0 to 5, past the size of 4, and the loop ends. A trailing ';' yields
  // one empty piece, which ParseMapEntry refuses.
  while (pos <= all.size()) {
    size_t semi = all.find(';', pos);
    if (semi == std::string::npos) semi = all.size();
    int n = -1;
    DriveTarget t;
    if (ParseMapEntry(all.substr(pos, semi - pos), n, t)) entries.emplace_back(n, t);
    pos = semi + 1;
  }
  return entries;
}

}  // namespace

std::string PhysicalDriveName(int number) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "\\\\.\\PhysicalDrive%d", number);
  return buf;
}

std::vector<std::string> ListWholeDiskNames(const std::string& sys_block_root) {
  std::vector<FolderEntry> entries;
  std::vector<std::string> names;
  if (ListFolder(sys_block_root, entries) != 0) return names;
  for (const auto& e : entries) {
    if (e.name.rfind("ram", 0) == 0 || e.name.rfind("zram", 0) == 0) continue;
    names.push_back(e.name);
  }
  // Folder order is not fixed, and the position in this list is the drive number, so the sort
  // keeps numbers repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<int> ListMappedDriveNumbers() {
  std::vector<int> numbers;
  for (const auto& entry : ParseDriveMap()) numbers.push_back(entry.first);
  std::sort(numbers.begin(), numbers.end());
  // std::unique drops only neighbouring duplicates, so the sort must come first.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

int ResolvePhysicalDrive(int number, DriveTarget& out) {
  if (number < 0) return ERROR_FILE_NOT_FOUND;
  if (std::getenv("HALVO_DRIVE_MAP")) {
    for (const auto& entry : ParseDriveMap()) {
      // When a number is mapped twice, the first entry wins.
      if (entry.first == number) {
        out = entry.second;
        return 0;
      }
    }
    return ERROR_FILE_NOT_FOUND;  // the map, when set, is the whole list of drives
  }
  const SystemRoots roots = GetSystemRoots();
  std::vector<std::string> disks = ListWholeDiskNames(roots.sys_block);
  if (static_cast<size_t>(number) >= disks.size()) return ERROR_FILE_NOT_FOUND;
  out.path = roots.dev + "/" + disks[static_cast<size_t>(number)];
  out.sector_size = 0;
  return 0;
}

void SetKeyMountPoint(uint16_t key, const std::string& mount_point) {
  std::lock_guard<std::mutex> lock(g_key_mutex);
  KeyMounts()[key] = mount_point;
}

void ClearKeyMountPoint(uint16_t key) {
  std::lock_guard<std::mutex> lock(g_key_mutex);
  KeyMounts().erase(key);
}

bool GetKeyMountPoint(uint16_t key, std::string& out) {
  std::lock_guard<std::mutex> lock(g_key_mutex);
  auto it = KeyMounts().find(key);
  if (it == KeyMounts().end()) return false;
  out = it->second;
  return true;
}

int GetFreeBytesOfMount(const std::string& mount_point, uint64_t& out) {
  struct statvfs vfs;
  if (::statvfs(mount_point.c_str(), &vfs) != 0) return LastWinError();
  // f_bfree also counts blocks reserved for root, which f_bavail below leaves out. Both count
  // units of f_frsize: 1000 blocks of 4096 make 4096000 bytes.
  out = static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  return 0;
}

int GetAvailableBytesAt(const std::string& path, uint64_t& out) {
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return LastWinError();
  out = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return 0;
}

}  // namespace halvo
