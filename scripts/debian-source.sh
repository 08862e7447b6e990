#!/usr/bin/env bash
# Fetches the Debian source packages named into FOLDER (apt-get source
# --download-only), from the source of the archive apt already uses
# (deb-src-entry.sh), which is known to apt only for as long as this runs.
#
#   scripts/debian-source.sh FOLDER PACKAGE...
set -euo pipefail
cd "$(dirname "$0")/.."
folder=$1
shift
source_list=/etc/apt/sources.list.d/trallix-debian-sources.sources
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
lock=(-o DPkg::Lock::Timeout=900)
scripts/deb-src-entry.sh | $sudo tee "$source_list" >/dev/null
forget() {
    $sudo rm -f "$source_list"
    $sudo apt-get "${lock[@]}" update -q >/dev/null || true
}
trap forget EXIT
# Another apt may hold the lists' lock for a while.
for attempt in $(seq 60); do
    $sudo apt-get "${lock[@]}" update -q >/dev/null 2>&1 && break
    [ "$attempt" -lt 60 ] || { echo "debian-source.sh: apt-get update failed" >&2; exit 1; }
    sleep 5
done
mkdir -p "$folder"
for package in "$@"; do
    (cd "$folder" && apt-get source --download-only "$package" >/dev/null 2>&1) ||
        { echo "debian-source.sh: apt could not fetch the Debian source of $package" >&2; exit 1; }
done
