#!/usr/bin/python3
"""The UAM driver as GDAL's users meet it: ogrinfo and ogr2ogr, osgeo.ogr and
geopandas, against what uam2gpx and gpx2uam make of the same files.

    driver_checks.py BUILD_DIR WORK_DIR TEST_OGRSF

GDAL finds the driver as the environment says (GDAL_DRIVER_PATH for a build
tree, nothing for the installed package). TEST_OGRSF is GDAL's conformance
tool, built by scripts/build-test-ogrsf.sh."""
import contextlib
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

from osgeo import gdal, ogr, osr

gdal.UseExceptions()
build, work, test_ogrsf = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
os.makedirs(work, exist_ok=True)
example = os.path.join(build, "examples", "poland.uam")
uam2gpx = os.path.join(build, "uam2gpx")
gpx2uam = os.path.join(build, "gpx2uam")
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def run(*command, cwd=None):
    result = subprocess.run(command, capture_output=True, text=True, cwd=cwd)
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

# A Shapefile keeps ten letters of a field's name: "descriptio".
shapefile = os.path.join(work, "shapefile")
ogr2ogr("-f", "ESRI Shapefile", "-lco", "ENCODING=UTF-8", shapefile, example)
back = os.path.join(work, "from-shapefile.uam")
ogr2ogr("-f", "UAM", back, os.path.join(shapefile, "waypoints.shp"))
same_file(back, example, "UAM -> Shapefile -> UAM: the same bytes, descriptions too")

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

# The same GPX bytes through gpx2uam and ogr2ogr -f UAM -skipfailures: the
# same UAM bytes, refusals and lines told, point by point (far points read
# back 180 degrees away and fail their features, which gpx2uam names as
# skipped; a file of tracks alone is refused; a latitude or longitude out of
# range fails its feature, which has no line to name). Without
# -skipfailures ogr2ogr stops at the first feature that fails, and no file
# is made.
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


def told_in_order(stderr, prefix):
    """Every line of the driver or of gpx2uam, warning or failure, in order."""
    lines = []
    for line in stderr.splitlines():
        if prefix == "UAM: ":
            found = re.match(r"^(?:Warning|ERROR) \d+: UAM: (.*)$", line)
            if found:
                lines.append(found.group(1))
        elif line.startswith(prefix):
            rest = line[len(prefix):]
            lines.append(rest[len("warning: "):] if rest.startswith("warning: ") else rest)
    return lines


def stopped(name, source, first_failure):
    """ogr2ogr without -skipfailures: it fails at the first feature that
    fails, with its reason, and no file is made."""
    target = os.path.join(work, name + ".stopped.uam")
    driver = run("ogr2ogr", "-f", "UAM", target, source)
    check(driver.returncode != 0 and first_failure in ogr2ogr_said(driver)[1]
          and "the file is not written: writing stopped at a feature that could not be written"
          in ogr2ogr_said(driver)[1] and not os.path.exists(target)
          and not [n for n in os.listdir(work) if n.startswith(name + ".stopped.uam.")],
          f"{name}: ogr2ogr stops at {first_failure!r} and makes no file")


track = '<trk><name>Szlak</name><trkseg><trkpt lat="52.1" lon="19.5"/><trkpt lat="52.2" lon="19.6"/></trkseg></trk>\n'
same_way_back = [
    # name, body, gpx2uam converts
    # GPX's other elements are passed over unsaid, by both.
    ("far-points", '<wpt lat="52.2297" lon="21.0122"><ele>100</ele><time>2024-05-01T10:00:00Z</time>'
                   '<name>Warszawa</name><link href="https://example.org/"><text>x</text></link>'
                   '<sym>Dot</sym></wpt>\n'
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
    driver = run("ogr2ogr", "-skipfailures", "-f", "UAM", by_gdal, source)
    check((core.returncode == 0) == converts and (driver.returncode == 0) == converts,
          f"{name}: gpx2uam and ogr2ogr -f UAM -skipfailures both " + ("convert" if converts else "refuse"))
    check(os.path.exists(by_gdal) == converts
          and (not converts or read_bytes(by_gdal) == read_bytes(by_gpx2uam)),
          f"{name}: " + ("the same UAM bytes" if converts else "no UAM file from either"))
    if converts:
        # Warszawa and Kraków alone: the far points are not in the file.
        check(read_bytes(by_gdal)[4:7] == struct.pack("<I", 2)[:3], f"{name}: 2 records")
    check(not [n for n in os.listdir(work) if n.startswith(name + ".gdal.uam.")], f"{name}: no temporary left")
    ours, theirs = told_in_order(core.stderr, f"gpx2uam: {source}: "), told_in_order(driver.stderr, "UAM: ")
    check(ours == theirs and ours, f"{name}: the same lines told {theirs}")
    # The features failed, then the summary in warnings, as gpx2uam warns;
    # the refusal a failure.
    warned, errors = ogr2ogr_said(driver)
    core_warned, core_refused = gpx2uam_said(core)
    features_failed = len(errors) - len(core_refused)
    check(warned == core_warned[features_failed:] and errors[features_failed:] == core_refused,
          f"{name}: each told as a warning or a failure")
    if "far" in name:
        stopped(name, source, ours[0])

for name, attributes, words in [("lat-91", 'lat="91" lon="19"', 'waypoint 2: lat "91" is outside -90 to 90'),
                                ("lat-120", 'lat="120" lon="19"', 'waypoint 2: lat "120" is outside -90 to 90'),
                                ("lon-200", 'lat="52" lon="200"', 'waypoint 2: lon "200" is outside -180 to 180')]:
    source = gpx_file(name + ".gpx", '<wpt lat="52.2297" lon="21.0122"/>\n<wpt ' + attributes + '/>\n')
    core = run(gpx2uam, "-q", "-o", os.path.join(work, name + ".gpx2uam.uam"), source)
    refusal = gpx2uam_said(core)[1]
    check(core.returncode != 0 and refusal == ["line 4, column 1: " + words], f"{name}: gpx2uam refuses it")
    stopped(name, source, words)
    # Skipped, the file holds the other waypoint and the summary counts it.
    by_gdal = os.path.join(work, name + ".gdal.uam")
    driver = run("ogr2ogr", "-skipfailures", "-f", "UAM", by_gdal, source)
    check(driver.returncode == 0 and ogr2ogr_said(driver) ==
          (["1 feature with a latitude or longitude out of range skipped"], [words])
          and read_bytes(by_gdal)[4:7] == struct.pack("<I", 1)[:3],
          f"{name}: ogr2ogr -skipfailures writes the other waypoint and counts the one left out")

# Writing from the API: a feature that cannot be written fails, as in
# GDAL's drivers, and the others are written; the summary at close counts
# what was left out; a file whose points all lie outside is not made (GDAL
# itself removes an earlier file of the name before it creates one).
def srs_of(code, traditional=True):
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(code)
    if traditional:
        srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return srs


said = []  # what GDAL said inside the last told_to_handler()


@contextlib.contextmanager
def told_to_handler():
    """GDAL's errors and warnings inside go to said, each failure a return
    code: GDAL 3.10's bindings would raise an error where 3.6's give it to
    the handler, and one at close cannot be raised from a destructor."""
    said.clear()
    gdal.PushErrorHandler(lambda _class, _number, message: said.append(message))
    gdal.DontUseExceptions()
    try:
        yield
    finally:
        gdal.UseExceptions()
        gdal.PopErrorHandler()


def write_points(path, points, srs=None, fields=("label",)):
    """Writes (WKT or None, {field: text}) features; gives the indexes of
    those that failed, all that was told, and the layer's axis mapping."""
    with told_to_handler():
        dataset = ogr.GetDriverByName("UAM").CreateDataSource(path)
        layer = dataset.CreateLayer("waypoints", srs or srs_of(4326), ogr.wkbPoint)
        mapping = layer.GetSpatialRef().GetDataAxisToSRSAxisMapping()
        for name in fields:
            layer.CreateField(ogr.FieldDefn(name, ogr.OFTString))
        failed = []
        for i, (wkt, values) in enumerate(points):
            feature = ogr.Feature(layer.GetLayerDefn())
            for name, value in values.items():
                feature[name] = value
            if wkt is not None:
                feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
            if layer.CreateFeature(feature) != 0:
                failed.append(i)
        feature = layer = dataset = None
    return failed, " | ".join(said), mapping


def record_texts(path):
    """(label, description, category) of each record, as the driver reads them."""
    dataset = ogr.Open(path)
    return [(f["label"], f["description"], f["category"]) for f in dataset.GetLayer(0)]


api = os.path.join(work, "api.uam")
failed, told, _ = write_points(api, [("POINT (21.0 52.2)", {"label": "Zażółć gęślą jaźń"}),
                                     ("POINT (-120.0 40.0)", {"label": "far"}),
                                     ("POINT (19.0 50.0)", {"label": "ñ"}),
                                     (None, {"label": "no point"}), ("POINT EMPTY", {"label": "empty"})])
check(failed == [1, 3, 4] and "waypoint 2 (lat 40.000000, lon -120.000000) lies outside the grid" in told
      and told.count("a feature without a point is left out: a UAM file holds only points") == 2,
      "a point outside the grid and features without one fail, each with its reason")
check("1 waypoint outside the grid skipped" in told and "1 character that Windows-1250 lacks replaced" in told
      and "2 features without a point skipped" in told, "the summary at close counts them")
# The dataset kept while its layer is used: GDAL 3.6's bindings do not.
written_dataset = ogr.Open(api)
written = written_dataset.GetLayer(0)
check(written.GetFeatureCount() == 2 and written.GetFeature(0)["label"] == "Zażółć gęślą jaźń"
      and written.GetFeature(1)["label"] == "n", "the others written, texts as gpx2uam writes them")
nothing = os.path.join(work, "outside.uam")
failed, told, _ = write_points(nothing, [("POINT (-120.0 40.0)", {"label": "far"})])
check(failed == [0] and "no waypoint" in told and not os.path.exists(nothing) and
      not [name for name in os.listdir(work) if "outside" in name],
      "all outside: no file made, no temporary left")
write_points(os.path.join(work, "grid.uam"), [("POINT (566942.4 243389.5)", {})], srs_of(2180))
grid_dataset = ogr.Open(os.path.join(work, "grid.uam"))
grid_feature = grid_dataset.GetLayer(0).GetFeature(0)
grid_point = grid_feature.GetGeometryRef()
check((grid_point.GetX(), grid_point.GetY()) == (566942, 243390), "EPSG:2180 rounded half away from zero")

# Axis order. GDAL 3's default order is the authority's, which for
# EPSG:2180 puts the northing first; GeoPackage and Shapefile report x the
# easting whatever is asked, and give a point back as written.
authority = os.path.join(work, "authority-2180.uam")
_, _, mapping = write_points(authority, [("POINT (566942 243390)", {})], srs_of(2180, traditional=False))
authority_dataset = ogr.Open(authority)
authority_feature = authority_dataset.GetLayer(0).GetFeature(0)
check(mapping == [2, 1] and authority_feature.GetGeometryRef().ExportToWkt() == "POINT (566942 243390)",
      "EPSG:2180 in the authority's order: the layer reports x the easting, the point comes back as written")
# EPSG:4326 in its authority's order, latitude first, is taken as such.
by_lat_lon, by_lon_lat = os.path.join(work, "lat-lon.uam"), os.path.join(work, "lon-lat.uam")
_, _, lat_lon_mapping = write_points(by_lat_lon, [("POINT (50.054004 19.935405)", {})], srs_of(4326, False))
_, _, lon_lat_mapping = write_points(by_lon_lat, [("POINT (19.935405 50.054004)", {})], srs_of(4326))
lat_lon_dataset = ogr.Open(by_lat_lon)
lat_lon_feature = lat_lon_dataset.GetLayer(0).GetFeature(0)
lat_lon_point = lat_lon_feature.GetGeometryRef()
check(lat_lon_mapping == [1, 2] and lon_lat_mapping == [2, 1] and read_bytes(by_lat_lon) == read_bytes(by_lon_lat)
      and 400000 < lat_lon_point.GetX() < 600000 and 200000 < lat_lon_point.GetY() < 300000,
      "EPSG:4326 latitude first: the layer reports that order and the point lands in Kraków")

# A layer without a coordinate system is refused rather than read as grid
# metres, and no file is made.
no_srs = os.path.join(work, "no-srs.uam")
with told_to_handler():
    no_srs_dataset = ogr.GetDriverByName("UAM").CreateDataSource(no_srs)
    no_srs_layer = no_srs_dataset.CreateLayer("waypoints", None, ogr.wkbPoint)
    no_srs_dataset = None
check(no_srs_layer is None and any("-a_srs" in m and "-s_srs" in m for m in said) and not os.path.exists(no_srs),
      "a layer without a coordinate system is refused, naming -a_srs and -s_srs")

# Fields by the names other formats give them; one that fills nothing is
# named once for the layer, GPX's own elements that gpx2uam passes over
# aside.
text_fields = [
    # fields, the record's (label, description, category)
    ({"Name": "Wawel", "Description": "Zamek"}, ("Wawel", "Zamek", "")),  # KML
    ({"name": "Wawel", "desc": "Zamek", "cmt": "no", "type": "Zabytek"}, ("Wawel", "Zamek", "Zabytek")),  # GPX
    ({"cmt": "Zamek"}, ("", "Zamek", "")),
    ({"label": "Wawel", "descriptio": "Zamek", "category": "Zabytek"}, ("Wawel", "Zamek", "Zabytek")),  # Shapefile
    ({"ogr_label": "Wawel", "ogr_description": "Zamek", "ogr_category": "Zabytek"}, ("Wawel", "Zamek", "Zabytek")),
]
for values, texts in text_fields:
    path = os.path.join(work, "fields.uam")
    failed, told, _ = write_points(path, [("POINT (566942 243390)", values)], srs_of(2180), fields=list(values))
    check(not failed and record_texts(path) == [texts] and "left out" not in told,
          f"fields {sorted(values)}: {texts}")
path = os.path.join(work, "untaken.uam")
failed, told, _ = write_points(path, [("POINT (566942 243390)", {"label": "a", "height": "10", "sym": "Dot"})] * 2,
                               srs_of(2180), fields=["label", "height", "sym", "note"])
check(said == ["UAM: field height, note is left out: a UAM record holds a label, a description and a category"]
      or said == ["UAM: fields height, note are left out: a UAM record holds a label, a description and a category"],
      f"fields that fill nothing named once: {said}")

# The same from ogr2ogr: a CSV of longitudes and latitudes has no
# coordinate system until given one.
csv = write("lon-lat.csv", "lon,lat,name\n19.935405,50.054004,Wawel\n".encode())
csv_options = ["-oo", "X_POSSIBLE_NAMES=lon", "-oo", "Y_POSSIBLE_NAMES=lat"]
from_csv = os.path.join(work, "from-csv.uam")
refused = run("ogr2ogr", "-f", "UAM", from_csv, csv, *csv_options)
check(refused.returncode != 0 and "-a_srs" in refused.stderr and not os.path.exists(from_csv),
      "ogr2ogr: a CSV without a coordinate system is refused and no file made")
given = run("ogr2ogr", "-f", "UAM", "-a_srs", "EPSG:4326", from_csv, csv, *csv_options)
wawel = os.path.join(work, "wawel.gpx2uam.uam")
subprocess.run([gpx2uam, "-q", "-o", wawel, gpx_file("wawel.gpx", '<wpt lat="50.054004" lon="19.935405"><name>Wawel</name></wpt>\n')],
               check=True)
check(given.returncode == 0 and read_bytes(from_csv) == read_bytes(wawel)
      and "fields lon, lat are left out" in given.stderr, "with -a_srs EPSG:4326 it is the waypoint gpx2uam writes")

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

# --- features by FID, the extent, fields ignored ------------------------------
# Names that need the counters: past 9999 the blank category's names meet
# "1"'s and "A"'s meet "A1"'s, and labels repeat.
meeting_listing = write("meeting.tsv", "".join(
    f"{label}\t{description}\t{category}\t{northing}\t{easting}\n"
    for label, description, category, northing, easting in [
        ("Zamek", "", "", 250000, 500000), ("Zamek", "Wieża", "1", 700000, 450000),
        ("Brama", "", "A", 500000, 750000), ("Brama", "", "A", 220000, 600000),
        ("Brama", "", "A", 600000, 700000), ("Most", "nad Wisłą", "A1", 300000, 300000),
        ("", "", "Ab", 400000, 400000), ("Źródło", "", "Ścieżka", 600000, 500000),
        ("", "", "", 450000, 350000), ("", "", "", 550000, 250000), ("", "", "10", 650000, 450000)]
).encode())
meeting = os.path.join(work, "meeting.uam")
meeting_count = 50000
subprocess.run([os.path.join(build, "uam_generate"), "--records", str(meeting_count), meeting_listing,
                meeting], check=True)


def feature_row(feature):
    geometry = feature.GetGeometryRef()
    return (feature.GetFID(), *(feature[name] if feature.IsFieldSet(name) else None
                                for name in ("label", "description", "category", "name")),
            None if geometry is None else (geometry.GetX(), geometry.GetY()))


in_turn_dataset = ogr.Open(meeting)
in_turn = [feature_row(feature) for feature in in_turn_dataset.GetLayer(0)]
check([row[4] for row in in_turn] == [w[2] for w in uam2gpx_waypoints(meeting)],
      "names that need the counters read in turn as uam2gpx gives them")
import random
order = list(range(meeting_count))
random.Random(29).shuffle(order)
by_fid_dataset = ogr.Open(meeting)
by_fid = by_fid_dataset.GetLayer(0)
check(all(feature_row(by_fid.GetFeature(fid)) == in_turn[fid] for fid in order),
      "every feature by FID in a random order as read in turn, names included")

# Ignored fields and geometry are not made; the names given after them stay exact.
ignoring_dataset = ogr.Open(meeting)
ignoring = ignoring_dataset.GetLayer(0)
for ignored in (["name"], ["label", "description", "category", "name"], ["OGR_GEOMETRY"], []):
    ignoring.SetIgnoredFields(ignored)
    expected = lambda fid: tuple(None if i > 0 and (["label", "description", "category", "name",
                                                    "OGR_GEOMETRY"][i - 1] in ignored) else v
                                 for i, v in enumerate(in_turn[fid]))
    ignoring.ResetReading()
    rows = [feature_row(ignoring.GetNextFeature()) for _ in range(3000)]
    picked = order[:300] if ignored else order[:3000]
    check(rows == [expected(fid) for fid in range(3000)]
          and all(feature_row(ignoring.GetFeature(fid)) == expected(fid) for fid in picked),
          f"ignoring {ignored or 'nothing'}: in turn and by FID, the rest as read")

# GetExtent without force: known once every feature has been read, else
# said to be unknown, the envelope left with defined values (through the C
# API, whose caller's envelope may hold anything).
import ctypes
import ctypes.util

libgdal = ctypes.CDLL(ctypes.util.find_library("gdal"))
libgdal.OGR_L_GetExtent.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]


class Envelope(ctypes.Structure):
    _fields_ = [(side, ctypes.c_double) for side in ("MinX", "MaxX", "MinY", "MaxY")]


def c_extent(layer, force):
    envelope = Envelope(-7.0, -7.0, -7.0, -7.0)
    error = libgdal.OGR_L_GetExtent(int(layer.this), ctypes.byref(envelope), force)
    return error, (envelope.MinX, envelope.MaxX, envelope.MinY, envelope.MaxY)


xs = [row[5][0] for row in in_turn]
ys = [row[5][1] for row in in_turn]
whole_extent = (min(xs), max(xs), min(ys), max(ys))
unread_dataset = ogr.Open(meeting)
empty_dataset = ogr.Open(os.path.join(work, "only-signature.uam"))
for what, layer, force, answer in [
        ("unread, not forced", unread_dataset.GetLayer(0), 0, (6, (0.0, 0.0, 0.0, 0.0))),
        ("read in turn, not forced", in_turn_dataset.GetLayer(0), 0, (0, whole_extent)),
        ("unread, forced", unread_dataset.GetLayer(0), 1, (0, whole_extent)),
        ("empty, forced", empty_dataset.GetLayer(0), 1, (6, (0.0, 0.0, 0.0, 0.0)))]:
    check(c_extent(layer, force) == answer, f"GetExtent {what}: {answer}")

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

# --- the driver as GDAL declares it -------------------------------------------
driver = ogr.GetDriverByName("UAM")
metadata = driver.GetMetadata()
check(all(metadata.get(item) == "YES" for item in ("DCAP_VECTOR", "DCAP_CREATE", "DCAP_VIRTUALIO",
                                                  "DCAP_CREATE_LAYER", "DCAP_CREATE_FIELD")),
      "the driver declares vector, create, virtual I/O, create layer and create field")
check(metadata.get("DMD_CREATIONFIELDDATATYPES") == "String"
      and "OGRSQL" in metadata.get("DMD_SUPPORTED_SQL_DIALECTS", "").split(),
      "texts alone stored, the SQL dialects named")
option_lists = [metadata.get(item) for item in ("DMD_OPENOPTIONLIST", "DMD_CREATIONOPTIONLIST",
                                                "DS_LAYER_CREATIONOPTIONLIST")]
check(all(text is not None and len(ElementTree.fromstring(text)) == 0 for text in option_lists),
      "empty open, creation and layer creation option lists")
with told_to_handler():
    gdal.OpenEx(example, gdal.OF_VECTOR, open_options=["NO_SUCH=YES"])
check(any("NO_SUCH" in message for message in said), "an unknown open option is warned of")
help_page = metadata.get("DMD_HELPTOPIC", "")
installed = "GDAL_DRIVER_PATH" not in os.environ
here = os.path.dirname(os.path.abspath(__file__))
check(help_page.endswith("/uam.html") and os.path.isfile(
          help_page if installed else os.path.join(here, "..", "uam.html")),
      f"the help page {help_page} exists" + ("" if installed else " (in the source)"))
example_dataset = ogr.Open(example)
definition = example_dataset.GetLayer(0).GetLayerDefn()
widths = {definition.GetFieldDefn(i).GetName(): definition.GetFieldDefn(i).GetWidth()
          for i in range(definition.GetFieldCount())}
check(widths == {"label": 64, "description": 255, "category": 32, "name": 0},
      f"string fields as wide as the record's: {widths}")

# --- GDAL's virtual file systems ------------------------------------------------
gdal.VectorTranslate("/vsimem/checks/poland.uam", gpkg, format="UAM")
handle = gdal.VSIFOpenL("/vsimem/checks/poland.uam", "rb")
in_memory = gdal.VSIFReadL(1, 1 << 20, handle) if handle else b""
if handle:
    gdal.VSIFCloseL(handle)
check(in_memory == whole and gdal.ReadDir("/vsimem/checks") == ["poland.uam"],
      "/vsimem/: the same bytes as a file on disk, no temporary left")
gdal.Unlink("/vsimem/checks/poland.uam")
zipped = os.path.join(work, "poland.zip")
gdal.VectorTranslate(f"/vsizip/{zipped}/poland.uam", gpkg, format="UAM")
import zipfile
with zipfile.ZipFile(zipped) as archive:
    check(archive.namelist() == ["poland.uam"] and archive.read("poland.uam") == whole,
          "/vsizip/: the same bytes as a file on disk")
zipped_dataset = ogr.Open(f"/vsizip/{zipped}/poland.uam")
check(zipped_dataset is not None and zipped_dataset.GetLayer(0).GetFeatureCount() == 23,
      "/vsizip/: read back")
check(not [name for name in gdal.ReadDir("/vsimem/") or [] if name.startswith("trallix")],
      "/vsizip/: no temporary left in /vsimem/")
zipped_dataset = None

# --- appending to a UAM file opened for update ------------------------------------
def records(data):
    return struct.unpack("<I", data[4:7] + b"\0")[0], data[8:]

for name, options in [("append", ["-append"]), ("update", ["-update", "-append"])]:
    target = os.path.join(work, name + ".uam")
    shutil.copy(example, target)
    ogr2ogr(*options, "-nln", "waypoints", target, gpkg)
    count, body = records(read_bytes(target))
    check(count == 46 and body == whole[8:] * 2 and read_bytes(target)[:4] == whole[:4],
          f"ogr2ogr {' '.join(options)}: 23 records after the 23 unchanged, the count 46")

def append_points(path, points):
    """Adds grid points through osgeo.ogr, as GDAL's writers do; what GDAL said."""
    with told_to_handler():
        dataset = gdal.OpenEx(path, gdal.OF_VECTOR | gdal.OF_UPDATE)
        layer = dataset.GetLayer(0)
        fids = []
        for x, y, label in points:
            feature = ogr.Feature(layer.GetLayerDefn())
            feature["label"] = label
            feature.SetGeometry(ogr.CreateGeometryFromWkt(f"POINT ({x} {y})"))
            layer.CreateFeature(feature)
            fids.append(feature.GetFID())
        dataset = layer = None
    return fids, " | ".join(said)

target = os.path.join(work, "api-append.uam")
shutil.copy(example, target)
fids, told = append_points(target, [(566942, 243390, "Zażółć"), (2e7, 2e7, "far")])
count, body = records(read_bytes(target))
appended = ogr.Open(target)
check(fids[0] == 23 and count == 24 and body[:len(whole) - 8] == whole[8:]
      and appended.GetLayer(0).GetFeature(23)["label"] == "Zażółć"
      and "1 waypoint outside the grid skipped" in told,
      "osgeo.ogr: a point added as record 24 by the way back's rules, one outside told")
appended = None
# Opened for update and closed with nothing added, even bytes after the
# records stay.
target = write("update-nothing.uam", whole + bytes(100))
append_points(target, [])
check(read_bytes(target) == whole + bytes(100), "nothing added: the file as it was, to the byte")
# A run the way back refuses, and one whose writing fails after records are
# in (the file may grow by no more than 100 records): the file as it was.
target = os.path.join(work, "refused-append.uam")
shutil.copy(example, target)
_, told = append_points(target, [(2e7, 2e7, "far")])
check(read_bytes(target) == whole and "no waypoint" in told, "all outside: the file as it was")
target = os.path.join(work, "full-append.uam")
shutil.copy(example, target)
def small_files():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (len(whole) + 100 * 362,) * 2)
script = ("from osgeo import gdal, ogr\n"
          f"dataset = gdal.OpenEx({target!r}, gdal.OF_VECTOR | gdal.OF_UPDATE)\n"
          "layer = dataset.GetLayer(0)\n"
          "for i in range(10000):\n"
          "    feature = ogr.Feature(layer.GetLayerDefn())\n"
          "    feature.SetGeometry(ogr.CreateGeometryFromWkt('POINT (566942 243390)'))\n"
          "    layer.CreateFeature(feature)\n"
          "dataset = None\n")
full = subprocess.run(["/usr/bin/python3", "-c", script], capture_output=True, text=True, preexec_fn=small_files)
check(read_bytes(target) == whole and "cannot write" in full.stderr,
      "writing fails halfway: the file as it was, the reason told" + (f" ({full.stderr.strip()})" if read_bytes(target) != whole else ""))

# --- GDAL's conformance tool ----------------------------------------------------
def conformance(*arguments, cwd=None):
    result = run(test_ogrsf, *arguments, cwd=cwd)
    bad = [line for line in result.stdout.splitlines() if re.match(r"(FAILURE|WARNING|WARN|ERROR)\b", line)]
    check(result.returncode == 0 and not bad and "INFO" in result.stdout,
          "test_ogrsf " + " ".join(arguments) + (": " + " / ".join(bad) if bad else ""))
    return result.stdout

small = os.path.join(work, "small.uam")
subprocess.run([os.path.join(build, "uam_generate"), "--records", "3000", "--random", "11", small], check=True)
for source in (example, small):
    conformance("-ro", source)
    copy = os.path.join(work, "conformance-" + os.path.basename(source))
    shutil.copy(source, copy)
    conformance(copy)
    check(read_bytes(copy) == read_bytes(source), f"test_ogrsf in update mode leaves {os.path.basename(source)} as it was")
creating = os.path.join(work, "conformance-create")
os.makedirs(creating, exist_ok=True)
check("INFO: TestCreate(UAM)." in conformance("-driver", "UAM", cwd=creating), "test_ogrsf -driver UAM: the write test runs")

print(f"{len(failures)} failed" if failures else "all passed")
sys.exit(1 if failures else 0)
