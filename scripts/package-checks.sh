#!/usr/bin/env bash
# Builds the Debian package in build-deb/ with Debian's compiler flags and
# checks it: lintian, the AppStream and desktop metadata, the manual pages,
# one version throughout, and the unpacked uam2gpx converting the example
# byte for byte like a separate plain build of the same tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build-deb
reference_dir=build-deb-reference

scripts/setup.sh
tools=(dpkg-dev file lintian appstream desktop-file-utils man-db)
scripts/install-missing.sh "${tools[@]}"

fail() {
    echo "package-checks.sh: $*" >&2
    exit 1
}

# Debian's own build flags (hardening included); CMake reads no CPPFLAGS, so
# they join the compiler's flags. Build type None leaves the optimisation to them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=None -DTRALLIX_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
rm -f "$build_dir"/trallix_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
deb="$build_dir/trallix_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package $deb"

# Every tag fails the check; the one shown only as information and explained
# is overridden in the package itself (packaging/lintian-overrides).
lintian --fail-on error,warning,info,pedantic --display-info --pedantic "$deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
dpkg-deb -x "$deb" "$root"

required=(
    usr/bin/trallix usr/bin/uam2gpx
    usr/share/man/man1/trallix.1.gz usr/share/man/man1/uam2gpx.1.gz
    usr/share/applications/trallix.desktop
    usr/share/mime/packages/trallix-uam.xml
    usr/share/metainfo/io.github.trallix.Trallix.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/trallix.svg
    usr/share/doc/trallix/copyright usr/share/doc/trallix/changelog.gz
)
for size in 16 24 32 48 64 128 256; do
    required+=("usr/share/icons/hicolor/${size}x${size}/apps/trallix.png")
done
if cmake --build "$build_dir" --target help | grep -qx '\.\.\. gpx2uam'; then
    required+=(usr/bin/gpx2uam usr/share/man/man1/gpx2uam.1.gz)
fi
for path in "${required[@]}"; do
    [ -f "$root/$path" ] || fail "the package lacks /$path"
done

appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
for entry in "$root"/usr/share/applications/*.desktop; do
    # desktop-file-validate fails only on errors; its warnings count too.
    report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
    [ -z "$report" ] || fail "desktop-file-validate: $report"
done

# The package's pages and every page the build made, so that a page is
# checked before its program lands.
for page in "$root"/usr/share/man/man1/*.1.gz "$build_dir"/packaging/man/*.1; do
    report=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$report" ] || fail "man --warnings ${page#"$root"}: $report"
done

# One version: the package's, the AppStream release's and --version's.
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
grep -q "<release version=\"$version\"" "$root"/usr/share/metainfo/*.metainfo.xml ||
    fail "the AppStream release is not $version"
shown=$("$root/usr/bin/uam2gpx" --version)
[ "$shown" = "Trallix $version Beta" ] || fail "uam2gpx --version shows '$shown', not version $version"

reference=examples/poland.gpx
if [ ! -f "$reference" ]; then
    cmake -S . -B "$reference_dir" -DCMAKE_BUILD_TYPE=Release -DTRALLIX_BUILD_UI=OFF \
        -DTRALLIX_BUILD_TESTS=OFF >/dev/null
    cmake --build "$reference_dir" -j "$(nproc)" --target uam2gpx
    reference="$work/reference.gpx"
    "$reference_dir/uam2gpx" -o - "$build_dir/examples/poland.uam" >"$reference"
fi
"$root/usr/bin/uam2gpx" -o - "$build_dir/examples/poland.uam" >"$work/packaged.gpx"
cmp "$reference" "$work/packaged.gpx" || fail "the packaged uam2gpx converts the example differently"

echo "package-checks.sh: $deb passes (${SECONDS}s)"
