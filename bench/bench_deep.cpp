// Deep engine (engines/): the whole deep scan of an image through the factory:
// fast pass, sweep, rebuilders, carving and the four catalogues. Prints the
// time, the speed over the image's bytes, the finds and the peak resident set.
//   bench_deep IMAGE [STORE_FOLDER]
// The catalogues go into STORE_FOLDER (default: a folder beside the image) and
// are deleted at the end.
#include <cstdio>
#include <string>

#include "bench/bench_util.h"
#include "catalogue/scan_session.h"
#include "engines/professional_recovery.h"
#include "engines/recovery_engine_factory.h"
#include "platform/fs.h"

int main(int argc, char** argv) {
  using namespace halvo;
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_deep IMAGE [STORE_FOLDER]\n");
    return 2;
  }
  const std::string image = argv[1];
  const std::string store = argc > 2 ? argv[2] : image + ".store";
  ResetScanSessionManager(store);
  const auto start = bench::Clock::now();
  auto engine = CRecoveryEngineFactory::Instance().CreateForImage(image, 1001, 1);
  auto* deep = dynamic_cast<CProfessionalRecovery*>(engine.get());
  if (!deep) {
    std::fprintf(stderr, "no deep engine for %s\n", image.c_str());
    return 1;
  }
  const int rc = deep->Scan(nullptr);
  const double seconds = bench::Seconds(start);
  const double mib = static_cast<double>(deep->SectorCount()) * deep->BytesPerSector() / 1048576.0;
  std::printf("result %d\nseconds %.3f\nMiB %.0f\nMiB/s %.0f\nfinds %llu (fast %llu, fat %llu, ntfs %llu, carved %llu)\npeak_rss_MiB %.1f\n",
              rc, seconds, mib, seconds > 0 ? mib / seconds : 0.0,
              static_cast<unsigned long long>(deep->GetRecordCount()),
              static_cast<unsigned long long>(deep->FastMember() ? deep->FastMember()->GetRecordCount() : 0),
              static_cast<unsigned long long>(deep->FatMember().GetRecordCount()),
              static_cast<unsigned long long>(deep->NtfsMember().GetRecordCount()),
              static_cast<unsigned long long>(deep->CarvingMember().GetRecordCount()),
              bench::PeakRssKiB() / 1024.0);
  engine.reset();
  ResetScanSessionManager(store + "/gone");
  DeleteTree(store);
  return rc == 0 ? 0 : 1;
}
