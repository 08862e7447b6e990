#!/usr/bin/env bash
# Runs the built window on a real X server (Xvfb) under a window manager
# (openbox) in a Polish session, and drives it through the server with real
# mouse and keyboard input (xdotool), as a user would.
# Files are dropped on it by the XDND protocol, as a file manager drops them.
# What it shows is read through the accessibility bus (window_texts.py): each
# step waits for the window's answer to the one before, never for a time.
# usage: x11_test.sh TRALLIX UAM2GPX GPX2UAM EXAMPLE.uam
# With TRALLIX_PICTURE set, a picture of the window once it has saved, there
# (ImageMagick's import).
set -euo pipefail
trallix=$(realpath "$1")
uam2gpx=$(realpath "$2")
gpx2uam=$(realpath "$3")
example=$(realpath "$4")
drop=$(realpath "$(dirname "$0")/../../tests/xdnd_drop.py")
reader=$(realpath "$(dirname "$0")/window_texts.py")
# The window's title as the build names it.
title=${TRALLIX_TITLE:?the title the build gives the window}
title_re=${title//./\\.}

# shellcheck source-path=SCRIPTDIR source=../../common/tests/x_session.sh
source "$(dirname "$0")/../../common/tests/x_session.sh"
fail_details() {
    echo "trallix said:"
    cat "$work/trallix.log" || true
    echo "its window showed:"
    texts "$caption" || true
    echo "its windows without a title: $(popups)"
}

# What the window titled exactly $1 shows (window_texts.py's lines).
texts() {
    "$reader" "$1" 2>/dev/null
}
shows() {
    grep -F -- "$2" <<<"$(texts "$1")" >/dev/null
}
# Until the window titled $1 shows a part whose line holds $2.
wait_texts() {
    wait_until shows "$1" "$2" || fail "$1 never showed \"$2\""
}

# The window titled exactly $1, once it is the active one.
active_window() {
    local id
    id=$(window "^$1\$")
    active "$id"
}

# Types into the file dialog titled $1 once it is active, replacing the name
# it offers, and presses Enter once the name box holds all of it and, for the
# name of a file that is there (a third argument, "there"), once the name
# completer's list has opened, as it does for a user.
type_name() {
    active_window "$1"
    xdotool key ctrl+a
    xdotool type --delay 15 "$2"
    wait_texts "$1" "|$2"
    if [ "${3:-}" = there ]; then
        wait_until popup_open || fail "no name completer's list for $2"
    fi
    xdotool key Return
}
# The dialog titled $1 gone, and none of its lists left behind, which would
# eat the next click.
closed() {
    wait_gone "^$1\$"
    wait_until popup_closed || fail "a list of the dialog $1 stayed on the screen"
}

# The question the save dialog asks before it replaces a file: a second
# window under its title, the one that is active.
question_active() {
    [ "$(count_windows '^Zachowaj jako$')" -eq 2 ] && ! is_active "$dialog" &&
        [ "$(xdotool getwindowname "$(xdotool getactivewindow 2>/dev/null)" 2>/dev/null)" = 'Zachowaj jako' ]
}
question_closed() {
    [ "$(count_windows '^Zachowaj jako$')" -eq 1 ] && is_active "$dialog"
}

# A menu or a list of the window: one of its windows with no title of its
# own, which Qt names after the program.
popups() {
    local id
    for id in $(xdotool search --onlyvisible --class '^trallix$' 2>/dev/null); do
        case "$(xdotool getwindowname "$id" 2>/dev/null)" in
            "" | trallix) echo "$id" ;;
        esac
    done | wc -l
}
popup_open() {
    [ "$(popups)" -gt 0 ]
}
popup_closed() {
    [ "$(popups)" -eq 0 ]
}

start_x_session

# The accessibility bus, from a session bus of the test's own, which D-Bus
# starts on demand; Qt serves it only where asked to.
dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >"$work/dbus.log" 2>&1 &
pids+=($!)
wait_until test -s "$work/bus" || fail "no session bus: $(cat "$work/dbus.log")"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# A Polish user on a plain X session: Qt's own dialogs, in Polish. The
# window finds its catalogue itself, in the build tree or where installed.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
export QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=generic LANG=pl_PL.UTF-8 LANGUAGE=
unset LC_ALL LC_MESSAGES TRALLIX_LOCALEDIR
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
wait_texts "$caption" 'push button|0|Plik *.GPX'
wait_texts "$caption" 'push button|1|Plik *.UAM'
uam=(60 75)
gpx=(185 75)

# The keyboard starts on "Plik *.UAM", first in the tab order:
# Space opens the open dialog. Open by typing a path and Enter, then at
# once a click on "Plik *.GPX": it must open the save dialog, not just close
# what the open dialog left.
xdotool windowactivate "$main" 2>/dev/null || true
active "$main"
xdotool key space
type_name 'Otwórz' "$work/dane/punkty.uam" there
closed 'Otwórz'
click "$main" "${gpx[@]}"
dialog=$(window '^Zachowaj jako$')
# The window's own texts in Polish, from its catalogue.
wait_texts "$caption" 'label|1|Wybrany plik: punkty.uam (23 punkty)'

# Save by typing a name without its ending and Enter.
type_name 'Zachowaj jako' "$work/dane/wynik"
closed 'Zachowaj jako'
wait_texts "$caption" 'label|1|Zapisano wynik.gpx: 23 punkty'
cmp "$reference" "$work/dane/wynik.gpx" || fail "the saved GPX differs from uam2gpx's"
if [ -n "${TRALLIX_PICTURE:-}" ]; then
    import -frame -window "$main" "$TRALLIX_PICTURE" || fail "no picture of the window"
fi

# Typing the name of an existing file asks first; "Nie" keeps the file.
click "$main" "${gpx[@]}"
dialog=$(window '^Zachowaj jako$')
type_name 'Zachowaj jako' "$work/dane/trasa.gpx" there
wait_until question_active || fail "no question before replacing trasa.gpx"
xdotool key Escape  # the question's "Nie"
wait_until question_closed || fail "the question did not lead back to the dialog"
xdotool key Escape  # the dialog's "Anuluj"
closed 'Zachowaj jako'
wait_texts "$caption" 'label|1|Anulowano: nic nie zapisano.'
[ "$(cat "$work/dane/trasa.gpx")" = 'an unrelated GPX' ] || fail "trasa.gpx was replaced"

# "Tak" replaces it.
click "$main" "${gpx[@]}"
dialog=$(window '^Zachowaj jako$')
type_name 'Zachowaj jako' "$work/dane/trasa.gpx" there
wait_until question_active || fail "no question before replacing trasa.gpx"
xdotool key alt+t
closed 'Zachowaj jako'
wait_texts "$caption" 'label|1|Zapisano trasa.gpx: 23 punkty'
cmp "$reference" "$work/dane/trasa.gpx" || fail "trasa.gpx was not replaced after Tak"

# A file that is not UAM: the notice at once, its caption exactly as set,
# then "Plik *.GPX" greyed while the other button still answers. The open
# dialog that a click on it then opens is the sign that the window has had
# the click on "Plik *.GPX" before it.
click "$main" "${uam[@]}"
type_name 'Otwórz' "$work/dane/notatki.uam" there
closed 'Otwórz'
box=$(window "^$title_re\$")
[ "$(title_of "$box")" = "_NET_WM_NAME = \"$title\"" ] ||
    fail "notice caption: $(title_of "$box")"
wait_texts "$title" 'label|1|notatki.uam: to nie jest plik UAM'
active "$box"
xdotool key Return
wait_gone "^$title_re\$"
wait_texts "$caption" 'push button|0|Plik *.GPX'
click "$main" "${gpx[@]}"
click "$main" "${uam[@]}"
opened=$(window '^Otwórz$')
[ "$(count_windows '^Zachowaj jako$')" -eq 0 ] || fail "Plik *.GPX still converts after a wrong format"
[ "$(count_windows "^$title_re\$")" -eq 0 ] || fail "Plik *.GPX still converts after a wrong format"
active "$opened"
xdotool key Escape
closed 'Otwórz'

# Two UAM files dropped together each convert beside themselves, without a
# dialog, into what uam2gpx makes of them.
mkdir "$work/dane/Mapy z podróży"
pair=("$work/dane/Mapy z podróży/Łódź 2.uam" "$work/dane/para.uam")
for file in "${pair[@]}"; do
    cp "$example" "$file"
done
"$drop" "$main" "${pair[@]}" || fail "the window did not take two UAM files"
wait_texts "$caption" 'label|1|Zapisano 2 pliki: 46 punktów'
for file in "${pair[@]}"; do
    "$uam2gpx" -o "$work/wzorzec/z_upuszczenia.gpx" "$file" >/dev/null
    cmp "$work/wzorzec/z_upuszczenia.gpx" "${file%.uam}.gpx" || fail "the dropped $file's GPX differs from uam2gpx's"
done
[ "$(count_windows '^Zachowaj jako$')" -eq 0 ] || fail "dropped files asked for a name"

# One GPX file dropped converts back through its own save dialog.
cp "$reference" "$work/dane/z trasy.gpx"
"$gpx2uam" -o "$work/wzorzec/z_trasy.uam" "$work/dane/z trasy.gpx" >/dev/null
"$drop" "$main" "$work/dane/z trasy.gpx" || fail "the window did not take a GPX file"
type_name 'Zachowaj jako' "$work/dane/z_trasy.uam"
closed 'Zachowaj jako'
wait_texts "$caption" 'label|1|Zapisano z_trasy.uam: 23 punkty'
cmp "$work/wzorzec/z_trasy.uam" "$work/dane/z_trasy.uam" || fail "the dropped GPX's UAM differs from gpx2uam's"

# A drop holding any other file is refused whole: the window's answer to
# the pointer over it, after which no drop is made.
printf 'notes\n' >"$work/dane/notatki.txt"
cp "$example" "$work/dane/obok.uam"
said=$("$drop" "$main" "$work/dane/obok.uam" "$work/dane/notatki.txt" 2>&1) &&
    fail "the window took a drop holding a .txt file"
[[ "$said" == *"refused the drop"* ]] || fail "the drop of a .txt file was not refused: $said"
[ ! -e "$work/dane/obok.gpx" ] || fail "a refused drop converted obok.uam"

# The choices: a right click on the window opens their menu, where the
# keyboard picks an item; each one picked is kept for the user.
settings="$XDG_CONFIG_HOME/trallix/trallix.conf"
settings_hold() {
    [ "$(cat "$settings" 2>/dev/null)" = "$1" ]
}
pick_choice() {  # pick_choice DOWNS EXPECTED-SETTINGS
    xdotool mousemove --window "$main" 125 40 click 3
    wait_until popup_open || fail "no menu after a right click"
    for _ in $(seq "$1"); do xdotool key Down; done
    xdotool key Return
    wait_until popup_closed || fail "the menu stayed open"
    wait_until settings_hold "$2" ||
        fail "the settings hold \"$(cat "$settings" 2>/dev/null)\", not \"$2\""
}
pick_choice 1 'utf8=1'
pick_choice 2 $'utf8=1\nlabel-names=1'
pick_choice 1 $'utf8=0\nlabel-names=1'

echo "PASS: the window on X with openbox"
