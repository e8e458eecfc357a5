#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the normal build, then the
# AddressSanitizer + UndefinedBehaviorSanitizer build, then the bounded fuzz runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_ctest() {  # build-dir log-name [env...]
  local dir=$1 log=$2
  shift 2
  (cd "$dir" && env "$@" ctest --output-on-failure -j"$jobs") 2>&1 | tee "$logs/$log"
  return "${PIPESTATUS[0]}"
}

"$root/scripts/setup.sh" "$root/build"
status=0
run_ctest "$root/build" normal || status=1

"$root/scripts/setup.sh" "$root/build-asan" -DHALVO_SANITIZE=ON -DHALVO_BENCH=OFF
run_ctest "$root/build-asan" asan ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 || status=1

if [[ -f "$root/tests/fuzz/run_all.sh" ]]; then
  "$root/scripts/setup.sh" "$root/build-fuzz" -DHALVO_FUZZ=ON -DHALVO_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  bash "$root/tests/fuzz/run_all.sh" "$root/build-fuzz" "${FUZZ_SECONDS:-20}" || status=1
fi

# One closing line over both ctest runs.
passed=0 failed=0
for log in "$logs"/normal "$logs"/asan; do
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  [[ -z "$line" ]] && { status=1; continue; }
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<< "$line")
  bad=$(sed -E 's/.*tests passed, ([0-9]+) tests failed.*/\1/' <<< "$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done
echo "tests: $passed passed, $failed failed"
exit "$status"
