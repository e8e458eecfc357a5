#!/bin/sh
# A whole recovery run in a real SDL window on a virtual X display: a FAT32 card
# image with one deleted photo stands in for a removable disk; the run goes home
# -> disk page -> scan -> results -> tick the photo -> Recover into a folder on
# another filesystem -> Finish, each page read back from screenshot pixels, and
# the recovered copy compared with the photo that was deleted.
# Run through tests/support/under_xvfb.sh; everything it writes stays in the
# temporary folder, except the recovery folder, which is removed on exit.
set -u
program=$1
tmp=$2
for tool in mkfs.fat mcopy mdel; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing"; exit 77; }
done
touch "$tmp/started"
shots=${KIT_SCREENSHOT_DIR:-$tmp}
wait_steps=300
. "$(dirname "$0")/window_pixels.sh"

# The card: a red-to-blue photo deleted, a green one kept.
convert -size 64x48 gradient:red-blue "$tmp/lost.jpg" || fail "convert"
convert -size 64x48 xc:green "$tmp/kept.jpg" || fail "convert"
mkfs.fat -C --invariant -F 32 -S 512 -s 1 -n CARD "$tmp/card.img" 40960 >/dev/null || fail "mkfs.fat"
mmd -i "$tmp/card.img" ::/DCIM &&
  mcopy -i "$tmp/card.img" "$tmp/lost.jpg" "$tmp/kept.jpg" ::/DCIM/ &&
  mdel -i "$tmp/card.img" ::/DCIM/lost.jpg || fail "mtools"
sum=$(md5sum <"$tmp/card.img")

# The recovery folder lies on another filesystem than the card image, so the
# program has no reason to warn that it would write onto the scanned disk.
dest=""
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  dest=$(mktemp -d /dev/shm/halvo_scan_run.XXXXXX) || dest=""
fi
trap 'if [ -n "$dest" ]; then rm -rf "$dest"; fi' EXIT
[ -n "$dest" ] && [ "$(stat -c %d "$dest")" = "$(stat -c %d "$tmp")" ] && { rm -rf "$dest"; dest=""; }
# The folder picker is answered from a file, the one answer being that folder.
printf '%s\n' "$dest" >"$tmp/answers"

export XDG_DATA_HOME="$tmp/data" HALVO_DRIVE_MAP="0=$tmp/card.img" HALVO_DIALOG_ANSWERS="$tmp/answers"

"$program" >"$tmp/out" 2>"$tmp/err" &
pid=$!
expect 500 80 F2F6FA "home page header"
shown 500 597 FFFFFF "home page without footer"
cp "$tmp/shot.png" "$shots/run_home.png"

click 356 313                       # Recover Files
expect 919 597 2F7BD6 "Scan button"
shown 500 120 F0F7FC "disk page banner"
shown 300 214 FFFFFF "disk row"
# The card is nearly empty: its used-space bar is its rail, not a full bar.
shown 576 238 E8ECF0 "used-space bar of the card's FAT32 volume"
click 300 244                       # the card's volume row
expect 300 244 DDEBFA "volume row selected"
cp "$tmp/shot.png" "$shots/run_disks.png"

click 919 597                       # Scan: the fast pass, then the deep sweep
expect 500 120 F1F8EF "results page banner"
shown 919 597 A7A6AA "Recover button, disabled with nothing ticked"
shown 380 206 DCEAFA "the found photo's row"
# The found photo is the deleted one: its red top in the preview.
expect 888 180 F2000C "preview of the deleted photo"
cp "$tmp/shot.png" "$shots/run_results.png"

if [ -n "$dest" ]; then
  click 267 206                     # the found photo's tick box
  expect 269 202 2F7BD6 "the found photo ticked"
  expect 908 591 2F7BD6 "Recover button, enabled with the photo ticked"
  cp "$tmp/shot.png" "$shots/run_ticked.png"

  click 919 597                     # Recover: the picker answers with the folder
  # Done: the bar full and Open Folder beside Finish, which only show at the end.
  expect 543 409 2F7BD6 "Open Folder button of the finished recovery"
  expect 586 310 2F7BD6 "progress bar of the finished recovery, full"
  shown 678 409 2F7BD6 "Finish button"
  cp "$tmp/shot.png" "$shots/run_recovered.png"

  click 688 416                     # Finish
  expect 543 409 FFFFFF "the results list after the recovery window closed"
  shown 500 120 F1F8EF "results page banner after the recovery"

  [ -f "$dest/photo/!ost.jpg" ] || { ls -R "$dest"; fail "no recovered photo/!ost.jpg"; }
  cmp "$dest/photo/!ost.jpg" "$tmp/lost.jpg" || fail "the recovered photo differs from the deleted one"
  [ "$(find "$dest" -type f | wc -l)" -eq 1 ] || { ls -R "$dest"; fail "files besides the photo were recovered"; }
else
  echo "no /dev/shm on another filesystem: the recovery itself is left out"
fi

kill "$pid"; wait "$pid" 2>/dev/null
[ "$(md5sum <"$tmp/card.img")" = "$sum" ] || fail "the scan wrote to the card image"
ls "$XDG_DATA_HOME/Quenmar Halvo Video Recovery/"*.dmp >/dev/null 2>&1 && fail "a crash report was written"
echo "scan run display test passed"
