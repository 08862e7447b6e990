#!/usr/bin/env bash
# Installs what the test suite needs besides the build (scripts/setup.sh),
# and generates the pl_PL.UTF-8 locale that the tests prove output never
# depends on. Safe to run again.
set -euo pipefail
here=$(dirname "$0")

packages=(
    googletest libgtest-dev                                # unit tests
    libmpfr-dev libgmp-dev libproj-dev                     # references for the coordinate tests (MPFR, PROJ)
    libxml2-utils python3 python3-gpxpy locales            # schema check, an independent GPX reader, locales
    python3-pyproj                                         # PROJ's positions for other programs' GPX files
    python3-xlib                                           # files dropped on the windows by XDND
    xvfb xauth openbox xdotool x11-utils fonts-liberation  # the window on a real X server, Arial's metrics
    dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0   # what the Qt window shows, read by AT-SPI
    qt6-translations-l10n                                  # Qt's own dialogs in Polish
)
"$here/setup.sh"
"$here/install-missing.sh" "${packages[@]}"

if ! locale -a 2>/dev/null | grep -qi '^pl_PL\.utf-\?8$'; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo sed -i 's/^# *\(pl_PL.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^pl_PL.UTF-8 UTF-8' /etc/locale.gen || echo 'pl_PL.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen >/dev/null
fi
