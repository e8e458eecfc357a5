#pragma once
// Keeps a stretch of a source ahead of a front-to-back reader asked for in the
// background, so that the device never waits on each small read: the caller
// reads in small pieces (64 KiB) while the kernel fetches the next megabytes.
#include <cstdint>

namespace halvo {

class ReadAheadWindow {
 public:
  static constexpr uint64_t kDefaultBytes = 4ull << 20;

  explicit ReadAheadWindow(uint64_t window_bytes = kDefaultBytes)
      : window_(window_bytes ? window_bytes : kDefaultBytes) {}

  // Called before reading at `offset` (bytes) of a source of `limit` bytes. True when a
  // new stretch [advise_offset, advise_offset + advise_length) should be asked for:
  // whenever the reader has used half of what was asked for, the next window follows.
  // A jump (backwards, or past what was asked for) starts again at the new place.
  bool Next(uint64_t offset, uint64_t limit, uint64_t& advise_offset, uint64_t& advise_length) {
    if (offset >= limit) return false;
    if (offset < start_ || offset > end_) {
      start_ = end_ = offset;
    }
    const uint64_t used = offset - start_;
    if (end_ != offset && used < (end_ - start_) / 2) return false;
    const uint64_t from = end_;
    if (from >= limit) return false;
    const uint64_t room = limit - from;
    advise_offset = from;
    advise_length = room < window_ ? room : window_;
    start_ = offset;
    end_ = from + advise_length;
    return true;
  }

 private:
  uint64_t window_;
  uint64_t start_ = 0;
  uint64_t end_ = 0;
};

}  // namespace halvo
