#pragma once
// The time source of the message loops and timers. Tests drive it by hand so
// that nothing in a test depends on the wall clock.
#include <cstdint>

namespace kit {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds from an arbitrary start.
  virtual std::uint64_t NowMs() const = 0;
  // True when time only moves when told (waits then never time out on their own).
  virtual bool Driven() const = 0;
};

// The clock in use by every loop of the process (steady time unless a test
// installs a driven clock). The pointer is not owned.
Clock& CurrentClock();
void SetCurrentClock(Clock* clock);  // nullptr restores steady time

}  // namespace kit
