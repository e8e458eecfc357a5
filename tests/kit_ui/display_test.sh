#!/bin/sh
# The demonstration window in a real SDL window on a virtual X display: its
# pixels are read back from screenshots after clicks made with xdotool.
# Run through tests/support/under_xvfb.sh; everything it writes stays in the temporary folder.
set -u
demo=$1
tmp=$2
touch "$tmp/started"
"$demo" --report >"$tmp/report" 2>"$tmp/err" &
pid=$!
fail() {
  echo "FAIL: $*"
  cat "$tmp/err"
  cp "$tmp/shot.png" "${KIT_SCREENSHOT_DIR:-$tmp}/kit_demo_failed.png" 2>/dev/null
  kill "$pid" 2>/dev/null
  exit 1
}

. "$(dirname "$0")/../support/screen_report.sh"
wait_report recover

# Waits (bounded) until a pixel has the colour; the last colour seen goes to $seen.
expect_pixel() {
  n=0
  while :; do
    seen=$(pixel "$1" "$2")
    [ "$seen" = "$3" ] && return 0
    n=$((n + 1)); [ "$n" -gt 60 ] && return 1
    sleep 0.1
  done
}

sx=$(centre_x swatch); sy=$(centre_y swatch)
expect_pixel "$sx" "$sy" 9AA5B1 || fail "swatch before the click is $seen"
tx=$(( $(field title 1) + 200 )); ty=$(centre_y title)
expect_pixel "$tx" "$ty" 2B3A4A || fail "caption is $seen"
cp "$tmp/shot.png" "${KIT_SCREENSHOT_DIR:-$tmp}/kit_demo_before.png" 2>/dev/null

# A click on Recover turns the swatch green.
xdotool mousemove "$(centre_x recover)" "$(centre_y recover)" click 1
expect_pixel "$sx" "$sy" 2E8B57 || fail "swatch after the click is $seen"
cp "$tmp/shot.png" "${KIT_SCREENSHOT_DIR:-$tmp}/kit_demo_clicked.png" 2>/dev/null

# A double click on the caption maximises: the caption then runs along the
# top of the screen, past where the window's right edge was; another restores.
right_x=$(( $(field window 3) + 90 ))
[ "$(pixel "$right_x" 18)" = 000000 ] || fail "beyond the window before maximising is not the screen"
xdotool mousemove "$tx" "$ty" click --repeat 2 --delay 80 1
expect_pixel "$right_x" 18 2B3A4A || fail "the caption did not widen: $seen"
cp "$tmp/shot.png" "${KIT_SCREENSHOT_DIR:-$tmp}/kit_demo_maximised.png" 2>/dev/null
xdotool mousemove "$tx" 18 click --repeat 2 --delay 80 1
expect_pixel "$right_x" 18 000000 || fail "the window was not restored: $seen"
expect_pixel "$tx" "$ty" 2B3A4A || fail "the restored caption is $seen"

# Dragging the caption moves the window, here 60 right and 40 down.
# (Steps of different lengths: a window following synthetic input sees two equal
# steps as the pointer standing still in it.)
px=$(( $(field window 3) - 150 )); py=$(( ty + 40 ))
[ "$(pixel "$px" "$py")" = 2B3A4A ] && fail "the caption is already where the drag should take it"
xdotool mousemove "$tx" "$ty" mousedown 1 mousemove $((tx + 20)) $((ty + 10)) mousemove $((tx + 60)) $((ty + 40)) mouseup 1
expect_pixel "$px" "$py" 2B3A4A || fail "the caption did not follow the drag: $seen"

# Escape closes the window (the keys go to the window under the pointer) and the program ends.
xdotool key Escape
wait_end
echo "display test passed"
