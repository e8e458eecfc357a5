#include "common/output_names.h"

#include "platform/drives.h"
#include "platform/fs.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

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

std::string MakeUniquePath(const std::string& path) {
  if (!PathExists(path)) return path;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string_view base, ext;
  SplitExtension(name, base, ext);
  for (unsigned n = 1; n < 1000000; ++n) {
    const std::string suffix = "(" + std::to_string(n) + ")";
    std::string candidate_base(base);
    if (candidate_base.size() + suffix.size() + ext.size() > kMaxNameBytes) {
      if (suffix.size() + ext.size() >= kMaxNameBytes) return "";
      candidate_base.resize(CutOnCharBoundary(candidate_base,
                                              kMaxNameBytes - suffix.size() - ext.size()));
    }
    std::string candidate = folder + candidate_base + suffix + std::string(ext);
    if (!PathExists(candidate)) return candidate;
  }
  return "";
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
