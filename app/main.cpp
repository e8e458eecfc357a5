#include <cstdio>

// The window is not built yet: say so honestly instead of pretending to run.
int main() {
  std::fprintf(stderr,
               "Free Halvo Video Recovery: the window is not built yet; "
               "the recovery engines are exercised by the test suite (scripts/test.sh).\n");
  return 1;
}
