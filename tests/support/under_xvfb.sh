#!/bin/sh
# Runs a display test script on a virtual X display of its own:
#   under_xvfb.sh SCRIPT ARGS...   runs "sh SCRIPT ARGS... TMPDIR" there.
# XVFB_DESKTOP=white gives the display a white desktop instead of black.
# Exits 77 (skipped) only when a tool is missing or no X server can start; where
# allowed the run gets its own network namespace, so a program's single-instance
# name does not meet a copy someone else runs on this machine.
set -u
for tool in xvfb-run Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing"; exit 77; }
done
# The display libraries (X, D-Bus) keep allocations until the process ends;
# leaks of our own are looked for by the headless tests under the sanitizers.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
private=""
unshare -n true 2>/dev/null && private="unshare -n"
desktop=""
[ "${XVFB_DESKTOP:-}" = white ] && desktop=" -wr"
$private xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp$desktop" sh "$@" "$tmp"
rc=$?
# The script marks that it ran; a failure before that is the display's.
if [ "$rc" -ne 0 ] && [ -f "$tmp/started" ]; then exit "$rc"; fi
if [ "$rc" -ne 0 ]; then echo "skipped: no X server could start"; exit 77; fi
exit 0
