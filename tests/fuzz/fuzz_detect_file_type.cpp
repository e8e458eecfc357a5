// File-type detection and verification on arbitrary bytes: on the sector alone,
// and with the input as the medium, so that the checks which read further
// sectors (transport stream, compound file, ZIP) read it too. The walk that runs
// only the rows a sector's first bytes allow must name what every row names.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "carving/file_type_state.h"
#include "carving/file_types.h"
#include "common/sector_reader.h"

using namespace halvo;

namespace {

int MediumFd() {
  static const int fd = ::memfd_create("halvo-fuzz-medium", 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CFileTypeParser parser;
  const std::vector<uint8_t> b(data, data + size);
  const uint8_t* p = b.empty() ? nullptr : b.data();
  const int32_t n = static_cast<int32_t>(size > 1 << 20 ? 1 << 20 : size);
  parser.DetectFileType(p, n);

  const int fd = MediumFd();
  if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
  if (size && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  CSectorReader reader;
  if (reader.OpenImageFile("/proc/self/fd/" + std::to_string(fd)) != 0) return 0;

  // The first byte picks the sector size, also sizes the engines never use.
  static const int32_t kSizes[] = {512, 1024, 2048, 4096, 0, 256, 8192};
  const int32_t bps = size ? kSizes[data[0] % 7] : 512;
  const int32_t sector_bytes = n < 512 ? n : 512;
  for (const FileTypeRule* r = FileTypeTable(); r->Extension; ++r)
    parser.VerifyFileType(p, sector_bytes, r->Extension, &reader, bps, 0);
  std::string name;
  FileTypeId type = FILE_TYPE_UNKNOWN;
  uint64_t length = 0;
  for (uint64_t s = 0; s < 3 && s * 512 < size; ++s) {
    const int32_t left = static_cast<int32_t>(size - s * 512);
    parser.IdentifyAndMeasure(p + s * 512, left < 512 ? left : 512, s, s, 3, -1, 0, &reader, bps,
                              name, type, length);
    parser.DetectFileType(p + s * 512, left < 512 ? left : 512);
  }
  {
    std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
    FileTypeLibraryState& st = LibraryState();
    st.Reader = &reader;
    st.BytesPerSector = 512;
    for (uint64_t s = 0; s < 3 && s * 512 < size; ++s) {
      const int32_t left = static_cast<int32_t>(size - s * 512);
      st.FirstSector = st.CurrentSector = s;
      st.TsContinuation = s % 2 == 0;
      if (DetectUnderLock(p + s * 512, left < 512 ? left : 512) !=
          DetectByFullWalk(p + s * 512, left < 512 ? left : 512))
        std::abort();
    }
    st.Reader = nullptr;
  }
  ClearCarvedTsRanges();
  return 0;
}
