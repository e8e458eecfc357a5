#include "app/shell_dialog.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/file_dialog_wnd.h"
#include "platform/process.h"

namespace halvo {

namespace {

std::mutex g_answersLock;
size_t g_answersTaken = 0;

// The next scripted answer; false when the setting is absent.
bool NextScriptedAnswer(std::string& answer, bool& present) {
  const char* file = std::getenv("HALVO_DIALOG_ANSWERS");
  present = file && *file;
  if (!present) return false;
  std::lock_guard<std::mutex> guard(g_answersLock);
  std::ifstream in(file);
  std::string line;
  for (size_t i = 0; std::getline(in, line); ++i)
    if (i == g_answersTaken) {
      ++g_answersTaken;
      answer = line;
      return !answer.empty();
    }
  ++g_answersTaken;  // past the end: a cancel
  return false;
}

std::vector<std::string> ZenityArgs(const ShellDialogRequest& r) {
  std::vector<std::string> args{"--file-selection"};
  if (r.kind == ShellDialogKind::kSaveFile) args.insert(args.end(), {"--save", "--confirm-overwrite"});
  if (r.kind == ShellDialogKind::kPickFolder) args.push_back("--directory");
  if (!r.title.empty()) args.push_back("--title=" + r.title);
  if (!r.initialPath.empty()) args.push_back("--filename=" + r.initialPath);
  for (const auto& [name, patterns] : r.filters) args.push_back("--file-filter=" + name + " | " + patterns);
  return args;
}

// zenity can be used: it is on PATH and there is a display for it.
bool ZenityUsable() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(x && *x) && !(wayland && *wayland)) return false;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t at = 0;
  // The test is <= so that an empty last entry is still visited: "/bin:" gives "/bin", then ".",
  // the current folder.
  while (at <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string dir = end > at ? dirs.substr(at, end - at) : ".";
    if (::access((dir + "/zenity").c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// A path the dialog could have meant: absolute and of the kind asked for.
// Anything else (a warning, a stray word) counts as no answer.
bool AnswerFits(ShellDialogKind kind, const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\n') != std::string::npos) return false;
  std::error_code ec;
  const std::filesystem::path p(path);
  switch (kind) {
    case ShellDialogKind::kPickFolder: return std::filesystem::is_directory(p, ec);
    case ShellDialogKind::kOpenFile: return std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec);
    case ShellDialogKind::kSaveFile:
      return p.has_filename() && !std::filesystem::is_directory(p, ec) &&
             std::filesystem::is_directory(p.parent_path(), ec);
  }
  return false;
}

}  // namespace

void ResetShellDialogAnswers() {
  std::lock_guard<std::mutex> guard(g_answersLock);
  g_answersTaken = 0;
}

bool RunShellDialog(const ShellDialogRequest& request, std::string& chosen) {
  chosen.clear();
  bool scripted = false;
  std::string answer;
  if (NextScriptedAnswer(answer, scripted)) {
    chosen = answer;
    return true;
  }
  if (scripted) return false;
  if (!ZenityUsable()) return CFileDialogWnd::Run(request.owner, request, chosen);
  SpawnOptions options;
  options.pipe_output = true;
  // zenity's own warnings (dconf, Gtk) are no part of the answer.
  options.error_apart = true;
  SpawnedProcess child;
  if (SpawnProcess("zenity", ZenityArgs(request), options, child) != 0) return false;
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(child.output_fd, buffer, sizeof buffer);
    if (n > 0) {
      if (out.size() < 65536) out.append(buffer, static_cast<size_t>(n));  // a path, never more
    }
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  ::close(child.output_fd);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  // The path and the line end zenity puts after it.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  if (!AnswerFits(request.kind, out)) return false;
  chosen = out;
  return true;
}

}  // namespace halvo
