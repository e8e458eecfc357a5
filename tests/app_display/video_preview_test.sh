#!/bin/sh
# A found video previewed in a real SDL window on a virtual X display: the real
# mplayer (its x11 output, which does no scaling of its own, set in its
# configuration under a home of the test's) plays a deleted wide clip of a FAT
# card inside the preview pane: the whole picture, as wide as the pane, in its
# aspect with black bars above and below, nothing over the file list; the video
# goes with the window when it moves; closing the window ends the player.
# Run through tests/support/under_xvfb.sh; everything stays in the temporary folder.
set -u
program=$1
tmp=$2
for tool in mkfs.fat mcopy mdel ffmpeg mplayer; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing"; exit 77; }
done
touch "$tmp/started"
shots=${KIT_SCREENSHOT_DIR:-$tmp}
wait_steps=300
. "$(dirname "$0")/window_pixels.sh"

# The clip: 320 by 180, red, green and blue from left to right; long enough to
# be still playing when looked at (the player ends with the program).
convert -size 80x180 xc:'#E01010' -size 160x180 xc:'#20C040' -size 80x180 xc:'#1010E0' +append "$tmp/bars.png" ||
  fail "convert"
ffmpeg -loglevel error -loop 1 -i "$tmp/bars.png" -t 60 -r 5 -c:v mpeg4 -q:v 2 "$tmp/clip.avi" || fail "ffmpeg"
mkfs.fat -C --invariant -F 32 -S 512 -s 1 -n CARD "$tmp/card.img" 40960 >/dev/null || fail "mkfs.fat"
mcopy -i "$tmp/card.img" "$tmp/clip.avi" ::/ && mdel -i "$tmp/card.img" ::/clip.avi || fail "mtools"

mkdir -p "$tmp/home/.mplayer"
printf 'vo=x11\nao=null\n' >"$tmp/home/.mplayer/config"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" HALVO_DRIVE_MAP="0=$tmp/card.img"

# Whether two colours RRGGBB lie within 48 of each other in every channel.
near() {
  for i in 1 3 5; do
    a=$(printf '%d' "0x$(echo "$1" | cut -c$i-$((i + 1)))")
    b=$(printf '%d' "0x$(echo "$2" | cut -c$i-$((i + 1)))")
    d=$((a - b)); [ "$d" -lt 0 ] && d=$((-d)); [ "$d" -gt 48 ] && return 1
  done
  return 0
}
# Checks that the window pixel (x, y) of the last screenshot is near the colour.
looks() {
  got=$(shot_pixel "$1" "$2")
  near "$got" "$3" || fail "$4: pixel $1,$2 is $got, not near $3"
}
# The preview pane lies at 794,172 - 984,558 of the window (190 by 386): the
# clip's 16:9 picture, 190 wide, takes its rows 312 to 418.
pane_shows_the_clip() {
  looks 889 365 20C040 "$1: the clip's middle in the pane"
  looks 798 365 E01010 "$1: the clip's left edge at the pane's left"
  looks 980 365 1010E0 "$1: the clip's right edge at the pane's right"
  looks 889 320 20C040 "$1: the clip's top rows"
  looks 889 410 20C040 "$1: the clip's bottom rows"
  looks 889 230 000000 "$1: the bar above the clip"
  looks 889 500 000000 "$1: the bar below the clip"
  looks 780 365 FFFFFF "$1: the file list beside the pane"
}

"$program" >"$tmp/out" 2>"$tmp/err" &
pid=$!
expect 500 80 F2F6FA "home page header"
click 356 313                       # Recover Files
expect 919 597 2F7BD6 "Scan button"
click 300 244                       # the card's volume row
expect 300 244 DDEBFA "volume row selected"
click 919 597                       # Scan: the results show the clip's row and preview it
expect 500 120 F1F8EF "results page banner"
n=0
until near "$(pixel 889 365)" 20C040; do
  n=$((n + 1)); [ "$n" -gt 300 ] && fail "no video in the pane: $(shot_pixel 889 365)"
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  sleep 0.1
done
# The program pauses a second once the player has started.
sleep 1.5
import -window root "$tmp/shot.png"
cp "$tmp/shot.png" "$shots/video_preview.png"
pane_shows_the_clip "playing"
player=$(ps -o pid= --ppid "$pid" | tr -d ' ')
[ "$(echo "$player" | wc -w)" -eq 1 ] || fail "not one player child of the program: $player"
[ "$(ps -o comm= -p "$player")" = mplayer ] || fail "the child is $(ps -o comm= -p "$player")"

# Moved from outside (no window manager here: xdotool moves it).
xdotool search --name 'Free Halvo Video Recovery' windowmove 0 100
wx=0 wy=100
n=0
until near "$(pixel 889 365)" 20C040; do
  n=$((n + 1)); [ "$n" -gt 100 ] && fail "the video stayed behind: $(shot_pixel 889 365)"
  sleep 0.1
done
sleep 0.3
import -window root "$tmp/shot.png"
cp "$tmp/shot.png" "$shots/video_preview_moved.png"
pane_shows_the_clip "moved"

# The pointer over the video, then on the close button: the video's window
# takes no pointer input, so the click reaches the caption.
xdotool mousemove $((889 + wx)) $((365 + wy))
sleep 0.3
click 978 18                        # close
wait_end "the close button"
n=0
while kill -0 "$player" 2>/dev/null; do
  n=$((n + 1)); [ "$n" -gt 100 ] && { kill "$player"; fail "the player outlived the program"; }
  sleep 0.05
done
ls "$XDG_DATA_HOME/Quenmar Halvo Video Recovery/"*.dmp >/dev/null 2>&1 && fail "a crash report was written"
echo "video preview display test passed"
