// The read-ahead window beneath the deep sweep's 64 KiB reads.
#include "platform/read_ahead.h"

#include <gtest/gtest.h>

namespace halvo {
namespace {

constexpr uint64_t MiB = 1ull << 20;

TEST(ReadAheadWindow, StaysAheadOfAFrontToBackReaderAndRestartsAfterAJump) {
  ReadAheadWindow window(4 * MiB);
  struct Step {
    uint64_t offset;
    bool advise;
    uint64_t from, length;
  } steps[] = {
      {0, true, 0, 4 * MiB},               // the first read asks for the first window
      {64 * 1024, false, 0, 0},            // inside it
      {2 * MiB - 1, false, 0, 0},
      {2 * MiB, true, 4 * MiB, 4 * MiB},   // half used: the next window follows on
      {3 * MiB, false, 0, 0},
      {5 * MiB, true, 8 * MiB, 2 * MiB},   // clipped at the end (10 MiB)
      {1 * MiB, true, 1 * MiB, 4 * MiB},   // a jump back starts again there
      {9 * MiB, true, 9 * MiB, 1 * MiB},   // a jump ahead too
      {10 * MiB, false, 0, 0},             // the end: nothing to ask for
  };
  for (const Step& s : steps) {
    uint64_t from = 0, length = 0;
    EXPECT_EQ(window.Next(s.offset, 10 * MiB, from, length), s.advise) << s.offset;
    if (s.advise) {
      EXPECT_EQ(from, s.from) << s.offset;
      EXPECT_EQ(length, s.length) << s.offset;
    }
  }
}

}  // namespace
}  // namespace halvo
