#!/usr/bin/env bash
# Builds the Debian source and binary packages from debian/ in build-deb/
# (dpkg-buildpackage, as a distribution or a PPA would) and checks them:
# one version throughout (debian/changelog, project(VERSION), the AppStream
# release, --version), the same bytes from a second build elsewhere, lintian
# on the .changes, the AppStream and desktop metadata, the manual pages, and
# the packaged uam2gpx converting the example byte for byte; then the package
# installed here with apt, its programs run in Polish with nothing but the
# locale set (help, reasons, the window on X), and removed again.
#
#   scripts/package-checks.sh [--minimal-system] [--one-build]
#
# --minimal-system also installs the package with apt into a minimal Debian
# root made by debootstrap (build-deb/root, from the archive apt already
# uses) and runs it there: uam2gpx, a conversion, and the window on Xvfb.
# --one-build leaves out the second build and its comparison, for a run
# that has checked the same sources' reproducibility already.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build-deb
minimal_system=0
one_build=0
for option in "$@"; do
    case "$option" in
        --minimal-system) minimal_system=1 ;;
        --one-build) one_build=1 ;;
        *) echo "usage: scripts/package-checks.sh [--minimal-system] [--one-build]" >&2; exit 2 ;;
    esac
done

# The build's own packages, which debian/control's Build-Depends names too,
# and the Polish locale and X server that the installed programs run under.
scripts/setup-tests.sh
tools=(dpkg-dev debhelper git xz-utils lintian appstream desktop-file-utils man-db
       libgdal-dev   # the driver for GDAL, built into its own package
       imagemagick)  # a picture of the installed window
((minimal_system)) && tools+=(debootstrap)
scripts/install-missing.sh "${tools[@]}"

fail() {
    echo "package-checks.sh: $*" >&2
    exit 1
}

# One version. The changelog's upstream part is project(VERSION) with the
# stage that --version shows after it (0.2 Beta: 0.2~beta, which sorts below
# the final 0.2); its date is the release date of CMakeLists.txt.
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
changelog_date=$(date -u -d "$(dpkg-parsechangelog -S Date)" +%F)
project_version=$(sed -n 's/^project(Trallix VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
release_date=$(sed -n 's/^set(TRALLIX_RELEASE_DATE \([^ )]*\))/\1/p' CMakeLists.txt)
if [ -z "$project_version" ] || [ -z "$release_date" ]; then
    fail "CMakeLists.txt has no project(VERSION) or release date"
fi
[ "$changelog_date" = "$release_date" ] ||
    fail "debian/changelog is dated $changelog_date, CMakeLists.txt's release $release_date"
case "$upstream" in
    "$project_version" | "$project_version~"*) ;;
    *) fail "debian/changelog's version $version is not project(VERSION) $project_version" ;;
esac

# The upstream tarball as a release would be: the files git knows (and new
# ones it does not ignore) from the working tree, owners and times fixed,
# without debian/ (export-ignore in .gitattributes), which is added to it.
epoch=$(dpkg-parsechangelog -S Timestamp)
# A run stopped in the minimal system may have left the host's /proc, /sys
# and /dev mounted in it: out with them before anything is removed.
findmnt -rn -o TARGET | { grep "^$PWD/$build_dir/" || true; } | sort -r | xargs -r -n 1 umount
rm -rf --one-file-system "$build_dir"
mkdir -p "$build_dir"
orig="$build_dir/trallix_$upstream.orig.tar.xz"
git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
        [ -e "$file" ] && [ "${file#debian/}" = "$file" ] && printf '%s\0' "$file"
    done |
    tar --create --null --files-from=- --sort=name --mtime="@$epoch" --owner=0 --group=0 \
        --numeric-owner --transform="s,^,trallix-$upstream/," |
    xz -6 >"$orig"

# dpkg-buildpackage in a folder of the tarball's own; the second build runs
# elsewhere, in another time zone and locale and with another umask, and must
# give the same bytes.
build() {
    local place=$1
    mkdir -p "$place"
    cp "$orig" "$place/"
    tar -xJf "$orig" -C "$place"
    cp -a debian "$place/trallix-$upstream/"
    (cd "$place/trallix-$upstream" && dpkg-buildpackage -us -uc -j"$(nproc)") >"$place/build.log" 2>&1 ||
        fail "dpkg-buildpackage failed in $place; see $place/build.log"
}
build "$build_dir/first"
((one_build)) || (umask 002 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 build "$build_dir/second.elsewhere")
arch=$(dpkg --print-architecture)
debs=("trallix_${version}_$arch.deb" "trallix-dbgsym_${version}_$arch.deb"
    "trallix-gdal_${version}_$arch.deb" "trallix-gdal-dbgsym_${version}_$arch.deb")
for deb in "${debs[@]}"; do
    [ -f "$build_dir/first/$deb" ] || fail "the build made no $deb"
    ((one_build)) || cmp "$build_dir/first/$deb" "$build_dir/second.elsewhere/$deb" ||
        fail "$deb differs between two builds: not reproducible"
done
deb="$build_dir/first/${debs[0]}"

# Errors and warnings fail; what lintian shows as information is for reading.
# A first upload closes no bug, for want of an ITP in Debian's tracker.
lintian --pedantic --display-info --fail-on error,warning \
    --suppress-tags initial-upload-closes-no-bugs \
    "$build_dir/first/trallix_${version}_$arch.changes"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
dpkg-deb -x "$deb" "$root"

# What the install holds; debian/ adds its own papers.
required=(
    usr/bin/trallix usr/bin/uam2gpx usr/bin/gpx2uam
    usr/share/man/man1/trallix.1.gz usr/share/man/man1/uam2gpx.1.gz usr/share/man/man1/gpx2uam.1.gz
    usr/share/man/pl/man1/trallix.1.gz usr/share/man/pl/man1/uam2gpx.1.gz usr/share/man/pl/man1/gpx2uam.1.gz
    usr/share/locale/pl/LC_MESSAGES/trallix.mo
    usr/share/applications/trallix.desktop
    usr/share/mime/packages/trallix-uam.xml
    usr/share/metainfo/io.github.trallix.trallix.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/trallix.svg
    usr/share/doc/trallix/copyright usr/share/doc/trallix/changelog.Debian.gz
    usr/share/lintian/overrides/trallix
)
for size in 16 24 32 48 64 128 256; do
    required+=("usr/share/icons/hicolor/${size}x${size}/apps/trallix.png")
done
for path in "${required[@]}"; do
    [ -f "$root/$path" ] || fail "the package lacks /$path"
done

appstreamcli validate --pedantic --no-net "$root"/usr/share/metainfo/*.metainfo.xml
for entry in "$root"/usr/share/applications/*.desktop; do
    # desktop-file-validate fails only on errors; its warnings count too.
    report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
    [ -z "$report" ] || fail "desktop-file-validate: $report"
done
for page in "$root"/usr/share/man/man*/*.gz "$root"/usr/share/man/*/man*/*.gz; do
    [ -f "$page" ] || continue
    report=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$report" ] || fail "man --warnings ${page#"$root"}: $report"
done

# The rest of one version: --version and the AppStream release.
shown=$("$root/usr/bin/uam2gpx" --version)
stage=${shown#"Trallix $project_version"}
[ "$stage" != "$shown" ] || fail "uam2gpx --version shows '$shown', not version $project_version"
stage=${stage# }
expected=$project_version${stage:+"~${stage,,}"}
[ "$upstream" = "$expected" ] ||
    fail "debian/changelog's upstream version is $upstream; '$shown' makes it $expected"
grep -q "<release version=\"$upstream\" date=\"$release_date\"" "$root"/usr/share/metainfo/*.metainfo.xml ||
    fail "the AppStream release is not $upstream of $release_date"

"$root/usr/bin/uam2gpx" -q -o - "$build_dir/first/trallix-$upstream/obj-"*/examples/poland.uam \
    >"$work/packaged.gpx"
cmp examples/poland.gpx "$work/packaged.gpx" || fail "the packaged uam2gpx converts the example differently"

# The driver for GDAL: in GDAL's plugin folder, tied to the very GDAL it was
# built against, and found once apt has installed it, with no setting.
gdal_deb="$build_dir/first/trallix-gdal_${version}_$arch.deb"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
contents=$(dpkg-deb -c "$gdal_deb")
grep -q " \./usr/lib/$multiarch/gdalplugins/gdal_UAM.so$" <<<"$contents" ||
    fail "trallix-gdal lacks /usr/lib/$multiarch/gdalplugins/gdal_UAM.so"
gdal_library=$(dpkg-query -W -f='${Depends}' libgdal-dev | grep -o 'libgdal[0-9]* (= [^)]*)')
depends=$(dpkg-deb -f "$gdal_deb" Depends)
grep -qF "$gdal_library" <<<"$depends" || fail "trallix-gdal does not depend on $gdal_library: $depends"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -q \
    --no-install-recommends "$PWD/$gdal_deb" gdal-bin >"$work/apt.log" 2>&1 ||
    fail "apt could not install trallix-gdal: $(tail -n 20 "$work/apt.log")"
formats=$(env -u GDAL_DRIVER_PATH ogrinfo --formats)
grep -q "UAM -vector- (rw+v): UAM waypoint file" <<<"$formats" || fail "ogrinfo --formats lacks UAM once installed"
example_uam=$(echo "$build_dir/first/trallix-$upstream/obj-"*/examples/poland.uam)
env -u GDAL_DRIVER_PATH ogr2ogr -f GPKG "$work/poland.gpkg" "$example_uam"
env -u GDAL_DRIVER_PATH ogr2ogr -f UAM "$work/back.uam" "$work/poland.gpkg"
cmp "$example_uam" "$work/back.uam" || fail "the installed driver does not give the example back from GeoPackage"
# The driver's checks of the build tree, on the installed driver, with the
# package build's converters to compare with.
scripts/install-missing.sh python3-gdal python3-geopandas python3-fiona  # Fiona by name, as in gdal-checks.sh
scripts/build-test-ogrsf.sh "$build_dir/test-ogrsf"
env -u GDAL_DRIVER_PATH gdal/tests/driver_checks.py "$(dirname "$example_uam")/.." "$work/driver" \
    "$build_dir/test-ogrsf/test_ogrsf" >"$build_dir/driver-checks.log" 2>&1 ||
    fail "the installed driver fails its checks: $(grep -E '^FAIL|failed' "$build_dir/driver-checks.log")"
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 remove -y -q trallix-gdal >/dev/null

# The package installed with apt on this machine, as a user installs it, and
# its programs run from there in Polish with nothing but the locale set: they
# find their catalogue where the package put it. Removed again at the end.
installed_by_us=0
if ! dpkg-query -W -f='${Status}' trallix 2>/dev/null | grep -q 'install ok installed'; then
    installed_by_us=1
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
remove_installed() {
    ((installed_by_us)) && $sudo apt-get remove -y -q trallix >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap remove_installed EXIT
$sudo apt-get install -y -q --no-install-recommends "$PWD/$deb" >"$build_dir/host-install.log" 2>&1 ||
    fail "apt could not install the package here; see $build_dir/host-install.log"
polish() { env -i PATH=/usr/bin:/bin LANG=pl_PL.UTF-8 "$@"; }
polish /usr/bin/uam2gpx --help | grep -q '^użycie: uam2gpx ' ||
    fail "the installed uam2gpx --help is not Polish: $(polish /usr/bin/uam2gpx --help | head -n 1)"
reason=$(cd "$work" && polish /usr/bin/uam2gpx brak.uam 2>&1) && fail "uam2gpx converted a missing file"
[[ "$reason" == "uam2gpx: brak.uam: nie można otworzyć: "* ]] ||
    fail "the installed uam2gpx's reason is not Polish: $reason"
printf '<?xml version="1.0"?>\n<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1">\n<name>a & b</name></gpx>\n' \
    >"$work/zepsuty.gpx"
reason=$(cd "$work" && polish /usr/bin/gpx2uam zepsuty.gpx 2>&1) && fail "gpx2uam converted broken XML"
[[ "$reason" == "gpx2uam: zepsuty.gpx: wiersz 3, kolumna "*": niepoprawny XML (błędna budowa – niedozwolony znak)" ]] ||
    fail "the installed gpx2uam's reason is not wholly Polish: $reason"
polish /usr/bin/trallix --help | grep -q '^użycie: trallix ' ||
    fail "the installed trallix --help is not Polish"
# The installed window on a real X server, driven as a user would, in Polish.
# Its picture once it has saved stays in the build folder, and goes to
# $TRALLIX_SHOTS when that names a folder.
picture="$PWD/$build_dir/deb-installed-pl.png"
env -u TRALLIX_LOCALEDIR TRALLIX_TITLE="Trallix $(sed -n 's/^project(Trallix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt) Beta" \
    TRALLIX_PICTURE="$picture" ui/qt/tests/x11_test.sh /usr/bin/trallix /usr/bin/uam2gpx /usr/bin/gpx2uam \
    "$build_dir/first/trallix-$upstream/obj-"*/examples/poland.uam ||
    fail "the installed window failed its test on X"
if [ -n "${TRALLIX_SHOTS:-}" ]; then
    mkdir -p "$TRALLIX_SHOTS"
    cp "$picture" "$TRALLIX_SHOTS/deb-installed-pl.png"
fi
echo "package-checks.sh: installed with apt here, uam2gpx, gpx2uam and the window speak Polish"

# A minimal Debian of this machine's release, with nothing but what apt
# installs for the package: the command line and the window must run there.
if ((minimal_system)); then
    system="$build_dir/root"
    # shellcheck disable=SC1091
    . /etc/os-release
    mirror=$(scripts/deb-src-entry.sh | sed -n 's/^URIs: *\([^ ]*\).*/\1/p')
    debootstrap --variant=minbase "$VERSION_CODENAME" "$system" "$mirror" >"$build_dir/debootstrap.log" 2>&1 ||
        fail "debootstrap failed; see $build_dir/debootstrap.log"
    mounted=()
    unmount() {
        for ((i = ${#mounted[@]} - 1; i >= 0; --i)); do umount "${mounted[i]}" || true; done
        remove_installed
    }
    trap unmount EXIT
    for fs in proc sys dev; do
        mount --bind "/$fs" "$system/$fs" && mounted+=("$system/$fs")
    done
    cp "$deb" "$build_dir/first/trallix-$upstream/obj-"*/examples/poland.uam examples/poland.gpx "$system/tmp/"
    inside() { chroot "$system" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }
    inside apt-get install -y -q --no-install-recommends "/tmp/${debs[0]}" >"$build_dir/install.log" 2>&1 ||
        fail "apt could not install the package in the minimal system; see $build_dir/install.log"
    shown=$(inside uam2gpx --version)
    [ "$shown" = "Trallix $project_version${stage:+ $stage}" ] || fail "uam2gpx --version shows '$shown' there"
    inside uam2gpx -o /tmp/converted.gpx /tmp/poland.uam
    cmp examples/poland.gpx "$system/tmp/converted.gpx" || fail "uam2gpx converts differently there"
    # In Polish, as a Polish user's system has its locale.
    inside apt-get install -y -q --no-install-recommends locales >>"$build_dir/install.log" 2>&1 ||
        fail "apt could not install locales there; see $build_dir/install.log"
    echo 'pl_PL.UTF-8 UTF-8' >"$system/etc/locale.gen"
    inside locale-gen >/dev/null
    chroot "$system" /usr/bin/env -i PATH=/usr/bin:/bin LANG=pl_PL.UTF-8 uam2gpx --help |
        grep -q '^użycie: uam2gpx ' || fail "uam2gpx --help is not Polish there"
    # The window on a virtual display, with Xvfb there for this check alone.
    inside apt-get install -y -q --no-install-recommends xvfb x11-utils >>"$build_dir/install.log" 2>&1 ||
        fail "apt could not install Xvfb there; see $build_dir/install.log"
    # shellcheck disable=SC2016 # expanded by the shell in the minimal system
    inside sh -c 'Xvfb :7 -nolisten tcp >/tmp/xvfb.log 2>&1 & xvfb=$!
        sleep 2
        DISPLAY=:7 trallix >/tmp/trallix.log 2>&1 & window=$!
        for i in $(seq 50); do
            DISPLAY=:7 xwininfo -root -tree 2>/dev/null | grep -q "Trallix" && break
            sleep 0.2
        done
        DISPLAY=:7 xwininfo -root -tree | grep "Trallix" >/tmp/windows.txt; found=$?
        kill $window $xvfb
        exit $found' || fail "the window did not open there: $(cat "$system/tmp/trallix.log")"
    echo "package-checks.sh: in a minimal $PRETTY_NAME: $(inside uam2gpx --version), the example" \
        "converted, the window open: $(cat "$system/tmp/windows.txt")"
fi

echo "package-checks.sh: $deb passes (${SECONDS}s)"
