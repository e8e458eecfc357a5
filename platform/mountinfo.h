#pragma once
// Mounted file systems as /proc/self/mountinfo lists them.
#include <cstdint>
#include <string>
#include <vector>

namespace halvo {

struct MountEntry {
  uint32_t major = 0;
  uint32_t minor = 0;
  std::string root;         // the folder of the file system mounted here ("/" for all of it)
  std::string mount_point;  // escapes (\040 and the like) decoded
  std::string fs_type;      // "vfat", "ntfs3", "fuseblk", ...
  std::string source;       // "/dev/sdb1", or what the file system says
};

// 0, or a Windows error number when the file cannot be read. Lines that do not
// parse are skipped.
int ReadMountInfo(const std::string& path, std::vector<MountEntry>& out);

// The first mount of the whole file system (root "/") whose device number is
// major:minor, or whose source is the device node `device_node` (file systems in
// user space show their own device number; pass an empty node to skip that test).
bool FindMountOfDevice(const std::vector<MountEntry>& mounts, uint32_t major, uint32_t minor,
                       const std::string& device_node, MountEntry& out);

// The mount that holds `path` (which need not exist yet: its nearest existing
// folder is taken): the longest mount point above it, the later of two at one place.
bool FindMountOfPath(const std::vector<MountEntry>& mounts, const std::string& path, MountEntry& out);

// The nearest existing folder at or above `path`, with links resolved ("/" at worst).
std::string ExistingRealFolder(std::string path);

}  // namespace halvo
