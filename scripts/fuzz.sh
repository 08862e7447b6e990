#!/usr/bin/env bash
# Builds the libFuzzer target in build-fuzz/, makes the seed corpus with our
# generator and fuzzes the whole conversion for SECONDS (default 60).
# New inputs collect in build-fuzz/corpus/; a finding is left as
# build-fuzz/crash-* (or leak-*, timeout-*, oom-*) and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build_dir=build-fuzz

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTRALLIX_FUZZ=ON -DTRALLIX_BUILD_UI=OFF -DTRALLIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target uam_fuzz uam_fuzz_seeds

seeds="$build_dir/seeds"
corpus="$build_dir/corpus"
rm -rf "$seeds"
mkdir -p "$corpus"
"$build_dir/fuzz/uam_fuzz_seeds" examples/poland.tsv "$seeds"

log="$build_dir/fuzz.log"
status=0
# Room for several records beyond the example's size, so that claims and
# contents can both grow; 2 GB and 10 s per input bound memory and hangs.
# A small quarantine and no fill of fresh allocations: otherwise every input
# faults in new pages, which costs more than converting it. Use after free
# within an input is still caught.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:max_malloc_fill_size=0}
(cd "$build_dir" && fuzz/uam_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -max_len=16384 -print_final_stats=1 corpus seeds) >"$log" 2>&1 || status=$?

grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$log" || true
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb|new_units_added)' "$log" || true
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz.sh: the fuzzer found a fault (exit $status); see $log" >&2
    exit "$status"
fi
