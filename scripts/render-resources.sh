#!/usr/bin/env bash
# Renders the window's pictures from their SVG sources in ui/resources/.
# The PNGs and the .ico are committed, so building needs no SVG renderer;
# run this again after changing an SVG.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-missing.sh librsvg2-bin python3
cd ui/resources
rsvg-convert --width 250 --height 150 --background-color white tlo.svg --output tlo.png
rsvg-convert --width 32 --height 32 trallix.svg --output trallix.png
# The desktop's icon theme sizes besides 32, installed under hicolor/NxN/apps.
mkdir -p icons
for size in 16 24 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" trallix.svg --output "icons/trallix-$size.png"
done
# A one-image .ico holding the PNG as it is, for the Windows resource script.
python3 - <<'PY'
import struct
png = open("trallix.png", "rb").read()
header = struct.pack("<HHH", 0, 1, 1)
entry = struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(png), 6 + 16)
open("trallix.ico", "wb").write(header + entry + png)
PY
