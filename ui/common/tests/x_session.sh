# shellcheck shell=bash
# Sourced by both windows' X tests (the Qt window's and the Win32 one's under
# wine): a work folder removed at exit, a virtual X server (Xvfb) under a
# window manager (openbox), and what finds, waits for and clicks windows.
# A test may define on_cleanup (run first at exit) and fail_details (what
# else a failure prints) before or after sourcing this.

work=$(mktemp -d)
pids=()
x_session_cleanup() {
    if declare -F on_cleanup >/dev/null; then
        on_cleanup
    fi
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap x_session_cleanup EXIT

windows() {
    xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r id; do
        echo "  $id $(xprop -id "$id" -notype _NET_WM_NAME 2>/dev/null)"
    done
}

fail() {
    echo "FAIL: $*" >&2
    echo "windows on the screen:" >&2
    windows >&2
    if declare -F fail_details >/dev/null; then
        fail_details >&2
    fi
    exit 1
}

# Polled, never awaited with search --sync, which misses windows that are
# already on the screen.
count_windows() {
    xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l
}

# The id of the visible window whose title matches, waited for.
window() {
    local title=$1 id
    for _ in $(seq 150); do
        id=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1) || true
        [ -n "$id" ] && echo "$id" && return 0
        sleep 0.1
    done
    fail "no window titled /$title/"
}

wait_gone() {
    for _ in $(seq 150); do
        [ "$(count_windows "$1")" -eq 0 ] && return 0
        sleep 0.1
    done
    fail "window /$1/ stayed open"
}

title_of() {
    xprop -id "$1" -notype _NET_WM_NAME
}

click() {  # click WINDOW X Y, in the window's own coordinates
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# Xvfb at 96 dots per inch on a free display, which the server picks so that
# parallel runs never collide, then openbox on it; exports DISPLAY.
start_x_session() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$work/display" \
        2>"$work/xvfb.log" &
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
}
