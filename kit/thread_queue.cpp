#include "kit/thread_queue.h"

#include <algorithm>

#include "kit/clock.h"
#include "kit/event_source.h"
#include "kit/messages.h"
#include "kit/win_api.h"

namespace kit {

namespace {
// Taken before a queue's mu_ in WakeAll, so nothing may call WakeAll while holding mu_.
std::mutex g_all_mu;
std::vector<ThreadQueue*> g_all;

// Holds the thread's queue for its lifetime so senders keep a valid target.
struct Holder {
  std::shared_ptr<ThreadQueue> q = std::make_shared<ThreadQueue>();
  ~Holder() { q->MarkDead(); }
};
thread_local Holder t_holder;
}  // namespace

ThreadQueue::ThreadQueue() {
  std::lock_guard g(g_all_mu);
  g_all.push_back(this);
}

ThreadQueue::~ThreadQueue() {
  {
    // Waits for a running WakeAll to finish, so no queue is destroyed while it is being woken.
    std::lock_guard g(g_all_mu);
    g_all.erase(std::remove(g_all.begin(), g_all.end(), this), g_all.end());
  }
}

std::shared_ptr<ThreadQueue> ThreadQueue::Current() { return t_holder.q; }

void ThreadQueue::WakeAll() {
  std::lock_guard g(g_all_mu);
  for (ThreadQueue* q : g_all) q->Wake();
}

void ThreadQueue::Wake() {
  EventSource* src;
  {
    std::lock_guard g(mu_);
    woken_ = true;
    src = source_;
  }
  cv_.notify_all();
  if (src) src->Wake();
}

void ThreadQueue::MarkDead() {
  std::deque<Sent*> pending;
  {
    std::lock_guard g(mu_);
    dead_ = true;
    // Taken out in the same locked step that sets dead_, so a send is either answered below or
    // refused by SendAndWait.
    pending.swap(sent_);
  }
  for (Sent* s : pending) s->done.store(true, std::memory_order_release);
  WakeAll();
}

void ThreadQueue::SetEventSource(EventSource* source) {
  std::lock_guard g(mu_);
  source_ = source;
}

void ThreadQueue::Post(const MSG& msg) {
  {
    std::lock_guard g(mu_);
    posted_.push_back(msg);
  }
  Wake();
}

// There is one flag, not a queue: two requests before Next takes them give one WM_QUIT with the
// later code.
void ThreadQueue::PostQuit(int code) {
  {
    std::lock_guard g(mu_);
    quit_ = true;
    quit_code_ = code;
  }
  Wake();
}

LRESULT ThreadQueue::SendAndWait(const MSG& msg) {
  Sent sent;
  sent.msg = msg;
  {
    std::lock_guard g(mu_);
    if (dead_) return 0;
    sent_.push_back(&sent);
  }
  Wake();
  std::shared_ptr<ThreadQueue> mine = Current();
  for (;;) {
    // Serve what is sent to us meanwhile, so two threads sending to each other
    // never wait on one another.
    mine->ServeSent();
    std::unique_lock lock(mine->mu_);
    // Checked under the caller's own mu_. An answer stored after this check is followed by a Wake
    // that needs the same lock, so the wait below cannot miss it.
    if (sent.done.load(std::memory_order_acquire)) return sent.result;
    if (!mine->sent_.empty()) continue;
    mine->cv_.wait(lock, [&] {
      return !mine->sent_.empty() || mine->woken_ || sent.done.load(std::memory_order_acquire);
    });
    mine->woken_ = false;
  }
}

bool ThreadQueue::ServeSent() {
  bool any = false;
  for (;;) {
    Sent* s;
    {
      std::lock_guard g(mu_);
      if (sent_.empty()) return any;
      s = sent_.front();
      sent_.pop_front();
    }
    // Runs without mu_, so the handler may post, send or serve further messages on this queue.
    s->result = ::DispatchDirect(s->msg);
    // The result must be written before this store, and s must not be touched after it: the sender
    // may return at once and its stack record is gone.
    s->done.store(true, std::memory_order_release);
    // The sender waits on its own queue; wake them all, the answer is cheap to check.
    WakeAll();
    any = true;
  }
}

// Expects mu_ to be held. Picks the timer that has been due longest; on a tie the one set first
// wins.
bool ThreadQueue::TakeDueTimer(MSG& out) {
  std::uint64_t now = CurrentClock().NowMs();
  Timer* best = nullptr;
  for (Timer& t : timers_)
    if (t.due <= now && (!best || t.due < best->due)) best = &t;
  if (!best) return false;
  // Counts from now, not from the old due time, so missed ticks merge: interval 100, due 1000, now
  // 1350 gives one WM_TIMER and the next at 1450. The minimum of 1 keeps a zero interval from
  // being due again in the same millisecond.
  best->due = now + std::max(1u, best->interval);
  out = MSG{best->hwnd, WM_TIMER, best->id, 0};
  return true;
}

void ThreadQueue::WaitLocked(std::unique_lock<std::mutex>& lock, std::uint64_t until, bool has_until) {
  Clock& clock = CurrentClock();
  EventSource* src = source_;
  if (src) {
    int timeout = -1;
    // Under a driven clock real time says nothing about timers, so the wait has no timeout and
    // ends when WakeAll reports an advance. Otherwise 5000 at time 4200 gives 800; long waits are
    // capped and Next simply computes again.
    if (has_until && !clock.Driven()) {
      std::uint64_t now = clock.NowMs();
      timeout = until > now ? static_cast<int>(std::min<std::uint64_t>(until - now, 1000000)) : 0;
    }
    woken_ = false;
    lock.unlock();
    src->Poll(timeout);
    lock.lock();
    return;
  }
  auto ready = [&] { return woken_ || !sent_.empty() || !posted_.empty() || quit_; };
  if (has_until && !clock.Driven()) {
    std::uint64_t now = clock.NowMs();
    if (until > now) cv_.wait_for(lock, std::chrono::milliseconds(until - now), ready);
  } else {
    cv_.wait(lock, ready);
  }
  woken_ = false;
}

bool ThreadQueue::Next(MSG& out, bool wait) {
  for (;;) {
    ServeSent();
    std::unique_lock lock(mu_);
    // A send may have arrived between ServeSent and the lock; going round again keeps sends ahead
    // of posted messages.
    if (!sent_.empty()) continue;
    if (!posted_.empty()) {
      out = posted_.front();
      posted_.pop_front();
      return true;
    }
    // Reached once posted_ is empty, so messages posted before the quit are still delivered, while
    // due timers come after it.
    if (quit_) {
      quit_ = false;
      out = MSG{0, WM_QUIT, static_cast<WPARAM>(quit_code_), 0};
      return true;
    }
    if (TakeDueTimer(out)) return true;
    if (!wait) {
      // Outside input that is already waiting counts as queued.
      if (source_) {
        EventSource* src = source_;
        // mu_ is not recursive, so a source that posts to this queue from Poll would deadlock if
        // it were still held.
        lock.unlock();
        src->Poll(0);
        lock.lock();
        if (!posted_.empty() || !sent_.empty() || quit_) continue;
      }
      return false;
    }
    std::uint64_t until = 0;
    bool has_until = false;
    for (const Timer& t : timers_) {
      if (!has_until || t.due < until) until = t.due;
      has_until = true;
    }
    WaitLocked(lock, until, has_until);
  }
}

bool ThreadQueue::TakePostedPaintLocked(MSG* out) {
  auto it = std::find_if(posted_.begin(), posted_.end(), [](const MSG& m) { return m.message == WM_PAINT; });
  if (it == posted_.end()) return false;
  if (out) {
    *out = *it;
    posted_.erase(it);
  }
  return true;
}

void ThreadQueue::WaitServingSent(std::uint64_t ms) { WaitServing(ms, false); }

void ThreadQueue::WaitServingSentAndPaints(std::uint64_t ms) { WaitServing(ms, true); }

void ThreadQueue::WaitServing(std::uint64_t ms, bool paints) {
  Clock& clock = CurrentClock();
  const std::uint64_t until = clock.NowMs() + ms;
  // A painting wait takes what the display has waiting at least once, even with no time to wait.
  bool polled = !paints;
  for (;;) {
    ServeSent();
    std::unique_lock lock(mu_);
    if (!sent_.empty()) continue;
    MSG paint;
    if (paints && TakePostedPaintLocked(&paint)) {
      lock.unlock();
      ::DispatchDirect(paint);
      continue;
    }
    const std::uint64_t now = clock.NowMs();
    const bool waitOnSource = paints && now < until && !clock.Driven();
    if (paints && source_ && (waitOnSource || !polled)) {
      EventSource* src = source_;
      polled = true;
      lock.unlock();
      src->Poll(waitOnSource ? static_cast<int>(std::min<std::uint64_t>(until - now, 1000000)) : 0);
      continue;
    }
    polled = true;
    if (now >= until) return;
    auto ready = [&] { return !sent_.empty() || (paints && TakePostedPaintLocked(nullptr)); };
    if (clock.Driven()) {
      // Driven time: one wake-up (a send, a paint or an advance) is one turn of the wait.
      cv_.wait(lock, [&] { return woken_ || ready(); });
      woken_ = false;
      if (!ready() && clock.NowMs() < until) return;
      continue;
    }
    cv_.wait_for(lock, std::chrono::milliseconds(until - now), ready);
  }
}

void ThreadQueue::SetTimer(HWND hwnd, WPARAM id, unsigned ms) {
  std::uint64_t due = CurrentClock().NowMs() + std::max(1u, ms);
  {
    std::lock_guard g(mu_);
    for (Timer& t : timers_)
      if (t.hwnd == hwnd && t.id == id) {
        t.interval = ms;
        t.due = due;
        return;
      }
    timers_.push_back(Timer{hwnd, id, ms, due});
  }
  Wake();
}

// Timer messages are made in Next and never stored in posted_, so a removed timer leaves no tick
// behind in the queue.
bool ThreadQueue::KillTimer(HWND hwnd, WPARAM id) {
  std::lock_guard g(mu_);
  auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

void ThreadQueue::KillTimersOf(HWND hwnd) {
  std::lock_guard g(mu_);
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                timers_.end());
}

}  // namespace kit
