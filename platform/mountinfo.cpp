#include "platform/mountinfo.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/fs.h"
#include "platform/system_roots.h"

namespace halvo {
namespace {

// 16 MiB. A longer table fails the read as a whole; it is not cut short.
constexpr size_t kMaxMountInfo = 16u << 20;

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // "\040" becomes 0*64 + 4*8 + 0 = 32, a space. A first digit above 3 would not fit in a byte,
    // so such text is kept as it stands, as is a backslash with fewer than three characters after
    // it.
    if (s[i] == '\\' && i + 3 < s.size()) {
      const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// A run of spaces counts as one separator, so no field is empty and the fixed fields keep their
// index. Escapes must be decoded after this split, or a space inside a mount point would cut it in
// two.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> f;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    size_t end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    f.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return f;
}

bool ParseDevNumber(const std::string& text, uint32_t& major, uint32_t& minor) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
  char* end = nullptr;
  unsigned long ma = std::strtoul(text.c_str(), &end, 10);
  // The first number has to stop exactly at the colon and the second at the end of the text:
  // "8:17" gives 8 and 17, "8x:17" fails. The outputs are written only when both halves pass.
  if (end != text.c_str() + colon || ma > UINT32_MAX) return false;
  unsigned long mi = std::strtoul(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || mi > UINT32_MAX) return false;
  major = static_cast<uint32_t>(ma);
  minor = static_cast<uint32_t>(mi);
  return true;
}

std::string RealPathOrSelf(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  return path;
}

bool IsUnder(const std::string& path, const std::string& mount_point) {
  // "/" needs its own test, because the character after it in a path is not another slash.
  // Otherwise the match must end at a whole part: /mnt/a holds /mnt/a/x but not /mnt/ab.
  if (mount_point == "/") return !path.empty() && path[0] == '/';
  if (path.compare(0, mount_point.size(), mount_point) != 0) return false;
  return path.size() == mount_point.size() || path[mount_point.size()] == '/';
}

}  // namespace

// The nearest existing folder at or above path, with links resolved.
std::string ExistingRealFolder(std::string path) {
  // Each round drops the last part of a path that does not resolve. With only /media/usb existing,
  // /media/usb/new/a.txt takes two steps up. A path that resolves to something other than a folder
  // yields its parent.
  for (int guard = 0; guard < 4096 && !path.empty(); ++guard) {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf)) {
      struct stat st;
      if (::stat(buf, &st) == 0 && !S_ISDIR(st.st_mode)) return ParentPath(buf);
      return buf;
    }
    if (path == "/") break;
    path = ParentPath(path);
  }
  return "/";
}

int ReadMountInfo(const std::string& path, std::vector<MountEntry>& out) {
  out.clear();
  std::string text;
  if (int rc = ReadSystemFile(path, text, kMaxMountInfo)) return rc;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const std::vector<std::string> f = SplitFields(text.substr(pos, nl - pos));
    pos = nl + 1;
    // id parent major:minor root mount-point options [optional...] - type source super-options
    size_t dash = 0;
    // Fields 0 to 5 are fixed and the optional ones vary in number, so the "-" is searched for
    // from 6 on. That also leaves 0 free to mean that none was found.
    for (size_t i = 6; i < f.size(); ++i) {
      if (f[i] == "-") {
        dash = i;
        break;
      }
    }
    if (dash == 0 || dash + 1 >= f.size()) continue;
    MountEntry m;
    if (!ParseDevNumber(f[2], m.major, m.minor)) continue;
    m.root = Unescape(f[3]);
    m.mount_point = Unescape(f[4]);
    m.fs_type = dash + 1 < f.size() ? Unescape(f[dash + 1]) : std::string();
    m.source = dash + 2 < f.size() ? Unescape(f[dash + 2]) : std::string();
    if (m.mount_point.empty() || m.fs_type.empty()) continue;
    out.push_back(std::move(m));
  }
  return 0;
}

bool FindMountOfDevice(const std::vector<MountEntry>& mounts, uint32_t major, uint32_t minor,
                       const std::string& device_node, MountEntry& out) {
  for (const auto& m : mounts) {
    if (m.root == "/" && m.major == major && m.minor == minor) {
      out = m;
      return true;
    }
  }
  // Reached only when no device number matched. Both sides are resolved, so a link to a node
  // equals the node itself. Sources that do not start with "/" are plain names such as "tmpfs" and
  // are passed over.
  if (device_node.empty()) return false;
  const std::string node = RealPathOrSelf(device_node);
  for (const auto& m : mounts) {
    if (m.root == "/" && !m.source.empty() && m.source[0] == '/' && RealPathOrSelf(m.source) == node) {
      out = m;
      return true;
    }
  }
  return false;
}

bool FindMountOfPath(const std::vector<MountEntry>& mounts, const std::string& path, MountEntry& out) {
  if (path.empty()) return false;
  const std::string folder = ExistingRealFolder(path);
  const MountEntry* best = nullptr;
  for (const auto& m : mounts) {
    if (!IsUnder(folder, m.mount_point)) continue;
    // With mount points /, /media and /media/usb, a folder below the last one picks it as the
    // longest. The >= lets a later entry of equal length win, since a later mount hides the
    // earlier one at the same place.
    if (!best || m.mount_point.size() >= best->mount_point.size()) best = &m;
  }
  if (!best) return false;
  out = *best;
  return true;
}

}  // namespace halvo
