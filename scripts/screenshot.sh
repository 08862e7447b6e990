#!/usr/bin/env bash
# Takes docs/screenshot.png: the main window as trallix starts it, shown on
# a virtual X display (Xvfb). Builds into build/ (or $TRALLIX_BUILD_DIR) first.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TRALLIX_BUILD_DIR:-build}
scripts/setup-tests.sh  # Xvfb and Arial's metrics
cmake -S . -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target trallix_screenshot -j "$(nproc)"
mkdir -p docs
QT_QPA_PLATFORM=xcb xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24 -dpi 96" \
    "$build_dir/ui/qt/trallix_screenshot" docs/screenshot.png
echo "docs/screenshot.png written"
