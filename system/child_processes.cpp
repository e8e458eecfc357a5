// The outside programs this program starts. Only they are ever ended: each is
// remembered by its pid and start time, which together name one process for
// good, so neither a program of the same name started by someone else nor a
// later process that reuses the pid can be hit.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/system_roots.h"
#include "platform/win_errors.h"
#include "system/system_helpers.h"

namespace halvo {
namespace {

struct Child {
  int pid = -1;
  std::string name;       // file name of the program started
  uint64_t start_time = 0;
  bool has_start_time = false;
};

std::mutex g_children_mutex;
std::vector<Child>& Children() {
  static auto* children = new std::vector<Child>;
  return *children;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reaps a child that has ended. True when it has (or is not ours to wait for).
bool Reaped(int pid) {
  int status = 0;
  const pid_t r = ::waitpid(pid, &status, WNOHANG);
  return r == pid || (r < 0 && errno == ECHILD);
}

// Whether the pid still names the process started then.
bool StillSameProcess(const std::string& proc_root, const Child& c) {
  ProcessStat st;
  if (!ReadProcessStat(proc_root, c.pid, st)) return false;
  if (st.parent_pid != ::getpid()) return false;
  return !c.has_start_time || st.start_time == c.start_time;
}

}  // namespace

int StartChildProcess(const std::string& program, const std::vector<std::string>& args,
                      const ChildOptions& options, ChildProcess& out) {
  out = ChildProcess{};
  SpawnOptions so;
  so.pipe_input = options.pipe_input;
  so.pipe_output = options.pipe_output;
  so.new_process_group = true;
  SpawnedProcess sp;
  std::lock_guard<std::mutex> lock(g_children_mutex);
  if (int rc = SpawnProcess(program, args, so, sp)) return rc;
  Child c;
  c.pid = sp.pid;
  c.name = FileNameOf(program);
  ProcessStat st;
  // Until this process waits for it, the child's pid cannot pass to another.
  if (ReadProcessStat(GetSystemRoots().proc, sp.pid, st)) {
    c.start_time = st.start_time;
    c.has_start_time = true;
  }
  Children().push_back(c);
  out.pid = sp.pid;
  out.input_fd = sp.input_fd;
  out.output_fd = sp.output_fd;
  return 0;
}

int WaitForChildProcess(int pid, uint32_t timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(g_children_mutex);
      auto& children = Children();
      auto it = children.begin();
      while (it != children.end() && it->pid != pid) ++it;
      if (it == children.end()) return 1;
      if (Reaped(pid)) {
        children.erase(it);
        return 1;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

namespace {

// Ends a child still known as ours with its process group. True when it is to
// be forgotten; false when it did not go at once (stuck in the kernel): a later
// call reaps it.
bool EndKnownChild(const std::string& proc_root, const Child& c) {
  if (!StillSameProcess(proc_root, c)) {
    // Not the process that was started (someone else waited for it): its pid
    // may name another process now, so it is left alone and forgotten.
    return true;
  }
  // The group goes with it (a player run through a script); the group's id is
  // the child's pid, which cannot be reused while the child is not reaped.
  if (::kill(-c.pid, SIGKILL) != 0) ::kill(c.pid, SIGKILL);
  // A killed process ends at once unless it is stuck in the kernel.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = Reaped(c.pid);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return gone;
}

}  // namespace

int KillProcessesByName(const std::string& name) {
  const std::string proc_root = GetSystemRoots().proc;
  std::vector<FolderEntry> listing;
  if (int rc = ListFolder(proc_root, listing)) return rc;  // no process list to check against

  std::lock_guard<std::mutex> lock(g_children_mutex);
  auto& children = Children();
  std::vector<Child> kept;
  for (const Child& c : children) {
    if (Reaped(c.pid)) continue;  // ended by itself: forget it
    if (c.name != name || !EndKnownChild(proc_root, c)) kept.push_back(c);
  }
  children = std::move(kept);
  return 0;
}

int EndChildProcess(int pid) {
  const std::string proc_root = GetSystemRoots().proc;
  std::lock_guard<std::mutex> lock(g_children_mutex);
  auto& children = Children();
  for (auto it = children.begin(); it != children.end(); ++it) {
    if (it->pid != pid) continue;
    if (Reaped(pid) || EndKnownChild(proc_root, *it)) {
      children.erase(it);
      return 1;
    }
    return 0;
  }
  return 1;  // not ours, or already reaped
}

}  // namespace halvo
