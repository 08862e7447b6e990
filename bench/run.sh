#!/usr/bin/env bash
# End-to-end benchmark of uam2gpx against the I/O floor, file to file.
#
#   bench/run.sh [RECORDS...]     (default: 1000000 16777215, the format's largest)
#
# At $REVERSE_RECORDS (default 1000000) it also converts the GPX (written
# with --utf8, so that the way back gives the very same file) back with
# gpx2uam, on one thread and on the machine's, against the same floors, and
# times GPSBabel and ogr2ogr reading the same GPX.
#
# For each size it generates a UAM file and prints, as the median of $RUNS
# timed runs (default 5), two floors of merely moving the same bytes (dd
# reading the input and then writing as many bytes as the GPX has into a new
# file; and a reader and a writer doing the same side by side), the time of
# uam2gpx writing a new file and the processor time it took (user + system,
# which a busy machine moves far less than the wall time), the median of
# each run's ratio to the floors timed just before it, and uam2gpx's peak
# memory. It then times uam2gpx replacing an existing file, which adds the
# flush to disk that keeps the earlier file safe until the new one is
# complete. Inputs are read from the page cache in every run, and no earlier
# writing is still being flushed when a run starts. uam2gpx's peak memory is
# then taken at 1, 2, 8 and 32 threads.
#
# At the same size it times the UAM driver for GDAL from the build tree:
# its read loop alone (every feature through GetNextFeature) against
# uam2gpx --threads 1 on the same file (and the same with every field
# ignored, as a map that only draws the points reads), ogr2ogr -f GPKG of
# the file, and 20 features fetched by FID in a random order, from a freshly
# opened file and after one reading of every feature, against that reading.
#
# Last, where valgrind is installed, it counts the instructions uam2gpx
# executes per record and gpx2uam per waypoint for $COUNT_RECORDS (default
# 100000) records written to /dev/null (cachegrind, with the instruction set
# chosen for the processor valgrind presents): figures that the machine's
# load does not move.
#
# Then it prints the way back's goals (way_back_goals): gpx2uam's
# instructions per waypoint to a file and to standard output, its time
# against the dd floor at 1 and 2 threads, and its peak memory at 1 and 8
# threads for the bench's GPX, tiny waypoints and deep nesting.
#
# It builds the programs, as a release, into build-bench/, a folder of its
# own, and installs nothing: it names the Debian packages it needs that are
# missing and stops. A timed run that fails stops it with that run's output.
set -euo pipefail
# Command substitutions stop at a failure too: a time is never that of a
# run that failed.
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
sizes=("$@")
((${#sizes[@]})) || sizes=(1000000 16777215)
runs=${RUNS:-5}
build_dir=build-bench

# /usr/bin/time for the peak memory, GPSBabel and ogr2ogr for the same GPX
# read by others (they never see UAM), GDAL's development files for the
# driver; besides what building needs (scripts/setup.sh installs that).
missing=()
for package in time gpsbabel gdal-bin libgdal-dev; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep 'install ok installed' >/dev/null ||
        missing+=("$package")
done
if ((${#missing[@]})); then
    echo "bench/run.sh: needs the Debian packages ${missing[*]}; install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
build_log=$(mktemp)
if ! { cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTRALLIX_BUILD_GDAL=ON &&
    cmake --build "$build_dir" -j "$(nproc)" --target uam2gpx gpx2uam uam_generate gdal_UAM uam_gdal_read
} >"$build_log" 2>&1; then
    cat "$build_log" >&2
    echo "bench/run.sh: the build in $build_dir failed" >&2
    exit 1
fi
rm -f "$build_log"
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/trallix-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Wall time in seconds (to the millisecond) of a command; its peak memory and
# processor time in $work/peak. A command that fails ends the benchmark with
# what it said.
seconds() {
    local start end status=0
    start=$(date +%s.%N)
    /usr/bin/time -f "%M %U %S" -o "$work/peak" "$@" >/dev/null 2>"$work/said" || status=$?
    end=$(date +%s.%N)
    if ((status)); then
        failed "$status" "$@"
    fi
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}
failed() {  # failed STATUS COMMAND...
    local status=$1
    shift
    {
        echo "bench/run.sh: a timed run failed (status $status): $*"
        tail -n 40 "$work/said"
    } >&2
    exit 1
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

# The same with a reader and a writer side by side, as a converter that
# reads on one thread and writes on another can.
floor2_seconds() {
    cat "$1" >/dev/null
    seconds sh -c "dd if='$1' of=/dev/null bs=4M status=none &
        dd if=/dev/zero of='$work/floor' bs=4M count=$2 iflag=count_bytes status=none; wait"
    rm -f "$work/floor"
    sync
}

# One timed run of a command beside the floors timed just before it (for
# INPUT and BYTES): appends to the caller's floor, floor2, ours, cpu, ratios
# and ratios2, and raises its peak.
paired_run() {
    local input=$1 bytes=$2 kib
    shift 2
    floor+=("$(floor_seconds "$input" "$bytes")")
    floor2+=("$(floor2_seconds "$input" "$bytes")")
    ours+=("$(seconds "$@")")
    cpu+=("$(cpu_seconds)")
    ratios+=("$(ratio "${ours[-1]}" "${floor[-1]}")")
    ratios2+=("$(ratio "${ours[-1]}" "${floor2[-1]}")")
    kib=$(peak_kib)
    if ((kib > peak)); then peak=$kib; fi
}

same_back() {
    cmp -s "$work/back.uam" "$work/in.uam" || {
        echo "bench/run.sh: gpx2uam did not give the same file back" >&2
        exit 1
    }
}

# The way back at one size: gpx2uam against dd reading the GPX and writing
# as many bytes as the UAM has, on one thread and on all of the machine's,
# each one-thread run paired with the default run that follows it.
reverse() {
    local records=$1 floor=() floor2=() ours=() cpu=() ratios=() ratios2=() peak=0
    local one=() one_cpu=() speedups=() one_peak=0 gpx_bytes uam_bytes tool
    "$build_dir/uam2gpx" -q --utf8 -o "$work/back.gpx" "$work/in.uam" >/dev/null
    gpx_bytes=$(stat -c %s "$work/back.gpx")
    uam_bytes=$(stat -c %s "$work/in.uam")
    for _ in $(seq "$runs"); do
        one+=("$(seconds "$build_dir/gpx2uam" --threads 1 -q -o "$work/back.uam" "$work/back.gpx")")
        one_cpu+=("$(cpu_seconds)")
        if (($(peak_kib) > one_peak)); then one_peak=$(peak_kib); fi
        same_back
        rm -f "$work/back.uam"
        sync
        paired_run "$work/back.gpx" "$uam_bytes" \
            "$build_dir/gpx2uam" -q -o "$work/back.uam" "$work/back.gpx"
        speedups+=("$(ratio "${one[-1]}" "${ours[-1]}")")
        same_back
        rm -f "$work/back.uam"
        sync
    done
    local f f2 o c q q2 o1 c1 s
    f=$(printf '%s\n' "${floor[@]}" | median)
    f2=$(printf '%s\n' "${floor2[@]}" | median)
    o=$(printf '%s\n' "${ours[@]}" | median)
    c=$(printf '%s\n' "${cpu[@]}" | median)
    q=$(printf '%s\n' "${ratios[@]}" | median)
    q2=$(printf '%s\n' "${ratios2[@]}" | median)
    o1=$(printf '%s\n' "${one[@]}" | median)
    c1=$(printf '%s\n' "${one_cpu[@]}" | median)
    s=$(printf '%s\n' "${speedups[@]}" | median)
    awk -v n="$records" -v g="$gpx_bytes" -v u="$uam_bytes" -v f="$f" -v f2="$f2" -v o="$o" -v c="$c" -v q="$q" -v q2="$q2" -v p="$peak" -v o1="$o1" -v c1="$c1" -v s="$s" -v p1="$one_peak" -v t="$(nproc)" 'BEGIN {
        printf "gpx2uam: %d records, %.1f MB GPX -> %.1f MB UAM: floor %.3f s, two-thread floor %.3f s\n", n, g / 1e6, u / 1e6, f, f2
        printf "  --threads 1: %.3f s (CPU %.3f s), peak %.1f MiB\n", o1, c1, p1 / 1024
        printf "  %d threads:   %.3f s (CPU %.3f s) = %.2fx the floor, %.2fx the two-thread floor, %.0f records/s, peak %.1f MiB\n", t, o, c, q, q2, n / o, p / 1024
        printf "  speed-up over --threads 1: %.2fx (median of paired runs; goal >= 1.7 with 2 threads)\n", s
    }'
    # Others reading the same GPX: their processor time against ours.
    for tool in gpsbabel ogr2ogr; do
        cat "$work/back.gpx" >/dev/null
        if [ "$tool" = gpsbabel ]; then
            seconds gpsbabel -i gpx -f "$work/back.gpx" -o csv -F /dev/null >/dev/null
        else
            seconds ogr2ogr -f CSV /vsistdout/ "$work/back.gpx" waypoints >/dev/null
        fi
        awk -v t="$tool" -v c="$(cpu_seconds)" -v o="$c" -v p="$(peak_kib)" 'BEGIN {
            printf "  %s reading the same GPX: CPU %.3f s = %.1fx gpx2uam'"'"'s, peak %.1f MiB\n", t, c, (o > 0 ? c / o : 0), p / 1024
        }'
    done
    rm -f "$work/back.gpx"
}

# The driver for GDAL on the same file: processor seconds (median of $runs)
# of its read loop (also with every field ignored) and of ogr2ogr to
# GeoPackage, against uam2gpx on one thread; and of 20 features by FID in a
# random order, from a freshly opened file and again after one reading of
# every feature, against that reading, all timed inside one process.
gdal_driver() {
    local records=$1 ref=() loop=() bare=() gpkg=() random=() whole=() again=() shares=()
    local shares_again=() r l b g line
    export GDAL_DRIVER_PATH=$PWD/$build_dir/gdalplugins
    for _ in $(seq "$runs"); do
        cat "$work/in.uam" >/dev/null
        seconds "$build_dir/uam2gpx" --threads 1 -q -o "$work/out.gpx" "$work/in.uam" >/dev/null
        ref+=("$(cpu_seconds)")
        rm -f "$work/out.gpx"
        seconds "$build_dir/gdal/uam_gdal_read" "$work/in.uam" >/dev/null
        loop+=("$(cpu_seconds)")
        seconds "$build_dir/gdal/uam_gdal_read" --geometry-only "$work/in.uam" >/dev/null
        bare+=("$(cpu_seconds)")
        seconds ogr2ogr -f GPKG "$work/out.gpkg" "$work/in.uam" >/dev/null
        gpkg+=("$(cpu_seconds)")
        rm -f "$work/out.gpkg"
        sync
        # "20 random reads R s, N features in turn W s, the same reads after them A s"
        "$build_dir/gdal/uam_gdal_read" --random 20 "$work/in.uam" >"$work/random" 2>"$work/said" ||
            failed $? "$build_dir/gdal/uam_gdal_read" --random 20 "$work/in.uam"
        line=$(cat "$work/random")
        random+=("$(awk '{ print $4 }' <<<"$line")")
        whole+=("$(awk '{ print $10 }' <<<"$line")")
        again+=("$(awk '{ print $17 }' <<<"$line")")
        shares+=("$(ratio "${random[-1]}" "${whole[-1]}")")
        shares_again+=("$(ratio "${again[-1]}" "${whole[-1]}")")
    done
    unset GDAL_DRIVER_PATH
    r=$(printf '%s\n' "${ref[@]}" | median)
    l=$(printf '%s\n' "${loop[@]}" | median)
    b=$(printf '%s\n' "${bare[@]}" | median)
    g=$(printf '%s\n' "${gpkg[@]}" | median)
    awk -v n="$records" -v r="$r" -v l="$l" -v b="$b" -v g="$g" 'BEGIN {
        printf "GDAL driver at %d records: uam2gpx --threads 1 CPU %.3f s; read loop CPU %.3f s = %.2fx uam2gpx (goal <= 1.5), every field ignored CPU %.3f s = %.2fx; ogr2ogr -f GPKG CPU %.3f s, the read loop %.0f%% of it\n", n, r, l, (r > 0 ? l / r : 0), b, (r > 0 ? b / r : 0), g, (g > 0 ? 100 * l / g : 0)
    }'
    awk -v rr="$(printf '%s\n' "${random[@]}" | median)" -v w="$(printf '%s\n' "${whole[@]}" | median)" \
        -v s="$(printf '%s\n' "${shares[@]}" | median)" -v a="$(printf '%s\n' "${again[@]}" | median)" \
        -v sa="$(printf '%s\n' "${shares_again[@]}" | median)" 'BEGIN {
        printf "  20 random GetFeature: on a freshly opened file CPU %.4f s = %.2f%% of one reading of every feature (CPU %.3f s; goal <= 1%%), after that reading CPU %.4f s = %.2f%%\n", rr, 100 * s, w, a, 100 * sa
    }'
}

# uam2gpx's peak memory at a number of threads, writing a new file.
peak_at_threads() {
    local threads line=""
    for threads in 1 2 8 32; do
        seconds "$build_dir/uam2gpx" --threads "$threads" -q -o "$work/out.gpx" "$work/in.uam" >/dev/null
        rm -f "$work/out.gpx"
        line+=$(awk -v t="$threads" -v p="$(peak_kib)" 'BEGIN { printf "  %d: %.1f MiB", t, p / 1024 }')
    done
    echo "uam2gpx peak memory by threads at $1 records:$line (goal <= 16 MiB)"
}

# Instructions of a command, by cachegrind (every thread's), output to /dev/null.
instructions() {
    local status=0
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$@" \
        >/dev/null 2>"$work/said" || status=$?
    ((status == 0)) || failed "$status" valgrind "$@"
    sed -n 's/.*I *refs: *//p' "$work/said" | tr -d ,
}

# Instructions per record of uam2gpx and per waypoint of gpx2uam.
instructions_per_record() {
    local records=${COUNT_RECORDS:-100000} total threads
    if ! command -v valgrind >/dev/null; then
        echo "instructions per record: not counted (no valgrind)"
        return
    fi
    "$build_dir/uam_generate" --records "$records" examples/poland.tsv "$work/count.uam"
    total=$(instructions "$build_dir/uam2gpx" -q -o - "$work/count.uam")
    awk -v n="$records" -v t="$total" 'BEGIN {
        printf "uam2gpx instructions per record: %.0f (cachegrind, %d records to /dev/null, goal <= 1300)\n", t / n, n
    }'
    "$build_dir/uam2gpx" -q --utf8 -o "$work/count.gpx" "$work/count.uam" >/dev/null
    for threads in 1 2; do
        total=$(instructions "$build_dir/gpx2uam" --threads "$threads" -q -o - "$work/count.gpx")
        awk -v n="$records" -v t="$total" -v h="$threads" 'BEGIN {
            printf "gpx2uam instructions per waypoint, --threads %d: %.0f (cachegrind, %d waypoints to /dev/null)\n", h, t / n, n
        }'
    done
    rm -f "$work/count.uam" "$work/count.gpx"
}

# The way back's goals, at $REVERSE_RECORDS waypoints of the bench's GPX
# (written with --utf8): instructions per waypoint of gpx2uam --threads 1
# to a file and to standard output (cachegrind, $COUNT_RECORDS of them), its
# time against the dd floor of the same bytes at 1 and 2 threads (medians of
# each run's ratio), and its peak memory at 1 and 8 threads for that GPX, for
# as many tiny waypoints and for one waypoint whose extensions nest a
# million elements deep.
way_back_goals() {
    local records=${REVERSE_RECORDS:-1000000} counted=${COUNT_RECORDS:-100000}
    local uam_bytes file pipe threads gpx line one=() two=()
    "$build_dir/uam_generate" --records "$records" examples/poland.tsv "$work/goals.uam"
    "$build_dir/uam2gpx" -q --utf8 -o "$work/goals.gpx" "$work/goals.uam" >/dev/null
    uam_bytes=$(stat -c %s "$work/goals.uam")
    rm -f "$work/goals.uam"
    if command -v valgrind >/dev/null; then
        "$build_dir/uam_generate" --records "$counted" examples/poland.tsv "$work/count.uam"
        "$build_dir/uam2gpx" -q --utf8 -o "$work/count.gpx" "$work/count.uam" >/dev/null
        rm -f "$work/count.uam"
        file=$(instructions "$build_dir/gpx2uam" --threads 1 -q -f -o "$work/count.uam" "$work/count.gpx")
        pipe=$(instructions "$build_dir/gpx2uam" --threads 1 -q -o - "$work/count.gpx")
        rm -f "$work/count.uam" "$work/count.gpx"
        awk -v n="$counted" -v f="$file" -v p="$pipe" 'BEGIN {
            printf "way back: gpx2uam --threads 1 instructions per waypoint: %.0f to a file (goal <= 6000), %.0f to standard output = %.2fx (goal <= 1.10)\n", f / n, p / n, (f > 0 ? p / f : 0)
        }'
    else
        echo "way back: instructions per waypoint not counted (no valgrind)"
    fi
    for _ in $(seq "$runs"); do
        for threads in 1 2; do
            local f o
            f=$(floor_seconds "$work/goals.gpx" "$uam_bytes")
            o=$(seconds "$build_dir/gpx2uam" --threads "$threads" -q -f -o "$work/goals.uam" "$work/goals.gpx")
            rm -f "$work/goals.uam"
            sync
            if ((threads == 1)); then one+=("$(ratio "$o" "$f")"); else two+=("$(ratio "$o" "$f")"); fi
        done
    done
    awk -v a="$(printf '%s\n' "${one[@]}" | median)" -v b="$(printf '%s\n' "${two[@]}" | median)" 'BEGIN {
        printf "way back: gpx2uam against the dd floor: %.2fx at 1 thread (goal <= 1.5), %.2fx at 2 (goal <= 1.0)\n", a, b
    }'
    awk -v n="$records" 'BEGIN {
        print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        print "<gpx version=\"1.1\" creator=\"bench\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
        for (i = 0; i < n; i++) print "<wpt lat=\"52\" lon=\"21\"/>"
        print "</gpx>"
    }' >"$work/tiny.gpx"
    awk -v n=1000000 'BEGIN {
        print "<gpx version=\"1.1\" creator=\"bench\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
        printf "<wpt lat=\"52\" lon=\"21\"><extensions>"
        for (i = 0; i < n; i++) printf "<a>"
        for (i = 0; i < n; i++) printf "</a>"
        print "</extensions></wpt>"
        print "</gpx>"
    }' >"$work/deep.gpx"
    for gpx in goals tiny deep; do
        line=""
        for threads in 1 8; do
            # A refusal (a depth beyond any GPX) still has its peak measured:
            # time(1) puts its exit status on a line before it.
            /usr/bin/time -f "%M" -o "$work/peak" "$build_dir/gpx2uam" --threads "$threads" -q -f \
                -o "$work/goals.uam" "$work/$gpx.gpx" >/dev/null 2>&1 || true
            rm -f "$work/goals.uam"
            line+=$(awk -v t="$threads" -v p="$(tail -n 1 "$work/peak" | awk '{ print $1 }')" 'BEGIN { printf "  %d: %.1f MiB", t, p / 1024 }')
        done
        echo "way back: gpx2uam peak memory, $gpx GPX by threads:$line (goal <= 16 MiB at 1, <= 40 MiB at 8)"
    done
    rm -f "$work/goals.gpx" "$work/tiny.gpx" "$work/deep.gpx"
}

reverse_line=""
peak_line=""
gdal_line=""
printf '%-10s %8s %8s %8s %8s %8s %8s %8s %7s %7s %9s\n' records "UAM MB" "GPX MB" "floor s" "floor2 s" "ours s" "CPU s" "fsync s" ratio ratio2 "peak MiB"
for records in "${sizes[@]}"; do
    "$build_dir/uam_generate" --records "$records" examples/poland.tsv "$work/in.uam"
    "$build_dir/uam2gpx" -q -o "$work/out.gpx" "$work/in.uam" >/dev/null
    uam_bytes=$(stat -c %s "$work/in.uam")
    gpx_bytes=$(stat -c %s "$work/out.gpx")
    rm -f "$work/out.gpx"
    sync

    floor=() floor2=() ours=() cpu=() replace=() ratios=() ratios2=() peak=0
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
    f2=$(printf '%s\n' "${floor2[@]}" | median)
    q2=$(printf '%s\n' "${ratios2[@]}" | median)
    if ((records == ${REVERSE_RECORDS:-1000000})); then
        reverse_line=$(reverse "$records")
        peak_line=$(peak_at_threads "$records")
        gdal_line=$(gdal_driver "$records")
    fi
    o=$(printf '%s\n' "${ours[@]}" | median)
    c=$(printf '%s\n' "${cpu[@]}" | median)
    r=$(printf '%s\n' "${replace[@]}" | median)
    q=$(printf '%s\n' "${ratios[@]}" | median)
    awk -v n="$records" -v u="$uam_bytes" -v g="$gpx_bytes" -v f="$f" -v f2="$f2" -v o="$o" -v c="$c" -v r="$r" -v q="$q" -v q2="$q2" -v p="$peak" 'BEGIN {
        printf "%-10d %8.1f %8.1f %8.3f %8.3f %8.3f %8.3f %8.3f %6.2fx %6.2fx %9.1f\n", n, u / 1e6, g / 1e6, f, f2, o, c, r - o, q, q2, p / 1024
    }'
    rm -f "$work/in.uam"
done
[ -z "$peak_line" ] || echo "$peak_line"
[ -z "$reverse_line" ] || echo "$reverse_line"
[ -z "$gdal_line" ] || echo "$gdal_line"
instructions_per_record
way_back_goals
echo "(median of $runs runs on $(nproc) threads; CPU = uam2gpx's user + system seconds, goal: half"
echo " of the figure before; ratio = the median of each run's uam2gpx / its dd floor, goal <= 1.0;"
echo " ratio2 = the same over the two-thread floor; peak goal <= 16 MiB;"
echo " fsync = the extra time of replacing an existing file over writing a new one."
echo " Wall-clock ratios move with the page cache, whose cost on a virtual machine can swing"
echo " up to tenfold with how long ago its pages were freed; CPU seconds and instructions do not.)"
