#pragma once
// Small timing and memory helpers shared by the benchmark programs.
#include <sys/resource.h>

#include <chrono>

namespace halvo::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// How many times a second `once` runs, over about `seconds`.
template <typename F>
double Rate(double seconds, F&& once) {
  long n = 0;
  auto start = Clock::now();
  do {
    once();
    ++n;
  } while (Seconds(start) < seconds);
  return n / Seconds(start);
}

// Peak resident set of this process so far.
inline long PeakRssKiB() {
  struct rusage ru;
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace halvo::bench
