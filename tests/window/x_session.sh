# Sourced by the real-window tests: a private Xvfb server, the program running in it, and a
# user's hands through xdotool. Expects MOSAIKO (the program) and SEND_CLOSE (the helper that
# sends WM_DELETE_WINDOW) in the environment. Everything started here ends with the test.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/mosaiko-xtest.XXXXXX")
xvfb_pid=""
app_pid=""

fail() {
    echo "FAIL: $*" >&2
    if [ -n "${app_pid}" ]; then
        echo "--- program stderr:" >&2
        cat "$work/app.err" >&2 || true
    fi
    exit 1
}

cleanup() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Starts Xvfb on a display number it picks itself, and points DISPLAY at it.
start_x() {
    # -noreset: the server would otherwise reset whenever its last client leaves, and a client
    # that connects meanwhile fails.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(head -n1 "$work/display")"
    # The number is written before the server takes clients: wait until it answers.
    for _ in $(seq 100); do
        xdotool getdisplaygeometry >/dev/null 2>&1 && break
        sleep 0.1
    done
    xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb on $DISPLAY does not answer: $(cat "$work/xvfb.log")"
    # GTK, kept quiet and away from the user's settings.
    mkdir -p "$work/home" "$work/runtime"
    chmod 700 "$work/runtime"
    export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
    export GDK_BACKEND=x11
    unset WAYLAND_DISPLAY
}

# Starts the program (arguments go to it) and waits for its window: sets app_pid and window.
start_mosaiko() {
    "$MOSAIKO" "$@" >"$work/app.out" 2>"$work/app.err" &
    app_pid=$!
    window=""
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name '^Mosaiko$' 2>/dev/null | head -n1 || true)
        [ -n "$window" ] && break
        kill -0 "$app_pid" 2>/dev/null || fail "the program ended before showing its window"
        sleep 0.1
    done
    [ -n "$window" ] || fail "no window titled Mosaiko within 10 s"
}

# Without a window manager nobody gives focus on a click; ImGui only follows the mouse of a
# focused window.
click_at() {
    xdotool windowfocus --sync "$window"
    xdotool mousemove --window "$window" "$1" "$2"
    sleep 0.2
    xdotool click 1
    sleep 0.3
}

# Clicks the button at (x, y) and picks `folder` in the GTK chooser that it opens, typing the
# path like a person: "/" first, which opens the location field, then the rest slowly; Delete
# removes what the completion proposes, so that Return takes the typed path, in any script.
choose_folder() {
    local x=$1 y=$2 folder=$3 dialog=""
    click_at "$x" "$y"
    for _ in $(seq 100); do
        dialog=$(xdotool search --onlyvisible --name '^Select Folder$' 2>/dev/null | head -n1 || true)
        [ -n "$dialog" ] && break
        sleep 0.1
    done
    [ -n "$dialog" ] || fail "no folder chooser within 10 s"
    sleep 0.5
    xdotool windowfocus --sync "$dialog"
    xdotool type --delay 150 "/"
    sleep 0.5
    # xdotool reads the text in the locale's encoding: paths are UTF-8, whatever the locale.
    LC_ALL=C.UTF-8 xdotool type --delay 60 "${folder#/}"
    sleep 0.5
    xdotool key Delete
    sleep 0.2
    xdotool key Return
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name '^Select Folder$' >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the folder chooser did not close after Return"
}

# Sends WM_DELETE_WINDOW and checks that the program exits with status 0. The time it took is
# printed, not judged: on a loaded machine it varies (typically 150-800 ms with two tests and a
# job at once); 5 s means it hangs.
close_and_expect_exit_0() {
    local start end status=0 ended="" timer
    sleep 5 &
    timer=$!
    start=$(date +%s%N)
    "$SEND_CLOSE" "$window"
    # Whichever ends first: the program or the 5 s timer.
    wait -n -p ended "$app_pid" "$timer" || status=$?
    end=$(date +%s%N)
    if [ "$ended" != "$app_pid" ]; then
        fail "the program still runs 5 s after the close request"
    fi
    kill "$timer" 2>/dev/null || true
    app_pid=""
    [ "$status" -eq 0 ] || fail "exit status $status after closing, expected 0"
    local elapsed_ms=$(((end - start) / 1000000))
    echo "closed in $elapsed_ms ms"
}

# The window's contents as a PNG file.
screenshot() {
    import -window "$window" "$1"
}

# Fails unless the window is WIDTH x HEIGHT pixels.
expect_window_size() {
    local geometry width height
    geometry=$(xwininfo -id "$window")
    width=$(awk '/Width:/ {print $2}' <<<"$geometry")
    height=$(awk '/Height:/ {print $2}' <<<"$geometry")
    [ "$width" = "$1" ] && [ "$height" = "$2" ] || fail "window is ${width}x${height}, expected ${1}x${2}"
}

# An empty source folder and an empty destination folder in the test's own folder.
make_gallery_folders() {
    source_dir="$work/pictures"
    destination="$work/gallery"
    mkdir -p "$source_dir" "$destination"
}

# Number of distinct colours in a rectangle of a screenshot: WIDTHxHEIGHT+X+Y.
colours_in() {
    convert "$1" -crop "$2" +repage -format '%k' info:
}

# Places of the panel's buttons in the 320 x 240 window with DejaVu at its normal size.
select_source_at=(50 45)
select_destination_at=(50 70)
