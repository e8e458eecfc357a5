// Measures the deep NTFS rebuilder (engines layer): FILE records parsed per
// second while a sweep reads every sector of a 1 GiB NTFS image in 64 KiB
// chunks, next to `dd bs=64k` over the same image, and the peak memory.
// Usage: bench_deep_ntfs [files] (default 100,000).
// The volume is made with mkntfs and filled through an ntfs-3g FUSE mount
// (needs root and /dev/fuse): folders of 1,000 small files, every second file
// deleted. Everything lives in a temporary folder that is deleted at the end.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_util.h"
#include "catalogue/scan_session.h"
#include "engines/professional_ntfs_recovery.h"
#include "platform/fs.h"
#include "tests/engines/deep_ntfs_sweep.h"

int main(int argc, char** argv) {
  using namespace halvo;
  using bench::Clock;
  using bench::Quote;
  using bench::Run;
  using bench::Seconds;
  long files = 100000;
  if (argc > 1) files = std::atol(argv[1]);
  if (files < 1 || files > 1000000) {
    std::fprintf(stderr, "files must be 1..1000000\n");
    return 2;
  }
  if (Run("command -v mkntfs > /dev/null && command -v ntfs-3g > /dev/null") != 0) {
    std::fprintf(stderr, "needs mkntfs and ntfs-3g\n");
    return 1;
  }
  const std::string folder = halvo::bench::MakeBenchFolder("halvo-bench-deep-ntfs");
  if (folder.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string image = folder + "/volume.img";
  const std::string mnt = folder + "/mnt";

  auto t0 = Clock::now();
  if (Run("truncate -s 1G " + Quote(image)) != 0 ||
      Run("mkntfs -F -q -Q " + Quote(image) + " > /dev/null 2>&1") != 0 ||
      !bench::Populate(image, mnt, files)) {
    std::fprintf(stderr, "could not build the volume (a FUSE mount needs root and /dev/fuse)\n");
    Run("umount " + Quote(mnt) + " > /dev/null 2>&1");
    DeleteTree(folder);
    return 1;
  }
  std::printf("volume: 1 GiB, %ld files, %ld deleted; built in %.1f s\n", files, (files + 1) / 2, Seconds(t0));

  int rc = 0;
  double best = 1e9;
  test::DeepNtfsSweepStats stats;
  uint64_t found = 0;
  for (int round = 0; round < 3; ++round) {
    CProfessionalNtfsRecovery engine;
    if (engine.OpenImage(image, 1001) != 0) {
      std::fprintf(stderr, "open failed\n");
      rc = 1;
      break;
    }
    auto t = Clock::now();
    stats = test::SweepDeepNtfs(engine, image, 0, engine.RangeSectorCount(), 128);
    const double s = Seconds(t);
    if (s < best) best = s;
    found = engine.GetRecordCount();
    DeleteTree(GetScanSessionManager().GetSessionFolder());
  }
  if (rc == 0) {
    std::printf("deep sweep: %llu FILE records in %.3f s: %.0f records/s, %.0f MiB/s; %llu catalogue records\n",
                static_cast<unsigned long long>(stats.records), best, stats.records / best, 1024.0 / best,
                static_cast<unsigned long long>(found));
    auto t = Clock::now();
    const int dd = Run("dd if=" + Quote(image) + " of=/dev/null bs=64k status=none");
    const double s = Seconds(t);
    std::printf("dd bs=64k: %.3f s (%.0f MiB/s)%s\n", s, 1024.0 / s, dd == 0 ? "" : " (failed)");
    std::printf("peak RSS: %ld KiB\n", bench::PeakRssKiB());
  }
  DeleteTree(folder);
  return rc;
}
