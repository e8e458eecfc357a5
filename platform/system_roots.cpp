/*
 * Keeps one process-wide set of system paths, copied in and out whole under a mutex, and reads
 * system files piece by piece until a read returns nothing.
 */
#include "platform/system_roots.h"

#include <mutex>

#include "platform/file.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

std::mutex g_roots_mutex;
SystemRoots& Roots() {
  static SystemRoots roots;
  return roots;
}

}  // namespace

SystemRoots GetSystemRoots() {
  std::lock_guard<std::mutex> lock(g_roots_mutex);
  return Roots();
}

void SetSystemRoots(const SystemRoots& roots) {
  std::lock_guard<std::mutex> lock(g_roots_mutex);
  Roots() = roots;
}

int ReadSystemFile(const std::string& path, std::string& out, size_t max_bytes) {
  out.clear();
  PlatformFile f;
  if (int rc = f.OpenReadOnly(path)) return rc;
  char buf[4096];
  for (;;) {
    size_t got = 0;
    if (int rc = f.ReadAt(out.size(), buf, sizeof buf, got)) return rc;
    if (got == 0) return 0;
    // out never grows past max_bytes, so the subtraction cannot wrap. On this error out still
    // holds the pieces read before.
    if (got > max_bytes - out.size()) return ERROR_INSUFFICIENT_BUFFER;
    out.append(buf, got);
  }
}

}  // namespace halvo
