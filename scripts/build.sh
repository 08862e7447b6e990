#!/usr/bin/env bash
# Configures and builds into build/ (or $TRALLIX_BUILD_DIR), passing extra arguments to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TRALLIX_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
