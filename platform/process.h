#pragma once
// Starting outside programs and reading what /proc says about a process.
#include <cstdint>
#include <string>
#include <vector>

namespace halvo {

struct SpawnOptions {
  bool pipe_input = false;        // the child's standard input from a pipe the caller writes
  bool pipe_output = false;       // its standard output and error into one pipe the caller reads
  bool error_apart = false;       // with pipe_output: standard error stays the caller's, out of the pipe
  bool new_process_group = true;  // the child leads a group of its own
};

struct SpawnedProcess {
  int pid = -1;
  int input_fd = -1;   // write end, or -1; close-on-exec
  int output_fd = -1;  // read end, or -1; close-on-exec
};

// Starts `program` (a path; a bare name is looked up on PATH) with argv[0] = its
// file name and then args. 0, or a Windows error number (nothing left open).
int SpawnProcess(const std::string& program, const std::vector<std::string>& args,
                 const SpawnOptions& options, SpawnedProcess& out);

struct ProcessStat {
  int pid = 0;
  int parent_pid = 0;
  char state = '?';         // 'R', 'S', 'Z' (ended, not yet reaped), ...
  uint64_t start_time = 0;  // clock ticks after boot: with the pid, names one process for good
};

// /proc/<pid>/stat under proc_root. False when there is no such process.
bool ReadProcessStat(const std::string& proc_root, int pid, ProcessStat& out);

}  // namespace halvo
