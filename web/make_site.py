#!/usr/bin/env python3
"""Assembles the static site: the page's files, the core (.js and .wasm),
Leaflet, Poland's outline from world-atlas, the Polish texts from po/pl.po,
the notices of every part, and the service worker that keeps them all."""
import argparse
import hashlib
import json
import shutil
import struct
import subprocess
import tempfile
from pathlib import Path


def messages(po_file):
    """msgid -> msgstr (a list for plural forms) of a catalogue, through msgfmt."""
    with tempfile.TemporaryDirectory() as folder:
        mo_file = Path(folder) / "pl.mo"
        subprocess.run(["msgfmt", "-o", str(mo_file), str(po_file)], check=True)
        data = mo_file.read_bytes()
    count, originals, translations = struct.unpack_from("<4xIII", data, 4)
    table = {}
    for i in range(count):
        length, offset = struct.unpack_from("<II", data, originals + 8 * i)
        key = data[offset:offset + length].decode()
        length, offset = struct.unpack_from("<II", data, translations + 8 * i)
        value = data[offset:offset + length].decode()
        if not key or "\x04" in key:
            continue
        if "\0" in key:
            table[key.split("\0")[0]] = value.split("\0")
        else:
            table[key] = value
    return table


def outline(topology_file, country="616"):
    """One country of a TopoJSON topology as GeoJSON (Poland: ISO 3166 616)."""
    topology = json.loads(topology_file.read_text())
    scale = topology["transform"]["scale"]
    translate = topology["transform"]["translate"]
    arcs = []
    for arc in topology["arcs"]:
        x = y = 0
        points = []
        for dx, dy in arc:
            x += dx
            y += dy
            points.append([round(x * scale[0] + translate[0], 5), round(y * scale[1] + translate[1], 5)])
        arcs.append(points)

    def ring(indices):
        points = []
        for index in indices:
            arc = arcs[index] if index >= 0 else arcs[~index][::-1]
            points.extend(arc if not points else arc[1:])
        return points

    for geometry in topology["objects"]["countries"]["geometries"]:
        if geometry.get("id") == country:
            polygons = geometry["arcs"] if geometry["type"] == "MultiPolygon" else [geometry["arcs"]]
            return {"type": "Feature", "properties": {"name": geometry["properties"]["name"]},
                    "geometry": {"type": "MultiPolygon",
                                 "coordinates": [[ring(r) for r in polygon] for polygon in polygons]}}
    raise SystemExit(f"no country {country} in {topology_file}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--core", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--expat-copying", type=Path)
    arguments = parser.parse_args()
    web = arguments.source / "web"
    modules = web / "node_modules"
    out = arguments.out
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)
    for page_file in (web / "src").iterdir():
        if page_file.name != "sw.js":
            shutil.copy(page_file, out / page_file.name)
    core = arguments.core
    shutil.copy(core, out / "trallix_web.js")
    shutil.copy(core.with_suffix(".wasm"), out / "trallix_web.wasm")
    leaflet = modules / "leaflet" / "dist"
    (out / "leaflet").mkdir()
    for name in ("leaflet.js", "leaflet.css"):
        shutil.copy(leaflet / name, out / "leaflet" / name)
    shutil.copytree(leaflet / "images", out / "leaflet" / "images")
    (out / "poland.json").write_text(
        json.dumps(outline(modules / "world-atlas" / "countries-50m.json"), separators=(",", ":")))
    (out / "messages.pl.json").write_text(
        json.dumps(messages(arguments.source / "po" / "pl.po"), ensure_ascii=False, sort_keys=True))

    notices = ["The Trallix page and the parts it is made of.\n"]

    def notice(title, text):
        notices.append(f"\n{'=' * 72}\n{title}\n{'=' * 72}\n\n{text.strip()}\n")

    notice("Trallix", (arguments.source / "LICENSE").read_text())
    if arguments.expat_copying and arguments.expat_copying.is_file():
        notice("expat (built from Debian's source package, in trallix_web.wasm)",
               arguments.expat_copying.read_text())
    emscripten = Path("/usr/share/doc/emscripten/copyright")
    if emscripten.exists():
        notice("Emscripten's runtime, musl and libc++ (in trallix_web.js and trallix_web.wasm)",
               emscripten.read_text())
    notice("Leaflet", (modules / "leaflet" / "LICENSE").read_text())
    notice("world-atlas (Poland's outline in poland.json), made from Natural Earth's public-domain data",
           (modules / "world-atlas" / "LICENSE").read_text())
    notice("Map tiles", "Tiles, when switched on, come from OpenStreetMap: (c) OpenStreetMap contributors, "
           "Open Database License; see https://www.openstreetmap.org/copyright")
    (out / "THIRD-PARTY.txt").write_text("".join(notices))
    service_worker(web / "src" / "sw.js", out)


def service_worker(source, out):
    """The service worker, told every file of the site and a version made of
    their names and bytes, so that any change to the site makes a new one."""
    files = sorted(path.relative_to(out).as_posix() for path in out.rglob("*") if path.is_file())
    digest = hashlib.sha256()
    for name in files:
        digest.update(name.encode() + b"\0" + (out / name).read_bytes())
    head = (f"const kVersion = {json.dumps(digest.hexdigest()[:16])};\n"
            f"const kFiles = {json.dumps(files)};\n")
    (out / "sw.js").write_text(head + source.read_text())


if __name__ == "__main__":
    main()
