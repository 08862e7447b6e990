#!/usr/bin/env bash
# The UAM driver for GDAL from the build tree (GDAL_DRIVER_PATH), as GDAL's
# users meet it: ogrinfo and ogr2ogr on the example and the fault files,
# round trips through GeoPackage and GDAL's GPX driver, positions against
# uam2gpx on the example and 100,000 generated records, osgeo.ogr,
# geopandas, GDAL's virtual file systems, appending, GDAL's own conformance
# tool test_ogrsf (built from Debian's source of the GDAL installed) reading
# and writing, and QGIS headless; then a short fuzz run of the driver under
# ASan and UBSan (SECONDS, default 30). The installed package is checked by
# scripts/package-checks.sh.
#
#   scripts/gdal-checks.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build_dir=build-gdal

scripts/setup.sh
# Fiona by name: Debian 13's geopandas reads through pyogrio and brings no Fiona.
scripts/install-missing.sh libgdal-dev gdal-bin python3-gdal python3-geopandas python3-fiona \
    python3-qgis qgis-providers
scripts/install-clang.sh

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTRALLIX_BUILD_GDAL=ON -DTRALLIX_BUILD_UI=OFF \
    -DTRALLIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target gdal_UAM uam2gpx gpx2uam uam_generate example_uam

scripts/build-test-ogrsf.sh "$build_dir/test-ogrsf"

export GDAL_DRIVER_PATH=$PWD/$build_dir/gdalplugins
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== the driver through GDAL's programs and Python, and test_ogrsf"
gdal/tests/driver_checks.py "$build_dir" "$work/driver" "$build_dir/test-ogrsf/test_ogrsf"
echo "== QGIS"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work gdal/tests/qgis_check.py "$build_dir/examples/poland.uam"
unset GDAL_DRIVER_PATH

# The fuzz build of scripts/fuzz.sh, whose instrumented core it shares.
fuzz_dir=build-fuzz
cmake -S . -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTRALLIX_FUZZ=ON -DTRALLIX_BUILD_UI=OFF -DTRALLIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$fuzz_dir" -j "$(nproc)" --target uam_gdal_fuzz uam_fuzz_seeds
rm -rf "$fuzz_dir/seeds/gdal"
mkdir -p "$fuzz_dir/corpus/gdal"
"$fuzz_dir/fuzz/uam_fuzz_seeds" examples/poland.tsv "$fuzz_dir/seeds/gdal"
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:max_malloc_fill_size=0}
log=$fuzz_dir/fuzz-gdal.log
echo "== uam_gdal_fuzz, $seconds s"
status=0
(cd "$fuzz_dir" && fuzz/uam_gdal_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -max_len=16384 -print_final_stats=1 corpus/gdal seeds/gdal) >"$log" 2>&1 || status=$?
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log" || true
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "gdal-checks.sh: uam_gdal_fuzz found a fault (exit $status); see $log" >&2
    exit "$status"
fi
echo "gdal-checks.sh: all passed"
