// Measures the deep FAT rebuilder (engines layer): what the sweep pays per
// sector that is no directory sector (the two directory tests that turn it
// away), what a directory sector costs in the handlers, and the whole rebuild
// of a 1 GiB image holding 100,000 directory entries in 100 folders with its
// boot sector and tables gone (wall time and peak memory), against a plain read
// of the same image in the same 64 KiB steps.
// Usage: bench_deep_fat [entries] (default 100,000; at most 1,000,000).
// Everything goes into a temporary folder deleted at the end: a sparse 1 GiB
// image of which a few MB are written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "catalogue/scan_session.h"
#include "engines/core/fat_structures.h"
#include "engines/professional_fat_recovery.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

using namespace halvo;
using halvo::bench::Clock;
using halvo::bench::Seconds;

constexpr uint64_t kImageBytes = 1ull << 30;
constexpr uint32_t kSpc = 8;             // 4 KiB clusters of 512-byte sectors
constexpr uint64_t kCluster2 = 2048;     // sector of cluster 2
constexpr uint32_t kFolders = 100;

uint64_t ClusterSector(uint32_t c) { return kCluster2 + uint64_t(c - 2) * kSpc; }

void PutEntry(uint8_t* p, const char* name11, uint8_t attr, uint32_t cluster, uint32_t size) {
  std::memset(p, 0, 32);
  std::memcpy(p, name11, 11);
  p[11] = attr;
  const uint16_t time = (12 << 11) | (30 << 5), date = ((2015 - 1980) << 9) | (6 << 5) | 15;
  std::memcpy(p + 14, &time, 2);
  std::memcpy(p + 16, &date, 2);
  std::memcpy(p + 18, &date, 2);
  const uint16_t hi = static_cast<uint16_t>(cluster >> 16), lo = static_cast<uint16_t>(cluster);
  std::memcpy(p + 20, &hi, 2);
  std::memcpy(p + 22, &time, 2);
  std::memcpy(p + 24, &date, 2);
  std::memcpy(p + 26, &lo, 2);
  std::memcpy(p + 28, &size, 4);
}

// Folder k holds entries / 100 files; its clusters lie one after the other.
bool BuildImage(const std::string& path, uint32_t entries, uint64_t& directory_sectors) {
  PlatformFile f;
  if (f.OpenForWrite(path, WriteMode::CreateAlways) != 0 || f.Truncate(kImageBytes) != 0) return false;
  const uint32_t per_folder = entries / kFolders;
  const uint32_t folder_clusters = (per_folder + 2) * 32 / (kSpc * 512) + 1;
  std::vector<uint8_t> root(kSpc * 512, 0);
  PutEntry(root.data(), "BENCHCARD  ", kFatAttrVolumeLabel, 0, 0);
  uint32_t next_file_cluster = 10 + kFolders * folder_clusters + 10;
  directory_sectors = 0;
  for (uint32_t k = 0; k < kFolders; ++k) {
    const uint32_t first = 10 + k * folder_clusters;
    char name[12];
    std::snprintf(name, sizeof name, "DIR%05u   ", k);
    PutEntry(root.data() + 32 * (k + 1), name, kFatAttrDirectory, first, 0);
    std::vector<uint8_t> dir(size_t(folder_clusters) * kSpc * 512, 0);
    PutEntry(dir.data(), ".          ", kFatAttrDirectory, first, 0);
    PutEntry(dir.data() + 32, "..         ", kFatAttrDirectory, 0, 0);
    for (uint32_t i = 0; i < per_folder; ++i) {
      std::snprintf(name, sizeof name, "P%07uJPG", k * per_folder + i);
      PutEntry(dir.data() + 32 * (i + 2), name, kFatAttrArchive, next_file_cluster++, 100000);
    }
    directory_sectors += (uint64_t(per_folder) + 2) * 32 / 512 + 1;
    if (f.WriteAt(ClusterSector(first) * 512, dir.data(), dir.size()) != 0) return false;
  }
  return f.WriteAt(ClusterSector(2) * 512, root.data(), root.size()) == 0 && f.CloseChecked() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t entries = std::min<uint32_t>(argc > 1 ? std::atoi(argv[1]) : 100000, 1000000);
  char tmpl[] = "/tmp/bench_deep_fat.XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string work = tmpl;
  ::setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
  ResetScanSessionManager();
  int status = 0;
  {
    const std::string image = work + "/deep.img";
    uint64_t directory_sectors = 0;
    if (!BuildImage(image, entries, directory_sectors)) {
      std::fprintf(stderr, "cannot build the image\n");
      status = 1;
    } else {
      // A plain read of the same image in the same steps.
      PlatformFile f;
      f.OpenReadOnly(image);
      std::vector<uint8_t> chunk(65536);
      double read_s = 0;
      for (int pass = 0; pass < 2; ++pass) {  // the second with the page cache warm, as the rebuild's
        const auto r0 = Clock::now();
        for (uint64_t at = 0; at < kImageBytes; at += chunk.size()) {
          size_t got = 0;
          f.ReadAt(at, chunk.data(), chunk.size(), got);
        }
        read_s = Seconds(r0);
      }

      CProfessionalFatRecovery engine;
      engine.OpenImage(image, 1001);
      GetScanSessionManager().NewSessionFolder();
      const auto t0 = Clock::now();
      engine.BeginScan(nullptr);
      engine.ReadBootSector();
      double handlers = 0;
      uint64_t handled = 0;
      for (uint64_t at = 0; at < kImageBytes; at += chunk.size()) {
        size_t got = 0;
        f.ReadAt(at, chunk.data(), chunk.size(), got);
        for (size_t i = 0; i + 512 <= got; i += 512) {
          const uint8_t* p = chunk.data() + i;
          const uint64_t s = (at + i) / 512;
          if (IsDotDotPair(p, 512)) {
            const auto h = Clock::now();
            engine.OnSubdirectorySector(p, s);
            handlers += Seconds(h);
            ++handled;
          } else if (IsFatDirectoryCluster(p, 512)) {
            const auto h = Clock::now();
            engine.OnDirectorySector(p, s);
            handlers += Seconds(h);
            ++handled;
          }
        }
      }
      const auto finish = Clock::now();
      engine.FinishScan();
      const double finish_s = Seconds(finish);
      const double total_s = Seconds(t0);
      std::printf("directory sector in the handlers: %.1f us (%llu sectors, %llu expected)\n",
                  handled ? handlers / handled * 1e6 : 0.0, (unsigned long long)handled,
                  (unsigned long long)directory_sectors);
      std::printf("rebuild of 1 GiB, %u entries: %.2f s (sweep %.2f s, finish %.2f s), %llu records\n",
                  entries, total_s, total_s - finish_s, finish_s,
                  (unsigned long long)engine.GetRecordCount());
      FoundFileList top;
      engine.GetFolderItems(nullptr, 0, top);
      size_t lost = 0, named = 0;
      for (const FoundFileRecord& r : top)
        (std::strncmp(r.Name, "LostFolder", 10) == 0 ? lost : named) += r.IsFolder ? 1 : 0;
      std::printf("top level: %zu folders named, %zu lost\n", named, lost);
      std::printf("plain read of the same image: %.2f s (rebuild / read %.2f)\n", read_s,
                  read_s > 0 ? total_s / read_s : 0.0);
      std::printf("peak RSS: %.1f MiB\n", halvo::bench::PeakRssKiB() / 1024.0);
    }
    // Per sector that is no directory sector: random bytes and zeros.
    std::vector<uint8_t> noise(64u << 20);
    std::mt19937_64 rng(7);
    for (size_t i = 0; i < noise.size(); i += 8) {
      const uint64_t v = rng();
      std::memcpy(noise.data() + i, &v, 8);
    }
    std::memset(noise.data(), 0, noise.size() / 4);
    const size_t sectors = noise.size() / 512;
    const auto t0 = Clock::now();
    size_t hits = 0;
    for (size_t s = 0; s < sectors; ++s) {
      const uint8_t* p = noise.data() + s * 512;
      hits += IsDotDotPair(p, 512) || IsFatDirectoryCluster(p, 512);
    }
    const double per_other = Seconds(t0) / sectors * 1e9;
    std::printf("non-directory sector: %.1f ns (%zu sectors, %zu taken for directory)\n", per_other,
                sectors, hits);

  }
  DeleteTree(work);
  return status;
}
