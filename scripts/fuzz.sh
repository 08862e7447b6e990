#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/, makes their seed corpora with
# our own code and fuzzes for SECONDS in all (default 60), split between the
# whole UAM conversion (uam_fuzz), the GPX reader on to UAM records
# (gpx_fuzz), the GPX read whole against read in parts on several threads
# (gpx_parts_fuzz, from the GPX seeds) and the fast reading of GPX against
# expat's (gpx_fast_fuzz, from the GPX seeds, the other programs' files and
# broken variants of them). New inputs collect in build-fuzz/corpus/uam/,
# .../gpx/, .../gpx_parts/ and .../gpx_fast/; a
# finding is left as build-fuzz/crash-* (or leak-*, timeout-*, oom-*) and
# fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build_dir=build-fuzz

scripts/setup.sh
scripts/install-clang.sh  # libFuzzer and its sanitizers

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTRALLIX_FUZZ=ON -DTRALLIX_BUILD_UI=OFF -DTRALLIX_BUILD_TESTS=OFF -DTRALLIX_WERROR=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target uam_fuzz uam_fuzz_seeds gpx_fuzz gpx_fuzz_seeds \
    gpx_parts_fuzz gpx_fast_fuzz

rm -rf "$build_dir/seeds"
mkdir -p "$build_dir/corpus/uam" "$build_dir/corpus/gpx" "$build_dir/corpus/gpx_parts" \
    "$build_dir/corpus/gpx_fast"
"$build_dir/fuzz/uam_fuzz_seeds" examples/poland.tsv "$build_dir/seeds/uam"
"$build_dir/fuzz/gpx_fuzz_seeds" examples/poland.tsv "$build_dir/seeds/gpx"
"$build_dir/fuzz/gpx_fuzz_seeds" examples/poland.tsv "$build_dir/seeds/gpx_fast" \
    tests/data/other-programs

# A small quarantine and no fill of fresh allocations: otherwise every input
# faults in new pages, which costs more than converting it. Use after free
# within an input is still caught.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:max_malloc_fill_size=0}

# fuzz NAME SECONDS MAX_LEN [SEEDS]: one target; 2 GB and 10 s per input bound memory and hangs.
failed=0
fuzz() {
    local name=$1 time=$2 max_len=$3 seeds=${4:-$1} status=0
    local log="$build_dir/fuzz-$name.log"
    (cd "$build_dir" && "fuzz/${name}_fuzz" -max_total_time="$time" -rss_limit_mb=2048 -timeout=10 \
        -max_len="$max_len" -print_final_stats=1 "corpus/$name" "seeds/$seeds") >"$log" 2>&1 ||
        status=$?
    echo "== ${name}_fuzz, $time s"
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$log" || true
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb|new_units_added)' "$log" || true
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log"
        echo "fuzz.sh: ${name}_fuzz found a fault (exit $status); see $log" >&2
        failed=$status
    fi
}

# UAM inputs need room for several records beyond the example's size, GPX
# inputs for the converted example and the other programs' files. A quarter
# of the time each.
fuzz uam $((seconds / 4)) 16384
fuzz gpx $((seconds / 4)) 32768
fuzz gpx_parts $((seconds / 4)) 32768 gpx
fuzz gpx_fast $((seconds - 3 * (seconds / 4))) 65536
exit "$failed"
