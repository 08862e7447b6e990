#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 into build-win/ and checks
# them under wine: the unit tests and the example's tests through ctest (the
# console's among them, on a virtual display where wine makes consoles), the
# example converted byte for byte like the committed GPX from a folder and a
# file whose names hold spaces and Polish letters, wildcards typed in cmd,
# programs that need no DLL beyond the system's, and the zip (`cpack -G ZIP`)
# with what it must hold.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build-win

scripts/setup-tests.sh  # GoogleTest's sources, xmllint and gpxpy for the example's tests
scripts/install-missing.sh g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 xvfb

fail() {
    echo "windows-checks.sh: $*" >&2
    exit 1
}

# A wine of our own in the build folder, quiet, without the .NET and HTML
# engines it would offer to download. Its server stays up for the whole run
# (each program would otherwise wait seconds for it to start and stop), and
# it and wine's background services are started here, away from ctest's
# output pipes, which they would otherwise hold open.
# Wine reads Linux file names in the encoding of the locale: UTF-8 here.
# Wine makes a console (conhost) only where it has a display: a virtual one,
# on the first free display number, for as long as the run.
export WINEPREFIX="$PWD/$build_dir/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
mkdir -p "$WINEPREFIX"
display_file=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
# Whatever ends the run, nothing it added to the system or the temporary
# folder stays behind.
source_list=""
sudo=""
sources=""
work=""
stop() {
    wineserver -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -f "$display_file"
    if [ -n "$source_list" ] && [ -e "$source_list" ]; then
        $sudo rm -f "$source_list"
        $sudo apt-get update -q >/dev/null 2>&1 || true
    fi
    [ -z "$sources" ] || rm -rf "$sources"
    [ -z "$work" ] || rm -rf "$work"
}
trap stop EXIT
for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
done
[ -s "$display_file" ] || fail "Xvfb did not start"
DISPLAY=":$(cat "$display_file")"
export DISPLAY
rm -f "$display_file"
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot --init </dev/null >/dev/null 2>&1

# expat and gettext's libintl for Windows: Debian has them for Linux only, so
# their Debian sources (the same versions as the Linux build's, from the
# signed archive apt uses) are built for mingw-w64, once, into the build
# folder, each licence beside its library for the programs' THIRD-PARTY.txt.
expat="$PWD/$build_dir/expat"
libintl="$PWD/$build_dir/libintl"
need_expat=0
need_libintl=0
[ -f "$expat/lib/libexpat.a" ] && [ -f "$expat/share/doc/expat/COPYING" ] || need_expat=1
[ -f "$libintl/lib/libintl.a" ] && [ -f "$libintl/share/doc/libintl/SOURCE" ] || need_libintl=1
sources=$(mktemp -d)
if ((need_expat || need_libintl)); then
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    source_list=/etc/apt/sources.list.d/trallix-windows-sources.sources
    # The source of the archive apt already uses, for as long as it is needed.
    scripts/deb-src-entry.sh | $sudo tee "$source_list" >/dev/null
    $sudo apt-get update -q >/dev/null
    fetched=1
    ((need_expat)) && { (cd "$sources" && apt-get source --download-only expat >/dev/null 2>&1) || fetched=0; }
    ((need_libintl)) && { (cd "$sources" && apt-get source --download-only gettext >/dev/null 2>&1) || fetched=0; }
    $sudo rm -f "$source_list"
    $sudo apt-get update -q >/dev/null  # forget the source lists again
    [ "$fetched" -eq 1 ] || fail "apt could not fetch the Debian sources of expat and gettext"
fi
if ((need_expat)); then
    tar -xzf "$sources"/expat_*.orig.tar.gz -C "$sources"
    expat_cmake=$(grep -rl --include=CMakeLists.txt '^project(expat' "$sources" | head -n 1)
    [ -n "$expat_cmake" ] || fail "no expat source came from Debian's archive"
    cmake -S "$(dirname "$expat_cmake")" -B "$sources/expat-build" \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$expat" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
        -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF >/dev/null
    cmake --build "$sources/expat-build" -j "$(nproc)" >/dev/null
    cmake --install "$sources/expat-build" >/dev/null
    install -D -m 644 "$(dirname "$expat_cmake")/COPYING" "$expat/share/doc/expat/COPYING"
fi
if ((need_libintl)); then
    libintl_start=$SECONDS
    # Only the runtime's intl folder: a static libintl that takes the
    # language from the user's Windows settings and converts no character
    # sets (the catalogues are UTF-8, as the programs' texts), so it needs
    # neither libiconv nor a DLL.
    dsc=$(ls "$sources"/gettext_*.dsc)
    version=$(sed -n 's/^Version: //p' "$dsc")
    # Its configure skips the parts that are not there: libasprintf.
    tar -xJf "$sources"/gettext_*.orig.tar.xz -C "$sources" --wildcards \
        --exclude='gettext-*/gettext-runtime/libasprintf' \
        'gettext-*/gettext-runtime/*' 'gettext-*/build-aux/*' 'gettext-*/m4/*'
    runtime=$(ls -d "$sources"/gettext-*/gettext-runtime)
    mkdir -p "$sources/gettext-build"
    (cd "$sources/gettext-build" &&
        "$runtime/configure" -q --host=x86_64-w64-mingw32 --enable-static --disable-shared \
            --enable-threads=windows --without-libiconv-prefix --without-libintl-prefix \
            --disable-java --disable-csharp --disable-libasprintf --disable-c++ --disable-openmp \
            --disable-rpath --disable-dependency-tracking >/dev/null &&
        make -C intl -j "$(nproc)" >/dev/null 2>&1) || fail "gettext's libintl did not build for Windows"
    install -D -m 644 "$sources/gettext-build/intl/libintl.h" "$libintl/include/libintl.h"
    install -D -m 644 "$sources/gettext-build/intl/.libs/libintl.a" "$libintl/lib/libintl.a"
    install -D -m 644 "$runtime/intl/COPYING.LIB" "$libintl/share/doc/libintl/COPYING.LIB"
    echo "the intl folder of gettext-runtime in Debian's source package gettext $version" \
        >"$libintl/share/doc/libintl/SOURCE"
    echo "windows-checks.sh: libintl built in $((SECONDS - libintl_start))s"
fi
rm -rf "$sources"

cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_FIND_ROOT_PATH="$expat" -DIntl_INCLUDE_DIR="$libintl/include" \
    -DIntl_LIBRARY="$libintl/lib/libintl.a" -DCMAKE_BUILD_TYPE=Release \
    -DTRALLIX_BUILD_TESTS=ON -DTRALLIX_WERROR=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
# Now and then a test program under wine ends at once with no output at all
# (wine's own messages are off), a failure of wine's start rather than of the
# test: what failed runs once more, alone, and only a second failure counts.
if ! ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"; then
    echo "windows-checks.sh: the failed tests once more, alone:" >&2
    ctest --test-dir "$build_dir" --output-on-failure --rerun-failed
fi
# The console's test skips itself where wine has no console to give; here it must run.
console=$(wine "$build_dir/tests/trallix_tests.exe" --gtest_filter='*AConsole*' 2>&1)
grep -q '^\[       OK \]' <<<"$console" || fail "the console's test did not pass: $console"

# Static programs: only DLLs that every Windows has.
programs=(uam2gpx)
[ -f "$build_dir/gpx2uam.exe" ] && programs+=(gpx2uam)
for program in "${programs[@]}" uam_generate; do
    x86_64-w64-mingw32-objdump -p "$build_dir/$program.exe" | sed -n 's/^\s*DLL Name: //p' |
        while read -r dll; do
            case "${dll,,}" in
                kernel32.dll | msvcrt.dll | shell32.dll | user32.dll | advapi32.dll) ;;
                *) fail "$program.exe needs $dll" ;;
            esac
        done
done

# The example, made by the Windows generator, converted under names with
# spaces and Polish letters; the same bytes as the committed GPX, and the
# same UAM as the Linux generator made where it was built.
work=$(mktemp -d)
folder="$work/Mapy z podróży/Zażółć gęślą jaźń"
mkdir -p "$folder"
input="$folder/Łódź i okolice.uam"
wine "$build_dir/uam_generate.exe" examples/poland.tsv "$input"
if [ -x build/uam_generate ]; then
    build/uam_generate examples/poland.tsv "$work/linux.uam"
    cmp "$work/linux.uam" "$input" || fail "uam_generate.exe makes another UAM than on Linux"
fi
(cd "$folder" && wine "$OLDPWD/$build_dir/uam2gpx.exe" "Łódź i okolice.uam" >/dev/null)
cmp examples/poland.gpx "$folder/Łódź i okolice.gpx" ||
    fail "uam2gpx.exe converts the example differently under a Polish name"
wine "$build_dir/uam2gpx.exe" -o - "$input" >"$work/standard-output.gpx"
cmp examples/poland.gpx "$work/standard-output.gpx" ||
    fail "uam2gpx.exe -o - writes other bytes than the example's GPX"
if [ -f "$build_dir/gpx2uam.exe" ]; then
    wine "$build_dir/gpx2uam.exe" -o "$folder/wstecz.uam" "$folder/Łódź i okolice.gpx" >/dev/null
    if [ -x build/gpx2uam ]; then
        build/gpx2uam -o "$work/linux-back.uam" examples/poland.gpx >/dev/null
        cmp "$work/linux-back.uam" "$folder/wstecz.uam" ||
            fail "gpx2uam.exe makes another UAM than on Linux"
    fi
fi

# Wildcards as typed in cmd, which hands them to the program as they are.
typed="$work/typed"
mkdir -p "$typed/out"
cp "$build_dir/uam2gpx.exe" "$input" "$typed/"
cp "$input" "$typed/b.uam"
(cd "$typed" && wine cmd /c "uam2gpx.exe -o out *.uam" >/dev/null) ||
    fail "uam2gpx.exe -o out *.uam failed in cmd"
for name in "Łódź i okolice" b; do
    cmp examples/poland.gpx "$typed/out/$name.gpx" || fail "*.uam in cmd did not convert $name.uam"
done
status=0
(cd "$typed" && wine cmd /c "uam2gpx.exe -o out x*.uam" >/dev/null 2>"$work/unmatched") || status=$?
if [ "$status" -ne 1 ] || ! grep -q '^uam2gpx: x\*\.uam: ' "$work/unmatched"; then
    fail "a pattern that matches nothing is not named: status $status, $(cat "$work/unmatched")"
fi
# ">>" onto the input in cmd: refused, and the input stays as it was.
status=0
(cd "$typed" && wine cmd /c "uam2gpx.exe -o - b.uam >> b.uam" 2>"$work/onto-input") || status=$?
if [ "$status" -ne 1 ] || ! cmp -s "$input" "$typed/b.uam" ||
    ! grep -q '^uam2gpx: b\.uam: standard output would replace the input' "$work/onto-input"; then
    fail "standard output onto the input is not refused: status $status, $(cat "$work/onto-input")"
fi

# The zip: the programs, README.txt (for Windows, with a byte-order mark for
# Notepad), LICENSE.txt and the notices of what is linked in, with CR LF line
# ends.
rm -f "$build_dir"/trallix-*-win64.zip
(cd "$build_dir" && cpack -G ZIP >/dev/null)
zips=("$build_dir"/trallix-*-win64.zip)
[ -f "${zips[0]}" ] || fail "cpack made no zip"
python3 - "${zips[0]}" "${programs[@]}" trallix <<'EOF' || fail "the zip is not as it should be"
import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
names = {name.split("/", 1)[1] for name in archive.namelist() if not name.endswith("/")}
wanted = {program + ".exe" for program in sys.argv[2:]} | {"README.txt", "README-pl.txt", "LICENSE.txt",
                                                            "THIRD-PARTY.txt", "locale/pl/LC_MESSAGES/trallix.mo"}
if not wanted <= names:
    sys.exit(f"the zip lacks {sorted(wanted - names)}; it holds {sorted(names)}")
def member(name):
    return next(m for m in archive.namelist() if m.endswith("/" + name))
for name in ("README.txt", "README-pl.txt"):
    readme = archive.read(member(name))
    if not readme.startswith(b"\xef\xbb\xbf"):
        sys.exit(f"{name} has no UTF-8 byte-order mark")
    for unix in (b"SIGHUP", b"SIGTERM", b"/media/", b"/home/", b"sudo", b".deb"):
        if unix in readme:
            sys.exit(f"{name} speaks of {unix.decode()}, which Windows users do not have")
    # The licence paragraph names every library THIRD-PARTY.txt gives notice of.
    for library in (b"expat", b"libintl", b"mingw-w64", b"winpthreads"):
        if library not in readme:
            sys.exit(f"{name} does not name {library.decode()}")
    # The exit statuses as --help gives them.
    if b"128+N" not in readme:
        sys.exit(f"{name} does not give the exit status 128+N of --help")
notices = archive.read(member("THIRD-PARTY.txt"))
for part in (b"expat", b"winpthreads", b"Permission is hereby granted", b"libintl",
             b"GNU LESSER GENERAL PUBLIC LICENSE", b"source package gettext"):
    if part not in notices:
        sys.exit(f"THIRD-PARTY.txt lacks {part.decode()}")
for name in archive.namelist():
    if name.endswith(".txt"):
        text = archive.read(name)
        if text.count(b"\n") != text.count(b"\r\n") or text.count(b"\r") != text.count(b"\r\n"):
            sys.exit(f"{name} has line ends other than CR LF")
EOF
unpacked="$work/unpacked"
python3 -m zipfile -e "${zips[0]}" "$unpacked"
wine "$unpacked"/trallix-*-win64/uam2gpx.exe -o - "$input" >"$work/zipped.gpx"
cmp examples/poland.gpx "$work/zipped.gpx" || fail "the zip's uam2gpx.exe converts differently"
# The catalogue beside the programs, found in the language of the user's
# Windows settings: wine makes them from the Linux locale, whose variables
# the program must not see (a Windows user has none of them). Once po/pl.po
# translates anything, the help in Polish is not the English one.
help_in() {
    (cd "$(dirname "$1")" && env -u LANGUAGE LC_ALL="$2" \
        wine cmd /c "set LC_ALL=& set LANG=& set LANGUAGE=& uam2gpx.exe --help" 2>&1)
}
if msgfmt --statistics -o /dev/null po/pl.po 2>&1 | grep -q '^[1-9]'; then
    zipped_program=$(ls "$unpacked"/trallix-*-win64/uam2gpx.exe)
    english=$(help_in "$zipped_program" C.UTF-8)
    polish=$(help_in "$zipped_program" pl_PL.UTF-8)
    [ "$english" != "$polish" ] || fail "uam2gpx.exe --help is English in a Polish Windows: $polish"
    # A missing file's reason in Polish from end to end: the system's part
    # too, which the Windows runtime words in English only. No word of the
    # English line but the program's and the file's names may be left.
    reason_in() {
        (cd "$(dirname "$1")" && env -u LANGUAGE LC_ALL="$2" \
            wine cmd /c "set LC_ALL=& set LANG=& set LANGUAGE=& uam2gpx.exe brak.uam" 2>&1 | tr -d '\r')
    }
    english=$(reason_in "$zipped_program" C.UTF-8 || true)
    polish=$(reason_in "$zipped_program" pl_PL.UTF-8 || true)
    [ "$polish" != "$english" ] || fail "a missing file's reason is English in a Polish Windows: $polish"
    for word in $(tr -cs 'A-Za-z' '\n' <<<"${english#uam2gpx: brak.uam: }" | tr 'A-Z' 'a-z' | sort -u); do
        [ "${#word}" -lt 3 ] || ! grep -qiw -- "$word" <<<"${polish#uam2gpx: brak.uam: }" ||
            fail "a missing file's reason in a Polish Windows holds the English \"$word\": $polish"
    done
    echo "windows-checks.sh: a missing file in a Polish Windows: $polish"
fi

# "/?", as Windows programs take it, is the help, not a file named "/?".
for program in "${programs[@]}"; do
    zipped_program=$(ls "$unpacked"/trallix-*-win64/"$program".exe)
    asked=$(wine "$zipped_program" "/?" 2>&1) || fail "$program.exe /? failed: $asked"
    [ "$asked" = "$(wine "$zipped_program" --help 2>&1)" ] || fail "$program.exe /? shows: $asked"
done

# The window under wine, driven as a user would; the installer beside the zip.
ui/win32/tests/wine_window_test.sh "$build_dir"
scripts/windows-installer.sh "$build_dir"

echo "windows-checks.sh: ${zips[0]} passes (${SECONDS}s)"
