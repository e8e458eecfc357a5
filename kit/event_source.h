#pragma once
// Where a thread's loop gets outside input (a display connection): polled while
// the loop waits, woken when another thread posts.
namespace kit {

class EventSource {
 public:
  virtual ~EventSource() = default;
  // Turns pending outside events into messages; waits at most timeout_ms
  // (negative: until woken or an event arrives).
  virtual void Poll(int timeout_ms) = 0;
  // Thread-safe: makes a Poll in progress return soon.
  virtual void Wake() = 0;
};

}  // namespace kit
