#pragma once
// One message queue per thread that owns windows: posted messages, messages
// sent from other threads (served first, by whatever loop pumps), timers and
// the quit request.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "kit/win_types.h"

namespace kit {

class EventSource;

class ThreadQueue {
 public:
  // A message sent from another thread, answered when `done`.
  struct Sent {
    MSG msg;
    LRESULT result = 0;
    std::atomic<bool> done{false};
  };

  ThreadQueue();
  ~ThreadQueue();
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  // The calling thread's queue, made on first use.
  static std::shared_ptr<ThreadQueue> Current();
  // Wakes every waiting queue (the driven clock moved).
  static void WakeAll();

  void Post(const MSG& msg);
  void PostQuit(int code);
  // Blocks the caller until the owning thread has served `msg`; the caller's
  // own queue keeps serving messages sent to it meanwhile. 0 when the owning
  // thread has ended.
  LRESULT SendAndWait(const MSG& msg);

  // Serves messages sent from other threads (owning thread only). True if any.
  bool ServeSent();
  // Next posted message, serving sent ones and producing due timers on the way.
  // wait=false returns false at once when nothing is queued. A quit request
  // comes out as WM_QUIT (wParam = code) and is then forgotten.
  bool Next(MSG& out, bool wait);
  // Waits up to ms (on the current clock) while serving sent messages only.
  void WaitServingSent(std::uint64_t ms);
  // The same, also painting: posted WM_PAINTs are dispatched and the event
  // source is polled (a display's exposures are redrawn); every other posted
  // message, input included, stays queued in its order for the next loop.
  void WaitServingSentAndPaints(std::uint64_t ms);

  // Timers of a window; the id is the window's own. Setting an existing id
  // replaces its interval and restarts it.
  void SetTimer(HWND hwnd, WPARAM id, unsigned ms);
  bool KillTimer(HWND hwnd, WPARAM id);
  void KillTimersOf(HWND hwnd);

  // The owning thread ends: pending and later sends are answered 0.
  void MarkDead();

  void SetEventSource(EventSource* source);
  void Wake();

 private:
  struct Timer {
    HWND hwnd;
    WPARAM id;
    unsigned interval;
    std::uint64_t due;
  };
  bool TakeDueTimer(MSG& out);
  // Whether a WM_PAINT is posted; removes the first into *out unless out is null (caller holds mu_).
  bool TakePostedPaintLocked(MSG* out);
  // The two waits above; `paints`: the painting one.
  void WaitServing(std::uint64_t ms, bool paints);
  void WaitLocked(std::unique_lock<std::mutex>& lock, std::uint64_t until, bool has_until);

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<MSG> posted_;
  std::deque<Sent*> sent_;
  std::vector<Timer> timers_;
  bool quit_ = false;
  int quit_code_ = 0;
  bool dead_ = false;
  bool woken_ = false;
  EventSource* source_ = nullptr;
};

}  // namespace kit
