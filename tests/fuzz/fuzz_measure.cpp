// Identification and length finding on arbitrary bytes over an arbitrary medium:
// the input is the medium's start (the rest of it zeros, up to a length the input
// picks), every one of its first sectors is identified and measured, and the
// read-ahead is watched through the progress callback. A length never reaches
// past the medium, and no measure reads more sectors than the medium holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "carving/file_types.h"
#include "common/sector_reader.h"

using namespace halvo;

namespace {

int MediumFd() {
  static const int fd = ::memfd_create("halvo-fuzz-measure", 0);
  return fd;
}

struct Watch {
  uint64_t base = 0;       // sectors done passed in
  uint64_t furthest = 0;   // furthest "done" reported
  uint64_t reports = 0;
  uint32_t cancel_at = 0;  // report that answers with a cancel (0: none)
};
Watch g_watch;

int OnProgress(void*, int32_t, int32_t, int32_t, uint64_t done, uint64_t, uint64_t, int32_t) {
  ++g_watch.reports;
  if (done > g_watch.furthest) g_watch.furthest = done;
  return g_watch.reports == g_watch.cancel_at ? RECOVERY_CANCELLED : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CFileTypeParser parser;
  if (size < 4) return 0;
  // Byte 0: sector size (also sizes no engine uses); byte 1: medium length in
  // 64 KiB units beyond the input (zeros), up to 4 MiB; byte 2: cancel at report n.
  static const int32_t kSizes[] = {512, 1024, 2048, 4096, 512, 0, 256, 8192};
  const int32_t bps = kSizes[data[0] % 8];
  const uint64_t extra = static_cast<uint64_t>(data[1] % 64) * 65536;
  g_watch.cancel_at = data[2] % 4 == 0 ? data[2] / 4 : 0;
  const uint8_t* medium = data + 3;
  const size_t medium_size = size - 3;

  const int fd = MediumFd();
  if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
  if (::pwrite(fd, medium, medium_size, 0) != static_cast<ssize_t>(medium_size)) return 0;
  if (::ftruncate(fd, static_cast<off_t>(medium_size + extra)) != 0) return 0;
  CSectorReader reader;
  if (reader.OpenImageFile("/proc/self/fd/" + std::to_string(fd)) != 0) return 0;
  const uint64_t medium_bytes = reader.TotalBytes();
  const uint64_t unit = bps > 0 ? static_cast<uint64_t>(bps) : 512;

  parser.SetMeasureCallbacks(&OnProgress, nullptr, nullptr, 90);
  std::string name;
  FileTypeId type = FILE_TYPE_UNKNOWN;
  uint64_t length = 0;
  for (uint64_t s = 0; s < 8 && s * 512 < medium_size; ++s) {
    // The buffer is a copy, so that a check reading past its length is caught.
    const size_t left = medium_size - s * 512;
    const size_t n = left < 512 ? left : 512;
    uint8_t* sector = static_cast<uint8_t*>(std::malloc(n));
    std::memcpy(sector, medium + s * 512, n);
    g_watch.base = 1000 * s;
    g_watch.furthest = g_watch.base;
    g_watch.reports = 0;
    const int rc = parser.IdentifyAndMeasure(sector, static_cast<int32_t>(n), s, g_watch.base,
                                             100000, -1, 0, &reader, bps, name, type, length);
    std::free(sector);
    if (rc != 0 && rc != ERROR_INVALID_PARAMETER && rc != RECOVERY_CANCELLED &&
        rc != ERROR_NOT_ENOUGH_MEMORY)
      std::abort();
    // Reads stay on the medium: never more sectors than it holds after this one.
    if (g_watch.furthest - g_watch.base > medium_bytes / unit) std::abort();
    if (rc == 0) {
      const uint64_t start = s * unit;
      const uint64_t room = start < medium_bytes ? medium_bytes - start : 0;
      if (length > room) std::abort();
    }
  }
  parser.SetMeasureCallbacks(nullptr, nullptr, nullptr, 0);
  ClearCarvedTsRanges();
  return 0;
}
