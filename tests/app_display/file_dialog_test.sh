#!/bin/sh
# The open dialog of our own (zenity out of reach) in a real SDL window on a
# virtual X display: photographed, then a path typed with the keyboard and
# taken with Enter; a second run ends with Escape. Run through under_xvfb.sh;
# everything it writes stays in the temporary folder.
set -u
demo=$1
tmp=$2
touch "$tmp/started"
mkdir -p "$tmp/tree/Cards" "$tmp/tree/Backups" "$tmp/tree/DCIM" &&
  : >"$tmp/tree/b.img" && : >"$tmp/tree/phone card 2026-01-05.img" && : >"$tmp/tree/notes.txt"
field() { awk -v n="$1" -v i="$2" '$1 == n { print $(i + 1) }' "$tmp/report"; }
centre_x() { echo $(( ($(field "$1" 1) + $(field "$1" 3)) / 2 )); }
centre_y() { echo $(( ($(field "$1" 2) + $(field "$1" 4)) / 2 )); }
pixel() {
  import -window root "$tmp/shot.png" 2>/dev/null || return 1
  convert "$tmp/shot.png" -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr a-f A-F
}

run() {
  way=$1 want=$2
  PATH=/nonexistent "$demo" file-dialog "$tmp/tree" >"$tmp/report" 2>"$tmp/err" &
  pid=$!
  fail() { echo "FAIL ($way): $*"; cat "$tmp/err"; kill "$pid" 2>/dev/null; exit 1; }
  tries=0
  # Bounds are roomy: a sanitizer build on a busy machine draws slowly.
  until grep -q '^okbtn ' "$tmp/report" 2>/dev/null && grep -q '^EntryList ' "$tmp/report"; do
    tries=$((tries + 1)); [ "$tries" -gt 600 ] && fail "the dialog never came up"
    kill -0 "$pid" 2>/dev/null || fail "the dialog ended early"
    sleep 0.05
  done
  tx=$(( $(field Title 1) + 200 )); ty=$(centre_y Title)
  n=0
  until [ "$(pixel "$tx" "$ty")" = 2F7FD0 ]; do
    n=$((n + 1)); [ "$n" -gt 300 ] && fail "caption colour is $(pixel "$tx" "$ty")"
    sleep 0.1
  done
  # The list is drawn: white inside, and the first folder's icon in its row.
  lx=$(( $(field EntryList 1) + 300 )); ly=$(( $(field EntryList 2) + 40 ))
  [ "$(pixel "$lx" "$ly")" = FFFFFF ] || fail "list background is $(pixel "$lx" "$ly")"
  ix=$(( $(field EntryList 1) + 17 )); iy=$(( $(field EntryList 2) + 1 + 24 + 12 ))
  [ "$(pixel "$ix" "$iy")" = F4C65A ] || fail "no folder icon: $(pixel "$ix" "$iy")"
  cp "$tmp/shot.png" "${KIT_SCREENSHOT_DIR:-$tmp}/file_dialog_$way.png" 2>/dev/null
  case $way in
    typed)
      xdotool mousemove "$(centre_x PathEdit)" "$(centre_y PathEdit)" click 1 key End
      xdotool key --repeat 120 BackSpace
      xdotool type --delay 20 "$tmp/tree/b.img"
      xdotool key Return ;;
    escape) xdotool mousemove "$tx" "$ty" key Escape ;;
  esac
  n=0
  while kill -0 "$pid" 2>/dev/null; do
    n=$((n + 1)); [ "$n" -gt 600 ] && fail "the dialog did not end"
    sleep 0.05
  done
  wait "$pid" || fail "the program ended with an error"
  grep -qx "$want" "$tmp/report" || fail "it said: $(grep -e '^chosen' -e '^cancelled' "$tmp/report")"
}

run typed "chosen $tmp/tree/b.img"
run escape "cancelled"
echo "file dialog display test passed"
