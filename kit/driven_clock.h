#pragma once
#include <atomic>

#include "kit/clock.h"

namespace kit {

// Time that moves only through Advance; installs itself as the current clock
// for its lifetime. Advancing wakes every waiting loop so due timers fire.
class DrivenClock : public Clock {
 public:
  DrivenClock();
  ~DrivenClock() override;
  DrivenClock(const DrivenClock&) = delete;
  DrivenClock& operator=(const DrivenClock&) = delete;

  std::uint64_t NowMs() const override { return now_.load(); }
  bool Driven() const override { return true; }
  void Advance(std::uint64_t ms);

 private:
  std::atomic<std::uint64_t> now_{1000};
};

}  // namespace kit
