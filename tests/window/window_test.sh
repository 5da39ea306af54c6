#!/usr/bin/env bash
# The window opens titled "Mosaiko" at 320 x 240 showing the panel, ignores its arguments, and
# closes at once with status 0.
source "$(dirname "$0")/x_session.sh"
start_x
start_mosaiko --thumbnail-size 7 /nonexistent extra

[ "$(xdotool getwindowname "$window")" = "Mosaiko" ] || fail "title is '$(xdotool getwindowname "$window")'"
geometry=$(xwininfo -id "$window")
width=$(awk '/Width:/ {print $2}' <<<"$geometry")
height=$(awk '/Height:/ {print $2}' <<<"$geometry")
[ "$width" = 320 ] && [ "$height" = 240 ] || fail "window is ${width}x${height}, expected 320x240"

sleep 0.5
screenshot "$work/window.png"
# The panel draws text and widgets over its background: many colours, and the heading's white.
[ "$(colours_in "$work/window.png" 320x240+0+0)" -ge 20 ] || fail "the window looks empty"
[ "$(colours_in "$work/window.png" 240x24+0+4)" -ge 10 ] || fail "no heading at the top"

close_and_expect_exit_0
[ ! -s "$work/app.out" ] || fail "unexpected output: $(cat "$work/app.out")"
[ ! -s "$work/app.err" ] || fail "unexpected diagnostics: $(cat "$work/app.err")"
echo "window test passed"
