// Layer: carving. Carving throughput: the carving engine sweeps a 1 GiB image of
// random data with real media files laid in (made with ImageMagick, ffmpeg and
// sox), sector by sector as the deep sweep hands them over, reading 64 KiB at a
// time and skipping what each carved file covers; next to it, dd reads the same
// bytes and PhotoRec (package testdisk, when installed) carves them. The image
// is in the page cache for all three, so the figures compare the work done on
// the data, and the runs alternate. Writes one temporary image, a small
// catalogue and PhotoRec's finds into one temporary folder, deleted at the end.
//
//   bench_carve                      the measure (needs about 1 GiB in $TMPDIR)
//   bench_carve --carve IMAGE OUT    carve IMAGE and recover every find into OUT
//                                    (used by bench/carve_compare.sh)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "carving/file_type_recovery.h"
#include "catalogue/scan_session.h"
#include "common/sector_reader.h"
#include "platform/fs.h"

using namespace halvo;

namespace {

constexpr uint64_t kSector = 512;
constexpr uint64_t kImageBytes = 1ull << 30;
constexpr uint32_t kChunkSectors = 65536 / kSector;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string MakeTempDir(const char* tag) {
  const char* base = std::getenv("TMPDIR");
  std::string t = std::string(base && *base ? base : "/tmp") + "/halvo-" + tag + "-XXXXXX";
  if (!::mkdtemp(t.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return t;
}

bool Run(const std::string& cmd) { return std::system((cmd + " > /dev/null 2>&1").c_str()) == 0; }

struct Sweep {
  uint64_t files = 0;
  uint64_t chunks = 0;
  int result = 0;
};

// The deep sweep's loop over a range, with every sector handed to the carver.
Sweep SweepImage(CFileTypeRecovery& engine, CSectorReader& reader) {
  Sweep out;
  ClearCarvedTsRanges();  // as the deep engine does when a scan starts
  const uint64_t total = reader.TotalSectors();
  std::vector<uint8_t> chunk(kChunkSectors * kSector);
  uint64_t pos = 0;
  while (pos < total) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunkSectors, total - pos));
    uint32_t got = 0;
    reader.ReadSectors(chunk.data(), n, pos, kSector, got);
    ++out.chunks;
    const auto hold = CFileTypeRecovery::HoldLibrary();
    uint64_t i = 0;
    while (i < got) {
      uint64_t skip = 1;
      const int rc = engine.CarveSector(chunk.data() + i * kSector, kSector, pos + i, pos, total,
                                        -1, &reader, kSector, skip, out.files);
      if (rc == RECOVERY_CANCELLED) {
        out.result = rc;
        return out;
      }
      i += skip;
    }
    pos += std::max<uint64_t>(i, n);
  }
  return out;
}

void UseTempDataHome(const std::string& dir) {
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ResetScanSessionManager(DefaultStoreFolder());
}

int CarveAndRecover(const std::string& image, const std::string& out_dir) {
  const std::string home = MakeTempDir("carve-home");
  UseTempDataHome(home);
  int status = 0;
  {
    CFileTypeRecovery engine;
    CSectorReader reader;
    if (engine.OpenImage(image, 1001) != 0 || reader.OpenImageFile(image) != 0) {
      std::fprintf(stderr, "cannot open %s\n", image.c_str());
      status = 1;
    } else {
      const Sweep sweep = SweepImage(engine, reader);
      FoundFileList list;
      engine.GetFolderItems(nullptr, 0, list);
      CreateDirectories(out_dir);
      int failed = 0;
      for (const FoundFileRecord& r : list)
        if (engine.Recover(&r, out_dir + "/" + r.Name, 0) != 0) ++failed;
      std::printf("carved %llu files, %d failed to recover\n",
                  static_cast<unsigned long long>(sweep.files), failed);
    }
  }
  ResetScanSessionManager();
  DeleteTree(home);
  return status;
}

// Media laid into the bench image, made once with the packaged tools.
std::vector<std::string> MakeMedia(const std::string& dir) {
  const std::string ff = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
  const std::string v = "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 ";
  const std::string a = "-f lavfi -i sine=frequency=440:duration=2 ";
  const std::string im = "/usr/bin/convert -size 640x480 plasma:fractal ";
  const std::vector<std::pair<std::string, std::string>> recipes = {
      {"a.jpg", im + "-strip {out}"},
      {"a.png", im + "-strip {out}"},
      {"a.gif", "/usr/bin/convert -size 160x120 plasma:fractal {out}"},
      {"a.bmp", "/usr/bin/convert -size 160x120 plasma:fractal BMP3:{out}"},
      {"a.tif", im + "{out}"},
      {"a.avi", ff + v + a + "-shortest {out}"},
      {"a.mp4", ff + v + a + "-shortest {out}"},
      {"a.mov", ff + v + a + "-shortest {out}"},
      {"a.mkv", ff + v + a + "-shortest {out}"},
      {"a.wmv", ff + v + a + "-shortest {out}"},
      {"a.ts", ff + v + a + "-shortest -f mpegts {out}"},
      {"a.mp3", ff + a + "-write_id3v1 1 -metadata title=bench {out}"},
      {"a.wav", "sox -n -r 22050 -c 1 -b 16 {out} synth 2 sine 440"},
  };
  std::vector<std::string> out;
  for (const auto& [name, recipe] : recipes) {
    std::string cmd = recipe;
    const std::string path = dir + "/" + name;
    cmd.replace(cmd.find("{out}"), 5, "'" + path + "'");
    uint64_t size = 0;
    if (!Run(cmd) || GetFileSize(path, size) != 0 || size == 0) {
      std::fprintf(stderr, "skipping %s: could not make it\n", name.c_str());
      continue;
    }
    out.push_back(path);
  }
  return out;
}

int Measure() {
  const std::string work = MakeTempDir("bench-carve");
  const std::string home = work + "/home";
  CreateDirectories(home);
  UseTempDataHome(home);
  const std::vector<std::string> media = MakeMedia(work);
  std::vector<std::string> blobs;
  uint64_t media_bytes = 0;
  for (const std::string& m : media) {
    std::string data;
    ReadWholeFile(m, data, 64ull << 20);
    media_bytes += data.size();
    blobs.push_back(std::move(data));
  }

  // 1 GiB: random data, and one media file every 2 MiB at a random sector of it,
  // with zeros in front (a transport stream's start test wants no sync byte just
  // before it).
  const std::string image = work + "/bench.img";
  uint64_t laid = 0;
  {
    PlatformFile f;
    if (f.OpenForWrite(image, WriteMode::CreateNew) != 0) return 1;
    std::mt19937_64 rng(1);
    std::vector<uint8_t> block(2 << 20);
    size_t next = 0;
    for (uint64_t at = 0; at < kImageBytes; at += block.size()) {
      for (size_t i = 0; i < block.size(); i += 8) {
        const uint64_t r = rng();
        std::memcpy(block.data() + i, &r, 8);
      }
      if (!blobs.empty()) {
        const std::string& b = blobs[next++ % blobs.size()];
        const size_t room = block.size() / kSector - 2 - (b.size() + kSector - 1) / kSector;
        if (static_cast<int64_t>(room) > 0) {
          const size_t s = 1 + rng() % room;
          std::memset(block.data() + (s - 1) * kSector, 0, kSector);
          std::memcpy(block.data() + s * kSector, b.data(), b.size());
          const size_t end = (s * kSector + b.size() + kSector - 1) / kSector * kSector;
          std::memset(block.data() + s * kSector + b.size(), 0, end - s * kSector - b.size());
          ++laid;
        }
      }
      if (f.WriteAt(at, block.data(), block.size()) != 0) return 1;
    }
    if (f.CloseChecked() != 0) return 1;
  }

  // Warm the cache, then alternate: carve, dd, PhotoRec, five times; the best of each.
  Run("dd if='" + image + "' of=/dev/null bs=64k");
  const bool have_photorec = Run("command -v photorec");
  const double mib = static_cast<double>(kImageBytes) / (1024.0 * 1024.0);
  std::printf("image: 1024 MiB random data with %llu media files laid in (%zu kinds, %.1f MiB)\n",
              static_cast<unsigned long long>(laid), blobs.size(),
              static_cast<double>(media_bytes) / (1024.0 * 1024.0));
  double best_carve = 1e9, best_dd = 1e9, best_pr = 1e9;
  for (int round = 1; round <= 5; ++round) {
    Sweep sweep;
    double carve_s = 0;
    {
      CFileTypeRecovery engine;
      CSectorReader reader;
      if (engine.OpenImage(image, 1001) != 0 || reader.OpenImageFile(image) != 0) return 1;
      const double t0 = Now();
      sweep = SweepImage(engine, reader);
      carve_s = Now() - t0;
    }
    const double t1 = Now();
    const bool dd_ok = Run("dd if='" + image + "' of=/dev/null bs=64k");
    const double dd_s = Now() - t1;
    double pr_s = 0;
    if (have_photorec) {
      // Its finds go into the work folder; photorec.log into the current folder.
      const std::string out = work + "/pr" + std::to_string(round);
      const double t2 = Now();
      Run("cd '" + work + "' && photorec /log /d '" + out + "' /cmd '" + image +
          "' partition_none,options,paranoid,fileopt,everything,enable,wholespace,search"
          " < /dev/null");
      pr_s = Now() - t2;
      Run("rm -rf '" + out + "'*");
    }
    std::printf("round %d: carving sweep %.3f s = %.0f MiB/s (%llu files carved)", round, carve_s,
                mib / carve_s, static_cast<unsigned long long>(sweep.files));
    if (dd_ok) std::printf("; dd bs=64k %.3f s = %.0f MiB/s", dd_s, mib / dd_s);
    if (pr_s > 0) std::printf("; photorec %.3f s = %.0f MiB/s", pr_s, mib / pr_s);
    std::printf("\n");
    best_carve = std::min(best_carve, carve_s);
    if (dd_ok) best_dd = std::min(best_dd, dd_s);
    if (pr_s > 0) best_pr = std::min(best_pr, pr_s);
  }
  std::printf("best: sweep %.0f MiB/s", mib / best_carve);
  if (best_dd < 1e9) std::printf(", dd %.0f MiB/s (sweep/dd %.2f)", mib / best_dd, best_dd / best_carve);
  if (best_pr < 1e9)
    std::printf(", photorec %.0f MiB/s (sweep %.1fx photorec)", mib / best_pr, best_pr / best_carve);
  std::printf("\n");

  ResetScanSessionManager();
  DeleteTree(work);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--carve") == 0) return CarveAndRecover(argv[2], argv[3]);
  if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--carve IMAGE OUT_DIR]\n", argv[0]);
    return 2;
  }
  return Measure();
}
