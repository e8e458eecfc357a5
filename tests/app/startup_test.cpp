// The program's start-up: a crash on any thread leaves a report in the data
// folder; a second start raises the window of the first, or says it runs.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "app/main_wnd.h"
#include "app/startup.h"
#include "system/system_helpers.h"
#include "tests/app/app_harness.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(Startup, CrashReportNameFollowsTheLocalTime) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so this date must print as 2026-01. The last part
  // of the name is padded to two digits but never cut: 4 gives 04, 123 stays 123.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 3;
  t.tm_sec = 9;
  EXPECT_EQ("2026-01-05-07-03-09-04.dmp", halvo::CrashDumpFileName(t, 4));
  EXPECT_EQ("2026-01-05-07-03-09-123.dmp", halvo::CrashDumpFileName(t, 123));
}

// Runs `crash` in a child that installed the handlers over `folder`; the
// child's wait status.
int CrashInChild(const fs::path& folder, void (*crash)()) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    halvo::InstallCrashHandlers(folder.string());
    // A crash function that returns falls through to _exit(0), which skips the test program's own
    // teardown; the caller then sees a normal exit and its WIFSIGNALED check fails.
    crash();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

std::vector<fs::path> Reports(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // With an error_code a missing folder gives an empty range instead of an exception, so "no
  // folder" and "no report" both come back as an empty list.
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".dmp") out.push_back(e.path());
  return out;
}

TEST(Startup, ACrashOnAnyThreadWritesOneReport) {
  struct Case {
    const char* what;
    void (*crash)();
    int signal;       // how the process ends
    const char* says; // in the report
  };
  const Case cases[] = {
      {"fault", [] { std::raise(SIGSEGV); }, SIGSEGV, "Segmentation fault"},
      {"fault on a worker", [] { std::thread([] { std::raise(SIGBUS); }).join(); }, SIGBUS, "Bus error"},
      {"exception nobody catches", [] { std::thread([] { throw std::runtime_error("lost"); }).join(); }, SIGABRT,
       "unhandled exception"},
  };
  for (const Case& c : cases) {
    const fs::path folder = fs::temp_directory_path() / ("halvo_crash_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    const int status = CrashInChild(folder / "data", c.crash);
    EXPECT_TRUE(WIFSIGNALED(status)) << c.what;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(c.signal, WTERMSIG(status)) << c.what;
    }
    const auto reports = Reports(folder / "data");
    ASSERT_EQ(1u, reports.size()) << c.what;
    const std::string name = reports[0].filename().string();
    EXPECT_EQ(6, std::count(name.begin(), name.end(), '-')) << name;
    std::ifstream in(reports[0]);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, all.find(c.says)) << c.what << ": " << all.substr(0, 200);
    fs::remove_all(folder);
  }
}

TEST(Startup, AFolderThatCannotBeWrittenLeavesNoReportAndStillEnds) {
  // A regular file stands where the folder should be, so no report can be created below it,
  // whatever rights the user has.
  const fs::path file = fs::temp_directory_path() / ("halvo_crash_file_" + std::to_string(::getpid()));
  std::ofstream(file) << "a file, not a folder";
  const int status = CrashInChild(file, [] { std::raise(SIGSEGV); });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
  fs::remove(file);
}

// Call this in the parent and pass the result on: after a fork getpid differs, and the child would
// ask under another name.
std::string TestInstanceName() { return "halvo-test-instance-" + std::to_string(::getpid()); }

// A second start, in a process of its own: 1 when the first showed its window.
int SecondStartAsks(const std::string& name) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(halvo::AskInstanceToShow(name) == 1 ? 1 : 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, which matches neither expected answer.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Startup, ASecondStartRaisesTheRunningWindow) {
  apptest::Harness h;
  const std::string name = TestInstanceName();
  ASSERT_EQ(0, halvo::IsAlreadyRunningNamed(name));
  // Before the window exists the first instance answers "no window".
  ASSERT_EQ(1, halvo::SetInstanceRequestHandler(name, [] { return false; }));
  EXPECT_EQ(0, SecondStartAsks(name));

  auto* main = new halvo::CMainWnd;
  HWND hwnd = main->Create(0, halvo::kMainWndTitle, 0x10CF0000u, 0x60000u, 0, 0, 800, 500);
  ASSERT_TRUE(hwnd);
  ::ShowWindow(hwnd, SW_SHOWNORMAL);
  PumpPendingMessages();
  for (int hidden : {SW_MINIMIZE, SW_SHOWMAXIMIZED}) {
    ::ShowWindow(hwnd, hidden);
    PumpPendingMessages();
    // This thread sits in waitpid while the child asks, so the handler must not wait for it. It
    // only posts the message, and the window changes when the queue is pumped after the answer.
    halvo::SetInstanceRequestHandler(name, [hwnd] { return ::PostMessage(hwnd, halvo::kMsgShowInstance, 0, 0); });
    EXPECT_EQ(1, SecondStartAsks(name)) << hidden;
    PumpPendingMessages();
    EXPECT_FALSE(::IsIconic(hwnd)) << hidden;
    EXPECT_FALSE(::IsZoomed(hwnd)) << hidden;
    EXPECT_TRUE(::IsWindowVisible(hwnd)) << hidden;
  }
  // The handler holds hwnd, so it is taken away before the window is destroyed.
  halvo::SetInstanceRequestHandler(name, nullptr);
  EXPECT_EQ(0, SecondStartAsks(name));
  ::DestroyWindow(hwnd);
  EXPECT_EQ(0, CPaintManagerUI::MessageLoop());
}

// A skin that holds pictures but no layout: the main window cannot be made;
// the start ends quietly instead of freeing the window a second time.
TEST(Startup, AMainWindowThatCannotBeMadeEndsTheStart) {
  apptest::Harness h;
  halvo::test::TempDir dir;
  std::vector<uint8_t> photo;
  ASSERT_TRUE(h.skin.Read("photo.png", photo));
  halvo::test::WriteFile(dir / "photo.png", std::string(photo.begin(), photo.end()));
  kit::Skin picturesOnly;
  ASSERT_TRUE(picturesOnly.OpenFolder(dir.path()));
  CPaintManagerUI::SetSkin(&picturesOnly);
  EXPECT_TRUE(halvo::PictureSupportWorks());
  EXPECT_EQ(0, halvo::RunMainWindow(TestInstanceName()));
  // The window's end asked the loop to stop; that request is taken here.
  EXPECT_EQ(0, CPaintManagerUI::MessageLoop());
  CPaintManagerUI::SetSkin(&h.skin);
}

}  // namespace
