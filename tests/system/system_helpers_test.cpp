#include "system/system_helpers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/system_roots.h"
#include "platform/win_errors.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (saved_)
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

TEST(SystemLock, IsRecursiveAndKeepsOtherThreadsOut) {
  SystemLock* lock = CreateLock();
  ASSERT_NE(nullptr, lock);
  EXPECT_EQ(1, EnterLock(lock));
  EXPECT_EQ(1, EnterLock(lock));  // the holder may enter again
  std::atomic<bool> entered{false};
  std::thread other([&] {
    EnterLock(lock);
    entered = true;
    LeaveLock(lock);
  });
  // However long the other thread has run, it cannot be inside while this one holds the lock.
  EXPECT_FALSE(entered.load());
  EXPECT_EQ(1, LeaveLock(lock));
  EXPECT_FALSE(entered.load());
  EXPECT_EQ(1, LeaveLock(lock));
  other.join();
  EXPECT_TRUE(entered.load());
  DestroyLock(lock);
}

// Read from a child's output until a line "INSTANCE=<digit>" comes, or the end.
int ReadInstanceAnswer(int fd) {
  std::string text;
  char buf[512];
  for (;;) {
    const size_t at = text.find("INSTANCE=");
    if (at != std::string::npos && at + 9 < text.size()) return text[at + 9] - '0';
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return -1;
    text.append(buf, static_cast<size_t>(n));
  }
}

std::string UniqueName(const char* what) {
  return std::string("halvo-test-") + what + "-" + std::to_string(::getpid());
}

// A second instance: this test program run again with only the helper below,
// which asks for the name, prints the answer and holds on until its input closes.
struct SecondInstance {
  ChildProcess child;
  explicit SecondInstance(const std::string& name) {
    ScopedEnv env("HALVO_TEST_INSTANCE_NAME", name.c_str());
    ChildOptions o;
    o.pipe_input = true;
    o.pipe_output = true;
    EXPECT_EQ(0, StartChildProcess("/proc/self/exe",
                                   {"--gtest_filter=SingleInstanceHelper.HoldsTheNameUntilItsInputCloses"}, o,
                                   child));
  }
  int Answer() { return ReadInstanceAnswer(child.output_fd); }
  void End() {
    if (child.input_fd >= 0) ::close(child.input_fd);
    child.input_fd = -1;
    EXPECT_EQ(1, WaitForChildProcess(child.pid, 60000));
  }
  ~SecondInstance() {
    End();
    if (child.output_fd >= 0) ::close(child.output_fd);
  }
};

TEST(SingleInstanceHelper, HoldsTheNameUntilItsInputCloses) {
  const char* name = std::getenv("HALVO_TEST_INSTANCE_NAME");
  if (!name) GTEST_SKIP() << "only run as the second instance of another test";
  std::printf("INSTANCE=%d\n", IsAlreadyRunningNamed(name));
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
}

TEST(SingleInstance, ASecondProcessSeesTheFirstUntilItEnds) {
  // This process first: the other one is told the name is taken.
  const std::string first = UniqueName("first");
  EXPECT_EQ(0, IsAlreadyRunningNamed(first));
  EXPECT_EQ(0, IsAlreadyRunningNamed(first));  // asking again in the holder is no second instance
  {
    SecondInstance other(first);
    EXPECT_EQ(1, other.Answer());
  }
  // The other process first: taken while it lives, free once it has ended.
  const std::string second = UniqueName("second");
  {
    SecondInstance other(second);
    ASSERT_EQ(0, other.Answer());
    EXPECT_EQ(1, IsAlreadyRunningNamed(second));
    other.End();
  }
  EXPECT_EQ(0, IsAlreadyRunningNamed(second));
}

TEST(SingleInstance, TheProgramsOwnNameIsHeldForTheProcess) {
  if (IsAlreadyRunning() != 0) GTEST_SKIP() << "an instance of the program is running on this machine";
  SecondInstance other(kInstanceName);
  EXPECT_EQ(1, other.Answer());
}

TEST(UsedMarker, IsCreatedOnceWithItsFolderAndNeverChanged) {
  test::TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.path().c_str());
  const std::string marker = dir / "Quenmar Halvo Video Recovery/Used";
  EXPECT_EQ(marker, UsedMarkerPath());
  EXPECT_EQ(0, HasUsedMarker());
  EXPECT_EQ(0, CreateUsedMarker());  // the folder is missing too
  EXPECT_EQ(1, HasUsedMarker());
  EXPECT_EQ("", test::ReadFile(marker));
  test::WriteFile(marker, "kept");
  EXPECT_EQ(0, CreateUsedMarker());
  EXPECT_EQ("kept", test::ReadFile(marker));

  // Every failure is ignored: a data folder that cannot be made.
  test::WriteFile(dir / "file", "");
  ScopedEnv blocked("XDG_DATA_HOME", (dir / "file").c_str());
  EXPECT_EQ(0, CreateUsedMarker());
  EXPECT_EQ(0, HasUsedMarker());
}

// Copies of sleep under the players' names, and every process left ended.
class PlayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"Player.exe", "Player1.exe"}) {
      const std::string path = dir_ / name;
      ASSERT_EQ(0, test::RunCommand("cp \"$(command -v sleep)\" '" + path + "' && chmod 755 '" + path + "'"));
    }
  }
  void TearDown() override {
    for (int pid : strangers_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    for (int pid : ours_) {
      ::kill(pid, SIGKILL);
      WaitForChildProcess(pid, 60000);
    }
  }
  int StartOurs(const char* name) {
    ChildProcess c;
    EXPECT_EQ(0, StartChildProcess(dir_ / name, {"1000"}, ChildOptions{}, c));
    ours_.push_back(c.pid);
    return c.pid;
  }
  // A process of the same name that this program's helpers did not start.
  int StartStranger(const char* name) {
    SpawnedProcess p;
    EXPECT_EQ(0, SpawnProcess(dir_ / name, {"1000"}, SpawnOptions{}, p));
    strangers_.push_back(p.pid);
    return p.pid;
  }
  static bool Alive(int pid) {
    ProcessStat st;
    return ReadProcessStat("/proc", pid, st) && st.state != 'Z';
  }

  test::TempDir dir_;
  std::vector<int> ours_, strangers_;
};

TEST_F(PlayersTest, EndsOnlyTheChildrenItStartedByTheirExactName) {
  const int player = StartOurs("Player.exe");
  const int audio = StartOurs("Player1.exe");
  const int stranger = StartStranger("Player.exe");

  EXPECT_EQ(0, KillProcessesByName("player.exe"));  // letter case counts
  EXPECT_EQ(0, WaitForChildProcess(player, 0));

  EXPECT_EQ(0, KillProcessesByName("Player.exe"));
  EXPECT_EQ(1, WaitForChildProcess(player, 60000));
  EXPECT_EQ(0, WaitForChildProcess(audio, 0));  // another name
  EXPECT_TRUE(Alive(stranger)) << "a process this program did not start was ended";

  EXPECT_EQ(0, KillProcessesByName("Player1.exe"));
  EXPECT_EQ(1, WaitForChildProcess(audio, 60000));
  EXPECT_TRUE(Alive(stranger));
  EXPECT_EQ(0, KillProcessesByName("Player.exe"));  // nothing of ours left: nothing happens
  EXPECT_TRUE(Alive(stranger));
}

TEST_F(PlayersTest, EndsOneChildByItsProcessIdAndNoOtherProcess) {
  const int first = StartOurs("Player.exe");
  const int second = StartOurs("Player.exe");
  const int stranger = StartStranger("Player.exe");

  EXPECT_EQ(1, EndChildProcess(first));
  EXPECT_FALSE(Alive(first));
  EXPECT_EQ(1, WaitForChildProcess(first, 0));  // reaped and forgotten
  EXPECT_TRUE(Alive(second)) << "another child of the same name was ended";
  // A process this program did not start is no child of ours, whatever its pid.
  EXPECT_EQ(1, EndChildProcess(stranger));
  EXPECT_TRUE(Alive(stranger));
  EXPECT_EQ(1, EndChildProcess(first));  // gone already: nothing happens
  EXPECT_EQ(1, EndChildProcess(second));
  EXPECT_FALSE(Alive(second));
}

TEST_F(PlayersTest, AChildReapedElsewhereIsNeverSignalled) {
  // Someone else waits for our child, so its pid may pass to another process;
  // it must then be forgotten, not killed.
  const int player = StartOurs("Player.exe");
  ::kill(player, SIGKILL);
  ASSERT_EQ(player, ::waitpid(player, nullptr, 0));
  EXPECT_EQ(0, KillProcessesByName("Player.exe"));
  EXPECT_EQ(1, WaitForChildProcess(player, 0));
}

TEST_F(PlayersTest, NoProcessListMeansNothingIsEnded) {
  const int player = StartOurs("Player.exe");
  const SystemRoots saved = GetSystemRoots();
  SystemRoots roots = saved;
  roots.proc = dir_ / "no-proc";
  SetSystemRoots(roots);
  EXPECT_NE(0, KillProcessesByName("Player.exe"));
  SetSystemRoots(saved);
  EXPECT_EQ(0, WaitForChildProcess(player, 0));
}

TEST(ChildProcesses, PipesTheOutputAndReportsAMissingProgram) {
  ChildProcess c;
  ChildOptions o;
  o.pipe_output = true;
  ASSERT_EQ(0, StartChildProcess("/bin/sh", {"-c", "echo 50% played; echo oops >&2"}, o, c));
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = ::read(c.output_fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(c.output_fd);
  EXPECT_EQ("50% played\noops\n", text);
  EXPECT_EQ(1, WaitForChildProcess(c.pid, 60000));

  EXPECT_EQ(ERROR_FILE_NOT_FOUND, StartChildProcess("/no/such/Player.exe", {}, ChildOptions{}, c));
}

}  // namespace
}  // namespace halvo
