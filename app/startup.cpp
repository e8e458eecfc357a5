#include "app/startup.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "app/main_wnd.h"
#include "app/message_box.h"
#include "app/preview_display.h"
#include "kit/image.h"
#include "kit/paint_manager_ui.h"
#include "kit/skin.h"
#include "kit/win_api.h"
#include "platform/fs.h"
#include "system/system_helpers.h"

namespace halvo {

namespace {

// Filled before any handler can run: a handler must not allocate.
char g_dumpFolder[4096];
std::atomic<HWND> g_mainHwnd{0};

void WriteCrashDump(const char* what) {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char path[sizeof g_dumpFolder + 64];
  std::snprintf(path, sizeof path, "%s/%d-%02d-%02d-%02d-%02d-%02d-%02d.dmp", g_dumpFolder, local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(now.tv_usec / 1000));
  // Always made anew; when it cannot be made there is simply no report.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char head[128];
  const int n = std::snprintf(head, sizeof head, "Free Halvo Video Recovery crash: %s, process %d\n", what,
                              static_cast<int>(::getpid()));
  if (n > 0) (void)!::write(fd, head, static_cast<size_t>(n));
  void* frames[128];
  const int count = ::backtrace(frames, 128);
  ::backtrace_symbols_fd(frames, count, fd);
  ::close(fd);
}

void OnFatalSignal(int sig) {
  WriteCrashDump(strsignal(sig));
  // End as the signal would have ended the process, with no further report.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void OnTerminate() {
  WriteCrashDump("unhandled exception");
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace

std::string CrashDumpFileName(const std::tm& local, int millisecond) {
  char name[64];
  std::snprintf(name, sizeof name, "%d-%02d-%02d-%02d-%02d-%02d-%02d.dmp", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millisecond);
  return name;
}

std::string CrashDumpFolder() { return JoinPath(AppDataFolder(), "Quenmar Halvo Video Recovery"); }

void InstallCrashHandlers(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::snprintf(g_dumpFolder, sizeof g_dumpFolder, "%s", folder.c_str());
  // backtrace loads its helper library on first use; do that now, not in a handler.
  void* warm[1];
  ::backtrace(warm, 1);
  struct sigaction sa {};
  sa.sa_handler = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
  std::set_terminate(OnTerminate);
}

bool PictureSupportWorks() {
  kit::Skin* skin = CPaintManagerUI::GetSkin();
  std::vector<uint8_t> bytes;
  return skin && skin->Read("photo.png", bytes) && kit::Image::Decode(bytes) != nullptr;
}

bool OtherInstanceRuns(const std::string& instanceName) {
  if (!IsAlreadyRunningNamed(instanceName)) return false;
  if (!AskInstanceToShow(instanceName))
    CMessageBox::Show(0, 2, nullptr, kAlreadyRunningText, 350, 150);
  return true;
}

int RunMainWindow(const std::string& instanceName) {
  if (!PictureSupportWorks()) {
    CMessageBox::Show(0, 2, "Information", kPictureSupportText, 350, 150);
    return 0;
  }
  auto* main = new CMainWnd;
  // The layout gives the window its own size (1000 by 650, also its minimum).
  HWND hwnd = main->Create(0, kMainWndTitle, 0x10CF0000u, 0x60000u, 0, 0, 800, 500);
  // A window that cannot be made has deleted itself at its final message.
  if (!hwnd) return 0;
  main->SetIcon(CWindowWnd::kAppIconResource);
  g_mainHwnd = hwnd;
  // A later start asks this one to show itself; the window is there while the handle posts.
  SetInstanceRequestHandler(instanceName, [] {
    HWND h = g_mainHwnd.load();
    return h && ::PostMessage(h, kMsgShowInstance, 0, 0);
  });
  main->CenterWindow();
  main->ShowWindow(true, true);
  CPaintManagerUI::MessageLoop();
  g_mainHwnd = 0;
  SetInstanceRequestHandler(instanceName, nullptr);

  // Every player this program started, by its process id.
  EndPlayers();
  std::error_code ec;
  std::filesystem::remove(JoinPath(JoinPath(CrashDumpFolder(), "ScanLog"), "tmp.avi"), ec);
  return 0;
}

}  // namespace halvo
