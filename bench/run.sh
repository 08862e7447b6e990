#!/usr/bin/env bash
# End-to-end benchmark: generates a UAM file of 1,000,000 records (or $1) and
# converts it file to file with uam2gpx, printing records per second and peak
# memory against the GPX file's size.
set -euo pipefail
cd "$(dirname "$0")/.."
records=${1:-1000000}
build_dir=${TRALLIX_BUILD_DIR:-build}
[ -x "$build_dir/uam2gpx" ] || scripts/build.sh >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/trallix-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build_dir/uam_generate" --records "$records" examples/poland.tsv "$work/bench.uam"
# A first run brings the input into the page cache; the second is measured.
"$build_dir/uam2gpx" "$work/bench.uam" >/dev/null
rm -f "$work/bench.gpx"
/usr/bin/time -v -o "$work/time.txt" "$build_dir/uam2gpx" "$work/bench.uam" >/dev/null

seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$work/time.txt")
peak_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
uam_bytes=$(stat -c %s "$work/bench.uam")
gpx_bytes=$(stat -c %s "$work/bench.gpx")
awk -v r="$records" -v s="$seconds" -v p="$peak_kib" -v u="$uam_bytes" -v g="$gpx_bytes" 'BEGIN {
    printf "records:          %d\n", r
    printf "UAM size:         %.1f MB\n", u / 1e6
    printf "GPX size:         %.1f MB\n", g / 1e6
    printf "wall time:        %.3f s\n", s
    printf "records/second:   %.0f (target >= 2000000)\n", (s > 0 ? r / s : 0)
    printf "peak memory:      %.1f MB = %.2f x GPX size (target <= 1.30)\n", p * 1024 / 1e6, p * 1024 / g
}'
