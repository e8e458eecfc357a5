# Reading the program's window back from screenshots of the virtual screen;
# sourced by the display test scripts, which set tmp, and pid once started.
# The window is centred on the 1024 x 768 screen.
wx=12 wy=59
# How many tenths of a second expect waits at most.
wait_steps=${wait_steps:-80}
fail() { echo "FAIL: $*"; cat "$tmp/err" 2>/dev/null; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }
# The window pixel (x, y) of the last screenshot.
shot_pixel() {
  convert "$tmp/shot.png" -crop "1x1+$(($1 + wx))+$(($2 + wy))" -depth 8 txt:- |
    sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr a-f A-F
}
# The window pixel (x, y) of a fresh screenshot.
pixel() {
  import -window root "$tmp/shot.png" 2>/dev/null || return 1
  shot_pixel "$1" "$2"
}
# Waits, bounded, until the window pixel (x, y) shows the colour.
expect() {
  n=0
  until [ "$(pixel "$1" "$2")" = "$3" ]; do
    n=$((n + 1)); [ "$n" -gt "$wait_steps" ] && fail "$4: pixel $1,$2 is $(pixel "$1" "$2"), not $3"
    kill -0 "$pid" 2>/dev/null || fail "$4: the program ended"
    sleep 0.1
  done
}
# Checks the window pixel (x, y) of the last screenshot.
shown() {
  got=$(shot_pixel "$1" "$2")
  [ "$got" = "$3" ] || fail "$4: pixel $1,$2 is $got, not $3"
}
click() { xdotool mousemove $(($1 + wx)) $(($2 + wy)) click 1; }
. "$(dirname "$0")/../support/wait_end.sh"
# The program window's place and size on the screen now, "x y width height"
# (set win to its X window first).
place() {
  xdotool getwindowgeometry "$win" 2>/dev/null |
    awk '/Position:/ { split($2, p, ",") } /Geometry:/ { split($2, g, "x"); print p[1], p[2], g[1], g[2] }'
}
# Waits, bounded, until the window stands within 20 px of (x, y) at the size
# width x height; then the pixel helpers read the window at its new place.
expect_place() {
  n=0
  until echo "$(place) $1 $2 $3 $4" |
      awk 'function a(v) { return v < 0 ? -v : v }
           { exit !(NF == 8 && a($1 - $5) <= 20 && a($2 - $6) <= 20 && $3 == $7 && $4 == $8) }'; do
    n=$((n + 1)); [ "$n" -gt "$wait_steps" ] && fail "$5: the window is at $(place), not near $1 $2 $3 $4"
    kill -0 "$pid" 2>/dev/null || fail "$5: the program ended"
    sleep 0.1
  done
  set -- $(place)
  wx=$1 wy=$2
}
# Drags from the window point (x, y) by (dx, dy), in steps of different lengths
# as a hand makes them.
drag() {
  sx=$(($1 + wx)) sy=$(($2 + wy))
  xdotool mousemove "$sx" "$sy" mousedown 1
  for f in 1 3 6 10 15 21 28 36; do
    xdotool mousemove $((sx + $3 * f / 36)) $((sy + $4 * f / 36))
    sleep 0.02
  done
  xdotool mouseup 1
}
