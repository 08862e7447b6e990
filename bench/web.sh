#!/usr/bin/env bash
# The page's time for the 1M-record UAM in headless chromium beside
# uam2gpx --threads 1 on the same file, as medians of $RUNS runs (default
# 3), and their ratio. The site is built by scripts/web-checks.sh.
#
#   bench/web.sh [RECORDS]     (default 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
records=${1:-1000000}
runs=${RUNS:-3}
build_dir=${TRALLIX_BUILD_DIR:-build}
site=build-web/site
[ -f "$site/trallix_web.wasm" ] || TRALLIX_WEB_LARGE=0 scripts/web-checks.sh >/dev/null
[ -x "$build_dir/uam2gpx" ] || scripts/build.sh >/dev/null
scripts/install-missing.sh time
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/trallix-web-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
"$build_dir/uam_generate" --records "$records" examples/poland.tsv "$work/in.uam"
cat "$work/in.uam" >/dev/null
native=$(for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$build_dir/uam2gpx" --threads 1 -o "$work/out.gpx" "$work/in.uam" >/dev/null
    end=$(date +%s.%N)
    rm -f "$work/out.gpx"
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
done | median)
node web/tests/bench.mjs "$site" "$work/in.uam" "$runs" >"$work/page"
wall=$(awk '{ print $2 }' "$work/page" | median)
worker=$(awk '{ print $4 }' "$work/page" | median)
own=$(cat "$site/trallix_web.wasm" "$site/trallix_web.js" "$site/app.js" "$site/worker.js" \
    "$site/map.js" "$site/i18n.js" | gzip -9 | wc -c)
printf 'records %s\n' "$records"
printf 'uam2gpx --threads 1   %8.3f s\n' "$native"
printf 'page, core in worker  %8.3f s   %.2f x\n' "$worker" "$(awk -v a="$worker" -v b="$native" 'BEGIN { print a / b }')"
printf 'page, choice to link  %8.3f s   %.2f x\n' "$wall" "$(awk -v a="$wall" -v b="$native" 'BEGIN { print a / b }')"
printf 'wasm + own JS, gzip   %8d KB\n' "$((own / 1024))"
