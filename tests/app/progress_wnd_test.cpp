// The progress-window protocol end to end with a fake worker thread: figures
// posted from the worker, the cancel question confirmed or refused, the worker
// ending during the question, every way of closing, two windows in a row.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "app/message_box.h"
#include "app/progress_wnd.h"
#include "kit/progress_ui.h"
#include "platform/win_errors.h"
#include "tests/app/app_harness.h"

namespace {

using apptest::ClickControl;
using apptest::FocusedWindow;
using apptest::TextOf;

// Permits the worker takes one at a time; nothing waits on time.
class Gate {
 public:
  void Open(int n = 1) {
    std::lock_guard g(mu_);
    permits_ += n;
    cv_.notify_all();
  }
  void Pass() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return permits_ > 0; });
    --permits_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int permits_ = 0;
};

const halvo::ProgressKind kTestKind{"SearchProcessWnd", "MSG1205", false, 0, WM_USER + 2};

// Reports 10, 20, ... 100; after the first report each one waits for a permit.
// A cancelled report ends the work with 2, else it ends with 1.
class FakeProgress : public halvo::CProgressWnd {
 public:
  explicit FakeProgress(const halvo::ProgressKind& kind = kTestKind) : CProgressWnd(kind) {
    SetSkinXml("SearchProcessWnd.xml");
  }
  ~FakeProgress() override { StopAndWaitForWorker(); }
  UINT RunWork() override {
    for (int step = 1; step <= 10; ++step) {
      if (step > 1 && gated) gate.Pass();
      int r = 0;
      // With changesOnlyFirst, every report after the first says it changed nothing.
      if (changesOnlyFirst) r = ReportChange([&] { return step == 1 && (recorded = 10); });
      else r = ReportProgress([&] { recorded = step * 10; });
      reports.push_back(r);
      if (mirror) mirror->push_back(r);
      if (r == RECOVERY_CANCELLED) return 2;
      if (step == stopAfter) {
        if (gated) gate.Pass();
        break;
      }
    }
    return 1;
  }
  void ShowFigures() override {
    shownValues.push_back(recorded);
    if (auto* bar = dynamic_cast<CProgressUI*>(m_PaintManager.FindControl("progress"))) bar->SetValue(recorded);
    if (CControlUI* p = m_PaintManager.FindControl("percent")) p->SetText(std::to_string(recorded) + "%");
    if (onShown) onShown(recorded);
  }
  Gate gate;
  bool gated = true;
  bool changesOnlyFirst = false;
  int stopAfter = 0;
  int recorded = 0;                 // under the window's lock
  std::vector<int> reports;         // the worker's own
  std::vector<int>* mirror = nullptr;  // outlives the window
  std::vector<int> shownValues;     // UI thread
  std::function<void(int)> onShown;
};

// Answers the box that has the keyboard; what it said and whether the progress
// window was hidden meanwhile.
struct Question {
  int asked = 0;
  std::string text;
  bool progressHidden = false;
};

// `after` runs once the box has gone and its caller has gone on.
void AnswerNextQuestion(apptest::Driver& driver, HWND progress, Question& q, const char* button,
                        std::function<void()> beforeAnswer = nullptr, std::function<void()> after = nullptr) {
  driver.Later([&q, &driver, progress, button, beforeAnswer, after] {
    // No pumping here: a question the worker sends would open under this step,
    // and nothing would be left to answer it.
    auto* box = dynamic_cast<halvo::CMessageBox*>(FocusedWindow());
    CControlUI* ok = box ? apptest::Find(box, "okbtn") : nullptr;
    if (!ok || ok->GetPos().IsEmpty()) {
      // Not up (or not laid out) yet: look again next turn.
      AnswerNextQuestion(driver, progress, q, button, beforeAnswer, after);
      return;
    }
    ++q.asked;
    q.text = TextOf(box, "message");
    q.progressHidden = !::IsWindowVisible(progress);
    if (beforeAnswer) beforeAnswer();
    if (std::string(button) == "escape") kit::HeadlessBackend::Key(box->GetHWND(), VK_ESCAPE);
    else ClickControl(box, button);
    // Two hops: the box's close request comes from the click just posted.
    if (after) driver.Later([&driver, after] { driver.Later(after); });
  });
}

// Runs the window, presses Stop at its first figures and confirms; the
// worker's next report comes while the question is open, so it must wait for
// the answer and then see the cancel. The window's close code.
UINT RunAndConfirmCancel(FakeProgress& w, apptest::Driver& driver, HWND owner, Question& q) {
  w.onShown = [&w, &driver, &q](int value) {
    if (value != 10) return;
    ClickControl(&w, "cancelbtn");
    AnswerNextQuestion(driver, w.GetHWND(), q, "okbtn", [&w] { w.gate.Open(); });
  };
  if (!w.CreateCentered(owner, 370, 220)) return 0;
  return w.ShowModal();
}

TEST(ProgressWnd, FiguresFromTheWorkerReachTheWindowAndItsEndClosesIt) {
  apptest::Harness h;
  apptest::Owner main;
  FakeProgress w;
  w.gated = false;
  ASSERT_TRUE(w.CreateCentered(main.GetHWND(), 370, 220));
  UINT code = w.ShowModal();
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(w.reports, std::vector<int>(10, 0));
  ASSERT_FALSE(w.shownValues.empty());
  EXPECT_EQ(w.shownValues.back(), 100);
  EXPECT_EQ(TextOf(&w, "percent"), "100%");
  EXPECT_EQ(TextOf(&w, "Title"), h.Text("SearchProcessWnd", "Title"));
  EXPECT_EQ(main.received, std::vector<UINT>{WM_USER + 2});  // the completion message
  EXPECT_TRUE(w.Sync()->workerFinished.load());
  EXPECT_TRUE(::IsWindowEnabled(main.GetHWND()));
}

TEST(ProgressWnd, CancelConfirmedStopsTheWorkAtItsNextReport) {
  apptest::Harness h;
  apptest::Owner main;
  apptest::Driver driver;
  FakeProgress w;
  Question q;
  EXPECT_EQ(RunAndConfirmCancel(w, driver, main.GetHWND(), q), 2u);
  EXPECT_EQ(q.asked, 1);
  EXPECT_EQ(q.text, h.Text("Messages", "MSG1205"));
  EXPECT_TRUE(q.progressHidden);
  EXPECT_EQ(w.reports, (std::vector<int>{0, RECOVERY_CANCELLED}));
  EXPECT_EQ(w.Sync()->cancelRequested, 1);
}

TEST(ProgressWnd, AReportThatChangesNothingShowsNothingYetHearsTheCancel) {
  struct Case {
    bool cancel;
    UINT code;
    std::vector<int> reports;
  };
  for (const Case& c : {Case{false, 1, std::vector<int>(10, 0)}, Case{true, 2, {0, RECOVERY_CANCELLED}}}) {
    apptest::Harness h;
    apptest::Owner main;
    apptest::Driver driver;
    Question q;
    FakeProgress w;
    w.changesOnlyFirst = true;
    UINT code = 0;
    if (c.cancel) {
      code = RunAndConfirmCancel(w, driver, main.GetHWND(), q);
    } else {
      w.gated = false;
      ASSERT_TRUE(w.CreateCentered(main.GetHWND(), 370, 220));
      code = w.ShowModal();
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(w.reports, c.reports);
    EXPECT_EQ(w.shownValues, std::vector<int>{10}) << "shown once, for the one report that changed it";
  }
}

TEST(ProgressWnd, CancelRefusedShowsTheWindowAgainAndTheWorkGoesOn) {
  struct Case {
    const char* answer;
  };
  for (const Case& c : {Case{"cancelbtn"}, Case{"closebtn"}}) {
    apptest::Harness h;
    apptest::Owner main;
    apptest::Driver driver;
    FakeProgress w;
    Question q;
    bool visibleAfter = false;
    std::string percentAfter;
    w.onShown = [&](int value) {
      if (value != 10) return;
      ClickControl(&w, "closebtn");
      AnswerNextQuestion(driver, w.GetHWND(), q, c.answer, nullptr, [&] {
        visibleAfter = ::IsWindowVisible(w.GetHWND());
        percentAfter = TextOf(&w, "percent");
        w.gate.Open(9);
      });
    };
    ASSERT_TRUE(w.CreateCentered(main.GetHWND(), 370, 220));
    EXPECT_EQ(w.ShowModal(), 1u) << c.answer;
    EXPECT_EQ(q.asked, 1) << c.answer;
    EXPECT_TRUE(visibleAfter) << c.answer;
    EXPECT_EQ(percentAfter, "10%") << c.answer;
    EXPECT_EQ(w.reports, std::vector<int>(10, 0)) << c.answer;
  }
}

TEST(ProgressWnd, WorkEndingDuringTheQuestionClosesWithItsOwnCodeAfterTheAnswer) {
  for (const char* answer : {"okbtn", "cancelbtn"}) {
    apptest::Harness h;
    apptest::Owner main;
    apptest::Driver driver;
    FakeProgress w;
    w.stopAfter = 1;  // ends right after its first report, without another
    Question q;
    std::shared_ptr<halvo::ProgressSync> sync;
    w.onShown = [&](int) {
      sync = w.Sync();
      if (q.asked) return;
      ClickControl(&w, "cancelbtn");
      AnswerNextQuestion(driver, w.GetHWND(), q, answer, [&] {
        // The worker's end (its close request and last step) happens now.
        w.gate.Open();
        while (!sync->workerFinished.load()) std::this_thread::yield();
        PumpPendingMessages();
      });
    };
    ASSERT_TRUE(w.CreateCentered(main.GetHWND(), 370, 220));
    EXPECT_EQ(w.ShowModal(), 1u) << answer;
    EXPECT_EQ(q.asked, 1) << answer;
    EXPECT_EQ(w.reports, std::vector<int>{0}) << answer;
  }
}

TEST(ProgressWnd, EveryWayOfClosingAsksWhileTheWorkRuns) {
  struct Case {
    const char* way;
    bool escapeAsks;
    bool asks;
  };
  const Case cases[] = {
      {"cancelbtn", false, true}, {"closebtn", false, true}, {"sysclose", false, true},
      {"wmclose", false, true},   {"escape", false, false},  {"escape", true, true},
  };
  for (const Case& c : cases) {
    apptest::Harness h;
    apptest::Owner main;
    apptest::Driver driver;
    halvo::ProgressKind kind = kTestKind;
    kind.escapeAsksCancel = c.escapeAsks;
    FakeProgress w(kind);
    Question q;
    w.onShown = [&](int value) {
      if (value != 10) return;
      HWND hw = w.GetHWND();
      std::string way = c.way;
      if (way == "escape") kit::HeadlessBackend::Key(hw, VK_ESCAPE);
      else if (way == "sysclose") ::PostMessage(hw, WM_SYSCOMMAND, SC_CLOSE, 0);  // Alt+F4, system menu
      else if (way == "wmclose") ::PostMessage(hw, WM_CLOSE, 0, 0);
      else ClickControl(&w, c.way);
      AnswerNextQuestion(driver, hw, q, "cancelbtn");
      driver.Later([&] { w.gate.Open(9); });
    };
    ASSERT_TRUE(w.CreateCentered(main.GetHWND(), 370, 220));
    EXPECT_EQ(w.ShowModal(), 1u) << c.way;
    EXPECT_EQ(q.asked, c.asks ? 1 : 0) << c.way << c.escapeAsks;
    EXPECT_EQ(w.reports.size(), 10u) << c.way;
  }
}

TEST(ProgressWnd, TheWorkersOwnCloseNeverAsks) {
  apptest::Harness h;
  apptest::Owner main;
  apptest::Driver driver;
  FakeProgress w;
  Question q;
  w.onShown = [&](int value) {
    if (value != 10) return;
    // The worker's close request arriving while its last steps are still to
    // come (the finished flag not yet set): it closes, it never asks.
    ::PostMessage(w.GetHWND(), WM_CLOSE, 1, halvo::kWorkerCloseMark);
    AnswerNextQuestion(driver, w.GetHWND(), q, "okbtn");
  };
  ASSERT_TRUE(w.CreateCentered(main.GetHWND(), 370, 220));
  EXPECT_EQ(w.ShowModal(), 1u);
  EXPECT_EQ(q.asked, 0);
  w.gate.Open(9);
  w.StopAndWaitForWorker();  // before the fake's own members go
}

TEST(ProgressWnd, ReportsFasterThanTheWindowAskForOneShowAtATime) {
  apptest::Harness h;
  apptest::Owner main;
  FakeProgress w;
  w.gated = false;
  ASSERT_TRUE(w.CreateCentered(main.GetHWND(), 370, 220));
  // Only up to the first layout, which starts the worker; nothing more is handled.
  std::shared_ptr<halvo::ProgressSync> sync = w.Sync();
  MSG m;
  while (!w.WorkerRunning() && !sync->workerFinished.load() && PeekMessage(&m)) DispatchMessage(&m);
  while (!sync->workerFinished.load()) std::this_thread::yield();
  EXPECT_EQ(w.ShowModal(), 1u);
  // Nothing was handled while the worker ran: its ten reports made one request.
  EXPECT_EQ(w.shownValues, std::vector<int>{100});
}

TEST(ProgressWnd, EscapeOnTheQuestionNeverConfirmsTheCancel) {
  apptest::Harness h;
  apptest::Owner main;
  apptest::Driver driver;
  FakeProgress w;
  Question q;
  w.onShown = [&](int value) {
    if (value != 10) return;
    ClickControl(&w, "cancelbtn");
    AnswerNextQuestion(driver, w.GetHWND(), q, "escape");
    driver.Later([&] { w.gate.Open(9); });
  };
  ASSERT_TRUE(w.CreateCentered(main.GetHWND(), 370, 220));
  EXPECT_EQ(w.ShowModal(), 1u);
  EXPECT_EQ(q.asked, 1);
  EXPECT_EQ(w.reports, std::vector<int>(10, 0));
}

TEST(ProgressWnd, QuestionsFromTheWorkerAreAskedOnTheUiThread) {
  apptest::Harness h;
  apptest::Owner main;
  apptest::Driver driver;
  class Asking : public FakeProgress {
   public:
    UINT RunWork() override {
      answer = AskUser(halvo::MB_TYPE_QUESTION, "Continue where the last scan stopped?", 350, 160);
      return answer == IDOK ? 1 : 3;
    }
    UINT answer = 0;
  } w;
  Question q;
  ASSERT_TRUE(w.CreateCentered(main.GetHWND(), 370, 220));
  AnswerNextQuestion(driver, w.GetHWND(), q, "cancelbtn");
  EXPECT_EQ(w.ShowModal(), 3u);
  EXPECT_EQ(q.asked, 1);
  EXPECT_EQ(q.text, "Continue where the last scan stopped?");
  EXPECT_TRUE(q.progressHidden);
  EXPECT_EQ(w.answer, static_cast<UINT>(IDCANCEL));
}

TEST(ProgressWnd, TwoWindowsInARowEachKeepTheirOwnState) {
  apptest::Harness h;
  apptest::Owner main;
  apptest::Driver driver;
  FakeProgress first;
  Question q;
  EXPECT_EQ(RunAndConfirmCancel(first, driver, main.GetHWND(), q), 2u);
  std::shared_ptr<halvo::ProgressSync> firstSync = first.Sync();

  FakeProgress second;
  second.gated = false;
  ASSERT_TRUE(second.CreateCentered(main.GetHWND(), 370, 220));
  // The second window's set-up gave it a state of its own.
  EXPECT_NE(second.Sync(), firstSync);
  EXPECT_EQ(firstSync->cancelRequested, 1);
  EXPECT_EQ(second.ShowModal(), 1u);
  EXPECT_EQ(second.reports, std::vector<int>(10, 0));
  EXPECT_EQ(q.asked, 1);  // the second window's end asked nothing
}

TEST(ProgressWnd, DestroyingAWindowWaitsForItsWorker) {
  apptest::Harness h;
  apptest::Owner main;
  auto* w = new FakeProgress();
  std::vector<int> reports;
  w->mirror = &reports;
  ASSERT_TRUE(w->CreateCentered(main.GetHWND(), 370, 220));
  PumpPendingMessages();  // first layout: the worker starts and waits at its second report
  std::shared_ptr<halvo::ProgressSync> sync = w->Sync();
  ::DestroyWindow(w->GetHWND());
  // Lets the worker on only once the window's end has asked it to stop.
  std::thread opener([&, w] {
    for (;;) {
      halvo::ProgressLockGuard guard(*sync);
      if (sync->cancelRequested) break;
    }
    w->gate.Open();
  });
  w->Destroy();  // the worker sees the cancel at its next report and ends
  opener.join();
  EXPECT_TRUE(sync->workerFinished.load());
  EXPECT_EQ(sync->cancelRequested, 1);
  // Its first report may come before or after the window's end; the one after is cancelled.
  ASSERT_FALSE(reports.empty());
  EXPECT_LE(reports.size(), 2u);
  EXPECT_EQ(reports.back(), RECOVERY_CANCELLED);
}

}  // namespace
