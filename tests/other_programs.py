#!/usr/bin/env python3
"""GPX files written by other programs and devices (tests/data/other-programs)
through gpx2uam, against an independent reading of the same files: gpxpy for
the points and texts, PROJ (pyproj) for the positions.

    other_programs.py GPX2UAM UAM2GPX FOLDER WORK [EMULATOR...]

Each file's points (its waypoints, or its route or track points when it has
only those, taken with --routes or --tracks) must come back from the UAM
records in order: label from name, description from desc else cmt, category
from type, each in Windows-1250 as the README's way back says (a letter the
code page lacks becomes its base letter or "?", tabs and line ends spaces, a
text cut to its field and trimmed), and the grid position that PROJ gives,
to the metre; and uam2gpx --utf8 must read each written point back where it
was. A point whose grid position does not lead back to it, lies beyond the
24-bit fields, or lies more than 90 degrees of longitude from the central
meridian (past the pole's northing, on the far side of the globe, where the
file's grid numbers are not read back as that point) must be skipped and
named in a warning; a file left with none must fail."""
import os
import re
import subprocess
import sys
import unicodedata

import gpxpy
import pyproj

gpx2uam, uam2gpx, folder, work = sys.argv[1:5]
# What runs the programs where they were built for another system (wine).
emulator = [word for word in sys.argv[5:] if word]
os.makedirs(work, exist_ok=True)
forward = pyproj.Transformer.from_crs("EPSG:4326", "EPSG:2180", always_xy=True)
inverse = pyproj.Transformer.from_crs("EPSG:2180", "EPSG:4326", always_xy=True)
geod = pyproj.Geod(ellps="GRS80")
FIELDS = (64, 255, 32)  # label, description, category
MAX_FIELD = 0xFFFFFF


def code_page_char(char):
    """A character in Windows-1250: itself, its base letter with as many of
    its marks as the code page has, or "?"."""
    try:
        return char.encode("cp1250")
    except UnicodeEncodeError:
        pass
    decomposed = unicodedata.normalize("NFD", char)
    if unicodedata.category(decomposed[0]).startswith("L"):
        for end in range(len(decomposed), 0, -1):
            try:
                return unicodedata.normalize("NFC", decomposed[:end]).encode("cp1250")
            except UnicodeEncodeError:
                continue
    return b"?"


def field(text, size):
    text = re.sub(r"[\t\r\n]", " ", unicodedata.normalize("NFC", text or ""))
    encoded = b"".join(code_page_char(char) for char in text)
    return encoded[:size].strip(b" ")


def points_of(gpx, kind):
    """(kind, point, label) in document order; unnamed route and track points
    named after their route or track and their number within it."""
    if kind == "wpt":
        return [(point, point.name) for point in gpx.waypoints]
    taken = []
    for line in gpx.routes if kind == "rte" else gpx.tracks:
        points = line.points if kind == "rte" else [p for s in line.segments for p in s.points]
        for number, point in enumerate(points, 1):
            label = point.name if (point.name or "").strip() else (
                f"{line.name.strip()} {number}" if (line.name or "").strip() else str(number))
            taken.append((point, label))
    return taken


def expected_record(point, label):
    """The record's (easting, northing, label, description, category), or
    nothing for a point outside the grid."""
    if abs((point.longitude - 19 + 180) % 360 - 180) > 90:
        return None
    easting, northing = forward.transform(point.longitude, point.latitude)
    if not all(map(lambda v: abs(v) < 1e12, (easting, northing))):
        return None
    easting, northing = round(easting), round(northing)
    if not (0 <= easting <= MAX_FIELD and 0 <= northing <= MAX_FIELD):
        return None
    lon, lat = inverse.transform(easting, northing)
    if geod.inv(point.longitude, point.latitude, lon, lat)[2] > 1.0:
        return None
    description = point.description if (point.description or "").strip() else point.comment
    return (easting, northing, point, field(label, FIELDS[0]), field(description, FIELDS[1]),
            field(point.type, FIELDS[2]))


def uam_records(path):
    with open(path, "rb") as f:
        data = f.read()
    count = int.from_bytes(data[4:7], "little")
    records = []
    for i in range(count):
        r = data[8 + 362 * i:8 + 362 * (i + 1)]
        text = lambda start, size: r[start:start + size].rstrip(b"\0")
        records.append((int.from_bytes(r[0:3], "little"), int.from_bytes(r[4:7], "little"),
                        text(9, 64), text(73, 255), text(330, 32)))
    return records


failures = []
for name in sorted(os.listdir(folder)):
    if not name.endswith(".gpx"):
        continue
    path = os.path.join(folder, name)
    with open(path, "rb") as f:
        gpx = gpxpy.parse(f.read().decode("utf-8-sig"))
    kind, options = "wpt", []
    if not gpx.waypoints and any(r.points for r in gpx.routes):
        kind, options = "rte", ["--routes"]
    elif not gpx.waypoints and any(s.points for t in gpx.tracks for s in t.segments):
        kind, options = "trk", ["--tracks"]
    expected, skipped = [], []
    for number, (point, label) in enumerate(points_of(gpx, kind), 1):
        record = expected_record(point, label)
        expected.append(record) if record else skipped.append(number)
    uam = os.path.join(work, name[:-4] + ".uam")
    if os.path.exists(uam):
        os.remove(uam)
    run = subprocess.run([*emulator, gpx2uam, "-q", "-f", *options, "-o", uam, path], capture_output=True,
                         text=True)
    named = [int(n) for n in re.findall(r"warning: waypoint (\d+) \(lat", run.stderr)]
    problems = []
    if named != skipped[:10]:
        problems.append(f"points named as skipped {named}, outside the grid by PROJ {skipped[:10]}")
    if not expected:
        if run.returncode != 1 or os.path.exists(uam):
            problems.append(f"no point inside, yet exit {run.returncode}: {run.stderr.strip()}")
    elif run.returncode != 0:
        problems.append(f"exit {run.returncode}: {run.stderr.strip()}")
    else:
        got = uam_records(uam)
        back = subprocess.run([*emulator, uam2gpx, "-q", "--utf8", "-o", "-", uam], capture_output=True,
                              check=True).stdout.decode("utf-8")
        for number, (want, wpt) in enumerate(zip(expected, gpxpy.parse(back).waypoints), 1):
            point = want[2]
            distance = geod.inv(point.longitude, point.latitude, wpt.longitude, wpt.latitude)[2]
            if distance > 1.0:
                problems.append(f"record {number} reads back at lat {wpt.latitude} lon "
                                f"{wpt.longitude}, {distance / 1000:.0f} km from lat "
                                f"{point.latitude} lon {point.longitude}")
        if len(got) != len(expected):
            problems.append(f"{len(got)} records for {len(expected)} points inside the grid")
        for number, (want, have) in enumerate(zip(expected, got), 1):
            if abs(want[0] - have[0]) > 1 or abs(want[1] - have[1]) > 1:
                problems.append(f"record {number} at E {have[0]} N {have[1]}, PROJ gives "
                                f"E {want[0]} N {want[1]}")
            for what, w, h in zip(("label", "description", "category"), want[3:], have[2:]):
                if w != h:
                    problems.append(f"record {number}'s {what} is {h!r}, expected {w!r}")
    summary = f"{name} ({' '.join(options) or 'waypoints'}: {len(expected)} inside, {len(skipped)} outside)"
    print(("ok   " if not problems else "FAIL ") + summary)
    for problem in problems[:8]:
        print("     " + problem)
    if problems:
        failures.append(name)

print(f"{sum(1 for n in os.listdir(folder) if n.endswith('.gpx')) - len(failures)} passed, "
      f"{len(failures)} failed")
sys.exit(1 if failures else 0)
