# Reading back a demonstration window: the report of where its controls lie on
# screen (a line "name left top right bottom" each), and the virtual screen's
# pixels. Sourced by the display test scripts, which set tmp, and pid and fail
# once the demonstration runs.
field() { awk -v n="$1" -v i="$2" '$1 == n { print $(i + 1) }' "$tmp/report"; }
centre_x() { echo $(( ($(field "$1" 1) + $(field "$1" 3)) / 2 )); }
centre_y() { echo $(( ($(field "$1" 2) + $(field "$1" 4)) / 2 )); }
# The colour (RRGGBB) of a screen pixel, from a fresh screenshot.
pixel() {
  import -window root "$tmp/shot.png" 2>/dev/null || return 1
  convert "$tmp/shot.png" -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr a-f A-F
}
# Waits until the report names each control given; it is written as the window
# is laid out. Bounds are roomy: a sanitizer build on a busy machine draws slowly.
wait_report() {
  tries=0
  for name in "$@"; do
    until grep -q "^$name " "$tmp/report" 2>/dev/null; do
      tries=$((tries + 1)); [ "$tries" -gt 600 ] && fail "the window never came up"
      kill -0 "$pid" 2>/dev/null || fail "the window ended early"
      sleep 0.05
    done
  done
}
# Waits, bounded, until the screen pixel (x, y) shows the colour.
wait_colour() {
  n=0
  until [ "$(pixel "$1" "$2")" = "$3" ]; do
    n=$((n + 1)); [ "$n" -gt 300 ] && fail "$4 is $(pixel "$1" "$2")"
    sleep 0.1
  done
}
. "$(dirname "$0")/../support/wait_end.sh"
