#include "common/output_names.h"

#include <mutex>
#include <unordered_map>

#include "platform/drives.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

// Byte n is the first one dropped; while it is a continuation byte (10xxxxxx) the cut would split
// a character. "aé" is 61 C3 A9: n = 2 lands on A9 and steps back to 1, keeping "a".
size_t CutOnCharBoundary(std::string_view s, size_t n) {
  if (n >= s.size()) return s.size();
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Splits a final component into base and extension (with its dot); a leading
// dot does not start an extension.
void SplitExtension(std::string_view name, std::string_view& base, std::string_view& ext) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    base = name;
    ext = {};
  } else {
    base = name.substr(0, dot);
    ext = name.substr(dot);
  }
}

}  // namespace

std::string ShortenNameKeepingExtension(std::string_view name, size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  std::string_view base, ext;
  SplitExtension(name, base, ext);
  // With a limit of 255, an extension of 127 bytes or more gets no special treatment and the whole
  // name is cut. Otherwise the base gives way: 300 bytes ending in ".jpg" keep 251 of the base
  // plus 4.
  if (ext.size() >= max_bytes / 2) {
    return std::string(name.substr(0, CutOnCharBoundary(name, max_bytes)));
  }
  const size_t keep = CutOnCharBoundary(base, max_bytes - ext.size());
  std::string out(base.substr(0, keep));
  out.append(ext);
  return out;
}

std::string CleanNameComponent(std::string_view raw) {
  size_t nul = raw.find('\0');
  if (nul != std::string_view::npos) raw = raw.substr(0, nul);
  std::string out;
  out.reserve(raw.size());
  for (char ch : raw) {
    // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative and be replaced as if
    // they were below 0x20.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
      out.push_back('_');
    else
      out.push_back(ch);
  }
  if (out.empty()) return "_";
  if (out == ".") return "_";
  if (out == "..") return "__";
  return ShortenNameKeepingExtension(out);
}

namespace {

// The last n handed out per wanted path, so that a folder of many same-named
// files costs a few probes a file; bounded, and only ever a hint.
class RepeatHints {
 public:
  unsigned Get(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = hints_.find(path);
    return it == hints_.end() ? 0 : it->second;
  }
  void Set(const std::string& path, unsigned n) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (hints_.size() >= kMaxHints && !hints_.count(path)) hints_.clear();
    hints_[path] = n;
  }

 private:
  static constexpr size_t kMaxHints = 4096;
  std::mutex mutex_;
  std::unordered_map<std::string, unsigned> hints_;
};

RepeatHints& Hints() {
  static RepeatHints hints;
  return hints;
}

// "base(n).ext" for one name, the base shortened so that the name stays within
// 255 bytes; empty when even "(n).ext" is too long.
std::string RepeatName(std::string_view name, unsigned n) {
  std::string_view base, ext;
  SplitExtension(name, base, ext);
  const std::string suffix = "(" + std::to_string(n) + ")";
  std::string out(base);
  if (out.size() + suffix.size() + ext.size() > kMaxNameBytes) {
    if (suffix.size() + ext.size() >= kMaxNameBytes) return "";
    out.resize(CutOnCharBoundary(out, kMaxNameBytes - suffix.size() - ext.size()));
  }
  out += suffix;
  out.append(ext);
  return out;
}

}  // namespace

std::string MakeUniquePath(const std::string& path, unsigned max_repeats) {
  if (!PathExists(path)) return path;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  bool too_long = false;
  auto candidate = [&](unsigned n) {
    std::string repeat = RepeatName(name, n);
    if (repeat.empty()) {
      too_long = true;
      return repeat;
    }
    return folder + repeat;
  };
  // Taken: a name that exists, and any name that cannot be had at all.
  auto taken = [&](unsigned n) {
    const std::string c = candidate(n);
    return c.empty() || c == path || PathExists(c);
  };
  auto answer = [&](unsigned n) {
    Hints().Set(path, n);
    return candidate(n);
  };

  const unsigned hint = Hints().Get(path);
  if (hint > 0 && hint < max_repeats && taken(hint) && !taken(hint + 1)) return answer(hint + 1);
  if (max_repeats == 0) return "";
  if (!taken(1)) return answer(1);
  // Doubling to a free n, then halving back to the first free one after the taken
  // ones; every probe is bounded by max_repeats.
  unsigned lo = 1, hi = 2;
  while (true) {
    if (too_long) return "";
    if (hi >= max_repeats) {
      hi = max_repeats;
      if (taken(hi)) return "";
      break;
    }
    if (!taken(hi)) break;
    lo = hi;
    hi *= 2;
  }
  while (hi - lo > 1) {
    const unsigned mid = lo + (hi - lo) / 2;
    if (taken(mid))
      lo = mid;
    else
      hi = mid;
  }
  if (too_long) return "";
  return answer(hi);
}

std::string ChosenFolderOf(const std::string& output_path, int32_t base_separator_count) {
  // The separators counted as CountPathSeparators counts them: a trailing one is not.
  int32_t seen = 0;
  if (base_separator_count > 0) {
    for (size_t i = 0; i + 1 < output_path.size(); ++i) {
      if (output_path[i] != '/' && output_path[i] != '\\') continue;
      if (++seen > base_separator_count) return i == 0 ? "/" : output_path.substr(0, i);
    }
  }
  return ParentPath(output_path);
}

namespace {

constexpr unsigned kMaxFolderRepeats = 1000;  // "(n)" names tried for one folder

// Holds open the folder `wanted` (chosen itself, or a path below it), making each
// folder below chosen from its parent's descriptor, never through a link: where a
// link or anything but a folder stands at a name, the first "name(n)" that is or
// can be made a folder is taken instead. `used` is the path of the folder reached.
int OpenOutputFolder(std::string chosen, const std::string& wanted, PlatformFolder& folder,
                     std::string& used) {
  if (chosen.empty()) chosen = ".";
  std::string below;
  if (chosen == "." && !wanted.empty() && wanted[0] != '/' && wanted.compare(0, 2, "./") != 0) {
    below = wanted == "." ? "" : wanted;  // relative to the working folder
  } else if (wanted != chosen) {
    const std::string prefix = chosen.back() == '/' ? chosen : chosen + "/";
    if (wanted.compare(0, prefix.size(), prefix) != 0) return ERROR_INVALID_PARAMETER;
    below = wanted.substr(prefix.size());
  }
  // The chosen folder is the person's: made when missing, reached through links.
  int rc = folder.Open(chosen);
  if (rc == ERROR_FILE_NOT_FOUND) {
    rc = CreateDirectories(chosen);
    if (rc == 0) rc = folder.Open(chosen);
  }
  if (rc != 0) return rc;
  used = chosen;
  size_t pos = 0;
  while (pos < below.size()) {
    size_t next = below.find('/', pos);
    if (next == std::string::npos) next = below.size();
    const std::string component = below.substr(pos, next - pos);
    pos = next + 1;
    if (component.empty()) continue;
    PlatformFolder child;
    std::string name = component;
    for (unsigned n = 1;; ++n) {
      rc = folder.OpenChild(name, true, child);
      if (rc != ERROR_ALREADY_EXISTS) break;
      if (n > kMaxFolderRepeats) return ERROR_FILE_EXISTS;
      name = RepeatName(component, n);
      if (name.empty()) return ERROR_FILE_EXISTS;
    }
    if (rc != 0) return rc;
    folder = std::move(child);
    used = JoinPath(used, name);
  }
  return 0;
}

}  // namespace

int CreateNewOutputFile(const std::string& wanted, PlatformFile& file, std::string& used,
                        const std::string& chosen) {
  const size_t slash = wanted.rfind('/');
  const std::string leaf = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
  std::string parent = ParentPath(wanted);
  if (parent.empty()) parent = ".";
  PlatformFolder folder;
  std::string folder_path;
  if (int rc = OpenOutputFolder(chosen.empty() ? parent : chosen, parent, folder, folder_path)) return rc;
  // Another writer may take the name between the look and the create: look again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string path = MakeUniquePath(JoinPath(folder_path, leaf));
    if (path.empty()) return ERROR_FILE_EXISTS;
    const int rc = file.CreateNewIn(folder, path.substr(path.rfind('/') + 1));
    if (rc == 0) {
      used = path;
      return 0;
    }
    if (rc != ERROR_FILE_EXISTS && rc != ERROR_ALREADY_EXISTS) return rc;
  }
  return ERROR_FILE_EXISTS;
}

int MakeOutputFolder(const std::string& wanted, std::string& used, const std::string& chosen) {
  std::string parent = ParentPath(wanted);
  if (parent.empty()) parent = ".";
  PlatformFolder folder;
  std::string folder_path;
  if (int rc = OpenOutputFolder(chosen.empty() ? parent : chosen, wanted, folder, folder_path)) return rc;
  used = folder_path;
  return 0;
}

int CloseOutputFile(PlatformFile& file, const std::string& path, int rc) {
  uint64_t kept = 0;
  if (file.Size(kept) != 0) kept = 0;
  // Only the file written goes: the path may name another by now (a folder on
  // the way swapped for a link).
  const bool ours = file.IsAt(path);
  const int closed = file.CloseChecked();
  if (rc == 0) rc = closed;
  if (rc != 0 && kept == 0 && ours) DeleteFilePath(path);
  return rc;
}

int CheckRoomForOutput(const std::string& path, uint64_t bytes) {
  if (bytes == 0) return 0;
  std::string folder = ParentPath(path);
  if (folder.empty()) folder = ".";
  uint64_t room = 0;
  if (GetAvailableBytesAt(folder, room) != 0) return 0;
  return bytes > room ? ERROR_DISK_FULL : 0;
}

}  // namespace halvo
