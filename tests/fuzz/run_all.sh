#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for SECONDS each; fails on the first crash.
#   tests/fuzz/run_all.sh BUILD_DIR SECONDS
set -euo pipefail
build=${1:?usage: run_all.sh BUILD_DIR SECONDS}
seconds=${2:?usage: run_all.sh BUILD_DIR SECONDS}
src=$(cd "$(dirname "$0")" && pwd)

shopt -s nullglob
targets=()
for cpp in "$src"/fuzz_*.cpp; do
  name=$(basename "$cpp" .cpp)
  exe=$(find "$build" -type f -name "$name" -perm -u+x | head -n 1)
  if [[ -z "$exe" ]]; then
    echo "fuzz: $name was not built in $build" >&2
    exit 1
  fi
  targets+=("$exe")
done
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for exe in "${targets[@]}"; do
  name=$(basename "$exe")
  mkdir -p "$work/$name/corpus"
  echo "fuzz: $name for ${seconds}s"
  # Crash reproducers go to the work folder and are shown on failure.
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="$work/$name/" "$work/$name/corpus" > "$work/$name.log" 2>&1; then
    echo "fuzz: $name FAILED" >&2
    tail -n 60 "$work/$name.log" >&2
    for a in "$work/$name"/crash-* "$work/$name"/leak-* "$work/$name"/timeout-* \
             "$work/$name"/oom-*; do
      echo "fuzz: reproducer $(basename "$a"): $(od -An -tx1 -v "$a" | tr -d " \n" | head -c 400)" >&2
    done
    status=1
  fi
done
exit $status
