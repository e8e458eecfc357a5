#include "storage/write_reach.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <vector>

#include "platform/mountinfo.h"
#include "platform/system_roots.h"

namespace halvo {
namespace {

std::string SysDevBlock(dev_t dev) {
  return "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
}

// The whole disk a device number belongs to (itself when it is no partition or
// not a block device at all, such as a memory file system).
dev_t WholeDiskOf(dev_t dev) {
  const std::string sys = SysDevBlock(dev);
  struct stat st;
  if (::stat((sys + "/partition").c_str(), &st) != 0) return dev;
  std::string text;
  unsigned ma = 0, mi = 0;
  if (ReadSystemFile(sys + "/../dev", text, 64) == 0 && std::sscanf(text.c_str(), "%u:%u", &ma, &mi) == 2)
    return makedev(ma, mi);
  return dev;
}

// The file a loop device (or a partition of one) reads, or nothing.
std::string LoopBackingFile(dev_t dev) {
  std::string path;
  if (ReadSystemFile(SysDevBlock(WholeDiskOf(dev)) + "/loop/backing_file", path, 8192) != 0) return {};
  path = path.substr(0, path.find('\n'));
  if (path.empty() || path[0] != '/') return {};
  return path;
}

struct Source {
  bool device = false;
  dev_t disk = 0;        // a device: its whole disk
  dev_t dev = 0;         // a file: where it is stored, and its inode
  ino_t ino = 0;
};

}  // namespace

bool WritesReachSource(const std::string& folder, const std::string& source_path) {
  struct stat st;
  if (folder.empty() || source_path.empty() || ::stat(source_path.c_str(), &st) != 0) return false;
  Source source;
  if (S_ISBLK(st.st_mode)) {
    source.device = true;
    source.disk = WholeDiskOf(st.st_rdev);
  } else if (S_ISREG(st.st_mode)) {
    source.dev = st.st_dev;
    source.ino = st.st_ino;
  } else {
    return false;
  }
  std::vector<MountEntry> mounts;
  ReadMountInfo(GetSystemRoots().mountinfo, mounts);  // unreadable: only device numbers are compared

  // Down the chain: the folder's file system, the device or file it is mounted
  // from, the file system that file lies on, and so on (a few steps at most).
  std::string path = ExistingRealFolder(folder);
  for (int depth = 0; depth < 8; ++depth) {
    if (::stat(path.c_str(), &st) != 0) return false;
    const dev_t on = st.st_dev;
    if (source.device && WholeDiskOf(on) == source.disk) return true;
    std::string backing = LoopBackingFile(on);
    if (backing.empty()) {
      // A file system in user space shows a device number of its own: its mount
      // names what it reads.
      MountEntry m;
      struct stat from;
      if (!FindMountOfPath(mounts, path, m) || m.source.empty() || m.source[0] != '/' ||
          ::stat(m.source.c_str(), &from) != 0)
        return false;
      if (S_ISBLK(from.st_mode)) {
        if (source.device && WholeDiskOf(from.st_rdev) == source.disk) return true;
        backing = LoopBackingFile(from.st_rdev);
      } else if (S_ISREG(from.st_mode)) {
        backing = m.source;
      }
      if (backing.empty()) return false;
    }
    struct stat file;
    if (::stat(backing.c_str(), &file) != 0) return false;
    if (!source.device && file.st_dev == source.dev && file.st_ino == source.ino) return true;
    path = backing;
  }
  return false;
}

}  // namespace halvo
