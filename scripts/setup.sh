#!/usr/bin/env bash
# Installs what building the programs (the converters and the window) needs
# on Debian 12. Safe to run again: it installs only what is missing. The
# scripts that test, check or package install their own tools besides.
set -euo pipefail

packages=(
    build-essential cmake                                  # the build
    gettext                                                # the message catalogues
    libexpat1-dev                                          # the GPX reader
    qt6-base-dev qt6-base-dev-tools libgl-dev              # the window
)
"$(dirname "$0")/install-missing.sh" "${packages[@]}"
