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

# The longest input each target reads: its layout, not libFuzzer's default.
max_len() {
  case "$1" in
    fuzz_boot_sector) echo 4096 ;;           # boot sector, or an ext superblock at 1024
    fuzz_fat_entries) echo 4096 ;;           # a directory cluster
    fuzz_detect_file_type) echo 65536 ;;     # a file's head
    fuzz_measure) echo 65539 ;;              # 3 control bytes, then a medium's start
    fuzz_fat_image) echo 49665 ;;            # 1 + boot 512 + table 8 KiB + root 8 KiB + data 32 KiB
    fuzz_ntfs_record) echo 24576 ;;          # 2 + 20 records of 968 bytes, then data clusters
    fuzz_scan_state) echo 16384 ;;           # a FAT then an NTFS rebuilder's saved state
    *) echo 4096 ;;
  esac
}

# In memory where it can be: the targets write catalogues and recovered files.
work=$(mktemp -d -p "$( [[ -w /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
trap 'rm -rf "$work"' EXIT
status=0
for exe in "${targets[@]}"; do
  name=$(basename "$exe")
  mkdir -p "$work/$name/corpus" "$work/$name/seeds"
  # Seeds from real volumes and media files: plain ones from the script, the
  # engine targets' own from the target itself (HALVO_FUZZ_SEEDS).
  bash "$src/make_seeds.sh" "$name" "$work/$name/seeds"
  echo "fuzz: $name for ${seconds}s (max_len $(max_len "$name"))"
  # Crash reproducers go to the work folder and are shown on failure.
  if ! HALVO_FUZZ_SEEDS="$work/$name/seeds" \
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 \
      -max_len="$(max_len "$name")" -artifact_prefix="$work/$name/" \
      "$work/$name/corpus" "$work/$name/seeds" > "$work/$name.log" 2>&1; then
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
