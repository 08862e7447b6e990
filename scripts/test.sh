#!/usr/bin/env bash
# Fresh machine to passing tests: installs what building and testing need,
# builds, runs the whole suite; no test found is a failure too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-tests.sh
scripts/build.sh -DTRALLIX_BUILD_TESTS=ON -DTRALLIX_WERROR=ON
ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)"
