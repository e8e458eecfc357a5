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

bool AbstractAddress(const std::string& name, sockaddr_un& addr, socklen_t& len) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  if (name.empty() || name.size() + 1 > sizeof addr.sun_path) return false;
  for (size_t i = 0; i < name.size(); ++i) addr.sun_path[i + 1] = name[i];
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return true;
}

}  // namespace

int IsAlreadyRunningNamed(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  if (HeldNames().count(name)) return 0;  // this process is the instance
  // A socket in the abstract namespace: the system lets one process bind a name
  // and frees it when that process ends, whatever way it ends, with no file left over.
  sockaddr_un addr;
  socklen_t len;
  if (!AbstractAddress(name, addr, len)) return 0;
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

namespace {

std::map<std::string, std::function<bool()>>& InstanceHandlers() {
  // Never destroyed: the listening thread may still look at it while the process ends.
  static auto* handlers = new std::map<std::string, std::function<bool()>>;
  return *handlers;
}

constexpr char kShowRequest = 'S';

void ServeInstanceRequests(std::string name, int fd) {
  for (;;) {
    const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    char request = 0;
    char answer = '0';
    // Only a peer of the same user may ask (the name is in a shared namespace).
    ucred cred{};
    socklen_t credLen = sizeof cred;
    const bool sameUser = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) == 0 && cred.uid == ::getuid();
    if (sameUser && ::read(peer, &request, 1) == 1 && request == kShowRequest) {
      std::function<bool()> handler;
      {
        std::lock_guard<std::mutex> lock(g_instance_mutex);
        handler = InstanceHandlers()[name];
      }
      if (handler && handler()) answer = '1';
    }
    (void)!::write(peer, &answer, 1);
    ::close(peer);
  }
}

}  // namespace

int SetInstanceRequestHandler(const std::string& name, std::function<bool()> handler) {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  auto held = HeldNames().find(name);
  if (held == HeldNames().end()) return 0;
  auto& handlers = InstanceHandlers();
  const bool listening = handlers.count(name) != 0;
  handlers[name] = std::move(handler);
  if (!listening) {
    if (::listen(held->second, 4) != 0) return 0;
    std::thread(ServeInstanceRequests, name, held->second).detach();
  }
  return 1;
}

int AskInstanceToShow(const std::string& name) {
  sockaddr_un addr;
  socklen_t len;
  if (!AbstractAddress(name, addr, len)) return 0;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // A running instance that hangs must not hang this start too.
  timeval wait{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  char answer = '0';
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0 && ::write(fd, &kShowRequest, 1) == 1 &&
      ::read(fd, &answer, 1) != 1)
    answer = '0';
  ::close(fd);
  return answer == '1' ? 1 : 0;
}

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
