#!/usr/bin/env bash
# Runs the built window on a real X server (Xvfb) under a window manager
# (openbox) in a Polish session, and drives it through the server with real
# mouse and keyboard input (xdotool), as a user would.
# usage: x11_test.sh TRALLIX UAM2GPX EXAMPLE.uam
set -euo pipefail
trallix=$(realpath "$1")
uam2gpx=$(realpath "$2")
example=$(realpath "$3")
# The window's title as the build names it.
title=${TRALLIX_TITLE:?the title the build gives the window}
title_re=${title//./\\.}

work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

windows() {
    xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r id; do
        echo "  $id $(xprop -id "$id" -notype _NET_WM_NAME 2>/dev/null)"
    done
}

fail() {
    echo "FAIL: $*" >&2
    echo "windows on the screen:" >&2
    windows >&2
    echo "trallix said:" >&2
    cat "$work/trallix.log" >&2 || true
    exit 1
}

# The id of the visible window whose title matches, waited for.
window() {
    local title=$1 id
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1) || true
        [ -n "$id" ] && echo "$id" && return 0
        sleep 0.1
    done
    fail "no window titled /$title/"
}

count_windows() {
    xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l
}

wait_gone() {
    for _ in $(seq 100); do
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

# Types into the focused file dialog's name box, replacing what it offers.
type_name() {
    xdotool key ctrl+a
    xdotool type --delay 15 "$1"
    sleep 0.5  # lets the name completer's list open, as it does for a user
    xdotool key Return
}

# The server picks a free display, so parallel runs never collide.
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

# A Polish user on a plain X session: Qt's own dialogs, in Polish.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
export QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=generic LANG=pl_PL.UTF-8 LANGUAGE=
unset LC_ALL LC_MESSAGES
# Under AddressSanitizer: libxkbcommon-x11 bounds strndup by the reply's
# size, not the string's, which strict string checks report as an overflow.
[ -n "${ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

mkdir "$work/dane" "$work/wzorzec"
cp "$example" "$work/dane/punkty.uam"
printf 'notes, not waypoints\n' >"$work/dane/notatki.uam"
printf 'an unrelated GPX\n' >"$work/dane/trasa.gpx"
"$uam2gpx" -o "$work/wzorzec/punkty.gpx" "$work/dane/punkty.uam" >/dev/null
reference="$work/wzorzec/punkty.gpx"

# Started elsewhere, so that only typed full paths reach the files.
(cd / && exec "$trallix") >"$work/trallix.log" 2>&1 &
pids+=($!)

caption="$title  (c) 2026 Trallix"
main=$(window "^$title_re  ")
[ "$(title_of "$main")" = "_NET_WM_NAME = \"$caption\"" ] ||
    fail "window title: $(title_of "$main")"
uam=(60 75)
gpx=(185 75)

# The keyboard starts on "Plik *.UAM" (the greyed GPX leads the tab order):
# Space opens the open dialog. Open by typing a path and Enter, then at
# once a click on "Plik *.GPX": it must open the save dialog, not just close
# what the open dialog left.
xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool key space
window '^Otwórz$' >/dev/null
type_name "$work/dane/punkty.uam"
wait_gone '^Otwórz$'
click "$main" "${gpx[@]}"
window '^Zachowaj jako$' >/dev/null

# Save by typing a name without its ending and Enter.
type_name "$work/dane/wynik"
wait_gone '^Zachowaj jako$'
for _ in $(seq 100); do
    [ -s "$work/dane/wynik.gpx" ] && break
    sleep 0.1
done
cmp "$reference" "$work/dane/wynik.gpx" || fail "the saved GPX differs from uam2gpx's"

# Typing the name of an existing file asks first; "Nie" keeps the file.
click "$main" "${gpx[@]}"
window '^Zachowaj jako$' >/dev/null
type_name "$work/dane/trasa.gpx"
for _ in $(seq 100); do
    [ "$(count_windows '^Zachowaj jako$')" -eq 2 ] && break
    sleep 0.1
done
[ "$(count_windows '^Zachowaj jako$')" -eq 2 ] || fail "no question before replacing trasa.gpx"
xdotool key Escape  # the question's "Nie"
sleep 0.5
[ "$(count_windows '^Zachowaj jako$')" -eq 1 ] || fail "the question did not lead back to the dialog"
xdotool key Escape  # the dialog's "Anuluj"
wait_gone '^Zachowaj jako$'
[ "$(cat "$work/dane/trasa.gpx")" = 'an unrelated GPX' ] || fail "trasa.gpx was replaced"

# "Tak" replaces it.
click "$main" "${gpx[@]}"
window '^Zachowaj jako$' >/dev/null
type_name "$work/dane/trasa.gpx"
for _ in $(seq 100); do
    [ "$(count_windows '^Zachowaj jako$')" -eq 2 ] && break
    sleep 0.1
done
xdotool key alt+t
wait_gone '^Zachowaj jako$'
for _ in $(seq 100); do
    cmp -s "$reference" "$work/dane/trasa.gpx" && break
    sleep 0.1
done
cmp "$reference" "$work/dane/trasa.gpx" || fail "trasa.gpx was not replaced after Tak"

# A file that is not UAM: the notice's caption exactly as set, then
# "Plik *.GPX" greyed while the other button still answers.
click "$main" "${uam[@]}"
window '^Otwórz$' >/dev/null
type_name "$work/dane/notatki.uam"
wait_gone '^Otwórz$'
click "$main" "${gpx[@]}"
box=$(window "^$title_re\$")
[ "$(title_of "$box")" = "_NET_WM_NAME = \"$title\"" ] ||
    fail "notice caption: $(title_of "$box")"
xdotool key Return
wait_gone "^$title_re\$"
click "$main" "${gpx[@]}"
sleep 1
[ "$(count_windows '^Zachowaj jako$')" -eq 0 ] || fail "Plik *.GPX still converts after a wrong format"
[ "$(count_windows "^$title_re\$")" -eq 0 ] || fail "Plik *.GPX still converts after a wrong format"
click "$main" "${uam[@]}"
window '^Otwórz$' >/dev/null
xdotool key Escape
wait_gone '^Otwórz$'

echo "PASS: the window on X with openbox"
