#pragma once
// The kernel's count of this process's read system calls (/proc/self/io), for
// tests and benchmarks that bound how often a walk reads.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace halvo::test {

// Read system calls made so far, or -1 where the kernel does not count them.
inline long long ReadSyscalls() {
  const int fd = ::open("/proc/self/io", O_RDONLY);
  if (fd < 0) return -1;
  char text[512] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  const char* at = n > 0 ? std::strstr(text, "syscr:") : nullptr;
  return at ? std::atoll(at + 6) : -1;
}

}  // namespace halvo::test
