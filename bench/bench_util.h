#pragma once
// Small timing and memory helpers shared by the benchmark programs.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "catalogue/scan_session.h"
#include "platform/fs.h"

namespace halvo::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// How many times a second `once` runs, over about `seconds`.
template <typename F>
double Rate(double seconds, F&& once) {
  long n = 0;
  auto start = Clock::now();
  do {
    once();
    ++n;
  } while (Seconds(start) < seconds);
  return n / Seconds(start);
}

// Peak resident set of this process so far.
inline long PeakRssKiB() {
  struct rusage ru;
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// A new folder under $TMPDIR (else /tmp) named from `name`, made the store of
// catalogues; empty when it cannot be made.
inline std::string MakeBenchFolder(const std::string& name) {
  const char* base = std::getenv("TMPDIR");
  std::string folder = std::string(base && *base ? base : "/tmp") + "/" + name + "-XXXXXX";
  if (!::mkdtemp(folder.data())) return "";
  ::setenv("XDG_DATA_HOME", (folder + "/store").c_str(), 1);
  ResetScanSessionManager();
  return folder;
}

inline int Run(const std::string& command) {
  const int rc = std::system(command.c_str());
  return (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
}

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Fills an NTFS image through a FUSE mount (needs root and /dev/fuse): folders
// of 1,000 small files, every second file deleted. False when it cannot.
inline bool Populate(const std::string& image, const std::string& mnt, long files) {
  if (CreateDirectories(mnt) != 0) return false;
  if (Run("ntfs-3g " + Quote(image) + " " + Quote(mnt) + " > /dev/null 2>&1") != 0) return false;
  bool ok = true;
  for (long i = 0; i < files && ok; ++i) {
    const std::string dir = mnt + "/DIR" + std::to_string(i / 1000);
    if (i % 1000 == 0) ok = ::mkdir(dir.c_str(), 0755) == 0;
    std::ofstream f(dir + "/IMG_" + std::to_string(i) + (i % 10 == 3 ? ".mov" : ".jpg"), std::ios::binary);
    f << "file number " << i << '\n';
    ok = ok && f.good();
  }
  for (long i = 0; i < files && ok; i += 2) {
    const std::string path =
        mnt + "/DIR" + std::to_string(i / 1000) + "/IMG_" + std::to_string(i) + (i % 10 == 3 ? ".mov" : ".jpg");
    ok = ::unlink(path.c_str()) == 0;
  }
  ok = Run("umount " + Quote(mnt)) == 0 && ok;
  return ok;
}

}  // namespace halvo::bench
