// Layer: carving. DetectFileType over 1 GiB of mixed 512-byte sectors, made in
// memory: a 64 MiB pool (random data, zeros, text, sectors that begin like
// media headers, near misses) walked 16 times. Prints sectors per second.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "carving/file_types.h"

using namespace halvo;

namespace {

constexpr size_t kSector = 512;
constexpr size_t kPoolSectors = 64u * 1024 * 1024 / kSector;
constexpr int kPasses = 16;  // 16 x 64 MiB = 1 GiB

void Fill(std::mt19937_64& rng, uint8_t* s, int kind) {
  for (size_t i = 0; i < kSector; i += 8) {
    const uint64_t v = rng();
    std::memcpy(s + i, &v, 8);
  }
  static const char* kText = "The quick brown fox jumps over the lazy dog. 0123456789\n";
  static const uint8_t kHeads[][16] = {
      {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'},
      {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
      {0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'},
      {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'},
      {'G', 'I', 'F', '8', '9', 'a'},
      {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0},
      {0x1A, 0x45, 0xDF, 0xA3},
      {'P', 'K', 3, 4},
      {0, 0, 1, 0xBA},             // pack start without a system header: a near miss
      {0xFF, 0xD8, 0xFF, 0xDB},    // JPEG without APP0/APP1: a near miss
  };
  switch (kind) {
    case 0: break;                                   // random (compressed data)
    case 1: std::memset(s, 0, kSector); break;       // unused space
    case 2:                                          // text
      for (size_t i = 0; i < kSector; ++i) s[i] = static_cast<uint8_t>(kText[i % 56]);
      break;
    case 3: {                                        // header-like sectors
      const auto& h = kHeads[rng() % (sizeof kHeads / sizeof kHeads[0])];
      std::memcpy(s, h, sizeof h);
      break;
    }
  }
}

}  // namespace

int main() {
  std::mt19937_64 rng(2024);
  std::vector<uint8_t> pool(kPoolSectors * kSector);
  for (size_t i = 0; i < kPoolSectors; ++i) {
    const uint64_t r = rng() % 100;
    const int kind = r < 50 ? 0 : r < 75 ? 1 : r < 90 ? 2 : 3;
    Fill(rng, pool.data() + i * kSector, kind);
  }
  CFileTypeParser parser;
  uint64_t found[FILE_TYPE_UNKNOWN + 1] = {};
  const auto start = std::chrono::steady_clock::now();
  for (int pass = 0; pass < kPasses; ++pass)
    for (size_t i = 0; i < kPoolSectors; ++i)
      ++found[parser.DetectFileType(pool.data() + i * kSector, static_cast<int32_t>(kSector))];
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double sectors = static_cast<double>(kPoolSectors) * kPasses;
  std::printf("DetectFileType: %.0f sectors in %.2f s = %.0f sectors/s (%.0f MiB/s)\n", sectors,
              seconds, sectors / seconds, sectors * kSector / seconds / (1024.0 * 1024.0));
  std::printf("matched %llu of them (%.1f%%)\n",
              static_cast<unsigned long long>(sectors - found[FILE_TYPE_UNKNOWN]),
              100.0 * (sectors - found[FILE_TYPE_UNKNOWN]) / sectors);
  return 0;
}
