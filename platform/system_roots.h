#pragma once
// Where the system's views of devices, mounts and processes are read from.
// Tests point these at fake trees; the program keeps the defaults.
#include <cstddef>
#include <string>

namespace halvo {

struct SystemRoots {
  std::string sys_block = "/sys/block";               // one entry per whole disk
  std::string dev = "/dev";                           // device nodes, by kernel name
  std::string mountinfo = "/proc/self/mountinfo";     // mounted file systems
  std::string proc = "/proc";                         // running processes
};

SystemRoots GetSystemRoots();
void SetSystemRoots(const SystemRoots& roots);

// Reads a file of sysfs or /proc, whose stated sizes mean nothing, up to its end.
// 0, or a Windows error number; ERROR_INSUFFICIENT_BUFFER past max_bytes.
int ReadSystemFile(const std::string& path, std::string& out, size_t max_bytes);

}  // namespace halvo
