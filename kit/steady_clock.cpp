/*
 * Reads a monotonic millisecond count and hands out one process-wide clock: the installed one, or
 * a built-in steady clock while the pointer is null. The installed clock is not owned.
 */
#include "kit/steady_clock.h"

#include <atomic>
#include <chrono>

namespace kit {

std::uint64_t SteadyClock::NowMs() const {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {
SteadyClock g_steady;
std::atomic<Clock*> g_clock{nullptr};
}  // namespace

Clock& CurrentClock() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : g_steady;
}

void SetCurrentClock(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

}  // namespace kit
