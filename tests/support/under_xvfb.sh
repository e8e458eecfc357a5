#!/bin/sh
# Runs a display test script on a virtual X display of its own:
#   under_xvfb.sh SCRIPT ARGS...   runs "sh SCRIPT ARGS... TMPDIR" there.
# XVFB_DESKTOP=white gives the display a white desktop instead of black.
# XVFB_WM=openbox starts that window manager on the display first (with its
# stock settings), waits until it is up and ends it after the script.
# Exits 77 (skipped) only when a tool is missing or no X server can start; where
# allowed the run gets its own network namespace, so a program's single-instance
# name does not meet a copy someone else runs on this machine.
set -u
wm=${XVFB_WM:-}
case $wm in
  "" | openbox) ;;
  *) echo "FAIL: XVFB_WM=$wm: only openbox is known"; exit 1 ;;
esac
for tool in xvfb-run Xvfb xdotool import convert $wm; do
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
# On the display: the window manager (when asked for), then the script.
cat >"$tmp/on_display.sh" <<'SCRIPT'
tmp=$1; wm=$2; shift 2
[ -z "$wm" ] && exec sh "$@" "$tmp"
# openbox runs its start-up command once it manages the screen.
XDG_CONFIG_HOME="$tmp/wm" openbox --sm-disable --startup "touch $tmp/wm-up" >"$tmp/wm.log" 2>&1 &
wm_pid=$!
n=0
until [ -f "$tmp/wm-up" ]; do
  n=$((n + 1))
  if [ "$n" -gt 200 ] || ! kill -0 "$wm_pid" 2>/dev/null; then
    echo "FAIL: $wm did not start"; cat "$tmp/wm.log"; kill "$wm_pid" 2>/dev/null
    touch "$tmp/started"; exit 1
  fi
  sleep 0.05
done
sh "$@" "$tmp"
rc=$?
kill "$wm_pid" 2>/dev/null
wait "$wm_pid"
exit "$rc"
SCRIPT
$private xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp$desktop" sh "$tmp/on_display.sh" "$tmp" "$wm" "$@"
rc=$?
# The script marks that it ran; a failure before that is the display's.
if [ "$rc" -ne 0 ] && [ -f "$tmp/started" ]; then exit "$rc"; fi
if [ "$rc" -ne 0 ]; then echo "skipped: no X server could start"; exit 77; fi
exit 0
