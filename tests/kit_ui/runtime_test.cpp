// Message delivery, loops, close codes, timers and handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kit/driven_clock.h"
#include "kit/messages.h"
#include "kit/win_api.h"
#include "kit/window_wnd.h"

namespace {

// A window that records what it receives; WM_USER+50 answers lParam*2.
class Recorder : public CWindowWnd {
 public:
  const char* GetWindowClassName() const override { return "Recorder"; }
  LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l) override {
    if (msg >= WM_USER) {
      log.push_back(std::to_string(msg - WM_USER) + ":" + std::to_string(l));
      if (on_user) on_user(msg, w, l);
      return l * 2;
    }
    if (msg == WM_TIMER) timers.push_back(static_cast<int>(w));
    if (msg == WM_PAINT) log.push_back("paint");
    if (msg == WM_DESTROY) destroyed = true;
    return CWindowWnd::HandleMessage(msg, w, l);
  }
  std::vector<std::string> log;
  std::vector<int> timers;
  bool destroyed = false;
  std::function<void(UINT, WPARAM, LPARAM)> on_user;
};

// The modal tests pass an owner, which has to stay disabled while a modal window runs over it.
HWND Make(Recorder& r, HWND owner = 0) { return r.Create(owner, "r", WS_POPUP, 0, 0, 0, 100, 100); }

TEST(KitRuntime, PostIsQueuedInOrderSendIsDirect) {
  struct Case {
    const char* steps;  // p = post, s = send; the digit is the message's lParam
    const char* before_pump;
    const char* after_pump;
  };
  const Case cases[] = {
      {"p1p2p3", "", "1,2,3"},
      {"p1s2p3", "2", "2,1,3"},
      {"s1s2", "1,2", "1,2"},
  };
  for (const Case& c : cases) {
    Recorder r;
    HWND h = Make(r);
    std::string steps = c.steps;
    // Steps are read two characters at a time. "p1s2p3" queues 1, delivers 2 at once and queues 3,
    // so the log holds "2" before the pump and "2,1,3" after it.
    for (std::size_t i = 0; i + 1 < steps.size(); i += 2) {
      LPARAM l = steps[i + 1] - '0';
      if (steps[i] == 'p') ::PostMessage(h, WM_USER + 1, 0, l);
      else EXPECT_EQ(::SendMessage(h, WM_USER + 1, 0, l), l * 2);
    }
    auto joined = [&] {
      std::string s;
      for (auto& e : r.log) s += (s.empty() ? "" : ",") + e.substr(e.find(':') + 1);
      return s;
    };
    EXPECT_EQ(joined(), c.before_pump) << c.steps;
    PumpPendingMessages();
    EXPECT_EQ(joined(), c.after_pump) << c.steps;
    ::DestroyWindow(h);
  }
}

TEST(KitRuntime, DestroyedHandleNeverReachesANewWindow) {
  Recorder a;
  HWND ha = Make(a);
  ::PostMessage(ha, WM_USER + 1, 0, 7);
  ::DestroyWindow(ha);
  EXPECT_TRUE(a.destroyed);
  EXPECT_FALSE(::IsWindow(ha));
  EXPECT_EQ(a.GetHWND(), 0u);
  Recorder b;
  HWND hb = Make(b);  // takes the freed slot
  // The stale handle must differ from the new one although the slot is reused; otherwise the post
  // and send below would reach b.
  EXPECT_NE(ha, hb);
  EXPECT_FALSE(::PostMessage(ha, WM_USER + 1, 0, 8));
  // A Recorder would have answered 18, so 0 shows that no window took the send.
  EXPECT_EQ(::SendMessage(ha, WM_USER + 1, 0, 9), 0);
  // The message with lParam 7 was queued while window a still lived. The pump has to drop it,
  // giving it neither to a nor to b.
  PumpPendingMessages();
  EXPECT_TRUE(b.log.empty());
  EXPECT_TRUE(a.log.empty());
  ::DestroyWindow(hb);
}

TEST(KitRuntime, SendFromAnotherThreadIsAnsweredOnTheWindowsThread) {
  Recorder r;
  HWND h = Make(r);
  std::thread::id served_on;
  r.on_user = [&](UINT, WPARAM, LPARAM) { served_on = std::this_thread::get_id(); };
  std::atomic<LRESULT> answer{0};
  std::thread worker([&] {
    // The send blocks until the window's thread has answered, so the post after it cannot be
    // queued before the answer is stored. Here 21 comes back as 42.
    answer = ::SendMessage(h, WM_USER + 2, 0, 21);
    ::PostMessage(h, WM_USER + 3, 0, 0);
  });
  // Serve until the worker's post arrives (it comes after the answer).
  MSG msg;
  // This loop has two jobs: it answers the worker's send while waiting, and it returns the
  // worker's post, which ends it.
  while (::GetMessage(&msg)) {
    ::DispatchMessage(&msg);
    if (msg.message == WM_USER + 3) break;
  }
  worker.join();
  EXPECT_EQ(answer.load(), 42);
  EXPECT_EQ(served_on, std::this_thread::get_id());
  ::DestroyWindow(h);
}

// Modal windows nested five deep; a worker's send is answered by the innermost
// loop, and close codes come back to each opener.
TEST(KitRuntime, NestedModalLoopsServeSendsAndReturnCloseCodes) {
  constexpr int kDepth = 5;
  Recorder wins[kDepth + 1];
  HWND root = Make(wins[0]);
  std::vector<UINT> codes;
  std::atomic<LRESULT> answer{0};
  std::thread worker;
  // Each level runs inside the message handler of the level above: ShowModal dispatches
  // WM_USER+10, whose hook calls open again. At the deepest point five ShowModal calls are on this
  // thread's stack.
  std::function<void(int)> open = [&](int level) {
    Recorder& w = wins[level];
    HWND h = Make(w, level == 1 ? root : wins[level - 1].GetHWND());
    // level and h are captured by value because the hook stays stored in the window after this
    // call to open has returned.
    w.on_user = [&, level, h](UINT msg, WPARAM, LPARAM) {
      if (msg == WM_USER + 10) {
        if (level < kDepth) open(level + 1);
        else
          worker = std::thread([&, h] {
            // Only the innermost level starts the worker. Its send of 50 must come back as 100,
            // and then WM_CLOSE carries the close code 105 in wParam.
            answer = ::SendMessage(h, WM_USER + 11, 0, 50);
            ::PostMessage(h, WM_CLOSE, 100 + kDepth, 0);
          });
      }
    };
    ::PostMessage(h, WM_USER + 10, 0, 0);
    UINT code = w.ShowModal();
    // Codes are stored as the loops unwind, innermost first: 105, 104, 103, 102, 101.
    codes.push_back(code);
    // Each opener closes its own window in turn after the inner one ended.
    if (level > 1) wins[level - 1].Close(100 + level - 1);
  };
  open(1);
  worker.join();
  EXPECT_EQ(answer.load(), 100);
  ASSERT_EQ(codes.size(), static_cast<std::size_t>(kDepth));
  for (int i = 0; i < kDepth; ++i) EXPECT_EQ(codes[i], static_cast<UINT>(100 + kDepth - i));
  EXPECT_TRUE(::IsWindowEnabled(root));
  ::DestroyWindow(root);
}

TEST(KitRuntime, CloseTakenByAnInnerLoopStillReachesTheOuter) {
  Recorder outer_owner;
  HWND owner = Make(outer_owner);
  Recorder outer, inner;
  HWND ho = Make(outer, owner);
  outer.on_user = [&](UINT, WPARAM, LPARAM) {
    // Owned by the main window, as a window opened from the outer one's work.
    HWND hi = Make(inner, owner);
    inner.on_user = [&](UINT, WPARAM, LPARAM) {
      // Both closes reach the inner loop; the outer window's close is
      // dispatched there, and its code must still come back to its opener.
      ::PostMessage(ho, WM_CLOSE, 7, 0);
      ::PostMessage(hi, WM_CLOSE, 3, 0);
    };
    ::PostMessage(hi, WM_USER + 1, 0, 0);
    // The outer window's close was posted first, so the inner loop dispatches it before its own.
    // It must neither end this loop nor replace the code 3.
    EXPECT_EQ(inner.ShowModal(), 3u);
    // The outer modal window still runs over the owner: it stays disabled.
    EXPECT_FALSE(::IsWindowEnabled(owner));
  };
  ::PostMessage(ho, WM_USER + 1, 0, 0);
  // By the time the inner loop returns, the outer window's close has already been consumed. The
  // outer loop must notice that its window has ended instead of waiting for another message.
  EXPECT_EQ(outer.ShowModal(), 7u);
  EXPECT_FALSE(::IsWindow(ho));
  EXPECT_TRUE(::IsWindowEnabled(owner));
  ::DestroyWindow(owner);
}

TEST(KitRuntime, QuitEndsTheMainLoopEvenFromAModalLoop) {
  Recorder main_w, modal;
  HWND hm = Make(main_w);
  // 99 is a marker that ShowModal has to overwrite, so a modal call that never returned would
  // show.
  UINT modal_code = 99;
  main_w.on_user = [&](UINT, WPARAM, LPARAM) {
    HWND h = Make(modal, hm);
    modal.on_user = [&](UINT, WPARAM, LPARAM) { ::PostQuitMessage(4); };
    ::PostMessage(h, WM_USER + 1, 0, 0);
    modal_code = modal.ShowModal();
  };
  ::PostMessage(hm, WM_USER + 1, 0, 0);
  // The quit is posted while the modal loop is running. That loop gives up with code 0, and the
  // exit code 4 must still reach this outer loop.
  EXPECT_EQ(RunMessageLoop(), 4);
  EXPECT_EQ(modal_code, 0u);
  ::DestroyWindow(hm);
}

TEST(KitRuntime, TimersFireOnTheDrivenClock) {
  kit::DrivenClock clock;
  Recorder r;
  HWND h = Make(r);
  ::SetTimer(h, 1, 100);
  ::SetTimer(h, 2, 250);
  struct Step {
    int advance;
    std::vector<int> fired;
  };
  // The times add up to 50, 100, 200, 250 and 350. Timer 1 is due at 100, 200 and 300, timer 2 at
  // 250, so the last step of 100 fires timer 1 for its due time of 300.
  const Step steps[] = {{50, {}}, {50, {1}}, {100, {1}}, {50, {2}}, {100, {1}}};
  for (const Step& s : steps) {
    r.timers.clear();
    clock.Advance(s.advance);
    PumpPendingMessages();
    EXPECT_EQ(r.timers, s.fired) << "after " << s.advance;
  }
  EXPECT_TRUE(::KillTimer(h, 1));
  r.timers.clear();
  clock.Advance(1000);
  PumpPendingMessages();
  // Timer 2 falls due several times within these 1000 ms but is delivered once: missed periods are
  // not made up one by one.
  EXPECT_EQ(r.timers, std::vector<int>({2}));
  ::DestroyWindow(h);
  // Timer 2 was never killed, so its silence from here on shows that destroying the window removed
  // it.
  r.timers.clear();
  clock.Advance(1000);
  PumpPendingMessages();
  EXPECT_TRUE(r.timers.empty());
}

TEST(KitRuntime, WaitServingSentAnswersAWorker) {
  kit::DrivenClock clock;
  Recorder r;
  HWND h = Make(r);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    EXPECT_EQ(::SendMessage(h, WM_USER + 1, 0, 5), 10);
    done = true;
    // The main thread may still be inside a 50 ms wait after the send was answered. Moving the
    // clock by 50 after setting done lets that wait run out, and the loop then sees the flag.
    clock.Advance(50);
  });
  while (!done) ::WaitServingSentMessages(50);
  worker.join();
  EXPECT_EQ(r.log, std::vector<std::string>({"1:5"}));
  ::DestroyWindow(h);
}

// A pause that paints: the paint posted among clicks is drawn at once, the
// clicks wait in their order for the next loop.
TEST(KitRuntime, WaitServingPaintsLeavesInputQueued) {
  kit::DrivenClock clock;
  Recorder r;
  HWND h = Make(r);
  ::PostMessage(h, WM_USER + 1, 0, 1);
  ::PostMessage(h, WM_PAINT, 0, 0);
  ::PostMessage(h, WM_USER + 1, 0, 2);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    EXPECT_EQ(::SendMessage(h, WM_USER + 1, 0, 3), 6);
    done = true;
    clock.Advance(50);
  });
  while (!done) ::WaitServingSentAndPaints(50);
  worker.join();
  std::sort(r.log.begin(), r.log.end());
  EXPECT_EQ(r.log, std::vector<std::string>({"1:3", "paint"}));
  r.log.clear();
  PumpPendingMessages();
  EXPECT_EQ(r.log, std::vector<std::string>({"1:1", "1:2"}));
  ::DestroyWindow(h);
}

}  // namespace
