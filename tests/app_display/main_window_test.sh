#!/bin/sh
# The program in a real SDL window on a virtual X display: its pages reached by
# clicks, read back from screenshots; a second start leaves one window; the
# close button ends it. Run through tests/support/under_xvfb.sh.
set -u
program=$1
tmp=$2
touch "$tmp/started"
shots=${KIT_SCREENSHOT_DIR:-$tmp}
export XDG_DATA_HOME="$tmp/data" HALVO_DRIVE_MAP=""
. "$(dirname "$0")/window_pixels.sh"

"$program" >"$tmp/out" 2>"$tmp/err" &
pid=$!
expect 300 18 2F7FD0 "caption"
expect 500 80 F2F6FA "home page header"
expect 500 597 FFFFFF "home page without footer"
cp "$tmp/shot.png" "$shots/main_home.png"

click 356 313                       # Recover Files
expect 500 597 F2F6FA "scan page footer"
expect 500 120 F0F7FC "scan page banner"
expect 919 597 2F7BD6 "Scan button"
cp "$tmp/shot.png" "$shots/main_scan.png"

# A second start hands over to this one and ends; one window stays.
"$program" >"$tmp/out2" 2>"$tmp/err2" || fail "second start ended with $?"
kill -0 "$pid" 2>/dev/null || fail "the first instance ended"
[ "$(xdotool search --name 'Free Halvo Video Recovery' | wc -l)" -eq 1 ] || fail "more than one window"

click 69 597                        # Back
expect 500 597 FFFFFF "home page again"

click 978 18                        # close
n=0
while kill -0 "$pid" 2>/dev/null; do
  n=$((n + 1)); [ "$n" -gt 100 ] && fail "the window did not close"
  sleep 0.05
done
wait "$pid" || fail "the program ended with an error"
ls "$XDG_DATA_HOME/Quenmar Halvo Video Recovery/"*.dmp >/dev/null 2>&1 && fail "a crash report was written"
echo "main window display test passed"
