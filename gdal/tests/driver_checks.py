#!/usr/bin/python3
"""The UAM driver as GDAL's users meet it: ogrinfo and ogr2ogr, osgeo.ogr and
geopandas, against what uam2gpx and gpx2uam make of the same files.

    driver_checks.py BUILD_DIR WORK_DIR

GDAL finds the driver as the environment says (GDAL_DRIVER_PATH for a build
tree, nothing for the installed package)."""
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

from osgeo import gdal, ogr, osr

gdal.UseExceptions()
build, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
example = os.path.join(build, "examples", "poland.uam")
uam2gpx = os.path.join(build, "uam2gpx")
gpx2uam = os.path.join(build, "gpx2uam")
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True)
    # A signal (a crash) is never an answer to a bad file.
    check(result.returncode >= 0, "no crash: " + " ".join(command))
    return result


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write(name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


GPX = "{http://www.topografix.com/GPX/1/1}"
OVERLAY = "{http://www.topografix.com/GPX/gpx_overlay/0/3}"


def uam2gpx_waypoints(uam):
    """uam2gpx --utf8's waypoints: (lat, lon, name, desc, type, label) as printed."""
    gpx = os.path.join(work, "reference.gpx")
    subprocess.run([uam2gpx, "-q", "--utf8", "--threads", "1", "-o", gpx, uam], check=True)
    waypoints = []
    for wpt in ElementTree.parse(gpx).getroot().iter(GPX + "wpt"):
        text = lambda tag: wpt.findtext(tag, default="")
        waypoints.append((wpt.get("lat"), wpt.get("lon"), text(GPX + "name"), text(GPX + "desc"),
                          text(GPX + "type"), text(f".//{OVERLAY}label_text")))
    return waypoints


grid_positions = []  # (easting, northing) of the last driver_waypoints


def driver_waypoints(uam):
    """The same through the driver: grid metres taken to WGS 84 by PROJ."""
    grid = osr.SpatialReference()
    grid.ImportFromEPSG(2180)
    wgs84 = osr.SpatialReference()
    wgs84.ImportFromEPSG(4326)
    for srs in (grid, wgs84):
        srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    transform = osr.CoordinateTransformation(grid, wgs84)
    dataset = ogr.Open(uam)
    layer = dataset.GetLayer(0)
    waypoints = []
    grid_positions.clear()
    for feature in layer:
        point = feature.GetGeometryRef()
        grid_positions.append((point.GetX(), point.GetY()))
        lon, lat, _ = transform.TransformPoint(point.GetX(), point.GetY())
        waypoints.append(("%.6f" % lat, "%.6f" % lon, feature["name"], feature["description"],
                          feature["category"], feature["label"]))
    return waypoints


# --- ogrinfo on the example -------------------------------------------------
info = run("ogrinfo", "-ro", "-al", example)
check(info.returncode == 0 and "using driver `UAM' successful" in info.stdout, "ogrinfo opens the example")
check("Feature Count: 23" in info.stdout and info.stdout.count("OGRFeature(waypoints):") == 23,
      "23 features")
check('ID["EPSG",2180]' in info.stdout, "EPSG:2180")
check("Pałac Kultury" in info.stdout and "Średniowieczny dźwig portowy nad Motławą" in info.stdout,
      "Polish letters intact")
formats = run("ogrinfo", "--format", "UAM")
check("UAM waypoint file" in formats.stdout and "Extension: uam" in formats.stdout,
      "ogrinfo --format UAM describes the driver")

# Every text, name and position the driver gives is what uam2gpx prints.
reference = uam2gpx_waypoints(example)
check(driver_waypoints(example) == reference, "example: texts, names and WGS 84 as uam2gpx")

# --- the core's fault files -------------------------------------------------
whole = read_bytes(example)
count_24 = whole[:4] + struct.pack("<I", 24)[:3] + whole[7:]
faults = [
    # name, bytes, ogrinfo succeeds, text in ogrinfo's output (uam2gpx's own words)
    ("empty", b"", False, "unable to open"),
    ("only-signature", whole[:4], True, "Feature Count: 0"),
    ("short-record", whole[:-100], False, "file ends inside record 23 of 23"),
    ("count-beyond-file", count_24, False, "file ends before record 24 of 24"),
    ("filler-after-records", whole + bytes(100), True, "Feature Count: 23"),
    ("trailing-record", whole + bytes(362), True, "362 bytes after the 23 records"),
    ("wrong-signature", b"\x00" + whole[1:], False, "unable to open"),
]
for name, data, opens, words in faults:
    path = write(name + ".uam", data)
    result = run("ogrinfo", "-ro", "-al", "-so", path)
    said = result.stdout + result.stderr
    # GDAL 3.6's ogrinfo is "Unable to open datasource", 3.10's "unable to open".
    check((result.returncode == 0) == opens and words.lower() in said.lower(), f"fault {name}: {words}")
    converted = run(uam2gpx, "-q", "-o", os.path.join(work, name + ".gpx"), path)
    check((converted.returncode == 0) == opens, f"fault {name}: uam2gpx agrees")
    if name in ("short-record", "count-beyond-file", "trailing-record"):
        check(words in converted.stderr, f"fault {name}: uam2gpx says the same")

# --- round trips -----------------------------------------------------------
def ogr2ogr(*arguments):
    result = run("ogr2ogr", *arguments)
    check(result.returncode == 0, "ogr2ogr " + " ".join(arguments))
    return result

def same_file(path, expected, what):
    check(os.path.exists(path) and read_bytes(path) == read_bytes(expected), what)

gpkg = os.path.join(work, "poland.gpkg")
ogr2ogr("-f", "GPKG", gpkg, example)
back = os.path.join(work, "from-gpkg.uam")
ogr2ogr("-f", "UAM", back, gpkg)
same_file(back, example, "UAM -> GeoPackage -> UAM: the same bytes")

# GDAL's GPX driver takes fields beyond GPX's own as extensions, and
# positions as they are: WGS 84 asked for.
gdal_gpx = os.path.join(work, "gdal.gpx")
ogr2ogr("-f", "GPX", "-dsco", "GPX_USE_EXTENSIONS=YES", "-t_srs", "EPSG:4326", gdal_gpx, example)
back = os.path.join(work, "from-gdal-gpx.uam")
ogr2ogr("-f", "UAM", "-oo", "GPX_USE_EXTENSIONS=YES", back, gdal_gpx)
same_file(back, example, "UAM -> GPX (GDAL) -> UAM: the same bytes")

# uam2gpx's GPX through GDAL gives what gpx2uam gives.
ours = os.path.join(work, "reference.gpx")
by_gpx2uam = os.path.join(work, "by-gpx2uam.uam")
subprocess.run([gpx2uam, "-q", "-o", by_gpx2uam, ours], check=True)
by_gdal = os.path.join(work, "by-gdal.uam")
ogr2ogr("-f", "UAM", "-oo", "GPX_USE_EXTENSIONS=YES", by_gdal, ours)
same_file(by_gdal, by_gpx2uam, "GPX -> UAM through GDAL as gpx2uam")

# The same GPX bytes through gpx2uam and ogr2ogr -f UAM: the same UAM bytes,
# the same refusals and the same warning lines, point by point (far points
# read back 180 degrees away and are skipped; a file of tracks alone is
# refused; a latitude or longitude out of range is refused, in ogr2ogr for
# its feature, which has no line to name).
def gpx_file(name, body):
    return write(name, ('<?xml version="1.0" encoding="UTF-8"?>\n'
                        '<gpx version="1.1" creator="checks" xmlns="http://www.topografix.com/GPX/1/1">\n'
                        + body + '</gpx>\n').encode())


def gpx2uam_said(result):
    """gpx2uam's warnings and its refusal, without the program and the file."""
    warnings, refusals = [], []
    for line in result.stderr.splitlines():
        _, _, rest = line.partition(": ")
        _, _, rest = rest.partition(": ")
        if rest.startswith("warning: "):
            warnings.append(rest[len("warning: "):])
        elif rest:
            refusals.append(rest)
    return warnings, refusals


def ogr2ogr_said(result):
    """The driver's warnings and failures as ogr2ogr prints them."""
    warnings = [m.group(1) for m in re.finditer(r"^Warning \d+: UAM: (.*)$", result.stderr, re.M)]
    refusals = [m.group(1) for m in re.finditer(r"^ERROR \d+: UAM: (.*)$", result.stderr, re.M)]
    return warnings, refusals


track = '<trk><name>Szlak</name><trkseg><trkpt lat="52.1" lon="19.5"/><trkpt lat="52.2" lon="19.6"/></trkseg></trk>\n'
same_way_back = [
    # name, body, gpx2uam converts
    ("far-points", '<wpt lat="52.2297" lon="21.0122"><name>Warszawa</name></wpt>\n'
                   '<wpt lat="35.68" lon="139.69"><name>Tokyo</name></wpt>\n'
                   '<wpt lat="21.3069" lon="-157.8583"><name>Honolulu</name></wpt>\n'
                   '<wpt lat="52" lon="-160"><name>Alaska</name></wpt>\n'
                   '<wpt lat="-40" lon="179.5"><name>Antypody</name></wpt>\n'
                   '<wpt lat="50.06" lon="19.94"><name>Kraków ✓</name></wpt>\n' + track, True),
    ("tracks-only", track, False),
    ("all-far", '<wpt lat="35.68" lon="139.69"><name>Tokyo</name></wpt>\n' + track, False),
]
for name, body, converts in same_way_back:
    source = gpx_file(name + ".gpx", body)
    by_gpx2uam = os.path.join(work, name + ".gpx2uam.uam")
    by_gdal = os.path.join(work, name + ".gdal.uam")
    core = run(gpx2uam, "-q", "-o", by_gpx2uam, source)
    driver = run("ogr2ogr", "-f", "UAM", by_gdal, source)
    check((core.returncode == 0) == converts and (driver.returncode == 0) == converts,
          f"{name}: gpx2uam and ogr2ogr -f UAM both " + ("convert" if converts else "refuse"))
    check(os.path.exists(by_gdal) == converts
          and (not converts or read_bytes(by_gdal) == read_bytes(by_gpx2uam)),
          f"{name}: " + ("the same UAM bytes" if converts else "no UAM file from either"))
    if converts:
        # Warszawa and Kraków alone: the far points are not in the file.
        check(read_bytes(by_gdal)[4:7] == struct.pack("<I", 2)[:3], f"{name}: 2 records")
    check(not [n for n in os.listdir(work) if n.startswith(name + ".gdal.uam.")], f"{name}: no temporary left")
    ours, theirs = gpx2uam_said(core), ogr2ogr_said(driver)
    check(ours == theirs and (ours[0] or ours[1]), f"{name}: the same warnings and refusals {theirs}")

for name, attributes, words in [("lat-91", 'lat="91" lon="19"', 'waypoint 2: lat "91" is outside -90 to 90'),
                                ("lat-120", 'lat="120" lon="19"', 'waypoint 2: lat "120" is outside -90 to 90'),
                                ("lon-200", 'lat="52" lon="200"', 'waypoint 2: lon "200" is outside -180 to 180')]:
    source = gpx_file(name + ".gpx", '<wpt lat="52.2297" lon="21.0122"/>\n<wpt ' + attributes + '/>\n')
    by_gdal = os.path.join(work, name + ".gdal.uam")
    core = run(gpx2uam, "-q", "-o", os.path.join(work, name + ".gpx2uam.uam"), source)
    driver = run("ogr2ogr", "-f", "UAM", by_gdal, source)
    refusal = gpx2uam_said(core)[1]
    check(core.returncode != 0 and refusal == ["line 4, column 1: " + words], f"{name}: gpx2uam refuses it")
    check(driver.returncode != 0 and ogr2ogr_said(driver)[1] == [words] and not os.path.exists(by_gdal),
          f"{name}: ogr2ogr -f UAM fails its feature with the same reason and writes nothing")

# Writing from the API: a point outside the grid skipped and told; a file
# whose points all lie outside is not made (GDAL itself removes an earlier
# file of the name before it creates one).
def write_points(path, points, srs_code=4326):
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(srs_code)
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    dataset = ogr.GetDriverByName("UAM").CreateDataSource(path)
    layer = dataset.CreateLayer("waypoints", srs, ogr.wkbPoint)
    layer.CreateField(ogr.FieldDefn("label", ogr.OFTString))
    for x, y, label in points:
        feature = ogr.Feature(layer.GetLayerDefn())
        feature["label"] = label
        if x is not None:
            feature.SetGeometry(ogr.CreateGeometryFromWkt(f"POINT ({x} {y})"))
        layer.CreateFeature(feature)
    said.clear()
    # A failure on closing goes to the handler: GDAL 3.10's bindings would
    # make it an exception, which a dataset let go cannot raise.
    gdal.DontUseExceptions()
    dataset = None
    gdal.UseExceptions()
    return " | ".join(said)

said = []
gdal.PushErrorHandler(lambda _class, _number, message: said.append(message))
api = os.path.join(work, "api.uam")
told = write_points(api, [(21.0, 52.2, "Zażółć gęślą jaźń"), (-120.0, 40.0, "far"), (19.0, 50.0, "ñ"),
                          (None, None, "no point")])
check("1 waypoint outside the grid skipped" in told and "1 character that Windows-1250 lacks replaced" in told
      and "1 feature without a point skipped" in told,
      "points outside the grid and features without one are skipped and told")
# The dataset kept while its layer is used: GDAL 3.6's bindings do not.
written_dataset = ogr.Open(api)
written = written_dataset.GetLayer(0)
check(written.GetFeatureCount() == 2 and written.GetFeature(0)["label"] == "Zażółć gęślą jaźń"
      and written.GetFeature(1)["label"] == "n", "the others written, texts as gpx2uam writes them")
nothing = os.path.join(work, "outside.uam")
told = write_points(nothing, [(-120.0, 40.0, "far")])
check("no waypoint" in told and not os.path.exists(nothing) and
      not [name for name in os.listdir(work) if "outside" in name],
      "all outside: no file made, no temporary left")
write_points(os.path.join(work, "grid.uam"), [(566942.4, 243389.5, "x")], 2180)
grid_dataset = ogr.Open(os.path.join(work, "grid.uam"))
grid_feature = grid_dataset.GetLayer(0).GetFeature(0)
grid_point = grid_feature.GetGeometryRef()
check((grid_point.GetX(), grid_point.GetY()) == (566942, 243390), "EPSG:2180 rounded half away from zero")
gdal.PopErrorHandler()

# --- 100,000 generated records spread over the grid --------------------------
generated = os.path.join(work, "random.uam")
subprocess.run([os.path.join(build, "uam_generate"), "--records", "100000", "--random", "7", generated],
               check=True)
# The generator spreads positions over all of its 24 bits; where the grid
# is meant for (EPSG:2180's area of use, Poland) the two agree to the last
# printed digit, far beyond it the core's series and PROJ's part (a grid
# position may even fold back into Poland's degrees by one of them).
ours, theirs = uam2gpx_waypoints(generated), driver_waypoints(generated)
check(len(ours) == len(theirs) == 100000, "100,000 records through both")
# The grid's extent over Poland's area of use, in whole kilometres.
inside = [i for i, (x, y) in enumerate(grid_positions)
          if 140000 <= x <= 880000 and 120000 <= y <= 910000]
differ = [i for i in inside if ours[i][:2] != theirs[i][:2]]
check(len(inside) > 5000 and not differ,
      f"{len(inside)} positions in Poland: WGS 84 to six decimals as uam2gpx"
      + (f" (first differing record {differ[0]}: {ours[differ[0]][:2]} {theirs[differ[0]][:2]})" if differ else ""))
check(all(o[2:] == t[2:] for o, t in zip(ours, theirs)), "100,000 names and texts as uam2gpx")

# --- Python's readers --------------------------------------------------------
dataset = ogr.Open(example)
layer = dataset.GetLayer(0)
check(layer.GetFeatureCount() == 23 and layer.GetSpatialRef().GetAuthorityCode(None) == "2180",
      "osgeo.ogr reads the example")
check(layer.GetFeature(22) is not None and layer.GetFeature(1)["label"] == "Pałac Kultury",
      "osgeo.ogr: features by FID, backwards too")
import fiona
import geopandas

# Fiona opens only the drivers it lists; GDAL itself finds the file's.
fiona.supported_drivers["UAM"] = "rw"
frame = geopandas.read_file(example)
check(len(frame) == 23 and frame.crs.to_epsg() == 2180 and frame.geometry.iloc[0].x == 566942,
      "geopandas.read_file reads the example")
check(list(frame["description"]).count(reference[2][3]) == 1, "geopandas keeps the Polish letters")

print(f"{len(failures)} failed" if failures else "all passed")
sys.exit(1 if failures else 0)
