#!/usr/bin/env bash
# Fresh machine to converted example: installs what is missing, builds, and
# converts the bundled example into build/examples/poland.gpx.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
build/uam2gpx build/examples/poland.uam
