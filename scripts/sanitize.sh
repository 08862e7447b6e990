#!/usr/bin/env bash
# Builds everything the tree has (core, command line, window if present,
# tests) with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/
# and runs the whole test suite there.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build-asan

scripts/setup-tests.sh

options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRALLIX_SANITIZE=ON -DTRALLIX_BUILD_TESTS=ON -DTRALLIX_WERROR=ON)
[ -f ui/qt/CMakeLists.txt ] || options+=(-DTRALLIX_BUILD_UI=OFF)
cmake -S . -B "$build_dir" "${options[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"

# Any report ends the test that caused it; UBSan gives the stack.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
