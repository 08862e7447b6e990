#!/usr/bin/env bash
# Builds the page into build-web/site/ (the core, expat from Debian's source
# and the entry point as WebAssembly with Debian's emscripten, then the
# static site around them) and tests it in Debian's chromium, headless,
# through puppeteer-core: the example converted both ways byte for byte like
# uam2gpx and gpx2uam, a GPX in ISO-8859-2 like gpx2uam, the wrong-format
# message in Polish and in English, a cancelled large file, the map's points (only those saved),
# the points a user keeps saved as the converters make them, the search of
# a whole file, the phone's screen, no violation that axe finds, and the
# 1M-record file and its search within its memory (TRALLIX_WEB_LARGE=0
# leaves that out); then the page as an app: offline, installable, updated,
# private by default, its stored files, the direction by content and its
# controls.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build-web
native_dir=${TRALLIX_NATIVE_BUILD:-$build_dir/native}

fail() {
    echo "web-checks.sh: $*" >&2
    exit 1
}

scripts/install-missing.sh emscripten chromium nodejs cmake make g++ gettext libexpat1-dev python3
command -v npm >/dev/null || scripts/install-missing.sh npm
# Debian's emscripten runs its optimiser under the installed Node, which
# finds Debian's acorn only here.
export NODE_PATH=/usr/share/nodejs

# expat for wasm32 from its Debian source (the same version as the Linux
# build's), built once into the build folder with its licence beside it.
expat="$PWD/$build_dir/expat"
if ! [ -f "$expat/lib/libexpat.a" ] || ! [ -f "$expat/share/doc/expat/COPYING" ]; then
    sources=$(mktemp -d)
    trap 'rm -rf "$sources"' EXIT
    scripts/debian-source.sh "$sources" expat
    tar -xzf "$sources"/expat_*.orig.tar.gz -C "$sources"
    expat_cmake=$(grep -rl --include=CMakeLists.txt '^project(expat' "$sources" | head -n 1)
    [ -n "$expat_cmake" ] || fail "no expat source came from Debian's archive"
    emcmake cmake -S "$(dirname "$expat_cmake")" -B "$sources/expat-build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$expat" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
        -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF >/dev/null
    cmake --build "$sources/expat-build" -j "$(nproc)" >/dev/null
    cmake --install "$sources/expat-build" >/dev/null
    install -D -m 644 "$(dirname "$expat_cmake")/COPYING" "$expat/share/doc/expat/COPYING"
    rm -rf "$sources"
    trap - EXIT
fi

(cd web && npm ci --no-audit --no-fund >/dev/null)
emcmake cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_ROOT_PATH="$expat" \
    -DTRALLIX_EXPAT_COPYING="$expat/share/doc/expat/COPYING" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target web_site
site="$build_dir/site"
for file in index.html app.js points.js worker.js sw.js manifest.webmanifest trallix_web.js trallix_web.wasm \
    style.css poland.json messages.pl.json THIRD-PARTY.txt leaflet/leaflet.js; do
    [ -f "$site/$file" ] || fail "the site lacks $file"
done

# The programs the page must match, built natively.
cmake -S . -B "$native_dir" -DCMAKE_BUILD_TYPE=Release -DTRALLIX_BUILD_UI=OFF -DTRALLIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$native_dir" -j "$(nproc)" --target uam2gpx gpx2uam uam_generate
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$native_dir/uam_generate" examples/poland.tsv "$work/example.uam"
"$native_dir/uam2gpx" -o "$work/example.gpx" "$work/example.uam" >/dev/null
"$native_dir/uam2gpx" --utf8 -o "$work/example-utf8.gpx" "$work/example.uam" >/dev/null
"$native_dir/uam2gpx" --utf8 --label-names -o "$work/example-labels.gpx" "$work/example.uam" >/dev/null
"$native_dir/gpx2uam" -o "$work/example.back.uam" "$work/example-utf8.gpx" >/dev/null
cat >"$work/szlak.gpx" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<gpx xmlns="http://www.topografix.com/GPX/1/1" version="1.1" creator="test">
<trk><name>Szlak</name><trkseg><trkpt lat="50.05" lon="19.94"/>
<trkpt lat="50.06" lon="19.95"><name>Brama</name></trkpt><trkpt lat="50.07" lon="19.96"/></trkseg></trk>
</gpx>
EOF
"$native_dir/gpx2uam" --tracks -o "$work/szlak.uam" "$work/szlak.gpx" >/dev/null
# Polish letters in ISO-8859-2, where it differs from Windows-1250 too (Ś, ś, ą, ź).
printf '%s\n' '<?xml version="1.0" encoding="ISO-8859-2"?>' \
    '<gpx xmlns="http://www.topografix.com/GPX/1/1" version="1.1" creator="test">' \
    "<wpt lat=\"53.80\" lon=\"21.57\"><name>$(printf 'Jezioro \xa6niardwy')</name>" \
    "<desc>$(printf 'Za\xbf\xf3\xb3\xe6 g\xea\xb6l\xb1 ja\xbc\xf1')</desc></wpt>" \
    "<wpt lat=\"53.88\" lon=\"14.24\"><name>$(printf '\xa6winouj\xb6cie')</name></wpt>" \
    '</gpx>' >"$work/jeziora.gpx"
"$native_dir/gpx2uam" -o "$work/jeziora.uam" "$work/jeziora.gpx" >/dev/null
cat >"$work/far.gpx" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<gpx xmlns="http://www.topografix.com/GPX/1/1" version="1.1" creator="test">
<wpt lat="50.0614" lon="19.9366"><name>Rynek &amp; Sukiennice</name><desc>Kraków &lt;centrum&gt;</desc><type>Zabytek</type></wpt>
<wpt lat="-8.84" lon="13.23"><name>Luanda</name><desc>far</desc><type>Miasto</type></wpt>
<wpt lat="52.2480" lon="21.0136"><name>Zamek</name><desc>Warszawa</desc><type>Zamek &amp; muzeum</type>
<extensions><label xmlns="http://www.topografix.com/GPX/gpx_overlay/0/3"><label_text>Plac Zamkowy</label_text></label></extensions></wpt>
</gpx>
EOF
"$native_dir/gpx2uam" -o "$work/far.uam" "$work/far.gpx" >/dev/null
# The points a user keeps: the records of example.uam and of gpx2uam's
# example.back.uam without the 2nd, 5th and 23rd, as a UAM file of their
# own, and its GPX; and a file whose one point labelled "Igła w stogu" lies
# beyond the first 20,000 the page holds.
"$native_dir/uam_generate" --records 30000 examples/poland.tsv "$work/many.uam"
python3 - "$work" <<'EOF'
import sys
work = sys.argv[1]
header, record = 8, 362
def cut(source, target, left_out):
    data = open(f"{work}/{source}", "rb").read()
    count = int.from_bytes(data[4:7], "little")
    kept = [data[header + record * i:header + record * (i + 1)] for i in range(count) if i not in left_out]
    open(f"{work}/{target}", "wb").write(data[:4] + len(kept).to_bytes(3, "little") + b"\0" + b"".join(kept))
cut("example.uam", "example-part.uam", {1, 4, 22})
cut("example.back.uam", "example-back-part.uam", {1, 4, 22})
many = bytearray(open(f"{work}/many.uam", "rb").read())
label = header + record * 25000 + 9
many[label:label + 64] = "Igła w stogu".encode("cp1250").ljust(64, b"\0")
open(f"{work}/many.uam", "wb").write(many)
EOF
"$native_dir/uam2gpx" -o "$work/example-part.gpx" "$work/example-part.uam" >/dev/null
"$native_dir/uam2gpx" --utf8 -o "$work/example-back-part.gpx" "$work/example-back-part.uam" >/dev/null
"$native_dir/uam_generate" --records 1000000 examples/poland.tsv "$work/large.uam"
"$native_dir/uam2gpx" --threads 1 -o "$work/large.gpx" "$work/large.uam" >/dev/null
stat -c %s "$work/large.gpx" >"$work/large.gpx.size"
rm "$work/large.gpx"

node web/tests/page.test.mjs "$site" "$work"
cp "$work/page.png" "$work/far.png" "$build_dir/"
[ "${TRALLIX_WEB_LARGE:-}" = only ] || cp "$work"/desktop-*.png "$work"/phone-*.png "$build_dir/"
node web/tests/app.test.mjs "$site" "$work"
cp "$work"/screen-*.png "$build_dir/"

# The page's own share, compressed as a host would send it: the core and our JS.
own=$(cat "$site/trallix_web.wasm" "$site/trallix_web.js" "$site/app.js" "$site/worker.js" \
    "$site/map.js" "$site/i18n.js" "$site/points.js" "$site/offline.js" "$site/storage.js" \
    "$site/choices.js" "$site/sw.js" | gzip -9 | wc -c)
echo "web-checks.sh: the .wasm and the page's own JS are $((own / 1024)) KB compressed"
((own <= 600 * 1024)) || fail "the .wasm and the page's own JS exceed 600 KB compressed"
echo "web-checks.sh: $site passes (${SECONDS}s)"
