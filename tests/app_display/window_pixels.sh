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
