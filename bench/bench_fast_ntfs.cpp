// Measures the fast NTFS engine (engines layer): the scan of a volume's master
// file table, in records per second, next to The Sleuth Kit's `fls -r -d` on
// the same image, and the loading of the allocation bitmap.
// Usage: bench_fast_ntfs [files] (default 100,000).
// The volume is made with mkntfs and filled through an ntfs-3g FUSE mount
// (needs root and /dev/fuse): folders of 1,000 small files, every second file
// deleted. Everything lives in a temporary folder that is deleted at the end
// (about 150 MB of image for 100,000 files).
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/bench_util.h"
#include "catalogue/scan_session.h"
#include "engines/fast_ntfs_recovery.h"
#include "platform/fs.h"

namespace {

using halvo::bench::Clock;
using halvo::bench::Seconds;

using halvo::bench::PeakRssKiB;
using halvo::bench::Populate;
using halvo::bench::Quote;
using halvo::bench::Run;

}  // namespace

int main(int argc, char** argv) {
  using namespace halvo;
  long files = 100000;
  if (argc > 1) files = std::atol(argv[1]);
  if (files < 1 || files > 2000000) {
    std::fprintf(stderr, "files must be 1..2000000\n");
    return 2;
  }
  if (Run("command -v mkntfs > /dev/null && command -v ntfs-3g > /dev/null") != 0) {
    std::fprintf(stderr, "needs mkntfs and ntfs-3g\n");
    return 1;
  }
  const std::string folder = halvo::bench::MakeBenchFolder("halvo-bench-ntfs");
  if (folder.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string image = folder + "/volume.img";
  const std::string mnt = folder + "/mnt";
  int rc = 0;

  // About 1.5 KiB of table and index per file, with room to spare.
  const long long mib = 64 + files * 3 / 1000;
  auto t0 = Clock::now();
  if (Run("truncate -s " + std::to_string(mib) + "M " + Quote(image)) != 0 ||
      Run("mkntfs -F -q -Q " + Quote(image) + " > /dev/null 2>&1") != 0 || !Populate(image, mnt, files)) {
    std::fprintf(stderr, "could not build the volume (a FUSE mount needs root and /dev/fuse)\n");
    Run("umount " + Quote(mnt) + " > /dev/null 2>&1");
    DeleteTree(folder);
    return 1;
  }
  std::printf("volume: %lld MiB, %ld files, %ld deleted; built in %.1f s\n", mib, files, (files + 1) / 2,
              Seconds(t0));

  double best = 1e9;
  uint64_t found = 0, records = 0;
  for (int round = 0; round < 3 && rc == 0; ++round) {
    CFastNtfsRecovery engine;
    auto t = Clock::now();
    if (engine.OpenImage(image, 1001) != 0 || engine.Scan(nullptr) != 0) {
      std::fprintf(stderr, "scan failed\n");
      rc = 1;
      break;
    }
    const double s = Seconds(t);
    if (s < best) best = s;
    found = engine.GetRecordCount();
    uint64_t table = 0;
    for (const PlacedRun& r : PlaceRuns(engine.MftRuns())) table += r.clusters;
    records = table * engine.SectorsPerCluster() * engine.BytesPerSector() / engine.RecordSize();
    if (round == 0) {
      auto tb = Clock::now();
      const int bm = engine.LoadAllocationBitmap();
      std::printf("bitmap: %s, %zu bytes in %.3f s\n", bm == 0 ? "loaded" : "failed", engine.Bitmap().size(),
                  Seconds(tb));
    }
    DeleteTree(GetScanSessionManager().GetSessionFolder());
  }
  if (rc == 0) {
    std::printf("fast scan: %llu table records in %.3f s: %.0f records/s; %llu catalogue records\n",
                static_cast<unsigned long long>(records), best, records / best,
                static_cast<unsigned long long>(found));
    if (Run("command -v fls > /dev/null") == 0) {
      auto t = Clock::now();
      const int fls = Run("fls -r -d " + Quote(image) + " > /dev/null");
      const double s = Seconds(t);
      std::printf("fls -r -d: %.3f s (%.0f records/s)%s\n", s, records / s, fls == 0 ? "" : " (failed)");
    }
    std::printf("peak RSS: %ld KiB\n", PeakRssKiB());
  }
  DeleteTree(folder);
  return rc;
}
