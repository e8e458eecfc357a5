#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the normal build, then the
# AddressSanitizer + UndefinedBehaviorSanitizer build, then the bounded fuzz runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/setup.sh" "$root/build"
(cd "$root/build" && ctest --output-on-failure -j"$jobs")

"$root/scripts/setup.sh" "$root/build-asan" -DHALVO_SANITIZE=ON -DHALVO_BENCH=OFF
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j"$jobs")

if [[ -d "$root/tests/fuzz" ]]; then
  "$root/scripts/setup.sh" "$root/build-fuzz" -DHALVO_FUZZ=ON -DHALVO_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  "$root/tests/fuzz/run_all.sh" "$root/build-fuzz" "${FUZZ_SECONDS:-20}"
fi
