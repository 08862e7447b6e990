#!/usr/bin/env bash
# Makes the Windows installer beside the zip, build-win/trallix-VERSION-win64.msi
# (wixl, `cmake --build build-win --target msi`), and tests it under a wine of
# its own, as a Polish user's Windows (the prefix made under pl_PL.UTF-8): a
# silent install puts the zip's files under Program Files, a Start menu entry,
# the .uam file type ("Plik punktów UAM") opened by trallix.exe with its icon
# and a "Konwertuj do GPX" verb, the folder on PATH, and an Apps & Features
# entry with the programs' version and publisher; the installed uam2gpx.exe
# speaks Polish and answers /?; the installed window opens a .uam file from
# the shell and saves it, in Polish (wine_window_test.sh --installed, which
# leaves build-win/wine-installed-pl.png); a silent uninstall leaves no file, no PATH
# entry and no registry key of Trallix behind.
# usage: windows-installer.sh [BUILD_DIR]   (after windows-checks.sh built it)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-win}
scripts/install-missing.sh wixl msitools

fail() {
    echo "windows-installer.sh: $*" >&2
    exit 1
}

cmake -S . -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target msi window_helper uam_generate >/dev/null
msis=("$build_dir"/trallix-*-win64.msi)
msi=$(realpath "${msis[0]}")
[ -f "$msi" ] || fail "no installer was made"
helper=$(realpath "$build_dir/ui/win32/window_helper.exe")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")

# A fresh prefix: whatever is there after the uninstall, the install left.
export WINEPREFIX="$PWD/$build_dir/wine-install" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LC_ALL=pl_PL.UTF-8
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot --init </dev/null >/dev/null 2>&1

win() {
    local path=$1
    echo "Z:${path//\//\\}"
}
value() {  # value KEY NAME: the data of a registry value, or nothing
    local name=(/v "$2")
    [ "$2" = "" ] && name=(/ve)
    wine reg query "$1" "${name[@]}" 2>/dev/null | tr -d '\r' |
        sed -n 's/^    [^ ].*    REG_[A-Z_]*    //p'
}
program_files="$WINEPREFIX/drive_c/Program Files/Trallix"
installed="C:\\Program Files\\Trallix"  # as Windows names it
# The common Start menu, as Windows places it for a per-machine install; wine
# resolves ProgramMenuFolder to the user's own even then.
start_menu_entries() {
    find "$WINEPREFIX/drive_c/ProgramData" "$WINEPREFIX/drive_c/users" \
        -path '*/Start Menu/Programs/Trallix.lnk' 2>/dev/null
}
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

wine msiexec /i "$(win "$msi")" /qn || fail "the silent install failed ($?)"

# The same files as the zip, byte for byte but for the time stamp that
# stripping writes into a program's header, and the checksum over it.
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
python3 -m zipfile -e "$build_dir/trallix-$version-win64.zip" "$work"
zipped=("$work"/trallix-*-win64)
(cd "$zipped" && find . -type f | sort) >"$work/zipped.txt"
(cd "$program_files" && find . -type f | sort) >"$work/installed.txt"
diff "$work/zipped.txt" "$work/installed.txt" || fail "the installer installs other files than the zip holds"
grep -qx './trallix.exe' "$work/installed.txt" || fail "trallix.exe is not installed"
grep -qx './locale/pl/LC_MESSAGES/trallix.mo' "$work/installed.txt" ||
    fail "the Polish catalogue is not installed beside the programs"
python3 - "$zipped" "$program_files" "$work/installed.txt" <<'EOF' || fail "the installed files differ from the zip's"
import struct, sys
def unstamped(path):
    data = bytearray(open(path, "rb").read())
    if path.endswith(".exe"):
        header = struct.unpack_from("<I", data, 0x3C)[0]
        data[header + 8:header + 12] = bytes(4)  # TimeDateStamp
        data[header + 88:header + 92] = bytes(4)  # the optional header's CheckSum
    return data
for name in open(sys.argv[3]).read().splitlines():
    if unstamped(f"{sys.argv[1]}/{name}") != unstamped(f"{sys.argv[2]}/{name}"):
        sys.exit(f"{name} differs from the zip's")
EOF
[ -n "$(start_menu_entries)" ] || fail "no Start menu entry"

# What a Polish user reads: the file type's name and the Explorer verb in
# Polish (as wine writes them out, with their letters escaped), and the
# installed uam2gpx.exe's help, found with no setting but the language of
# the user's Windows, whose Linux variables a Windows user has none of.
wineserver -w
grep -qF '@="Plik punkt\xf3w UAM"' "$WINEPREFIX/system.reg" || fail "the file type's name is not Polish"
verb=$(grep -A2 -F '[Software\\Classes\\Trallix.uam\\shell\\ConvertToGpx]' "$WINEPREFIX/system.reg" |
    sed -n 's/^@="\(.*\)"$/\1/p')
[ "$verb" = "Konwertuj do GPX" ] || fail "the Explorer verb on .uam files is '$verb'"
grep -A2 -F '[Software\\Classes\\Trallix.uam\\shell\\ConvertToGpx\\command]' "$WINEPREFIX/system.reg" |
    grep -qF '@="\"C:\\Program Files\\Trallix\\uam2gpx.exe\" \"%1\""' ||
    fail "the verb does not run the installed uam2gpx.exe"
help_of() {
    # From its own folder: cmd /c takes no quoted program name that wine
    # passes on escaped.
    (cd "$program_files" && env -u LANGUAGE -u TRALLIX_LOCALEDIR \
        wine cmd /c "set LC_ALL=& set LANG=& set LANGUAGE=& uam2gpx.exe $1" 2>&1 | tr -d '\r')
}
help_of --help | grep -q '^użycie: uam2gpx ' || fail "the installed uam2gpx.exe --help is not Polish: $(help_of --help)"
[ "$(help_of /?)" = "$(help_of --help)" ] || fail "the installed uam2gpx.exe /? is not its help"
# The converters on PATH, for a command prompt opened after the install.
path=$(value 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' PATH)
[[ ";$path;" == *";$installed\;"* ]] || fail "the install folder is not on PATH: $path"

# .uam files open with trallix.exe and show its icon, as the shell sees it.
exe='C:\Program Files\Trallix\trallix.exe'
association=$(wine "$helper" assoc .uam | tr -d '\r') || fail "the shell knows no .uam"
grep -qxF "command=\"$exe\" \"%1\"" <<<"$association" || fail "a .uam file opens with: $association"
grep -qxF "icon=$exe,0" <<<"$association" || fail "a .uam file's icon: $association"

# The installed window as a Polish user first meets it: a .uam file opened
# from the shell, converted and saved, with nothing of the build tree. Its
# picture stays in the build folder, and goes to $TRALLIX_SHOTS when that
# names a folder.
picture="$build_dir/wine-installed-pl.png"
ui/win32/tests/wine_window_test.sh --installed "$build_dir" "$picture" ||
    fail "the installed window failed its test"
if [ -n "${TRALLIX_SHOTS:-}" ]; then
    mkdir -p "$TRALLIX_SHOTS"
    cp "$picture" "$TRALLIX_SHOTS/wine-installed-pl.png"
fi

# Apps & Features: the one entry shown (Windows Installer's own is a system
# component), with the version as the programs show it and the publisher.
product=$(wine reg query "$uninstall" 2>/dev/null | tr -d '\r' | while read -r key; do
    if [ "$(value "$key" DisplayName)" = Trallix ] && [ "$(value "$key" SystemComponent)" != 0x1 ]; then
        echo "$key"
    fi
done)
[ "$(wc -l <<<"$product")" -eq 1 ] && [ -n "$product" ] ||
    fail "Apps & Features shows Trallix $(wc -l <<<"$product") times: $product"
title=$(wine "$installed\uam2gpx.exe" --version | tr -d '\r')
[ "Trallix $(value "$product" DisplayVersion)" = "$title" ] ||
    fail "Apps & Features shows version $(value "$product" DisplayVersion), the programs $title"
maker=$(sed -n 's/.*kMakerName = "\(.*\)".*/\1/p' conversion/app/app_identity.h)
[ "$(value "$product" Publisher)" = "$maker" ] ||
    fail "Apps & Features shows publisher $(value "$product" Publisher)"
# Its icon, which Apps & Features takes from the installer's record.
wineserver -w
grep -q '^"ProductIcon"=".*\\\\trallix.ico"' "$WINEPREFIX/system.reg" ||
    fail "Apps & Features shows no icon"

wine msiexec /x "$(win "$msi")" /qn || fail "the silent uninstall failed ($?)"

[ ! -e "$program_files" ] || fail "the uninstall left $(ls -A "$program_files")"
[ -z "$(start_menu_entries)" ] || fail "the uninstall left $(start_menu_entries)"
path=$(value 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' PATH)
[[ "$path" != *Trallix* ]] || fail "the uninstall left the folder on PATH: $path"
for key in 'HKCR\.uam' 'HKCR\Trallix.uam' "$product"; do
    wine reg query "$key" >/dev/null 2>&1 && fail "the uninstall left $key"
done
# Nowhere in the registry, once wine has written it out.
wineserver -w
if grep -il 'trallix' "$WINEPREFIX"/*.reg; then
    fail "the uninstall left Trallix in the registry: $(grep -i -B3 'trallix' "$WINEPREFIX"/*.reg)"
fi

echo "windows-installer.sh: $msi installs in Polish, associates .uam, adds the verb and PATH, and uninstalls cleanly"
