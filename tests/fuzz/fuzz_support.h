#pragma once
// What the fuzz targets share: a work folder in memory (tmpfs), images served
// to the engines from memory through the sector reader's image opener, and the
// seed corpus each target writes from real volumes when HALVO_FUZZ_SEEDS names
// a folder (tests/fuzz/run_all.sh passes it as a corpus folder).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/sector_reader.h"
#include "platform/fs.h"

namespace halvo::fuzz {

// A new folder under /dev/shm (else $TMPDIR or /tmp), removed at exit.
inline std::string MakeWorkFolder(const char* name) {
  std::string base = "/dev/shm";
  if (::access(base.c_str(), W_OK) != 0) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp && *tmp ? tmp : "/tmp";
  }
  std::string tmpl = base + "/" + name + "-XXXXXX";
  if (!::mkdtemp(tmpl.data())) std::abort();
  static std::vector<std::string> folders;
  if (folders.empty()) std::atexit([] {
      for (const std::string& f : folders) DeleteTree(f);
    });
  folders.push_back(tmpl);
  return tmpl;
}

inline bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return !out.empty();
}

// Writes one seed input when a seed folder was asked for.
inline void WriteSeed(const std::string& name, const std::vector<uint8_t>& bytes) {
  const char* dir = std::getenv("HALVO_FUZZ_SEEDS");
  if (!dir || !*dir || bytes.empty()) return;
  const std::string path = std::string(dir) + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Serves `bytes` (owned by the caller, alive while served) for `path`.
inline ImageSourceOpener ServeBytes(const std::string& path, const std::vector<uint8_t>* bytes) {
  return [path, bytes](const std::string& asked) -> std::unique_ptr<ISectorSource> {
    if (asked != path) return nullptr;
    return std::make_unique<CMemorySectorSource>(bytes->data(), bytes->size());
  };
}

}  // namespace halvo::fuzz
