// Closing the main window while a scan, a search or a recovery runs in its
// modal progress window. The window manager's close and the system close of a
// window under a modal one are not taken: the work goes on to its end. A close
// that does come stops the work and waits for its worker before the window
// frees the targets and engines the worker uses (run under ASan, a use after
// free shows).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/main_wnd.h"
#include "app/recover_process_wnd.h"
#include "app/scan_process_wnd.h"
#include "catalogue/scan_session.h"
#include "tests/app/app_harness.h"
#include "tests/app/recovery_steps.h"
#include "tests/engines/fat_test_support.h"
#include "tests/support/loop_device.h"
#include "tests/support/media_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halvo::CMainWnd;

// A window whose message, sent from another thread, runs a step on the UI
// thread even while that thread only serves sent messages (a wait for a worker).
class SentStep : public CWindowWnd {
 public:
  explicit SentStep(std::function<void()> step) : step_(std::move(step)) {
    Create(0, "sent-step", WS_POPUP, 0, 0, 0, 10, 10);
  }
  ~SentStep() override {
    if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  }
  const char* GetWindowClassName() const override { return "SentStep"; }
  LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == WM_USER + 78) {
      step_();
      return 0;
    }
    return CWindowWnd::HandleMessage(msg, w, l);
  }

 private:
  std::function<void()> step_;
};

enum class Stage { kScan, kSearch, kRecovery };
enum class Way { kSystemClose, kWindowManagerClose, kClose };

const char* Named(Stage s) { return s == Stage::kScan ? "scan" : s == Stage::kSearch ? "search" : "recovery"; }
const char* Named(Way w) {
  return w == Way::kSystemClose ? "WM_SYSCOMMAND SC_CLOSE" : w == Way::kWindowManagerClose ? "window manager" : "WM_CLOSE";
}

halvo::CProgressWnd* OpenWorkOf(CMainWnd* main, Stage stage) {
  if (main->m_openWork.empty()) return nullptr;
  halvo::CProgressWnd* w = main->m_openWork.back();
  const bool fits = stage == Stage::kScan     ? dynamic_cast<halvo::CScanProcessWnd*>(w) != nullptr
                    : stage == Stage::kSearch ? dynamic_cast<halvo::CSearchProcessWnd*>(w) != nullptr
                                              : dynamic_cast<halvo::CRecoverProcessWnd*>(w) != nullptr;
  return fits ? w : nullptr;
}

// Holds the worker of the stage's window at its first report, closes the main
// window the given way while it waits there, and lets it go once the close has
// been dealt with (the mark after it ran, or the work's window has gone).
// Steps may run after the object has gone: they share its state.
class CloseDuringWork {
 public:
  CloseDuringWork(apptest::Harness& h, apptest::Driver& d, CMainWnd* main, Stage stage, Way way)
      : s_(std::make_shared<State>(h, d, main, stage, way)),
        release_([s = s_] { ReleaseWhenDealtWith(*s); }) {
    s_->releaseHwnd = release_.GetHWND();
    WaitForWindow(s_);
  }
  ~CloseDuringWork() {
    s_->stopSending = true;
    if (s_->sender.joinable()) s_->sender.join();
  }
  bool Closed() const { return s_->closePosted; }
  bool Released() const { return s_->released; }

 private:
  struct State {
    State(apptest::Harness& h, apptest::Driver& d, CMainWnd* m, Stage st, Way w)
        : harness(h), driver(d), main(m), mainHwnd(m->GetHWND()), stage(st), way(w) {}
    apptest::Harness& harness;
    apptest::Driver& driver;
    CMainWnd* main;
    HWND mainHwnd;
    Stage stage;
    Way way;
    std::shared_ptr<halvo::ProgressSync> sync;
    halvo::CProgressWnd* work = nullptr;
    HWND workHwnd = 0;
    bool closePosted = false, closeSeen = false;
    std::atomic<bool> released{false}, stopSending{false};
    HWND releaseHwnd = 0;
    std::thread sender;
  };

  // Before its worker starts: the lock is taken so the worker waits at its first report.
  static void WaitForWindow(std::shared_ptr<State> s) {
    s->driver.Later([s] {
      halvo::CProgressWnd* w = ::IsWindow(s->mainHwnd) ? OpenWorkOf(s->main, s->stage) : nullptr;
      if (!w || !w->Sync()) return WaitForWindow(s);
      s->sync = w->Sync();
      s->work = w;
      s->workHwnd = w->GetHWND();
      halvo::EnterLock(s->sync->lock);
      WaitForWorkerThenClose(s);
    });
  }
  static void WaitForWorkerThenClose(std::shared_ptr<State> s) {
    s->driver.Later([s] {
      if (!::IsWindow(s->workHwnd) || !s->work->WorkerRunning()) return WaitForWorkerThenClose(s);
      switch (s->way) {
        case Way::kSystemClose: ::PostMessage(s->mainHwnd, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        case Way::kWindowManagerClose: s->harness.backend.WindowManagerClose(s->mainHwnd); break;
        case Way::kClose: ::PostMessage(s->mainHwnd, WM_CLOSE, 0, 0); break;
      }
      s->closePosted = true;
      s->driver.Later([s] { s->closeSeen = true; });
      // A close that is taken waits for the worker inside its handling, where
      // only sent messages are served: the lock is given back from there.
      s->sender = std::thread([s] {
        for (int i = 0; i < 12000 && !s->released && !s->stopSending; ++i) {
          ::SendMessage(s->releaseHwnd, WM_USER + 78, 0, 0);
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      });
      s->driver.Later([s] { ReleaseWhenDealtWith(*s); });
    });
  }
  static void ReleaseWhenDealtWith(State& s) {
    if (s.released || !s.sync || !(s.closeSeen || !::IsWindow(s.workHwnd))) return;
    halvo::LeaveLock(s.sync->lock);
    s.released = true;
  }
  std::shared_ptr<State> s_;
  SentStep release_;
};

TEST(CloseDuringWork, TheMainWindowTakesNoCloseUnderItsWorkAndAClosedOneWaitsForTheWorker) {
  apptest::Harness h;
  halvo::test::TempDir media;
  const std::string photo =
      halvo::test::MakeMedia(media, "photo.jpg", std::string(halvo::test::kConvert) + " -size 64x48 xc:#D02040 {out}");
  ASSERT_FALSE(photo.empty());
  // A card with no file system: the deep scan carves the photo.
  const std::string card = halvo::test::PadToImage(photo, 4 << 20);
  halvo::test::ScopedEnv noDrives("HALVO_DRIVE_MAP", "");
  apptest::OtherDiskDir dest;
  if (dest.path.empty()) GTEST_SKIP() << "no folder in /dev/shm";
  const auto picker = halvo::g_pickRecoveryFolder;
  halvo::g_pickRecoveryFolder = [&](HWND, const std::string&) { return dest.path; };

  for (Stage stage : {Stage::kScan, Stage::kSearch, Stage::kRecovery}) {
    for (Way way : {Way::kSystemClose, Way::kWindowManagerClose, Way::kClose}) {
      SCOPED_TRACE(std::string("during the ") + Named(stage) + ", " + Named(way));
      halvo::test::PrivateStore store;
      halvo::g_typeFilterExtensions.clear();
      halvo::AddFilterExtensions("jpg", nullptr);
      auto* main = new CMainWnd;
      const HWND hwnd = main->Create(0, halvo::kMainWndTitle, 0x10CF0000u, 0x60000u, 0, 0, 1000, 650);
      ASSERT_TRUE(hwnd);
      ::ShowWindow(hwnd, SW_SHOWNORMAL);
      PumpPendingMessages();
      main->ShowScanPage();
      main->AddImageFileRow(card);
      ASSERT_EQ(1u, main->m_mediumRows.size());
      main->m_diskList->SelectItem(main->m_diskList->GetItemIndex(main->m_mediumRows[0]), false);
      PumpPendingMessages();
      main->m_deepScan = 1;
      const bool taken = way == Way::kClose;
      apptest::Driver driver;
      {
        std::unique_ptr<CloseDuringWork> close;
        if (stage != Stage::kRecovery) close = std::make_unique<CloseDuringWork>(h, driver, main, stage, way);
        main->OnScan();
        if (close) {
          EXPECT_TRUE(close->Closed());
          EXPECT_TRUE(close->Released());
        }
      }
      if (stage == Stage::kRecovery) {
        ASSERT_EQ(1u, main->m_foundFiles.size());
        main->SetFileSelected(main->m_foundFiles[0], true);
        CloseDuringWork close(h, driver, main, stage, way);
        // Taken or not, the recovery window is ended by its Finish button only when it stays.
        if (!taken) apptest::WhenFinished(driver, [](halvo::CRecoverProcessWnd* w) { apptest::ClickControl(w, "FinishBtn"); });
        main->OnRecover();
        EXPECT_TRUE(close.Closed());
        EXPECT_TRUE(close.Released());
      }
      PumpPendingMessages();
      EXPECT_EQ(!taken, ::IsWindow(hwnd));
      if (!taken) {
        // Not taken: the work ran to its end and its results are there.
        EXPECT_FALSE(main->ClosingAfterWork());
        EXPECT_EQ(1u, main->m_foundFiles.size());
        if (stage == Stage::kRecovery) {
          EXPECT_TRUE(fs::exists(dest / "photo")) << dest.path;
        }
        ::DestroyWindow(hwnd);
      }
      EXPECT_EQ(0, CPaintManagerUI::MessageLoop());
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dest.path, ec)) fs::remove_all(e.path(), ec);
      halvo::g_typeFilterExtensions.clear();
    }
  }
  halvo::g_pickRecoveryFolder = picker;
}

}  // namespace
