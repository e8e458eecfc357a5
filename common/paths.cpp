/*
 * Splits path text at its last slash or dot, and finds the folder of the running executable once
 * per process through /proc.
 */
#include "common/paths.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

namespace halvo {
namespace {

std::string WithForwardSlashes(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string ExecutablePath() {
  // No fixed 260-character cut here: a longer folder would give a wrong one.
  std::vector<char> buf(PATH_MAX);
  for (int tries = 0; tries < 4; ++tries) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink adds no NUL and cuts a long target silently, so a completely filled buffer may hold
    // a cut path. Only a shorter result is accepted; otherwise the buffer doubles for another try.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
  return {};
}

}  // namespace

std::string GetProgramDir() {
  static std::once_flag once;
  static std::string dir;
  std::call_once(once, [] { dir = GetPathDir(ExecutablePath()); });
  return dir;
}

std::string GetPathDir(std::string_view path) {
  std::string s = WithForwardSlashes(path);
  size_t slash = s.rfind('/');
  // Without a slash the whole text comes back rather than an empty folder; an empty input stays
  // empty.
  if (slash == std::string::npos) return s;
  return s.substr(0, slash + 1);
}

std::string GetPathFileName(std::string_view path) {
  std::string s = WithForwardSlashes(path);
  size_t slash = s.rfind('/');
  if (slash == std::string::npos) return s;
  return s.substr(slash + 1);
}

std::string GetPathExtension(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(path.substr(dot + 1));
}

}  // namespace halvo
