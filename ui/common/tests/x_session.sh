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

# How long a wait lasts before it fails: long, since a machine under load
# may take its time; a wait that is met ends at once.
wait_seconds=${TRALLIX_WAIT_SECONDS:-90}

# Runs the command until it succeeds, for at most $wait_seconds.
wait_until() {
    local deadline=$((SECONDS + wait_seconds))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# Polled, never awaited with search --sync, which misses windows that are
# already on the screen.
count_windows() {
    xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l
}

found_window=""
visible() {
    found_window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    [ -n "$found_window" ]
}
none_visible() {
    [ "$(count_windows "$1")" -eq 0 ]
}

# The id of the visible window whose title matches, waited for.
window() {
    wait_until visible "$1" || fail "no window titled /$1/"
    echo "$found_window"
}

wait_gone() {
    wait_until none_visible "$1" || fail "window /$1/ stayed open"
}

is_active() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
}

# Keys go to the active window: wait until it is this one.
active() {
    wait_until is_active "$1" || fail "window $1 never became active"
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
    wait_until test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    wait_until window_manager_up || fail "openbox did not start: $(cat "$work/openbox.log")"
}
window_manager_up() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep 'window id' >/dev/null
}
