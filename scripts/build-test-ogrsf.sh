#!/usr/bin/env bash
# Builds GDAL's conformance tool for vector drivers, test_ogrsf, from
# Debian's own source package of the GDAL installed (the source version of
# libgdal-dev, fetched by debian-source.sh), against that GDAL's library:
# only apps/test_ogrsf.cpp, which takes commonutils.h from the source's
# apps/ and the rest from libgdal-dev. Leaves DIR/test_ogrsf; a later run
# for the same GDAL keeps it.
#
#   scripts/build-test-ogrsf.sh DIR
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:?usage: scripts/build-test-ogrsf.sh DIR}
scripts/install-missing.sh libgdal-dev dpkg-dev g++

version=$(dpkg-query -W -f='${source:Version}' libgdal-dev)
tool=$dir/test_ogrsf
if [ -x "$tool" ] && [ "$(cat "$dir/test_ogrsf.version" 2>/dev/null)" = "$version" ]; then
    exit 0
fi
rm -rf "$dir/source" "$dir/gdal"
upstream=${version#*:}
upstream=${upstream%-*}
if scripts/debian-source.sh "$dir/source" "gdal=$version"; then
    # The tree as Debian builds it: its patches applied.
    dpkg-source --no-check -x "$dir/source/gdal_${version#*:}.dsc" "$dir/gdal" >/dev/null
elif [ -f "$dir/source/gdal_$upstream.orig.tar.xz" ]; then
    # An archive that serves the source package's upstream tarball alone
    # (a partial mirror): the tool as GDAL released it.
    echo "build-test-ogrsf.sh: only gdal_$upstream.orig.tar.xz of the source package could be" \
        "fetched: test_ogrsf is built without Debian's patches" >&2
    mkdir -p "$dir/gdal"
    tar -xJf "$dir/source/gdal_$upstream.orig.tar.xz" -C "$dir/gdal" --strip-components=1 \
        --wildcards '*/apps/test_ogrsf.cpp' '*/apps/commonutils.h'
else
    exit 1
fi
# shellcheck disable=SC2046 # gdal-config gives several words
g++ -std=c++17 -O1 -w -I "$dir/gdal/apps" $(gdal-config --cflags) \
    "$dir/gdal/apps/test_ogrsf.cpp" -o "$tool" $(gdal-config --libs)
echo "$version" >"$dir/test_ogrsf.version"
rm -rf "$dir/source" "$dir/gdal"
"$tool" --utility_version
