#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) and cppcheck over the project's own
# sources; any warning from either fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build-tidy

# The tests and the fuzz targets are checked too, so their libraries are needed.
scripts/setup-tests.sh
scripts/install-clang.sh clang-tidy cppcheck
sources='(cli|conversion|fuzz|tests|tools|ui)/'

# Configured with clang and the fuzz target on, so that every source file is
# in the compilation database with the flags clang-tidy understands.
options=(-DCMAKE_CXX_COMPILER=clang++ -DTRALLIX_FUZZ=ON -DTRALLIX_BUILD_TESTS=ON)
[ -f ui/qt/CMakeLists.txt ] || options+=(-DTRALLIX_BUILD_UI=OFF)
cmake -S . -B "$build_dir" "${options[@]}" >/dev/null
# Qt's generated sources (moc output) are included by some files.
autogen=$(cmake --build "$build_dir" --target help | sed -n 's/^\.\.\. \(.*_autogen\)$/\1/p')
if [ -n "$autogen" ]; then
    # shellcheck disable=SC2086
    cmake --build "$build_dir" --target $autogen >/dev/null
fi

status=0
run-clang-tidy -p "$build_dir" -quiet -j "$(nproc)" "$PWD/$sources" >"$build_dir/clang-tidy.log" 2>&1 ||
    status=1
# run-clang-tidy's own exit status misses warnings in files that otherwise compile.
if [ "$status" -ne 0 ] || grep -qE '(warning|error):' "$build_dir/clang-tidy.log"; then
    grep -E '(warning|error):' "$build_dir/clang-tidy.log" | sort -u || true
    echo "static-checks.sh: clang-tidy found problems (full log: $build_dir/clang-tidy.log)" >&2
    status=1
fi

mapfile -t dirs < <(for d in cli conversion fuzz tests tools ui; do [ -d "$d" ] && echo "$d"; done)
cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr -q \
    --std=c++20 --language=c++ -j "$(nproc)" --library=posix --library=googletest --library=qt \
    --suppress=missingIncludeSystem -I conversion -I tools -I ui "${dirs[@]}" || {
    echo "static-checks.sh: cppcheck found problems" >&2
    status=1
}

[ "$status" -eq 0 ] && echo "static-checks.sh: clang-tidy and cppcheck found nothing"
exit "$status"
