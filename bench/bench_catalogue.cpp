// Measures the catalogue layer: appending records, flushing the indexes, reopening,
// searching by extension, counting and listing. Usage: bench_catalogue [records] (default 1,000,000).
// Everything is written into a temporary folder that is deleted at the end
// (about 346 bytes per record).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_util.h"
#include "catalogue/scan_log.h"
#include "common/text.h"
#include "platform/fs.h"

namespace {

using halvo::bench::Clock;
using halvo::bench::Seconds;

using halvo::bench::PeakRssKiB;

}  // namespace

// Runs the phases in order on one made-up catalogue: append, flush, close, reopen in a second
// object, search, then count and list. Once the catalogue is open, a failed step only sets rc to 1
// and the run goes on, so the figures are still printed and the folder is still deleted.
int main(int argc, char** argv) {
  using namespace halvo;
  long long records = 1000000;
  if (argc > 1) records = std::atoll(argv[1]);
  // atoll gives 0 for text that is not a number, so the lower bound refuses that too.
  if (records < 1 || records > 20000000) {
    std::fprintf(stderr, "records must be 1..20000000\n");
    return 2;
  }
  const char* base = std::getenv("TMPDIR");
  std::string folder = std::string(base && *base ? base : "/tmp") + "/halvo-bench-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so folder holds the real name afterwards.
  if (!::mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  int rc = 0;
  // A peak cannot fall, so each later reading also covers the phases before it.
  const long rss_start = PeakRssKiB();
  {
    // The inner scope ends both catalogue objects before the closing DeleteTree removes their
    // files.
    CScanLog log;
    if (log.OpenInFolder(folder, MakeCatalogueName(kCatalogueProFat, 0)) != 0) {
      std::fprintf(stderr, "open failed\n");
      DeleteTree(folder);
      return 1;
    }
    // A tree like a camera card: folders of 1,000 entries; one file in 100 is a video.
    const uint32_t kTopId = 2;
    // Record 0 is a folder, so this is set before the first file needs a parent.
    uint32_t folder_id = 0;
    char name[64];
    auto t0 = Clock::now();
    for (long long i = 0; i < records; ++i) {
      FoundFileRecord* r = log.AllocRecord();
      if (!r) {
        rc = 1;
        break;
      }
      r->EngineCode = ENGINE_PRO_FAT;
      r->HeaderOk = 1;
      r->ClusterSize = 4096;
      r->FileSize = 1000 + static_cast<uint64_t>(i);
      // Record 0 makes folder 1000 and records 1 to 999 are its files; record 1000 makes folder
      // 1001, and so on.
      if (i % 1000 == 0) {
        folder_id = 1000 + static_cast<uint32_t>(i / 1000);
        r->IsFolder = 1;
        r->ObjectId = folder_id;
        std::snprintf(name, sizeof name, "DIR%07u", folder_id);
        CopyToField(r->Name, sizeof r->Name, name);
        log.AddChild(kTopId, 0, r->RecordNumber, folder_id, r->Name);
      } else {
        r->ObjectId = static_cast<uint32_t>(i);
        // Records 7, 107, 207 and so on become videos, ten in each full folder. None of these
        // falls on a multiple of 1000, so no folder takes a video's place: 1,000,000 records hold
        // 10,000 videos.
        std::snprintf(name, sizeof name, "IMG_%07lld.%s", i, i % 100 == 7 ? "mov" : "jpg");
        CopyToField(r->Name, sizeof r->Name, name);
        log.AddChild(folder_id, 1, r->RecordNumber, r->ObjectId, nullptr);
      }
    }
    const double append_s = Seconds(t0);
    const long rss_append = PeakRssKiB();
    t0 = Clock::now();
    const int flush_rc = log.Flush();
    const double flush_s = Seconds(t0);
    if (flush_rc != 0) rc = 1;

    uint64_t record_bytes = 0, relation_bytes = 0;
    GetFileSize(log.RecordPath(), record_bytes);
    GetFileSize(log.RelationPath(), relation_bytes);

    // The bare file name is cut from the path because OpenInFolder takes the folder and the name
    // separately.
    const std::string path = log.RecordPath();
    const std::string name_only = path.substr(path.rfind('/') + 1);
    log.Close();
    t0 = Clock::now();
    CScanLog reopened;
    // The count must match what was asked for, so an append that stopped early or records lost on
    // the way to disk fail the run.
    if (reopened.OpenInFolder(folder, name_only) != 0 ||
        reopened.GetRecordCount() != static_cast<uint32_t>(records))
      rc = 1;
    const double open_s = Seconds(t0);
    const long rss_open = PeakRssKiB();

    t0 = Clock::now();
    FoundFileList found;
    // Success is 1 here, while the other calls checked in this function return 0. The number of
    // files found is printed but not compared with the expected one.
    const int search_rc = reopened.SearchByExtension(".\\.mov|", found);
    const double search_s = Seconds(t0);
    const long rss_search = PeakRssKiB();
    if (search_rc != 1) rc = 1;

    // What the result pages ask: the file count of the top level (the whole tree)
    // and every folder's listing, alternating, five rounds (best and worst kept).
    // The listing reuses one list, as a page that lists folder after folder does.
    double count_best = 1e9, count_worst = 0, list_best = 1e9, list_worst = 0;
    int32_t counted = 0;
    size_t listed = 0;
    FoundFileList out;
    for (int round = 0; round < 5; ++round) {
      // Each round times the count and the listing separately, so the two ranges printed below are
      // independent.
      t0 = Clock::now();
      if (reopened.CountFiles(0, counted) != 0) rc = 1;
      const double count_s = Seconds(t0);
      count_best = std::min(count_best, count_s);
      count_worst = std::max(count_worst, count_s);
      t0 = Clock::now();
      // Reset in each round, so the printed total is that of one listing of the tree and not the
      // sum of five.
      listed = 0;
      // Only the keys are used from the index; the records come through ListChildren, which is the
      // call being timed.
      for (const auto& [key, list] : reopened.Relations()) {
        out.clear();
        if (reopened.ListChildren(key, out) != 0) rc = 1;
        listed += out.size();
      }
      const double list_s = Seconds(t0);
      list_best = std::min(list_best, list_s);
      list_worst = std::max(list_worst, list_s);
    }
    std::printf("records                 %lld\n", records);
    // File sizes are in units of 1,000,000 bytes, while the memory figures below divide KiB by
    // 1024 to give MiB.
    std::printf("record file             %.1f MB, relation index %.1f MB\n", record_bytes / 1e6,
                relation_bytes / 1e6);
    std::printf("append (AllocRecord+AddChild)  %.3f s  %.0f records/s\n", append_s,
                records / append_s);
    std::printf("flush (tail + indexes)         %.3f s\n", flush_s);
    std::printf("search .\\.mov| (%zu found)    %.3f s  %.0f records/s\n", found.size(),
                search_s, records / search_s);
    std::printf("reopen (parse indexes)         %.3f s\n", open_s);
    std::printf("count files of the top level   %.3f-%.3f s  (%d files)\n", count_best,
                count_worst, counted);
    std::printf("list every folder              %.3f-%.3f s  (%zu records)\n", list_best,
                list_worst, listed);
    std::printf("peak RSS MiB: start %.1f, after append %.1f, after reopen %.1f, after search %.1f\n",
                rss_start / 1024.0, rss_append / 1024.0, rss_open / 1024.0, rss_search / 1024.0);
  }
  DeleteTree(folder);
  return rc;
}
