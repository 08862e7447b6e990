#!/usr/bin/env bash
# Installs the release's own clang, the compiler runtime of its version
# (libFuzzer and the sanitizers: libclang-rt-14-dev in Debian 12,
# libclang-rt-19-dev in Debian 13) and any further packages named. Safe to
# run again.
set -euo pipefail
here=$(dirname "$0")
"$here/install-missing.sh" clang "$@"
major=$(clang -dumpversion | cut -d . -f 1)
"$here/install-missing.sh" "libclang-rt-$major-dev"
