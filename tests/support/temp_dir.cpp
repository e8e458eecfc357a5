/*
 * Gives tests a temporary folder that lasts as long as its object, along with helpers to run
 * commands and to read and write files.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/fs.h"

namespace halvo::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so tmpl then holds the
  // real name.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/halvo-test-XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  path_ = tmpl;
}

TempDir::~TempDir() {
  if (!path_.empty()) DeleteTree(path_);
}

int RunCommand(const std::string& command) {
  int rc = std::system(command.c_str());
  if (rc == -1) return -1;
  // A shell ended by a signal has no exit status and gives -1.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

bool HaveTool(const std::string& program) {
  return RunCommand("command -v " + program + " > /dev/null 2>&1") == 0;
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  // ASSERT_TRUE returns from this function only; the calling test goes on after a failed write.
  ASSERT_TRUE(f.good()) << path;
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  ASSERT_TRUE(f.good()) << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string ReadFileRange(const std::string& path, uint64_t offset, uint64_t length) {
  std::ifstream f(path, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(offset));
  std::string out(length, '\0');
  f.read(out.data(), static_cast<std::streamsize>(length));
  // Cuts the buffer to what was read: asking for 100 bytes when 30 are left gives 30.
  out.resize(static_cast<size_t>(f.gcount()));
  return out;
}

}  // namespace halvo::test
