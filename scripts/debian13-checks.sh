#!/usr/bin/env bash
# Debian 13 (trixie) as a new user meets it: a minimal Debian 13 made by
# debootstrap in build-deb13/root (from the archive apt already uses), a
# clone of this checkout's committed state in it, and there, as root with
# nothing set but PATH and HOME: the README's two commands, then the Debian
# packages built, installed with apt and run in Polish
# (scripts/package-checks.sh, one build: the host's run checks that two are
# the same), then the driver for GDAL from the build tree with QGIS headless
# (scripts/gdal-checks.sh). Logs in build-deb13/.
#
#   scripts/debian13-checks.sh
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd -P)  # as the kernel names the root's folder
build_dir=build-deb13
root=$build_dir/root
suite=trixie

scripts/install-missing.sh debootstrap git

fail() {
    echo "debian13-checks.sh: $*" >&2
    exit 1
}

# What a run leaves running or mounted in the root (one stopped halfway
# too) goes before anything is removed: a removal must never reach the
# host's /dev or /proc through a bind mount.
stop_inside() {
    local link pid
    for link in /proc/[0-9]*/root; do
        [ "$(readlink "$link" 2>/dev/null)" = "$here/$root" ] || continue
        pid=${link#/proc/}
        kill "${pid%/root}" 2>/dev/null || true
    done
}
unmount_all() {
    stop_inside
    findmnt -rn -o TARGET | { grep -F "$here/$build_dir/" || true; } | sort -r |
        while read -r target; do umount "$target" 2>/dev/null || umount -l "$target"; done
}
unmount_all
rm -rf --one-file-system "$build_dir"
mkdir -p "$build_dir"
trap unmount_all EXIT

mirror=$(scripts/deb-src-entry.sh | sed -n 's/^URIs: *\([^ ]*\).*/\1/p')
[ -n "$mirror" ] || fail "apt uses no archive to take $suite from"
debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$build_dir/debootstrap.log" 2>&1 ||
    fail "debootstrap failed; see $build_dir/debootstrap.log"
for fs in proc sys dev dev/pts; do
    mount --bind "/$fs" "$root/$fs"
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
git clone -q . "$root/root/trallix"

# step NAME COMMAND...: one step in the clone there, its output in NAME.log.
step() {
    local name=$1 start=$SECONDS
    shift
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=dumb \
        bash -c 'cd /root/trallix && "$@"' step "$@" >"$build_dir/$name.log" 2>&1 || {
        tail -n 40 "$build_dir/$name.log"
        fail "$* failed in Debian 13; see $build_dir/$name.log"
    }
    echo "debian13-checks.sh: $* passes in Debian 13 ($((SECONDS - start))s)"
}
step run-example scripts/run-example.sh
step test scripts/test.sh
step package scripts/package-checks.sh --one-build
step gdal scripts/gdal-checks.sh

grep -h '^package-checks.sh: \(installed\|build-deb\)' "$build_dir/package.log"
echo "debian13-checks.sh: $(. "$root/etc/os-release" && echo "$PRETTY_NAME") passes (${SECONDS}s)"
