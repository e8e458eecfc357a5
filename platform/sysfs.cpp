/*
 * Builds a description of a disk and its partitions from small text files under a block-device
 * root, and classifies the result. ReadSysBlockDisk does the reading, while SysBlockBusType and
 * IsSysBlockHardDisk judge a filled record without touching any file. FindSysBlockByDevNumber goes
 * the other way and reads disk after disk until one carries the number. Nothing is cached, so each
 * call reads the tree afresh, and a device may change between two of its files.
 */
#include "platform/sysfs.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "platform/fs.h"
#include "platform/system_roots.h"

namespace halvo {
namespace {

// Limit for one attribute; a longer file counts as unreadable.
constexpr uint64_t kSmallFile = 4096;

// Values in sysfs end with a newline, which would make ParseU64 refuse a number and a "dev" text
// compare unequal.
std::string Trimmed(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// out is untouched on failure, which is how the fields of a record keep their defaults. ReadU64
// behaves the same way.
bool ReadText(const std::string& path, std::string& out) {
  std::string raw;
  if (ReadSystemFile(path, raw, kSmallFile) != 0) return false;
  out = Trimmed(raw);
  return true;
}

// A plain decimal number, nothing else; false on overflow.
bool ParseU64(const std::string& text, uint64_t& out) {
  // UINT64_MAX has 20 digits, so longer text is refused, even when it only has leading zeros.
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so v never wraps. At v = 1844674407370955161 a next digit of 5
    // still fits and gives UINT64_MAX, while a 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

bool ReadU64(const std::string& path, uint64_t& out) {
  std::string text;
  return ReadText(path, text) && ParseU64(text, out);
}

// Tests whole parts between slashes and skips empty ones: /devices/usb1/1-1 offers "devices",
// "usb1" and "1-1".
bool HasComponent(const std::string& path, bool (*match)(const std::string&)) {
  size_t pos = 0;
  while (pos < path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    if (next > pos && match(path.substr(pos, next - pos))) return true;
    pos = next + 1;
  }
  return false;
}

// "usb1" matches; "usb" and "usb1-port2" do not, as at least one digit and nothing but digits must
// follow.
bool IsUsbHostNode(const std::string& c) {
  if (c.size() <= 3 || c.compare(0, 3, "usb") != 0) return false;
  return std::all_of(c.begin() + 3, c.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

bool IsMmcHostNode(const std::string& c) { return c == "mmc_host"; }

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// sysfs links its disks in from the device tree, so links are followed here.
bool IsFolderOrLinkToOne(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string DevNumberText(uint32_t major, uint32_t minor) {
  return std::to_string(major) + ":" + std::to_string(minor);
}

bool ReadSysBlockDisk(const std::string& sys_block_root, const std::string& name, SysBlockDisk& out) {
  // The name must be a single path part, so that the joined path stays directly under the root.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
  const std::string dir = JoinPath(sys_block_root, name);
  if (!IsFolderOrLinkToOne(dir)) return false;
  // Reset only once the entry is known to exist. Values from an earlier use of out cannot linger,
  // and a false return leaves it alone.
  out = SysBlockDisk{};
  out.name = name;
  char resolved[PATH_MAX];
  if (::realpath(dir.c_str(), resolved)) out.device_path = resolved;

  uint64_t v = 0;
  if (ReadU64(JoinPath(dir, "size"), v)) out.size = v;
  // A power of two has a single bit set, so v & (v - 1) is 0: 4096 passes, while 520 & 519 gives
  // 512 and is refused. A refused value leaves the default of 512.
  if (ReadU64(JoinPath(dir, "queue/logical_block_size"), v) && v >= 512 && v <= 65536 &&
      (v & (v - 1)) == 0)
    out.logical_block_size = static_cast<uint32_t>(v);
  if (ReadU64(JoinPath(dir, "removable"), v)) out.removable = v == 1;
  ReadText(JoinPath(dir, "dev"), out.dev);
  ReadText(JoinPath(dir, "diskseq"), out.diskseq);
  ReadText(JoinPath(dir, "device/type"), out.device_type);

  // A folder that cannot be listed gives a disk without partitions, not a failure.
  std::vector<FolderEntry> entries;
  if (ListFolder(dir, entries) == 0) {
    for (const auto& e : entries) {
      // A partition is a folder named after its disk with a "partition" file.
      if (!StartsWith(e.name, name.c_str())) continue;
      const std::string pdir = JoinPath(dir, e.name);
      SysPartition p;
      uint64_t number = 0;
      // The shared prefix is only a first filter; a readable number from 1 to 65535 in the
      // "partition" file decides. Start and size are required too, but a missing "dev" just stays
      // empty.
      if (!ReadU64(JoinPath(pdir, "partition"), number) || number == 0 || number > 65535) continue;
      if (!ReadU64(JoinPath(pdir, "start"), p.start) || !ReadU64(JoinPath(pdir, "size"), p.size))
        continue;
      p.name = e.name;
      p.number = static_cast<uint32_t>(number);
      ReadText(JoinPath(pdir, "dev"), p.dev);
      out.partitions.push_back(p);
    }
  }
  // ListFolder promises no order. Equal starts fall back to the partition number, so the result is
  // the same each time.
  std::sort(out.partitions.begin(), out.partitions.end(),
            [](const SysPartition& a, const SysPartition& b) {
              return a.start != b.start ? a.start < b.start : a.number < b.number;
            });
  return true;
}

uint32_t SysBlockBusType(const SysBlockDisk& disk) {
  // USB is tested first, so an mmcblk device that hangs below a USB host counts as USB.
  if (HasComponent(disk.device_path, IsUsbHostNode)) return kBusTypeUsb;
  if (StartsWith(disk.name, "mmcblk") || HasComponent(disk.device_path, IsMmcHostNode)) {
    // The mmc core names soldered eMMC "MMC" and cards in a slot "SD".
    return disk.device_type == "MMC" ? kBusTypeMmc : kBusTypeSd;
  }
  return kBusTypeUnknown;
}

bool IsSysBlockHardDisk(const SysBlockDisk& disk) {
  if (StartsWith(disk.name, "sr") || StartsWith(disk.name, "fd")) return false;
  // A disk whose type could not be read has an empty device_type and still passes as a hard disk.
  if (disk.device_type == "5") return false;  // SCSI type 5: CD/DVD
  return true;
}

bool FindSysBlockByDevNumber(const std::string& sys_block_root, uint32_t major, uint32_t minor,
                             std::string& disk_name, std::string& partition_name) {
  const std::string want = DevNumberText(major, minor);
  std::vector<FolderEntry> entries;
  if (ListFolder(sys_block_root, entries) != 0) return false;
  // Sorting by name makes the search order, and so the first match, independent of how the folder
  // is listed.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  for (const auto& e : entries) {
    SysBlockDisk disk;
    if (!ReadSysBlockDisk(sys_block_root, e.name, disk)) continue;
    // The disk's own number is tried before those of its partitions. An empty partition_name tells
    // the caller that the number means the whole disk. On false, neither output has been changed.
    if (disk.dev == want) {
      disk_name = disk.name;
      partition_name.clear();
      return true;
    }
    for (const auto& p : disk.partitions) {
      if (p.dev == want) {
        disk_name = disk.name;
        partition_name = p.name;
        return true;
      }
    }
  }
  return false;
}

}  // namespace halvo
