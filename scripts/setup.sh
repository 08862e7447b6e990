#!/usr/bin/env bash
# Installs what building, running and testing Trallix needs on Debian 12.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
    build-essential cmake googletest libgtest-dev          # build and unit tests
    qt6-base-dev qt6-base-dev-tools libgl-dev              # the window
    fonts-liberation librsvg2-bin xvfb xauth               # window resources, headless screenshots
    libmpfr-dev libgmp-dev libproj-dev                     # references for the coordinate tests (MPFR, PROJ)
    libexpat1-dev                                          # GPX reader
    libxml2-utils python3 python3-gpxpy locales time       # schema check, GPX reader, locales, benchmark
    clang libclang-rt-14-dev clang-tidy cppcheck           # fuzzing, sanitizers, static checks
    qt6-translations-l10n                                  # Qt's own dialogs in the user's language
    openbox xdotool x11-utils                              # the window's test on a real X server
)

"$(dirname "$0")/install-missing.sh" "${packages[@]}"

# A decimal-comma locale for the tests that prove output never depends on it.
if ! locale -a 2>/dev/null | grep -qi '^pl_PL\.utf-\?8$'; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo sed -i 's/^# *\(pl_PL.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^pl_PL.UTF-8 UTF-8' /etc/locale.gen || echo 'pl_PL.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen >/dev/null
fi
