#pragma once
// Small timing and memory helpers shared by the benchmark programs.
#include <sys/resource.h>

#include <chrono>

namespace halvo::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Peak resident set of this process so far.
inline long PeakRssKiB() {
  struct rusage ru;
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace halvo::bench
