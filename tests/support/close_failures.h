#pragma once
// Destinations whose close fails (a network or FUSE file system reporting a write
// error at close, a full disk), through the platform layer's test hook.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/file.h"
#include "platform/fs.h"
#include "tests/support/temp_dir.h"

#ifndef HALVO_EIO_CLOSE_FS
#define HALVO_EIO_CLOSE_FS ""
#endif

namespace halvo::test {

// While it lives, every checked close of a file under `folder` fails with `error`
// (the file is closed all the same); other files close as they do.
class CloseFailuresUnder {
 public:
  CloseFailuresUnder(const std::string& folder, int error) {
    Folder() = folder + "/";
    Error() = error;
    SetCloseFailureHookForTest(&Hook);
  }
  ~CloseFailuresUnder() { SetCloseFailureHookForTest(nullptr); }
  CloseFailuresUnder(const CloseFailuresUnder&) = delete;
  CloseFailuresUnder& operator=(const CloseFailuresUnder&) = delete;

 private:
  static std::string& Folder() {
    static std::string folder;
    return folder;
  }
  static int& Error() {
    static int error = 0;
    return error;
  }
  static int Hook(int fd) {
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path);
    if (n <= 0) return 0;
    return std::string(path, static_cast<size_t>(n)).rfind(Folder(), 0) == 0 ? Error() : 0;
  }
};

// A FUSE mount of a fresh folder (eio_close_fs) where every close of a file fails
// with EIO. `path` is empty where FUSE cannot be had (no libfuse3 when built, no
// /dev/fuse, no right to mount); unmounted at the end.
class FailingCloseMount {
 public:
  FailingCloseMount() {
    const std::string tool = HALVO_EIO_CLOSE_FS;
    if (tool.empty() || !PathExists("/dev/fuse") || !HaveTool("fusermount3")) return;
    // The tool returns once the mount is up, serving it in the background.
    if (RunCommand("'" + tool + "' '" + backing_.path() + "' '" + mount_.path() + "' 2>/dev/null") != 0) return;
    struct stat inside, above;
    if (::stat(mount_.path().c_str(), &inside) != 0 || ::stat(backing_.path().c_str(), &above) != 0 ||
        inside.st_dev == above.st_dev)
      return;
    path = mount_.path();
  }
  ~FailingCloseMount() {
    if (!path.empty()) RunCommand("fusermount3 -u -z '" + path + "'");
  }
  FailingCloseMount(const FailingCloseMount&) = delete;
  FailingCloseMount& operator=(const FailingCloseMount&) = delete;

  std::string path;

 private:
  TempDir backing_, mount_;
};

}  // namespace halvo::test
