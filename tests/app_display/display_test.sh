#!/bin/sh
# The cancel question in a real SDL window on a virtual X display: photographed,
# then answered with Escape (must be "no", 2) and with a click on OK (1).
# Exits 77 (skipped) only when no X server can be started here.
set -u
demo=$1
if [ "${2:-}" != "--inner" ]; then
  for tool in xvfb-run Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing"; exit 77; }
  done
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" sh "$0" "$demo" --inner "$tmp"
  rc=$?
  if [ "$rc" -ne 0 ] && [ -f "$tmp/started" ]; then exit "$rc"; fi
  if [ "$rc" -ne 0 ]; then echo "skipped: no X server could start"; exit 77; fi
  exit 0
fi

tmp=$3
touch "$tmp/started"
field() { awk -v n="$1" -v i="$2" '$1 == n { print $(i + 1) }' "$tmp/report"; }
centre_x() { echo $(( ($(field "$1" 1) + $(field "$1" 3)) / 2 )); }
centre_y() { echo $(( ($(field "$1" 2) + $(field "$1" 4)) / 2 )); }
pixel() {
  import -window root "$tmp/shot.png" 2>/dev/null || return 1
  convert "$tmp/shot.png" -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr a-f A-F
}

# One run: start the box, wait for its report and its pixels, answer it, check the answer.
run() {
  way=$1 want=$2
  # The display libraries (X, D-Bus) keep allocations until the process ends;
  # leaks of our own are looked for by the headless tests under the sanitizers.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$demo" >"$tmp/report" 2>"$tmp/err" &
  pid=$!
  fail() { echo "FAIL ($way): $*"; cat "$tmp/err"; kill "$pid" 2>/dev/null; exit 1; }
  tries=0
  # Both lines: the report is written as the box is laid out. Bounds are roomy,
  # since a sanitizer build on a busy machine draws slowly.
  until grep -q '^okbtn ' "$tmp/report" 2>/dev/null && grep -q '^title ' "$tmp/report"; do
    tries=$((tries + 1)); [ "$tries" -gt 600 ] && fail "the box never came up"
    kill -0 "$pid" 2>/dev/null || fail "the box ended early"
    sleep 0.05
  done
  # The caption is the program's blue once the box is drawn.
  tx=$(( $(field title 1) + 150 )); ty=$(centre_y title)
  n=0
  until [ "$(pixel "$tx" "$ty")" = 2F7FD0 ]; do
    n=$((n + 1)); [ "$n" -gt 300 ] && fail "caption colour is $(pixel "$tx" "$ty")"
    sleep 0.1
  done
  cp "$tmp/shot.png" "${KIT_SCREENSHOT_DIR:-$tmp}/popups_question_$way.png" 2>/dev/null
  case $way in
    escape) xdotool mousemove "$tx" "$ty" key Escape ;;
    ok) xdotool mousemove "$(centre_x okbtn)" "$(centre_y okbtn)" click 1 ;;
    no) xdotool mousemove "$(centre_x cancelbtn)" "$(centre_y cancelbtn)" click 1 ;;
  esac
  n=0
  while kill -0 "$pid" 2>/dev/null; do
    n=$((n + 1)); [ "$n" -gt 600 ] && fail "the box did not end"
    sleep 0.05
  done
  wait "$pid" || fail "the program ended with an error"
  grep -q "^answer $want\$" "$tmp/report" || fail "answer was: $(grep answer "$tmp/report")"
}

run escape 2
run ok 1
run no 2
echo "display test passed"
