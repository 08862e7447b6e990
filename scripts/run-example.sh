#!/usr/bin/env bash
# Fresh machine to converted example: installs what building needs, builds
# the programs, and converts the bundled example into build/examples/poland.gpx.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh -DTRALLIX_BUILD_TESTS=OFF
build/uam2gpx -f build/examples/poland.uam
