#!/bin/sh
# The open dialog of our own (zenity out of reach) in a real SDL window on a
# virtual X display: photographed, then a path typed with the keyboard and
# taken with Enter; a second run selects the folder box's path with Ctrl+A (the
# selection must show), cuts it and pastes it back through the X clipboard, types
# the rest and takes it; a third run ends with Escape. Run through tests/support/under_xvfb.sh;
# everything it writes stays in the temporary folder.
set -u
demo=$1
tmp=$2
touch "$tmp/started"
mkdir -p "$tmp/tree/Cards" "$tmp/tree/Backups" "$tmp/tree/DCIM" &&
  : >"$tmp/tree/b.img" && : >"$tmp/tree/phone card 2026-01-05.img" && : >"$tmp/tree/notes.txt"
. "$(dirname "$0")/../support/screen_report.sh"

run() {
  way=$1 want=$2
  PATH=/nonexistent "$demo" file-dialog "$tmp/tree" >"$tmp/report" 2>"$tmp/err" &
  pid=$!
  fail() { echo "FAIL ($way): $*"; cat "$tmp/err"; kill "$pid" 2>/dev/null; exit 1; }
  wait_report okbtn EntryList Title
  tx=$(( $(field Title 1) + 200 )); ty=$(centre_y Title)
  wait_colour "$tx" "$ty" 2F7FD0 "caption colour"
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
    selected)
      xdotool mousemove "$(centre_x PathEdit)" "$(centre_y PathEdit)" click 1 key ctrl+a
      # The whole path on the selection's tint (and no "a" typed into it).
      px=$(field PathEdit 1) py=$(field PathEdit 2)
      pw=$(( $(field PathEdit 3) - px )) ph=$(( $(field PathEdit 4) - py ))
      n=0
      until [ "$(tinted "$px" "$py" "$pw" "$ph")" -gt 100 ]; do
        n=$((n + 1)); [ "$n" -gt 100 ] && fail "no selection shown ($(tinted "$px" "$py" "$pw" "$ph") tinted pixels)"
        sleep 0.1
      done
      cp "$tmp/shot.png" "${KIT_SCREENSHOT_DIR:-$tmp}/file_dialog_selected.png" 2>/dev/null
      xdotool key ctrl+x
      xdotool key ctrl+v
      xdotool type --delay 20 "/b.img"
      xdotool key Return ;;
    escape) xdotool mousemove "$tx" "$ty" key Escape ;;
  esac
  wait_end
  grep -qx "$want" "$tmp/report" || fail "it said: $(grep -e '^chosen' -e '^cancelled' "$tmp/report")"
}

# Pixels of the edit box's selection tint in a fresh screenshot's box x y w h.
tinted() {
  import -window root "$tmp/shot.png" 2>/dev/null || { echo 0; return; }
  convert "$tmp/shot.png" -crop "$3x$4+$1+$2" -depth 8 txt:- | grep -ci '#B9D3F0'
}

run typed "chosen $tmp/tree/b.img"
run selected "chosen $tmp/tree/b.img"
run escape "cancelled"
echo "file dialog display test passed"
