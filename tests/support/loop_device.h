#pragma once
// Read-only loop devices over test images, and a scoped environment setting
// (HALVO_DRIVE_MAP) to show them to the program as physical drives.
#include <cstdint>
#include <optional>
#include <string>

namespace halvo::test {

// `losetup -f --show -r [-b SIZE] IMAGE`; detached again when it goes away.
// Not attached (why_not() says why) when not root, without losetup, or when
// the machine refuses loop devices: tests then skip.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image, uint32_t sector_size = 512);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  bool attached() const { return !device_.empty(); }
  const std::string& device() const { return device_; }  // "/dev/loopN"
  const std::string& why_not() const { return why_; }

 private:
  std::string device_;
  std::string why_;
};

// Sets an environment variable for one scope, restoring what was there before.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  // A null value takes the variable away for the scope.
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace halvo::test
