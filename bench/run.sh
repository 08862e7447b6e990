#!/usr/bin/env bash
# End-to-end benchmark: generates a UAM file of 1,000,000 records (or $1) and
# converts it file to file with uam2gpx, printing records per second and peak
# memory against the GPX file's size.
set -euo pipefail
cd "$(dirname "$0")/.."
records=${1:-1000000}
runs=${RUNS:-5}
build_dir=${TRALLIX_BUILD_DIR:-build}
[ -x "$build_dir/uam2gpx" ] || scripts/build.sh >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/trallix-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build_dir/uam_generate" --records "$records" examples/poland.tsv "$work/bench.uam"
# The input is read from the page cache, and no earlier writing is still
# being flushed while a run is timed.
"$build_dir/uam2gpx" "$work/bench.uam" >/dev/null
rm -f "$work/bench.gpx"
sync

for run in $(seq "$runs"); do
    /usr/bin/time -v -o "$work/time.$run" "$build_dir/uam2gpx" "$work/bench.uam" >/dev/null
    gpx_bytes=$(stat -c %s "$work/bench.gpx")
    rm -f "$work/bench.gpx"
    sync
done

uam_bytes=$(stat -c %s "$work/bench.uam")
cat "$work"/time.* | awk -v r="$records" -v u="$uam_bytes" -v g="$gpx_bytes" -v n="$runs" -F': ' '
    /Elapsed \(wall clock\)/ { k = split($2, t, ":"); s = 0; for (i = 1; i <= k; i++) s = s * 60 + t[i]; wall[++w] = s }
    /Maximum resident set size/ { if ($2 > peak) peak = $2 }
    END {
        for (i = 2; i <= w; i++) { v = wall[i]; for (j = i - 1; j >= 1 && wall[j] > v; j--) wall[j + 1] = wall[j]; wall[j + 1] = v }
        median = wall[int((w + 1) / 2)]
        printf "records:          %d\n", r
        printf "UAM size:         %.1f MB\n", u / 1e6
        printf "GPX size:         %.1f MB\n", g / 1e6
        printf "wall time:        median %.3f s of %d runs (best %.3f, worst %.3f)\n", median, n, wall[1], wall[w]
        printf "records/second:   %.0f at the median (target >= 2000000)\n", r / median
        printf "peak memory:      %.1f MB = %.2f x GPX size, largest of the runs (target <= 1.30)\n", peak * 1024 / 1e6, peak * 1024 / g
    }'
