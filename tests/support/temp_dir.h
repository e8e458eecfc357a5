#pragma once
#include <cstdint>
#include <string>

namespace halvo::test {

// A fresh folder under $TMPDIR (else /tmp), deleted with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a shell command; returns its exit status (-1 when it could not run).
int RunCommand(const std::string& command);
// True when the program is on PATH.
bool HaveTool(const std::string& program);
// Writes or reads a whole file (test convenience; aborts the test on failure).
void WriteFile(const std::string& path, const std::string& data);
std::string ReadFile(const std::string& path);
// Up to `length` bytes of a file from `offset` (fewer at its end).
std::string ReadFileRange(const std::string& path, uint64_t offset, uint64_t length);

}  // namespace halvo::test
