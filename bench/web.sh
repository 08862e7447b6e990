#!/usr/bin/env bash
# The page's time for the 1M-record UAM in headless chromium beside
# uam2gpx --threads 1 on the same file, as medians of $RUNS runs (default
# 3), and their ratio; then the page's load, at the first visit and offline
# from its service worker, and what that worker keeps. The site is built by
# scripts/web-checks.sh.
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
node web/tests/load.mjs "$site" "$runs" >"$work/load"
for field in first kept offline; do
    column=$(awk -v f="$field" 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == f) print i + 1 }' "$work/load")
    printf -v "load_$field" '%s' "$(awk -v c="$column" '{ print $c }' "$work/load" | median)"
done
printf 'first visit, ready    %8d ms (every file kept at %d ms)\n' "$load_first" "$load_kept"
printf 'offline reload, ready %8d ms\n' "$load_offline"
kept=$(sed -n 's/^const kFiles = \(.*\);$/\1/p' "$site/sw.js" | tr -d '[]"' | tr ',' '\n' | sed 's/^ //')
kept_bytes=$(cd "$site" && cat $kept | wc -c)
kept_gzip=$(cd "$site" && for file in $kept; do gzip -9 <"$file" | wc -c; done | awk '{ s += $1 } END { print s }')
printf 'kept offline          %8d KB in %d files (%d KB gzip)\n' "$((kept_bytes / 1024))" \
    "$(wc -w <<<"$kept")" "$((kept_gzip / 1024))"
