#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/system_roots.h"
#include "platform/win_errors.h"

extern char** environ;

namespace halvo {
namespace {

// Setting the descriptor to -1 makes a second call do nothing, and lets the cleanup run over pipes
// that were never created.
void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int SpawnProcess(const std::string& program, const std::vector<std::string>& args,
                 const SpawnOptions& options, SpawnedProcess& out) {
  out = SpawnedProcess{};
  if (program.empty()) return ERROR_INVALID_PARAMETER;
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  auto close_all = [&] {
    CloseFd(in_pipe[0]);
    CloseFd(in_pipe[1]);
    CloseFd(out_pipe[0]);
    CloseFd(out_pipe[1]);
  };
  if (options.pipe_input && ::pipe2(in_pipe, O_CLOEXEC) != 0) return LastWinError();
  if (options.pipe_output && ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    int err = LastWinError();
    close_all();
    return err;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // dup2 clears close-on-exec on the copies only; the originals close at exec.
  if (options.pipe_input) posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  if (options.pipe_output) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    if (!options.error_apart) posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 2);
  }
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> argv_text;
  argv_text.push_back(FileNameOf(program));
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const bool has_slash = program.find('/') != std::string::npos;
  int rc = has_slash ? ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                     : ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    close_all();
    const int err = WinErrorFromErrno(rc);
    return err != 0 ? err : ERROR_GEN_FAILURE;
  }
  CloseFd(in_pipe[0]);
  CloseFd(out_pipe[1]);
  out.pid = pid;
  out.input_fd = in_pipe[1];
  out.output_fd = out_pipe[0];
  return 0;
}

bool ReadProcessStat(const std::string& proc_root, int pid, ProcessStat& out) {
  if (pid <= 0) return false;
  std::string text;
  if (ReadSystemFile(proc_root + "/" + std::to_string(pid) + "/stat", text, 8192) != 0) return false;
  // "pid (comm) state ppid ...": the name may hold blanks and parentheses, so
  // the fields are counted from the last ")".
  const size_t close = text.rfind(')');
  // The state letter stands two characters after the ")". In "42 (a) b) S 1" the last ")" leads to
  // S, where the first would lead to "b)".
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  std::vector<std::string> f;
  size_t pos = close + 2;
  while (pos < text.size()) {
    size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    f.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  // After the name: state(3) ppid(4) ... starttime(22), numbered as in proc(5).
  if (f.size() < 20 || f[0].empty()) return false;
  // Field n of the line sits at f[n - 3]: the parent pid (4) at 1 and the start time (22) at 19,
  // hence the minimum of 20 entries.
  char* end = nullptr;
  long ppid = std::strtol(f[1].c_str(), &end, 10);
  if (*end != '\0') return false;
  unsigned long long start = std::strtoull(f[19].c_str(), &end, 10);
  if (*end != '\0') return false;
  // out is filled only after everything has parsed, so a false return leaves it as it was.
  out.pid = pid;
  out.parent_pid = static_cast<int>(ppid);
  out.state = f[0][0];
  out.start_time = start;
  return true;
}

}  // namespace halvo
