/*
 * Makes media files by running shell commands in a test's TempDir, and reads or pads files for
 * checks that work on raw bytes. MakeMedia reports its own test failure, so callers only need to
 * stop on an empty path.
 */
#include "tests/support/media_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace halvo::test {

const char* const kConvert = "/usr/bin/convert";
const char* const kFfmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y";
const char* const kFfmpegVideo = "-f lavfi -i testsrc=size=64x48:rate=25:duration=1";
const char* const kFfmpegAudio = "-f lavfi -i sine=frequency=440:duration=1";

std::string MakeMedia(const TempDir& dir, const std::string& name, const std::string& command) {
  const std::string out = dir / name;
  std::string cmd;
  const std::string token = "{out}";
  size_t from = 0;
  // Copies the text between tokens and puts the quoted path in place of each one; the search
  // resumes after the token, so the inserted path is never scanned.
  for (size_t at; (at = command.find(token, from)) != std::string::npos; from = at + token.size())
    cmd += command.substr(from, at - from) + "'" + out + "'";
  cmd += command.substr(from);
  // The parentheses make the redirection cover the whole command, even one with several steps.
  cmd = "cd '" + dir.path() + "' && ( " + cmd + " ) > /dev/null 2>&1";
  struct stat st {};
  if (RunCommand(cmd) != 0 || ::stat(out.c_str(), &st) != 0 || st.st_size == 0) {
    ADD_FAILURE() << "could not make " << name << " with: " << cmd;
    return "";
  }
  return out;
}

std::vector<uint8_t> ReadFileAt(const std::string& path, uint64_t offset, size_t size) {
  // Bytes the read does not reach stay zero, also when the file cannot be opened.
  std::vector<uint8_t> data(size, 0);
  std::ifstream f(path, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(offset));
  if (f) f.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
  return data;
}

std::vector<uint8_t> ReadFileHead(const std::string& path, size_t size) {
  return ReadFileAt(path, 0, size);
}

std::string PadToImage(const std::string& path, uint64_t min_bytes) {
  std::string data = ReadFile(path);
  uint64_t size = data.size() < min_bytes ? min_bytes : data.size();
  // Rounds up to whole sectors: 700 bytes with a minimum of 1000 becomes 1000, then 1024.
  size = (size + 511) / 512 * 512;
  data.resize(size, '\0');
  const std::string out = path + ".img";
  WriteFile(out, data);
  return out;
}

}  // namespace halvo::test
