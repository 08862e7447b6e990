#!/usr/bin/env bash
# Every front end on the same files (tests/crossfe/check.py): uam2gpx and
# gpx2uam, ogr2ogr and ogrinfo with the UAM driver, the page in headless
# chromium and the windows' save, which must give the command line's bytes
# and the table's outcome, reason and warnings. It uses the build folders
# that scripts/test.sh (build/), scripts/gdal-checks.sh (build-gdal/) and
# scripts/web-checks.sh (build-web/) leave, brought up to date here, so it
# runs after them.
set -euo pipefail
cd "$(dirname "$0")/.."

for made in build/CMakeCache.txt build-gdal/gdalplugins build-web/site web/node_modules/puppeteer-core; do
    if ! [ -e "$made" ]; then
        echo "crossfe-checks.sh: no $made: run scripts/test.sh, scripts/gdal-checks.sh and" \
            "scripts/web-checks.sh first" >&2
        exit 1
    fi
done
# Debian's emscripten runs its optimiser under the installed Node, which
# finds Debian's acorn only here.
export NODE_PATH=/usr/share/nodejs
cmake --build build -j "$(nproc)" --target uam2gpx gpx2uam uam_generate example_uam crossfe_window >/dev/null
cmake --build build-gdal -j "$(nproc)" --target gdal_UAM >/dev/null
cmake --build build-web -j "$(nproc)" --target web_site >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 tests/crossfe/check.py build build-gdal build-web/site "$work"
