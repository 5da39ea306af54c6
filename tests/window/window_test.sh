#!/usr/bin/env bash
# The window opens titled "Mosaiko" at 320 x 240 showing the panel, ignores its arguments, and
# closes at once with status 0.
source "$(dirname "$0")/x_session.sh"
start_x
start_mosaiko --thumbnail-size 7 /nonexistent extra

[ "$(xdotool getwindowname "$window")" = "Mosaiko" ] || fail "title is '$(xdotool getwindowname "$window")'"
expect_window_size 320 240

sleep 0.5
screenshot "$work/window.png"
# The panel draws text and widgets over its background: many colours, and the heading's white.
[ "$(colours_in "$work/window.png" 320x240+0+0)" -ge 20 ] || fail "the window looks empty"
[ "$(colours_in "$work/window.png" 240x24+0+4)" -ge 10 ] || fail "no heading at the top"

close_and_expect_exit_0
[ ! -s "$work/app.out" ] || fail "unexpected output: $(cat "$work/app.out")"
[ ! -s "$work/app.err" ] || fail "unexpected diagnostics: $(cat "$work/app.err")"

# On a HiDPI desktop (content scale 2) the same 320 x 240 logical pixels take 640 x 480 device
# pixels, and the panel is drawn at twice the size: the heading reaches further right.
"$SET_ROOT_RESOURCES" $'Xft.dpi:\t192\n'
start_mosaiko
expect_window_size 640 480
sleep 0.5
screenshot "$work/hidpi.png"
[ "$(colours_in "$work/window.png" 60x20+260+10)" -le 2 ] || fail "the heading is wider than expected"
[ "$(colours_in "$work/hidpi.png" 200x20+260+25)" -ge 10 ] || fail "the heading is not drawn at twice the size"
close_and_expect_exit_0
echo "window test passed"
