// Measures the fast FAT engine (engines layer): the scan of a FAT32 volume whose
// folders hold 100,000 deleted entries (entries per second), and the recovery of
// a 128 MiB deleted file and of a 128 MiB file whose chain runs through the table
// in pieces, against a plain copy of the same bytes (MB/s).
// Usage: bench_fast_fat [entries] [reverse] [cold] (default 100,000 entries; at most
// 250,000). "reverse" lays the files' data in the reverse order of their entries;
// "cold" drops the image's pages from the page cache before the scan, so that it
// reads from the disk. The scan's reads are counted, and those that go backwards.
// Needs mkfs.fat. Everything goes into a temporary folder deleted at the end:
// a sparse 2 GiB image (about 300 MB of it written) and one 128 MiB output at a time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "catalogue/scan_session.h"
#include "engines/core/fat_structures.h"
#include "engines/core/le_bytes.h"
#include "engines/fast_fat_recovery.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tests/support/process_io.h"

namespace {

using namespace halvo;
using halvo::bench::Clock;
using halvo::bench::Seconds;

constexpr uint64_t kBigBytes = 128ull << 20;


struct Image {
  PlatformFile file;
  FatGeometry g{};
  uint64_t ClusterOffset(uint32_t c) const {
    return (uint64_t(g.DataStart) + uint64_t(c - 2) * g.SectorsPerCluster) * g.BytesPerSector;
  }
  int SetFat(uint32_t c, uint32_t value) {
    uint8_t b[4];
    std::memcpy(b, &value, 4);
    for (uint32_t t = 0; t < g.NumberOfFats; ++t) {
      const uint64_t at = (uint64_t(g.FatStart) + uint64_t(t) * g.SectorsPerFat) * g.BytesPerSector + 4ull * c;
      if (int rc = file.WriteAt(at, b, 4)) return rc;
    }
    return 0;
  }
};

// A 32-byte short entry.
void PutEntry(uint8_t* p, const char* name11, uint8_t attr, uint32_t cluster, uint32_t size,
              bool deleted) {
  std::memset(p, 0, 32);
  std::memcpy(p, name11, 11);
  if (deleted) p[0] = 0xE5;
  p[11] = attr;
  const uint16_t time = (12 << 11) | (30 << 5), date = ((2015 - 1980) << 9) | (6 << 5) | 15;
  std::memcpy(p + 14, &time, 2);
  std::memcpy(p + 16, &date, 2);
  std::memcpy(p + 18, &date, 2);
  const uint16_t hi = cluster >> 16, lo = cluster & 0xFFFF;
  std::memcpy(p + 20, &hi, 2);
  std::memcpy(p + 22, &time, 2);
  std::memcpy(p + 24, &date, 2);
  std::memcpy(p + 26, &lo, 2);
  std::memcpy(p + 28, &size, 4);
}

// Copies `bytes` at `offset` of the image into a new file in 64 KiB pieces.
int PlainCopy(const std::string& image, uint64_t offset, uint64_t bytes, const std::string& out) {
  PlatformFile in, o;
  if (int rc = in.OpenReadOnly(image)) return rc;
  if (int rc = o.OpenForWrite(out, WriteMode::CreateAlways)) return rc;
  std::vector<uint8_t> buf(65536);
  for (uint64_t done = 0; done < bytes;) {
    size_t got = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), bytes - done));
    if (int rc = in.ReadAt(offset + done, buf.data(), want, got)) return rc;
    if (got == 0) return 30;
    if (int rc = o.Append(buf.data(), got)) return rc;
    done += got;
  }
  return o.CloseChecked();
}

bool SameBytes(const std::string& a, const std::string& b) {
  std::string x, y;
  return ReadWholeFile(a, x, 1ull << 30) == 0 && ReadWholeFile(b, y, 1ull << 30) == 0 && x == y;
}

// The image, read-only, every read's place noted: how many reads, and how many
// start before the one before them (a seek back on a disk).
class NotingSource : public ISectorSource {
 public:
  NotingSource(PlatformFile file, long long* reads, long long* backwards)
      : file_(std::move(file)), reads_(reads), backwards_(backwards) {
    if (file_.Size(size_) != 0) size_ = 0;
  }
  int ReadAt(uint64_t offset, void* buffer, size_t length, size_t& got) override {
    ++*reads_;
    *backwards_ += offset < last_;
    last_ = offset;
    return file_.ReadAt(offset, buffer, length, got);
  }
  uint64_t SizeBytes() const override { return size_; }

 private:
  PlatformFile file_;
  uint64_t size_ = 0;
  uint64_t last_ = 0;
  long long* reads_;
  long long* backwards_;
};

int Run(const std::string& folder, uint32_t entries, bool reverse, bool cold) {
  const std::string image_path = folder + "/fat32.img";
  // 2 GiB, 4 KiB clusters: about 524,000 clusters.
  if (std::system(("mkfs.fat -C -F 32 -S 512 -s 8 '" + image_path + "' 2097152 > /dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "mkfs.fat failed (is dosfstools installed?)\n");
    return 1;
  }
  Image img;
  if (img.file.OpenForWrite(image_path, WriteMode::OpenExisting)) return 1;
  std::vector<uint8_t> boot(4096);
  size_t got = 0;
  img.file.ReadAt(0, boot.data(), boot.size(), got);
  if (got != boot.size() || !ReadFatGeometry(boot.data(), boot.size(), img.g)) return 1;
  const uint32_t cluster_bytes = img.g.ClusterBytes;

  // Folders D0, D1 ... in clusters from 3 on; each holds ".", ".." and its share
  // of deleted entries (90% pictures, 10% videos; at most 60,000 a folder), one
  // cluster each of data from cluster 20,000 on, with a picture's or a video's
  // first bytes.
  const uint32_t kFolders = std::max<uint32_t>(4, (entries + 59999) / 60000);
  const uint32_t per_folder = (entries + kFolders - 1) / kFolders;
  const uint32_t folder_clusters = ((per_folder + 2) * 32 + cluster_bytes - 1) / cluster_bytes;
  constexpr uint32_t kFirstFileCluster = 20000;
  uint32_t next_folder_cluster = 3;
  std::vector<uint8_t> root(cluster_bytes, 0);
  const uint8_t jpeg_head[16] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1};
  const uint8_t mp4_head[16] = {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0};
  uint32_t made = 0;
  for (uint32_t f = 0; f < kFolders; ++f) {
    const uint32_t first = next_folder_cluster;
    next_folder_cluster += folder_clusters;
    char name[12];
    std::snprintf(name, sizeof name, "D%u         ", f);
    PutEntry(&root[32 * f], name, 0x10, first, 0, false);
    std::vector<uint8_t> dir(uint64_t(folder_clusters) * cluster_bytes, 0);
    PutEntry(&dir[0], ".          ", 0x10, first, 0, false);
    PutEntry(&dir[32], "..         ", 0x10, 0, 0, false);
    for (uint32_t i = 0; i < per_folder && made < entries; ++i, ++made) {
      const bool video = i % 10 == 9;
      std::snprintf(name, sizeof name, "%c%07u%s", 'F', i, video ? "MP4" : "JPG");
      const uint32_t c = kFirstFileCluster + (reverse ? entries - 1 - made : made);
      PutEntry(&dir[32 * (i + 2)], name, 0x20, c, 4000, true);
      if (img.file.WriteAt(img.ClusterOffset(c), video ? mp4_head : jpeg_head, 16)) return 1;
    }
    if (img.file.WriteAt(img.ClusterOffset(first), dir.data(), dir.size())) return 1;
    for (uint32_t c = first; c < first + folder_clusters; ++c)
      if (img.SetFat(c, c + 1 == first + folder_clusters ? 0x0FFFFFFF : c + 1)) return 1;
  }

  // A deleted 128 MiB file over free clusters (a used cluster right after it),
  // and a 128 MiB live file of 8-cluster pieces one piece apart, in a deleted folder.
  std::vector<uint8_t> chunk(1 << 20);
  uint32_t seed = 12345;
  auto fill = [&] {
    for (auto& b : chunk) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  };
  const uint32_t big_clusters = static_cast<uint32_t>(kBigBytes / cluster_bytes);
  const uint32_t big_first = kFirstFileCluster + entries + 64;
  for (uint64_t done = 0; done < kBigBytes; done += chunk.size()) {
    fill();
    if (img.file.WriteAt(img.ClusterOffset(big_first) + done, chunk.data(), chunk.size())) return 1;
  }
  img.SetFat(big_first + big_clusters, 0x0FFFFFFF);
  PutEntry(&root[32 * kFolders], "BIG     BIN", 0x20, big_first, static_cast<uint32_t>(kBigBytes), true);

  const uint32_t frag_first = big_first + big_clusters + 64;
  std::vector<uint32_t> frag_chain;
  for (uint32_t c = frag_first; frag_chain.size() < big_clusters; c += 16)
    for (uint32_t k = 0; k < 8 && frag_chain.size() < big_clusters; ++k) frag_chain.push_back(c + k);
  for (size_t i = 0; i < frag_chain.size(); ++i) {
    if ((i & 255) == 0) fill();
    if (img.file.WriteAt(img.ClusterOffset(frag_chain[i]), chunk.data() + (i & 255) * cluster_bytes, cluster_bytes))
      return 1;
    img.SetFat(frag_chain[i], i + 1 < frag_chain.size() ? frag_chain[i + 1] : 0x0FFFFFFF);
  }
  const uint32_t gone_dir = next_folder_cluster++;
  std::vector<uint8_t> gone(cluster_bytes, 0);
  PutEntry(&gone[0], ".          ", 0x10, gone_dir, 0, false);
  PutEntry(&gone[32], "..         ", 0x10, 0, 0, false);
  PutEntry(&gone[64], "PIECES  BIN", 0x20, frag_first, static_cast<uint32_t>(kBigBytes), false);
  img.file.WriteAt(img.ClusterOffset(gone_dir), gone.data(), gone.size());
  PutEntry(&root[32 * (kFolders + 1)], "GONE       ", 0x10, gone_dir, 0, true);
  img.file.WriteAt(img.ClusterOffset(img.g.RootFolderId), root.data(), root.size());
  if (img.file.CloseChecked()) return 1;

  if (cold) {
    // Written out first: only clean pages leave the cache.
    const int fd = ::open(image_path.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
      std::fprintf(stderr, "could not drop the image from the page cache\n");
      if (fd >= 0) ::close(fd);
      return 1;
    }
    ::close(fd);
  }
  // The scan.
  long long source_reads = 0, backwards = 0;
  ImageSourceOverride noting([&](const std::string& path) -> std::unique_ptr<ISectorSource> {
    PlatformFile file;
    if (path != image_path || file.OpenReadOnly(path) != 0) return nullptr;
    return std::make_unique<NotingSource>(std::move(file), &source_reads, &backwards);
  });
  CFastFatRecovery engine;
  if (engine.OpenImage(image_path, 1001)) return 1;
  source_reads = backwards = 0;
  const long long reads_before = test::ReadSyscalls();
  auto t0 = Clock::now();
  if (int rc = engine.Scan(nullptr)) {
    std::fprintf(stderr, "scan failed: %d\n", rc);
    return 1;
  }
  const double scan_s = Seconds(t0);
  const long long scan_reads = test::ReadSyscalls() - reads_before;
  int32_t found = 0;
  engine.GetFolderFileCount(nullptr, 0, found);
  t0 = Clock::now();
  const int bitmap_rc = engine.LoadAllocationBitmap();
  const double bitmap_s = Seconds(t0);
  std::printf("scan%s%s: %u deleted entries in %u folders, %d files found, %.3f s, %.0f entries/s\n",
              reverse ? " (data in reverse order)" : "", cold ? " (cold)" : "", entries, kFolders,
              found, scan_s, entries / scan_s);
  std::printf("scan: %lld reads of the image, %lld of them backwards\n", source_reads, backwards);
  // The catalogue's own file writes are not reads; what the scan reads is the
  // directories, the table and each deleted entry's first sector.
  if (reads_before >= 0)
    std::printf("scan: %lld read calls (%.2f per deleted entry)\n", scan_reads,
                static_cast<double>(scan_reads) / entries);
  std::printf("allocation bitmap: %u clusters, %.3f s (result %d)\n", engine.ClusterCount(),
              bitmap_s, bitmap_rc);

  // The recoveries, each against a plain copy of the same bytes (run first, so
  // that both read from the page cache).
  FoundFileList top;
  engine.GetFolderItems(nullptr, 0, top);
  const FoundFileRecord* big = nullptr;
  const FoundFileRecord* gone_rec = nullptr;
  for (const FoundFileRecord& r : top) {
    if (std::strcmp(r.Name, "!ig.bin") == 0) big = &r;
    if (std::strcmp(r.Name, "!one") == 0) gone_rec = &r;
  }
  FoundFileList inside;
  if (gone_rec) engine.GetFolderItems(gone_rec, 1, inside);
  if (!big || inside.size() != 1) {
    std::fprintf(stderr, "the test files were not found\n");
    return 1;
  }
  const std::string out = folder + "/out.bin", plain = folder + "/plain.bin";
  struct Case {
    const char* what;
    const FoundFileRecord* record;
    uint64_t offset;  // of the bytes a plain copy reads (the pieces' file: its first piece on)
  };
  const Case cases[] = {
      {"deleted file, free clusters", big, img.ClusterOffset(big_first)},
      {"file in pieces, through the table", &inside[0], img.ClusterOffset(frag_first)},
  };
  for (const Case& c : cases) {
    // For the file in pieces the plain copy reads as many bytes in one run. Each is
    // run three times, alternating, and the best time counts.
    double plain_s = 1e9, rec_s = 1e9;
    int rc = 0;
    bool same = true;
    for (int round = 0; round < 3; ++round) {
      t0 = Clock::now();
      if (PlainCopy(image_path, c.offset, kBigBytes, plain)) return 1;
      plain_s = std::min(plain_s, Seconds(t0));
      t0 = Clock::now();
      rc = engine.Recover(c.record, out, 0);
      rec_s = std::min(rec_s, Seconds(t0));
      if (c.record == big && round == 0) same = SameBytes(out, plain);
      DeleteFilePath(out);
      DeleteFilePath(plain);
    }
    std::printf("recover %s: %.0f MB/s (%.3f s, result %d%s); plain copy %.0f MB/s (%.3f s)\n",
                c.what, kBigBytes / 1e6 / rec_s, rec_s, rc, same ? "" : ", BYTES DIFFER",
                kBigBytes / 1e6 / plain_s, plain_s);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  long long entries = 100000;
  bool reverse = false, cold = false;
  if (argc > 1) entries = std::atoll(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "reverse") {
      reverse = true;
    } else if (word == "cold") {
      cold = true;
    } else {
      std::fprintf(stderr, "unknown word %s (reverse, cold)\n", argv[i]);
      return 2;
    }
  }
  if (entries < 1 || entries > 250000) {
    std::fprintf(stderr, "entries must be 1..250000\n");
    return 2;
  }
  const char* base = std::getenv("TMPDIR");
  std::string folder = std::string(base && *base ? base : "/tmp") + "/halvo-bench-fat-XXXXXX";
  if (!::mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  ::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
  halvo::ResetScanSessionManager();
  const int rc = Run(folder, static_cast<uint32_t>(entries), reverse, cold);
  halvo::ResetScanSessionManager(folder + "/gone");
  halvo::DeleteTree(folder);
  return rc;
}
