#!/usr/bin/env bash
# Installs those of the named Debian packages that are missing, with sudo
# where not root. Safe to run again.
set -euo pipefail
missing=()
for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    # Scripts run side by side (CI's stages, a developer's builds) wait for
    # each other's apt instead of failing on its lock.
    lock=(-o DPkg::Lock::Timeout=900)
    $sudo apt-get "${lock[@]}" update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi
