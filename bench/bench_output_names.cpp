// Layer: common. Writing N files of one name into one folder, as recovering a
// folder of same-named files does: each gets its "(n)" name from MakeUniquePath
// and is created with CreateNewOutputFile. Prints the time for N = 2,000 and
// 8,000 (empty files in a temporary folder, removed afterwards).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_util.h"
#include "common/output_names.h"
#include "platform/file.h"
#include "platform/fs.h"

using namespace halvo;

int main() {
  char pattern[] = "/tmp/halvo-bench-names-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (!made) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string root = made;
  int rc = 0;
  for (int n : {2000, 8000}) {
    const std::string folder = JoinPath(root, std::to_string(n));
    if (CreateDirectories(folder) != 0) {
      rc = 1;
      break;
    }
    const auto start = bench::Clock::now();
    for (int i = 0; i < n && rc == 0; ++i) {
      PlatformFile file;
      std::string used;
      if (CreateNewOutputFile(JoinPath(folder, "IMG_0001.JPG"), file, used) != 0) rc = 1;
    }
    std::printf("%d files of one name: %.3f s\n", n, bench::Seconds(start));
  }
  DeleteTree(root);
  return rc;
}
