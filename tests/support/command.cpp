/*
 * Quotes text for the shell and runs commands through popen, keeping what they write to stdout.
 */
#include "tests/support/command.h"

#include <sys/wait.h>

#include <cstdio>

namespace halvo::test {

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // No escape works inside single quotes, so the string is closed, an escaped quote added and
    // the string reopened: a'b becomes 'a'\''b'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

int CaptureCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t got = 0;
  while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, got);
  const int rc = ::pclose(p);
  if (rc == -1) return -1;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace halvo::test
