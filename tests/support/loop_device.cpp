/*
 * Attaches a test image through the losetup program and changes environment variables, with each
 * destructor undoing what its constructor did. A LoopDevice ends up with either device_ or why_
 * filled, so a test asks attached() before it uses the path.
 */
#include "tests/support/loop_device.h"

#include <unistd.h>

#include <cstdlib>

#include "tests/support/command.h"
#include "tests/support/temp_dir.h"

namespace halvo::test {

LoopDevice::LoopDevice(const std::string& image, uint32_t sector_size) {
  if (::geteuid() != 0) {
    why_ = "not root";
    return;
  }
  if (!HaveTool("losetup")) {
    why_ = "no losetup";
    return;
  }
  std::string cmd = "losetup -f --show -r";
  // 512 is losetup's own default, so only other sizes are passed: 4096 adds " -b 4096".
  if (sector_size != 512) cmd += " -b " + std::to_string(sector_size);
  cmd += " " + ShellQuote(image) + " 2>&1 < /dev/null";
  std::string out;
  const int rc = CaptureCommand(cmd, out);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // Error output is merged into out, so a warning could stand beside the name; only a single line
  // starting with /dev/loop is taken as the device.
  if (rc != 0 || out.rfind("/dev/loop", 0) != 0 || out.find('\n') != std::string::npos) {
    why_ = "losetup refused: " + out;
    return;
  }
  device_ = out;
}

LoopDevice::~LoopDevice() {
  if (!device_.empty()) RunCommand("losetup -d " + ShellQuote(device_) + " > /dev/null 2>&1");
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  // The old value is copied before setenv, which may invalidate the pointer from getenv. An unset
  // variable leaves old_ without a value, which differs from one set to "".
  if (const char* old = std::getenv(name)) old_ = old;
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

}  // namespace halvo::test
