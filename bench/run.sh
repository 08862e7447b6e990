#!/usr/bin/env bash
# End-to-end benchmark of uam2gpx against the I/O floor, file to file.
#
#   bench/run.sh [RECORDS...]     (default: 1000000 16777215, the format's largest)
#
# At $REVERSE_RECORDS (default 1000000) it also converts the GPX (written
# with --utf8, so that the way back gives the very same file) back with
# gpx2uam against the same kind of floor.
#
# For each size it generates a UAM file and prints, as the median of $RUNS
# timed runs (default 5), the time of merely moving the same bytes (dd
# reading the input and writing as many bytes as the GPX has into a new
# file), the time of uam2gpx writing a new file and the processor time it
# took (user + system, which a busy machine moves far less than the wall
# time), the median of each run's ratio to the floor timed just before it,
# and uam2gpx's peak memory. It then times uam2gpx replacing an existing
# file, which adds the flush to disk that keeps the earlier file safe until
# the new one is complete. Inputs are read from the page cache in every run, and no earlier
# writing is still being flushed when a run starts.
#
# Last, where valgrind is installed, it counts the instructions uam2gpx
# executes per record for $COUNT_RECORDS (default 100000) records written to
# /dev/null (cachegrind, with the instruction set chosen for the processor
# valgrind presents): a figure that the machine's load does not move.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
((${#sizes[@]})) || sizes=(1000000 16777215)
runs=${RUNS:-5}
build_dir=${TRALLIX_BUILD_DIR:-build}
scripts/setup.sh
scripts/install-missing.sh time  # peak memory
[ -x "$build_dir/uam2gpx" ] || scripts/build.sh >/dev/null
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/trallix-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Wall time in seconds (to the millisecond) of a command; its peak memory and
# processor time in $work/peak.
seconds() {
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -f "%M %U %S" -o "$work/peak" "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}
peak_kib() { awk '{ print $1 }' "$work/peak"; }
# User + system seconds of the command timed last.
cpu_seconds() { awk '{ printf "%.3f\n", $2 + $3 }' "$work/peak"; }
# Each run's time over the floor timed just before it: this machine's pace
# drifts between runs, and a pair taken together drifts least.
ratio() { awk -v o="$1" -v f="$2" 'BEGIN { printf "%.4f\n", (f > 0 ? o / f : 0) }'; }

# The I/O floor: dd reading INPUT (from the page cache, as the converters
# read it) and writing BYTES into a new file; nothing left to flush after.
floor_seconds() {
    cat "$1" >/dev/null
    seconds sh -c "dd if='$1' of=/dev/null bs=4M status=none &&
        dd if=/dev/zero of='$work/floor' bs=4M count=$2 iflag=count_bytes status=none"
    rm -f "$work/floor"
    sync
}

# One timed run of a command beside the floor timed just before it (for
# INPUT and BYTES): appends to the caller's floor, ours and ratios, and
# raises its peak.
paired_run() {
    local input=$1 bytes=$2 kib
    shift 2
    floor+=("$(floor_seconds "$input" "$bytes")")
    ours+=("$(seconds "$@")")
    cpu+=("$(cpu_seconds)")
    ratios+=("$(ratio "${ours[-1]}" "${floor[-1]}")")
    kib=$(peak_kib)
    if ((kib > peak)); then peak=$kib; fi
}

# The way back at one size: gpx2uam against dd reading the GPX and writing
# as many bytes as the UAM has.
reverse() {
    local records=$1 floor=() ours=() cpu=() ratios=() peak=0 gpx_bytes uam_bytes
    "$build_dir/uam2gpx" -q --utf8 -o "$work/back.gpx" "$work/in.uam" >/dev/null
    gpx_bytes=$(stat -c %s "$work/back.gpx")
    uam_bytes=$(stat -c %s "$work/in.uam")
    for _ in $(seq "$runs"); do
        paired_run "$work/back.gpx" "$uam_bytes" \
            "$build_dir/gpx2uam" -q -o "$work/back.uam" "$work/back.gpx"
        cmp -s "$work/back.uam" "$work/in.uam" || echo "gpx2uam did not give the same file back" >&2
        rm -f "$work/back.uam"
        sync
    done
    rm -f "$work/back.gpx"
    local f o c q
    f=$(printf '%s\n' "${floor[@]}" | median)
    o=$(printf '%s\n' "${ours[@]}" | median)
    c=$(printf '%s\n' "${cpu[@]}" | median)
    q=$(printf '%s\n' "${ratios[@]}" | median)
    awk -v n="$records" -v g="$gpx_bytes" -v u="$uam_bytes" -v f="$f" -v o="$o" -v c="$c" -v q="$q" -v p="$peak" 'BEGIN {
        printf "gpx2uam: %d records, %.1f MB GPX -> %.1f MB UAM: floor %.3f s, ours %.3f s (CPU %.3f s) = %.2fx (goal <= 2), %.0f records/s, peak %.1f MiB\n", n, g / 1e6, u / 1e6, f, o, c, q, n / o, p / 1024
    }'
}

# Instructions per record of uam2gpx, by cachegrind, output to /dev/null.
instructions_per_record() {
    local records=${COUNT_RECORDS:-100000} total
    if ! command -v valgrind >/dev/null; then
        echo "uam2gpx instructions per record: not counted (no valgrind)"
        return
    fi
    "$build_dir/uam_generate" --records "$records" examples/poland.tsv "$work/count.uam"
    total=$(valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
        "$build_dir/uam2gpx" -q -o - "$work/count.uam" 2>&1 >/dev/null |
        sed -n 's/.*I *refs: *//p' | tr -d ,)
    rm -f "$work/count.uam"
    awk -v n="$records" -v t="$total" 'BEGIN {
        printf "uam2gpx instructions per record: %.0f (cachegrind, %d records to /dev/null, goal <= 1300)\n", t / n, n
    }'
}

reverse_line=""
printf '%-10s %9s %9s %9s %9s %9s %9s %7s %10s\n' records "UAM MB" "GPX MB" "floor s" "ours s" "CPU s" "fsync s" ratio "peak MiB"
for records in "${sizes[@]}"; do
    "$build_dir/uam_generate" --records "$records" examples/poland.tsv "$work/in.uam"
    "$build_dir/uam2gpx" -q -o "$work/out.gpx" "$work/in.uam" >/dev/null
    uam_bytes=$(stat -c %s "$work/in.uam")
    gpx_bytes=$(stat -c %s "$work/out.gpx")
    rm -f "$work/out.gpx"
    sync

    floor=() ours=() cpu=() replace=() ratios=() peak=0
    for _ in $(seq "$runs"); do
        paired_run "$work/in.uam" "$gpx_bytes" \
            "$build_dir/uam2gpx" -q -o "$work/out.gpx" "$work/in.uam"
        sync

        # The same again over the file just written: now it is replaced.
        replace+=("$(seconds "$build_dir/uam2gpx" -q -o "$work/out.gpx" "$work/in.uam")")
        rm -f "$work/out.gpx"
        sync
    done
    f=$(printf '%s\n' "${floor[@]}" | median)
    if ((records == ${REVERSE_RECORDS:-1000000})); then
        reverse_line=$(reverse "$records")
    fi
    o=$(printf '%s\n' "${ours[@]}" | median)
    c=$(printf '%s\n' "${cpu[@]}" | median)
    r=$(printf '%s\n' "${replace[@]}" | median)
    q=$(printf '%s\n' "${ratios[@]}" | median)
    awk -v n="$records" -v u="$uam_bytes" -v g="$gpx_bytes" -v f="$f" -v o="$o" -v c="$c" -v r="$r" -v q="$q" -v p="$peak" 'BEGIN {
        printf "%-10d %9.1f %9.1f %9.3f %9.3f %9.3f %9.3f %6.2fx %10.1f\n", n, u / 1e6, g / 1e6, f, o, c, r - o, q, p / 1024
    }'
    rm -f "$work/in.uam"
done
[ -z "$reverse_line" ] || echo "$reverse_line"
instructions_per_record
echo "(median of $runs runs; CPU = uam2gpx's user + system seconds;"
echo " ratio = the median of each run's uam2gpx / its floor, goal <= 1.5;"
echo " peak goal <= 64 MiB;"
echo " fsync = the extra time of replacing an existing file over writing a new one)"
