#pragma once
// Running the real tools from tests.
#include <string>

namespace halvo::test {

// Runs a shell command and returns its exit status (-1 when it could not run),
// with what it wrote to stdout in `output`.
int CaptureCommand(const std::string& command, std::string& output);

// The text in single quotes for a shell command line.
std::string ShellQuote(const std::string& text);

}  // namespace halvo::test
