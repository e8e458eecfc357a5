/*
 * Real time: Driven() is false, so queue waits use timeouts.
 */
#pragma once
#include "kit/clock.h"

namespace kit {

class SteadyClock : public Clock {
 public:
  std::uint64_t NowMs() const override;
  bool Driven() const override { return false; }
};

}  // namespace kit
