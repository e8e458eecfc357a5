#include "system/system_helpers.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "platform/file.h"
#include "platform/fs.h"

namespace halvo {

struct SystemLock {
  std::recursive_mutex mutex;
};

SystemLock* CreateLock() {
  for (;;) {
    if (SystemLock* lock = new (std::nothrow) SystemLock) return lock;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
}

void DestroyLock(SystemLock* lock) { delete lock; }

int EnterLock(SystemLock* lock) {
  lock->mutex.lock();
  return 1;
}

int LeaveLock(SystemLock* lock) {
  lock->mutex.unlock();
  return 1;
}

const char* const kInstanceName = "Quenmar_Halvo_Video_Recovery_2019_For_Windows";

namespace {

std::mutex g_instance_mutex;
// Names this process holds, with their sockets, kept open until the process ends.
std::map<std::string, int>& HeldNames() {
  static auto* names = new std::map<std::string, int>;  // never destroyed: held to the very end
  return *names;
}

}  // namespace

int IsAlreadyRunningNamed(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  if (HeldNames().count(name)) return 0;  // this process is the instance
  // A socket in the abstract namespace: the system lets one process bind a name
  // and frees it when that process ends, whatever way it ends, with no file left over.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (name.empty() || name.size() + 1 > sizeof addr.sun_path) return 0;
  addr.sun_path[0] = '\0';
  for (size_t i = 0; i < name.size(); ++i) addr.sun_path[i + 1] = name[i];
  const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  // Close-on-exec: a player started later must not keep the name alive.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    const int err = errno;
    ::close(fd);
    return err == EADDRINUSE ? 1 : 0;
  }
  HeldNames()[name] = fd;
  return 0;
}

int IsAlreadyRunning() { return IsAlreadyRunningNamed(kInstanceName); }

std::string UsedMarkerPath() {
  return JoinPath(JoinPath(AppDataFolder(), "Quenmar Halvo Video Recovery"), "Used");
}

int HasUsedMarker() { return PathExists(UsedMarkerPath()) ? 1 : 0; }

int CreateUsedMarker() {
  const std::string path = UsedMarkerPath();
  CreateDirectories(ParentPath(path));  // an existing folder, or any failure, is no matter
  PlatformFile f;
  if (f.OpenForWrite(path, WriteMode::CreateNew) == 0) f.Close();
  return 0;
}

}  // namespace halvo
