#!/usr/bin/env bash
# Runs the Windows window under wine on a real X server (Xvfb) under a window
# manager (openbox) in a Polish session, and drives it from outside with real
# mouse and keyboard input (xdotool), as a user would; files are dropped on it
# by the XDND protocol, as a file manager drops them. Polish names go into
# the dialogs through window_helper.exe (WM_SETTEXT), which also reads what
# the windows show: xdotool drops letters it has no key for. Each step waits
# for the window's answer to the one before, never for a time.
# usage: wine_window_test.sh BUILD_DIR   (the cross build, with build-win's wine)
#        wine_window_test.sh --installed BUILD_DIR PICTURE.png
# The second tests instead the trallix.exe that the installer put into the
# caller's WINEPREFIX, with nothing of the build tree: a .uam file opened
# from the shell, saved, and a picture of the window then.
set -euo pipefail
installed=0
if [ "${1:-}" = --installed ]; then
    installed=1
    picture=$(realpath -m "$3")
    shift
fi
build=$(realpath "$1")
source=$(realpath "$(dirname "$0")/../../..")
# The version and the window's title as the build names them.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "wine_window_test.sh: no project version in $build" >&2; exit 1; }
title="Trallix $version Beta"
title_re=${title//./\\.}
tools=(xvfb openbox xdotool x11-utils fonts-liberation python3-xlib)
((installed)) && tools+=(imagemagick)  # its import takes the picture
"$source/scripts/install-missing.sh" "${tools[@]}"

if ((installed)); then
    # The programs as installed find their catalogue beside them.
    : "${WINEPREFIX:?the wine that the installer installed into}"
    export WINEDEBUG=-all
    trallix="$WINEPREFIX/drive_c/Program Files/Trallix/trallix.exe"
    uam2gpx="$WINEPREFIX/drive_c/Program Files/Trallix/uam2gpx.exe"
    unset TRALLIX_LOCALEDIR
else
    # A wine of its own in the build folder, set first so that nothing here
    # touches the caller's.
    export WINEPREFIX="$build/wine-window" WINEDEBUG=-all
    trallix="$build/ui/win32/trallix.exe"
    uam2gpx="$build/uam2gpx.exe"
    # The window finds the build tree's catalogue itself, as installed it
    # finds the one beside it.
    unset TRALLIX_LOCALEDIR
fi
helper="$build/ui/win32/window_helper.exe"
drop="$source/ui/tests/xdnd_drop.py"
example="$build/examples/poland.uam"

# shellcheck source-path=SCRIPTDIR source=../../common/tests/x_session.sh
source "$source/ui/common/tests/x_session.sh"
on_cleanup() {
    wineserver -k 2>/dev/null || true
}

# A Windows name for a Linux path: wine's drive Z: is the root.
win() {
    local path=$1
    echo "Z:${path//\//\\}"
}

hand() {
    wine "$helper" "$@"
}

# The window titled exactly $1, waited for until it is active.
active_window() {
    local id
    id=$(window "^$1\$")
    active "$id"
}

# What window_helper sees of the window titled exactly $1, until it holds $2.
seen=""
shows() {
    seen=$(hand texts "$1" 2>/dev/null || true)
    grep -F -- "$2" <<<"$seen" >/dev/null
}
wait_texts() {
    wait_until shows "$1" "$2" || fail "$1 never showed \"$2\"; it showed:
$seen"
}
# Until the file $1 holds the bytes of $2.
same_bytes() {
    cmp -s "$2" "$1"
}
wait_same() {
    wait_until same_bytes "$1" "$2" || true
    cmp "$2" "$1"
}
menu_open() {
    hand menus >/dev/null 2>&1
}

# Closes the window with Alt+F4, the window manager's key, and waits for
# the program's end.
close_main() {
    main=$(window "^$title_re  ")
    xdotool windowactivate "$main"
    active "$main"
    xdotool key alt+F4
    wait "$trallix_pid" || fail "trallix.exe ended with status $?"
}

# A click on the main window once it is the active one: wine under openbox
# may let a click go that lands while the focus is on its way back to it.
click_main() {
    xdotool windowactivate "$main" 2>/dev/null || true
    active "$main"
    click "$main" "$@"
}

# A click on the main window that opens the dialog titled exactly $1,
# clicked again where the dialog does not come within a few seconds: wine
# under openbox loses now and then a click on a spot where a dialog has
# just closed, though X delivered it (a user clicks again); three lost
# clicks in a row fail.
click_for() {
    local title=$1
    shift
    for _ in 1 2 3; do
        click_main "$@"
        if soon visible "^$title\$"; then
            return
        fi
        echo "  (no $title after a click: clicked again)"
    done
    window "^$title\$" >/dev/null
}
soon() {
    local wait_seconds=5
    wait_until "$@"
}

# Fills the open or save dialog's name box and presses Enter.
choose() {
    local title=$1 name=$2
    active_window "$title"
    hand settext "$title" "$name" || fail "no name box in $title"
    xdotool key Return
}

# Only DLLs that every Windows has, and the version block from project(VERSION).
for program in "$trallix" "$uam2gpx"; do
    x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' | while read -r dll; do
        case "${dll,,}" in
            kernel32.dll | msvcrt.dll | user32.dll | gdi32.dll | comctl32.dll | comdlg32.dll | \
                shell32.dll | ole32.dll | advapi32.dll) ;;
            *) fail "$(basename "$program") needs $dll" ;;
        esac
    done
done

start_x_session

# Wine on this display, in Polish; no menu entries or file types written to
# the Linux desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LANG=pl_PL.UTF-8 LANGUAGE=
unset LC_ALL LC_MESSAGES
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true
wineboot --init </dev/null >/dev/null 2>&1
# Arial's metrics where Arial is not installed; 96 dots per inch; a link's
# handler that writes down what it is given.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'Liberation Sans' /f >/dev/null
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null
# The window's choices start off, whatever an earlier run left.
wine reg delete 'HKCU\Software\Trallix' /f >/dev/null 2>&1 || true
((installed)) || wine reg add 'HKCR\mailto\shell\open\command' /ve /f \
    /d "\"$(win "$helper")\" record \"$(win "$work/mail.txt")\" \"%1\"" >/dev/null

for program in "$trallix" "$uam2gpx"; do
    block=$(hand version "$(win "$program")")
    file_version=$version
    while [ "$(tr -cd . <<<"$file_version" | wc -c)" -lt 3 ]; do file_version+=.0; done
    grep -qxF "FILEVERSION=$file_version" <<<"$block" && grep -qxF "ProductVersion=$version" <<<"$block" &&
        grep -qx 'CompanyName=Trallix' <<<"$block" ||
        fail "$(basename "$program") has no version block of $version: $block"
done

caption="$title  (c) 2026 Trallix"
folder="$work/Mapy z podróży"
mkdir -p "$folder"

if ((installed)); then
    echo "- the installed window: a .uam file opened from the shell, saved beside it"
    # 25 points, a count whose Polish form only the catalogue's plural
    # formula gives.
    wine "$build/uam_generate.exe" --records 25 "$(win "$source/examples/poland.tsv")" \
        "$(win "$folder/Łódź.uam")" >/dev/null
    wine "$uam2gpx" -o "$(win "$work/wzorzec.gpx")" "$(win "$folder/Łódź.uam")" >/dev/null
    # As Explorer opens it, through the association; start waits for the window.
    (cd / && exec wine start /wait /unix "$folder/Łódź.uam") >"$work/trallix.log" 2>&1 &
    trallix_pid=$!
    main=$(window "^$title_re  ")
    wait_texts "$caption" 'Static|104|1|Wybrany plik: Łódź.uam (25 punktów)'
    click_for 'Zapisz jako' 185 75
    window '^Zapisz jako$' >/dev/null
    wait_texts 'Zapisz jako' 'Edit|1148|1|Łódź.gpx'
    active_window 'Zapisz jako'
    xdotool key Return
    wait_gone '^Zapisz jako$'
    wait_texts "$caption" 'Static|105|1|Zapisano Łódź.gpx: 25 punktów'
    cmp "$work/wzorzec.gpx" "$folder/Łódź.gpx" || fail "the saved GPX differs from uam2gpx.exe's"
    import -frame -window "$main" "$picture" || fail "no picture of the window"
    close_main
    echo "PASS: the installed window under wine"
    exit 0
fi

cp "$example" "$folder/Łódź.uam"
printf 'notes, not waypoints\n' >"$folder/notatki.uam"
wine "$uam2gpx" -o "$(win "$work/wzorzec.gpx")" "$(win "$folder/Łódź.uam")" >/dev/null
reference="$work/wzorzec.gpx"
# Ten blocks of records, for a run that lasts.
wine "$build/uam_generate.exe" --records 20000 "$(win "$source/examples/poland.tsv")" \
    "$(win "$folder/duży.uam")" >/dev/null

(cd "$work" && exec wine "$trallix") >"$work/trallix.log" 2>&1 &
trallix_pid=$!
main=$(window "^$title_re  ")
[ "$(xprop -id "$main" -notype _NET_WM_NAME)" = "_NET_WM_NAME = \"$caption\"" ] ||
    fail "window title: $(xprop -id "$main" -notype _NET_WM_NAME)"
geometry=$(xdotool getwindowgeometry "$main" | sed -n 's/.*Geometry: //p')
[ "$geometry" = 250x150 ] || fail "the window's client area is $geometry, not 250x150"
wait_texts "$caption" 'Button|101|0|Plik *.GPX'
wait_texts "$caption" 'Button|102|1|Plik *.UAM'
uam=(60 75)
gpx=(185 75)

# Space at start: the focus is on "Plik *.UAM".
echo "- the window at start, a file chosen, saved beside it"
active "$main"
xdotool key space
choose 'Otwórz' "$(win "$folder/Łódź.uam")"
wait_gone '^Otwórz$'
wait_texts "$caption" 'Static|104|1|Wybrany plik: Łódź.uam'
wait_texts "$caption" 'Button|101|1|Plik *.GPX'

# The save dialog offers NAME.gpx beside the UAM file; Enter saves it there.
click_for 'Zapisz jako' "${gpx[@]}"
window '^Zapisz jako$' >/dev/null
wait_texts 'Zapisz jako' 'Edit|1148|1|Łódź.gpx'
active_window 'Zapisz jako'
xdotool key Return
wait_gone '^Zapisz jako$'
wait_texts "$caption" 'Static|105|1|Zapisano Łódź.gpx: 23 punkty'
cmp "$reference" "$folder/Łódź.gpx" || fail "the saved GPX differs from uam2gpx's"

# The name without its ending names a file that is there: asked first, and
# "Nie", the default (Enter; wine's task dialog ignores Esc), leads back to
# the dialog and keeps the file.
echo "- the replace question, Nie"
click_for 'Zapisz jako' "${gpx[@]}"
choose 'Zapisz jako' "$(win "$folder/Łódź")"
wait_texts "$title" 'Łódź.gpx już istnieje.'
wait_texts "$title" 'Button|7|1|&Nie'
active_window "$title"
xdotool key Return
wait_gone "^$title_re\$"
active_window 'Zapisz jako'  # back in the dialog
xdotool key Escape
wait_gone '^Zapisz jako$'
cmp "$reference" "$folder/Łódź.gpx" || fail "Łódź.gpx changed after Nie"

# The name typed whole gets the same question under the same title.
click_for 'Zapisz jako' "${gpx[@]}"
choose 'Zapisz jako' "$(win "$folder/Łódź.gpx")"
wait_texts "$title" 'Łódź.gpx już istnieje.'
active_window "$title"
xdotool key Return
wait_gone "^$title_re\$"
active_window 'Zapisz jako'
xdotool key Escape
wait_gone '^Zapisz jako$'
cmp "$reference" "$folder/Łódź.gpx" || fail "Łódź.gpx changed after Nie to the whole name"

# "Tak" replaces it.
echo "- the replace question, Tak"
printf 'an earlier file\n' >"$folder/Łódź.gpx"
click_for 'Zapisz jako' "${gpx[@]}"
choose 'Zapisz jako' "$(win "$folder/Łódź")"
wait_texts "$title" 'Łódź.gpx już istnieje.'
active_window "$title"
xdotool key alt+t
wait_gone '^Zapisz jako$'
wait_same "$folder/Łódź.gpx" "$reference" || fail "Łódź.gpx was not replaced after Tak"

# A long run into a pipe that is read slowly: the progress dialog after a
# moment, with the window waiting, and Enter on its focused "Anuluj" stops
# the run.
echo "- a long run, Anuluj"
mkfifo "$folder/wolny.gpx"
python3 - "$folder/wolny.gpx" "$work/read" <<'EOF' &
import sys, time
total = 0
with open(sys.argv[1], "rb") as pipe:
    while chunk := pipe.read(65536):
        total += len(chunk)
        time.sleep(0.05)
open(sys.argv[2], "w").write(str(total))
EOF
pids+=($!)
click_for 'Otwórz' "${uam[@]}"
choose 'Otwórz' "$(win "$folder/duży.uam")"
wait_gone '^Otwórz$'
click_for 'Zapisz jako' "${gpx[@]}"
choose 'Zapisz jako' "$(win "$folder/wolny.gpx")"
wait_texts "$title" 'Button|2|1|Anuluj'
wait_texts "$title" 'Konwersja pliku duży.uam…'
# The window answers the helper's messages while it waits for the run: its
# thread is free.
wait_texts "$caption" 'window|0|0|'

active_window "$title"
xdotool key Return
wait_gone "^$title_re\$"
wait_until test -s "$work/read" || fail "the run did not end after Anuluj"
read_bytes=$(cat "$work/read")
full_bytes=$(wine "$uam2gpx" -o - "$(win "$folder/duży.uam")" | wc -c)
[ "$read_bytes" -lt "$full_bytes" ] || fail "Anuluj did not stop the run ($read_bytes of $full_bytes bytes)"
# The window has ended the run once it says so; a message would have come first.
wait_texts "$caption" 'Static|105|1|Anulowano: nic nie zapisano.'
[ "$(count_windows "^$title_re\$")" -eq 0 ] || fail "a stopped run showed a message"
wait_texts "$caption" "window|0|1|$caption"
wait_texts "$caption" 'Button|101|1|Plik *.GPX'

# A file that is not UAM: the message with its reason at once, and
# "Plik *.GPX" off.
echo "- a file that is not UAM"
click_for 'Otwórz' "${uam[@]}"
choose 'Otwórz' "$(win "$folder/notatki.uam")"
wait_gone '^Otwórz$'
wait_texts "$title" 'Błędny format pliku *.UAM'
wait_texts "$title" 'notatki.uam: to nie jest plik UAM'
active_window "$title"
xdotool key Return
wait_gone "^$title_re\$"
wait_texts "$caption" 'Button|101|0|Plik *.GPX'
[ "$(count_windows '^Zapisz jako$')" -eq 0 ] || fail "a wrong file opened the save dialog"

# The link opens the mail with its subject through the shell.
echo "- the link"
click_main 228 142
wait_until test -s "$work/mail.txt" || true
[ "$(cat "$work/mail.txt" 2>/dev/null)" = "mailto:trallix@example.org?subject=${title// /%20}" ] ||
    fail "the link gave: $(cat "$work/mail.txt" 2>/dev/null)"

# Resting on the link shows its tooltip (a click hid it: away, until no
# tip is on screen, and back).
echo "- the link's tooltip"
tip='tip|Napisz do mnie: trallix@example.org'
tips=""
tip_shown() {
    tips=$(hand tips)
    grep -F -- "$tip" <<<"$tips" >/dev/null
}
no_tip() {
    ! tip_shown
}
xdotool mousemove --window "$main" 20 100
wait_until no_tip || fail "the link's tooltip stayed away from the link"
xdotool mousemove --window "$main" 228 142
wait_until tip_shown || fail "no tooltip on the link; tooltips: $tips"

# Files dropped from X: wine hands them to the window as a Win32 drop.
# Two UAM files dropped together each convert beside themselves, without a
# dialog, into what uam2gpx makes of them, and one line sums them up.
echo "- two UAM files dropped"
wine "$build/uam_generate.exe" --records 25 "$(win "$source/examples/poland.tsv")" \
    "$(win "$folder/Kraków i okolice.uam")" >/dev/null
cp "$example" "$work/para.uam"
pair=("$folder/Kraków i okolice.uam" "$work/para.uam")
"$drop" "$main" "${pair[@]}" || fail "wine did not take two UAM files"
wait_texts "$caption" 'Static|105|1|Zapisano 2 pliki: 48 punktów'
for file in "${pair[@]}"; do
    wine "$uam2gpx" -o "$(win "$work/z_upuszczenia.gpx")" "$(win "$file")" >/dev/null
    cmp "$work/z_upuszczenia.gpx" "${file%.uam}.gpx" || fail "the dropped $file's GPX differs from uam2gpx's"
done

# One GPX file dropped converts back through its own save dialog, which
# offers its name beside it.
echo "- a GPX file dropped"
cp "$reference" "$folder/z trasy.gpx"
wine "$build/gpx2uam.exe" -o "$(win "$work/z_trasy.uam")" "$(win "$folder/z trasy.gpx")" >/dev/null
"$drop" "$main" "$folder/z trasy.gpx" || fail "wine did not take a GPX file"
window '^Zapisz jako$' >/dev/null
wait_texts 'Zapisz jako' 'Edit|1148|1|z trasy.uam'
active_window 'Zapisz jako'
xdotool key Return
wait_gone '^Zapisz jako$'
wait_texts "$caption" 'Static|105|1|Zapisano z trasy.uam: 23 punkty'
cmp "$work/z_trasy.uam" "$folder/z trasy.uam" || fail "the dropped GPX's UAM differs from gpx2uam's"

# A drop holding any other file is ignored whole; the next drop, handled
# after it, shows that it was.
echo "- a drop holding a .txt file"
printf 'notes\n' >"$folder/notatki.txt"
cp "$example" "$folder/obok.uam"
cp "$example" "$work/jeden.uam"
"$drop" "$main" "$folder/obok.uam" "$folder/notatki.txt" 2>/dev/null || true
"$drop" "$main" "$work/jeden.uam" || fail "wine did not take one UAM file"
wait_texts "$caption" 'Static|104|1|Wybrany plik: jeden.uam'
[ ! -e "$folder/obok.gpx" ] || fail "a drop holding a .txt file converted obok.uam"

# The choices: a right click opens their menu, where the keyboard picks one;
# the system menu holds them too, opened as Alt+Space does (which openbox
# keeps for its own menu). Each is kept in the registry, and the next save
# names them.
echo "- the choices, from the right-click menu and the system menu"
choice() {
    wine reg query 'HKCU\Software\Trallix' /v "$1" 2>/dev/null | sed -n 's/.*REG_DWORD *//p' | tr -d '\r'
}
choice_is() {
    [ "$(choice "$1")" = "$2" ]
}
wait_choice() {
    wait_until choice_is "$1" "$2" || fail "the registry holds $1=$(choice "$1"), not $2"
}
xdotool windowactivate "$main"
active "$main"
xdotool mousemove --window "$main" 125 40 click 3
wait_until menu_open || fail "no menu after a right click"
xdotool key Down Return
wait_choice utf8 0x1
hand syscommand "$caption" 0xF100 32
wait_until menu_open || fail "no system menu"
xdotool key Up Return  # the last item
wait_choice label-names 0x1
click_for 'Otwórz' "${uam[@]}"
choose 'Otwórz' "$(win "$folder/Łódź.uam")"
wait_gone '^Otwórz$'
click_for 'Zapisz jako' "${gpx[@]}"
window '^Zapisz jako$' >/dev/null
wait_texts 'Zapisz jako' 'Edit|1148|1|'  # its name box is there to fill
choose 'Zapisz jako' "$(win "$folder/wybory.gpx")"
wait_gone '^Zapisz jako$'
wait_texts "$caption" ': 23 punkty (UTF-8, nazwy z etykiet)'
if ! grep -q '<name>Wawel</name>' "$folder/wybory.gpx" ||
    ! grep -q '<desc>Zamek Królewski' "$folder/wybory.gpx"; then
    fail "wybory.gpx was not written with the choices"
fi

close_main

# A UAM file as its argument, as Explorer opens one, at 144 dots per inch:
# the window and its parts scaled by 1.5.
echo "- a file as argument, at 144 dots per inch"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
wineserver -k 2>/dev/null || true
(cd / && exec wine "$trallix" "$(win "$folder/Łódź.uam")") >>"$work/trallix.log" 2>&1 &
trallix_pid=$!
main=$(window "^$title_re  ")
geometry=$(xdotool getwindowgeometry "$main" | sed -n 's/.*Geometry: //p')
[ "$geometry" = 375x225 ] || fail "at 144 dots per inch the client area is $geometry, not 375x225"
wait_texts "$caption" 'Static|104|1|Wybrany plik: Łódź.uam'
click_for 'Zapisz jako' 277 112
window '^Zapisz jako$' >/dev/null
wait_texts 'Zapisz jako' 'Edit|1148|1|Łódź.gpx'
active_window 'Zapisz jako'
xdotool key Escape
wait_gone '^Zapisz jako$'
close_main

echo "PASS: the Windows window under wine"
