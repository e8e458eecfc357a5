/*
 * Moves the time before waking the queues, since a loop woken first could read the old time.
 */
#include "kit/driven_clock.h"

#include "kit/thread_queue.h"

namespace kit {

DrivenClock::DrivenClock() { SetCurrentClock(this); }

DrivenClock::~DrivenClock() { SetCurrentClock(nullptr); }

void DrivenClock::Advance(std::uint64_t ms) {
  now_.fetch_add(ms);
  ThreadQueue::WakeAll();
}

}  // namespace kit
