#!/bin/sh
# The program in a real SDL window on a virtual X display: its pages reached by
# clicks, read back from screenshots; a second start leaves one window; moved,
# maximised and restored by its caption and its buttons, it stays on screen; the
# close button ends it; a message box takes the keyboard and gives it back.
# Run through tests/support/under_xvfb.sh (XVFB_WM=openbox for a run under a
# window manager).
set -u
program=$1
tmp=$2
touch "$tmp/started"
shots=${KIT_SCREENSHOT_DIR:-$tmp}
export XDG_DATA_HOME="$tmp/data" HALVO_DRIVE_MAP=""
. "$(dirname "$0")/window_pixels.sh"

"$program" >"$tmp/out" 2>"$tmp/err" &
pid=$!
expect 300 18 2F7FD0 "caption"
expect 500 80 F2F6FA "home page header"
expect 500 597 FFFFFF "home page without footer"
cp "$tmp/shot.png" "$shots/main_home.png"

click 356 313                       # Recover Files
expect 500 597 F2F6FA "scan page footer"
expect 500 120 F0F7FC "scan page banner"
expect 919 597 2F7BD6 "Scan button"
cp "$tmp/shot.png" "$shots/main_scan.png"

# A second start hands over to this one and ends; one window stays.
"$program" >"$tmp/out2" 2>"$tmp/err2" || fail "second start ended with $?"
kill -0 "$pid" 2>/dev/null || fail "the first instance ended"
[ "$(xdotool search --name 'Free Halvo Video Recovery' | wc -l)" -eq 1 ] || fail "more than one window"

click 69 597                        # Back
expect 500 597 FFFFFF "home page again"

# The window as a person moves it, with or without a window manager: it stays
# where it is put and comes back from maximised to where it was.
win=$(xdotool search --name 'Free Halvo Video Recovery' | head -1)
expect_place 12 59 1000 650 "at the start"
click 947 18                        # maximise button
expect_place 0 0 1024 768 "maximised by its button"
expect 884 18 2F7FD0 "caption across the maximised window"
expect 500 757 2F7FD0 "footer bar along the bottom of the screen"
cp "$tmp/shot.png" "$shots/main_maximised.png"
click 971 18                        # restore button, where the maximise button was
expect_place 12 59 1000 650 "restored by its button"
expect 300 18 2F7FD0 "caption after the restore"
drag 300 18 150 80                  # by the product label
expect_place 162 139 1000 650 "dragged by 150, 80"
expect 300 18 2F7FD0 "caption after the drag"
expect 500 500 FFFFFF "home page after the drag"
cp "$tmp/shot.png" "$shots/main_dragged.png"
xdotool mousemove $((wx + 600)) $((wy + 18)) click --repeat 2 --delay 80 1
expect_place 0 0 1024 768 "maximised by a double click"
expect 884 18 2F7FD0 "caption across the window maximised by a double click"
xdotool mousemove $((wx + 600)) $((wy + 18)) click --repeat 2 --delay 80 1
expect_place 162 139 1000 650 "restored by a double click"
expect 300 18 2F7FD0 "caption after the double-click restore"
cp "$tmp/shot.png" "$shots/main_restored.png"
# A quick hand: the drag back in one go, faster than the window follows (away
# from where the next drag presses, which would make the two a double click).
xdotool mousemove $((wx + 500)) $((wy + 18)) mousedown 1 mousemove $((wx + 470)) $((wy + 2)) \
  mousemove $((wx + 410)) $((wy - 30)) mousemove $((wx + 350)) $((wy - 62)) sleep 0.3 mouseup 1
expect_place 12 59 1000 650 "dragged back quickly"
# Moved from outside (as a window manager does): a drag goes on from there,
# and the restore after a maximise comes back there.
xdotool windowmove "$win" 4 20
expect_place 4 20 1000 650 "moved from outside"
drag 300 18 16 30
expect_place 20 50 1000 650 "dragged after the outside move"
xdotool windowmove "$win" 2 110
expect_place 2 110 1000 650 "moved from outside again"
click 947 18                        # maximise button
expect_place 0 0 1024 768 "maximised after the outside move"
click 971 18                        # restore button
expect_place 2 110 1000 650 "restored after the outside move"
expect 300 18 2F7FD0 "caption after the outside move and restore"

click 978 18                        # close (where the window is now)
wait_end "the close button"

# The keyboard, the pointer kept away from the windows (no click gives focus
# without a window manager): the help menu and a new message box have it,
# Escape closes each, and it is back with the main window, where Alt+F4 ends
# the program.
"$program" >"$tmp/out" 2>"$tmp/err" &
pid=$!
wx=12 wy=59
expect 500 80 F2F6FA "home page header of the second run"
click 883 18                        # the help menu
expect 938 115 495867 "separator line of the help menu"
xdotool mousemove 1 1 key Escape
expect 938 115 FFFFFF "the home page where the menu was, after Escape"
click 356 313                       # Recover Files
expect 919 597 2F7BD6 "Scan button of the second run"
click 919 597                       # Scan, with nothing chosen: an information box
expect 488 262 2F7FD0 "caption of the information box"
cp "$tmp/shot.png" "$shots/main_message_box.png"
xdotool mousemove 1 1 key Escape
expect 488 262 FFFFFF "the disk list where the box was, after Escape"
xdotool mousemove 1 1 key alt+F4
wait_end "Alt+F4 after the box"
ls "$XDG_DATA_HOME/Quenmar Halvo Video Recovery/"*.dmp >/dev/null 2>&1 && fail "a crash report was written"
echo "main window display test passed"
