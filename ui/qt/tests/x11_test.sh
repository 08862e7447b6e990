#!/usr/bin/env bash
# Runs the built window on a real X server (Xvfb) under a window manager
# (openbox) in a Polish session, and drives it through the server with real
# mouse and keyboard input (xdotool), as a user would.
# Files are dropped on it by the XDND protocol, as a file manager drops them.
# usage: x11_test.sh TRALLIX UAM2GPX GPX2UAM EXAMPLE.uam
# With TRALLIX_PICTURE set, a picture of the window once it has saved, there
# (ImageMagick's import).
set -euo pipefail
trallix=$(realpath "$1")
uam2gpx=$(realpath "$2")
gpx2uam=$(realpath "$3")
example=$(realpath "$4")
drop=$(realpath "$(dirname "$0")/../../tests/xdnd_drop.py")
# The window's title as the build names it.
title=${TRALLIX_TITLE:?the title the build gives the window}
title_re=${title//./\\.}

# shellcheck source-path=SCRIPTDIR source=../../common/tests/x_session.sh
source "$(dirname "$0")/../../common/tests/x_session.sh"
fail_details() {
    echo "trallix said:"
    cat "$work/trallix.log" || true
}

# Types into the focused file dialog's name box, replacing what it offers.
type_name() {
    xdotool key ctrl+a
    xdotool type --delay 15 "$1"
    sleep 0.5  # lets the name completer's list open, as it does for a user
    xdotool key Return
}

# Files are written through a temporary: whole once there.
waited_file() {
    for _ in $(seq 100); do
        [ -e "$1" ] && return 0
        sleep 0.1
    done
    fail "$1 was never written"
}

start_x_session

# A Polish user on a plain X session: Qt's own dialogs, in Polish.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
export QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=generic LANG=pl_PL.UTF-8 LANGUAGE=
unset LC_ALL LC_MESSAGES
# Under AddressSanitizer: libxkbcommon-x11 bounds strndup by the reply's
# size, not the string's, which strict string checks report as an overflow.
[ -n "${ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The window's choices are kept here, not in the caller's settings.
export XDG_CONFIG_HOME="$work/config"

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

# The keyboard starts on "Plik *.UAM", first in the tab order:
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
waited_file "$work/dane/wynik.gpx"
cmp "$reference" "$work/dane/wynik.gpx" || fail "the saved GPX differs from uam2gpx's"
if [ -n "${TRALLIX_PICTURE:-}" ]; then
    sleep 1  # the saved line follows the file's last bytes
    import -frame -window "$main" "$TRALLIX_PICTURE" || fail "no picture of the window"
fi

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

# A file that is not UAM: the notice at once, its caption exactly as set,
# then "Plik *.GPX" greyed while the other button still answers.
click "$main" "${uam[@]}"
window '^Otwórz$' >/dev/null
type_name "$work/dane/notatki.uam"
wait_gone '^Otwórz$'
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

# Two UAM files dropped together each convert beside themselves, without a
# dialog, into what uam2gpx makes of them.
mkdir "$work/dane/Mapy z podróży"
pair=("$work/dane/Mapy z podróży/Łódź 2.uam" "$work/dane/para.uam")
for file in "${pair[@]}"; do
    cp "$example" "$file"
done
"$drop" "$main" "${pair[@]}" || fail "the window did not take two UAM files"
for file in "${pair[@]}"; do
    converted=${file%.uam}.gpx
    waited_file "$converted"
    "$uam2gpx" -o "$work/wzorzec/z_upuszczenia.gpx" "$file" >/dev/null
    cmp "$work/wzorzec/z_upuszczenia.gpx" "$converted" || fail "the dropped $file's GPX differs from uam2gpx's"
done
[ "$(count_windows '^Zachowaj jako$')" -eq 0 ] || fail "dropped files asked for a name"

# One GPX file dropped converts back through its own save dialog.
cp "$reference" "$work/dane/z trasy.gpx"
"$gpx2uam" -o "$work/wzorzec/z_trasy.uam" "$work/dane/z trasy.gpx" >/dev/null
"$drop" "$main" "$work/dane/z trasy.gpx" || fail "the window did not take a GPX file"
window '^Zachowaj jako$' >/dev/null
type_name "$work/dane/z_trasy.uam"
wait_gone '^Zachowaj jako$'
waited_file "$work/dane/z_trasy.uam"
cmp "$work/wzorzec/z_trasy.uam" "$work/dane/z_trasy.uam" || fail "the dropped GPX's UAM differs from gpx2uam's"

# A drop holding any other file is refused whole.
printf 'notes\n' >"$work/dane/notatki.txt"
cp "$example" "$work/dane/obok.uam"
said=$("$drop" "$main" "$work/dane/obok.uam" "$work/dane/notatki.txt" 2>&1) &&
    fail "the window took a drop holding a .txt file"
[[ "$said" == *"refused the drop"* ]] || fail "the drop of a .txt file was not refused: $said"
sleep 1
[ ! -e "$work/dane/obok.gpx" ] || fail "a refused drop converted obok.uam"

# The choices: a right click on the window opens their menu, where the
# keyboard picks an item; each one picked is kept for the user.
settings="$XDG_CONFIG_HOME/trallix/trallix.conf"
pick_choice() {  # pick_choice DOWNS EXPECTED-SETTINGS
    xdotool mousemove --window "$main" 125 40 click 3
    sleep 0.5
    for _ in $(seq "$1"); do xdotool key Down; done
    xdotool key Return
    for _ in $(seq 50); do
        [ "$(cat "$settings" 2>/dev/null)" = "$2" ] && return 0
        sleep 0.1
    done
    fail "the settings hold \"$(cat "$settings" 2>/dev/null)\", not \"$2\""
}
pick_choice 1 'utf8=1'
pick_choice 2 $'utf8=1\nlabel-names=1'
pick_choice 1 $'utf8=0\nlabel-names=1'

echo "PASS: the window on X with openbox"
