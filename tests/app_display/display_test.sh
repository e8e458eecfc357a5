#!/bin/sh
# The cancel question in a real SDL window on a virtual X display: photographed,
# then answered with Escape pressed with the pointer away from it (must be
# "no", 2) and with clicks on OK (1) and No (2).
# Run through tests/support/under_xvfb.sh on a white desktop (XVFB_DESKTOP=white);
# everything it writes stays in the temporary folder.
set -u
demo=$1
tmp=$2
touch "$tmp/started"
. "$(dirname "$0")/../support/screen_report.sh"

# One run: start the box, wait for its report and its pixels, answer it, check the answer.
run() {
  way=$1 want=$2
  "$demo" >"$tmp/report" 2>"$tmp/err" &
  pid=$!
  fail() { echo "FAIL ($way): $*"; cat "$tmp/err"; kill "$pid" 2>/dev/null; exit 1; }
  wait_report okbtn title
  # The caption is the program's blue once the box is drawn.
  tx=$(( $(field title 1) + 150 )); ty=$(centre_y title)
  wait_colour "$tx" "$ty" 2F7FD0 "caption colour"
  cp "$tmp/shot.png" "${KIT_SCREENSHOT_DIR:-$tmp}/popups_question_$way.png" 2>/dev/null
  # The rounded corners show the desktop beneath, not black; just inside, the box.
  left=$(field window 1) top=$(field window 2) right=$(( $(field window 3) - 1 )) bottom=$(( $(field window 4) - 1 ))
  for corner in "$left $top" "$right $top" "$left $bottom" "$right $bottom"; do
    set -- $corner
    [ "$(pixel "$1" "$2")" = FFFFFF ] || fail "corner $1,$2 is $(pixel "$1" "$2"), not the desktop"
  done
  [ "$(pixel $((left + 5)) $((top + 5)))" = 2F7FD0 ] || fail "the caption does not reach its rounded corner"
  case $way in
    # The new box has the keyboard without a click, the pointer away from it.
    escape) xdotool mousemove 2 2 key Escape ;;
    ok) xdotool mousemove "$(centre_x okbtn)" "$(centre_y okbtn)" click 1 ;;
    no) xdotool mousemove "$(centre_x cancelbtn)" "$(centre_y cancelbtn)" click 1 ;;
  esac
  wait_end
  grep -q "^answer $want\$" "$tmp/report" || fail "answer was: $(grep answer "$tmp/report")"
}

run escape 2
run ok 1
run no 2
echo "display test passed"
