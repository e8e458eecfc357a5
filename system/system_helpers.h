#pragma once
// Small services of the user interface: the lock that a progress window shares
// with its worker, the single-instance test, the first-use marker, and the
// outside programs (the players) that the program starts and ends.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace halvo {

// A recursive lock: the thread that holds it may enter it again.
struct SystemLock;

// Never fails: waits a second and tries again while memory is short.
SystemLock* CreateLock();
void DestroyLock(SystemLock* lock);
// 1 after entering (blocks without a time limit); 1 after leaving.
int EnterLock(SystemLock* lock);
int LeaveLock(SystemLock* lock);

// The name every instance of the program claims.
extern const char* const kInstanceName;

// 1 when another process holds the program's instance name, else 0. The first
// call that finds the name free claims it for the life of the process (it is
// released when the process ends, however it ends); 0 also when the name
// cannot be claimed for another reason.
int IsAlreadyRunning();
// The same for any name (tests use their own).
int IsAlreadyRunningNamed(const std::string& name);

// The instance that holds the name answers a later start over it: `handler`
// runs on a thread of its own for each request and says whether a window was
// there to show. The first call starts listening (0 when the name is not held
// by this process); later calls replace the handler (an empty one answers no).
int SetInstanceRequestHandler(const std::string& name, std::function<bool()> handler);
// A later start asks the holder of the name to show its window: 1 when it did,
// 0 when nobody answered or it had no window.
int AskInstanceToShow(const std::string& name);

// "<application data>/Quenmar Halvo Video Recovery/Used".
std::string UsedMarkerPath();
// 1 when the marker file exists, else 0.
int HasUsedMarker();
// Creates the folder and the empty marker when missing; an existing file is left
// alone. Ignores every failure; returns 0.
int CreateUsedMarker();

struct ChildOptions {
  bool pipe_input = false;   // its standard input from a pipe that the caller keeps the write end of
  bool pipe_output = false;  // its standard output and error into a pipe the caller reads
};

struct ChildProcess {
  int pid = -1;
  int input_fd = -1;   // owned by the caller; -1 when not piped
  int output_fd = -1;  // owned by the caller; -1 when not piped
};

// Starts an outside program (a path) with its arguments, in a process group of
// its own, and remembers it, so that KillProcessesByName can end it later.
// 0, or a Windows error number.
int StartChildProcess(const std::string& program, const std::vector<std::string>& args,
                      const ChildOptions& options, ChildProcess& out);

// Waits at most timeout_ms for a child started here to end. 1 when it has ended
// (or is no child of ours), 0 when it still runs.
int WaitForChildProcess(int pid, uint32_t timeout_ms);

// Ends every running program that StartChildProcess started whose file name
// (without its folder) is exactly `name`, with its process group. Processes that
// this program did not start are never touched, whatever their name. 0, or the
// error of reading the process list.
int KillProcessesByName(const std::string& name);

// Ends the child that StartChildProcess started as `pid`, with its process
// group, and reaps it. A pid that is no running child of ours is left alone.
// 1 when it is gone, 0 when it did not end at once (a later call reaps it).
int EndChildProcess(int pid);

}  // namespace halvo
