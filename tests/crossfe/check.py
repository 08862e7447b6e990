#!/usr/bin/python3
"""Every front end on the same files: the command lines, GDAL's programs with
the UAM driver, the page in chromium and the windows' save must give the
bytes of the command line, and the outcome, reason and warnings that the
table below says, word for word (every one words them by the core's
Describe).

    check.py BUILD GDAL_BUILD SITE WORK

BUILD has uam2gpx, gpx2uam, uam_generate, the example and crossfe_window;
GDAL_BUILD the driver (gdalplugins/); SITE the page. All run in English."""
import json
import os
import re
import subprocess
import sys

build, gdal_build, site, work = (os.path.abspath(path) for path in sys.argv[1:5])
here = os.path.dirname(os.path.abspath(__file__))
top = os.path.dirname(os.path.dirname(here))
os.makedirs(work, exist_ok=True)
env = {key: value for key, value in os.environ.items() if not key.startswith(("LC_", "LANG"))}
env.update(LC_ALL="C.UTF-8", GDAL_DRIVER_PATH=os.path.join(gdal_build, "gdalplugins"))


def far(number, lat, lon):
    return (f"waypoint {number} (lat {lat}, lon {lon}) lies outside the grid a UAM file can "
            "hold and is skipped")


GRID = "a UAM file holds only waypoints within its grid"
TRACKS_REFUSED = "no waypoint, only 2 track points: --tracks takes them as waypoints"
# name, input, options, outcome ("saved N" or the reason it is refused),
# warnings, whether each front end's output must survive its own way back and
# forth again, and the front ends that have no such run, with why.
CASES = [
    ("example", "poland.uam", [], "saved 23", [], False, {}),
    ("example-utf8-labels", "poland.uam", ["--utf8", "--label-names"], "saved 23", [], False, {}),
    ("example-back", "poland.gpx", [], "saved 23", [], False, {}),
    ("far", "far.gpx", [], "saved 2",
     [far(2, "35.680000", "139.690000"), far(3, "21.310000", "-157.860000"),
      far(4, "52.000000", "-160.000000"), far(6, "-16.500000", "179.990000"),
      f"4 waypoints outside the grid skipped: {GRID}"], False, {}),
    ("tracks", "tracks.gpx", [], TRACKS_REFUSED, [], False,
     {"window": "the window asks whether to take the points; its yes is tracks-taken"}),
    ("tracks-taken", "tracks.gpx", ["--tracks"], "saved 2", [], False,
     {"gdal": "GDAL's GPX driver gives track points as a layer of their own"}),
    ("iso-8859-2", "iso-8859-2.gpx", [], "saved 2", [], False,
     {"gdal": "GDAL's own GPX driver reads the file, and knows no ISO-8859-2"}),
    ("cut-at-blank", "cut.gpx", [], "saved 2", ["2 texts cut at the end of their field"], True, {}),
    ("truncated", "truncated.uam", [], "file ends inside record 23 of 23", [], False, {}),
]


def fixture(name):
    """The file of a case: the example and a truncated copy from our
    generator, the GPX files as committed beside this script."""
    if name == "poland.uam":
        return os.path.join(build, "examples", "poland.uam")
    if name == "poland.gpx":
        return os.path.join(top, "examples", "poland.gpx")
    if name == "truncated.uam":
        path = os.path.join(work, name)
        subprocess.run([os.path.join(build, "uam_generate"), os.path.join(top, "examples", "poland.tsv"),
                        path], check=True)
        os.truncate(path, 8 + 22 * 362 + 100)
        return path
    return os.path.join(here, name)


class Result:
    def __init__(self, status, reason=None, warnings=(), output=None, problems=()):
        self.status, self.reason, self.warnings = status, reason, list(warnings)
        self.output, self.problems = output, list(problems)

    def data(self):
        with open(self.output, "rb") as f:
            return f.read()


def to_uam(path):
    return path.lower().endswith(".gpx")


def out_path(front, job, source):
    return os.path.join(work, front, job + (".uam" if to_uam(source) else ".gpx"))


def command_line(job, source, options):
    output = out_path("cli", job, source)
    program = "gpx2uam" if to_uam(source) else "uam2gpx"
    run = subprocess.run([os.path.join(build, program), "-q", "-f", *options, "-o", output, source],
                         capture_output=True, text=True, env=env)
    prefix = f"{program}: {source}: "
    lines = [line[len(prefix):] for line in run.stderr.splitlines() if line.startswith(prefix)]
    warnings = [line[len("warning: "):] for line in lines if line.startswith("warning: ")]
    reasons = [line for line in lines if not line.startswith("warning: ")]
    if run.returncode != 0:
        return Result("refused", "\n".join(reasons), warnings)
    return Result("saved", None, warnings, output)


def gdal_messages(stderr):
    """The driver's CPLError lines: its warnings, and its failures."""
    warnings = re.findall(r"^Warning \d+: UAM: (.*)$", stderr, re.M)
    return warnings, "\n".join(re.findall(r"^ERROR \d+: UAM: (.*)$", stderr, re.M))


def gdal_writing_messages(run):
    """ogr2ogr -skipfailures -f UAM: each feature that cannot be written
    fails with the reason gpx2uam warns with, then the summary at close
    comes in warnings, and a refusal of the file last, as a failure. Gives
    the lines gpx2uam would warn with, the refusal, and what is out of
    place."""
    lines = re.findall(r"^(Warning|ERROR) \d+: UAM: (.*)$", run.stderr, re.M)
    reason = lines.pop()[1] if run.returncode != 0 and lines and lines[-1][0] == "ERROR" else None
    kinds = "".join("w" if kind == "Warning" else "e" for kind, _ in lines)
    problems = [] if re.fullmatch("e*w*", kinds) else [f"failures after the summary's warnings: {lines}"]
    return [text for _, text in lines], reason, problems


def uam_fields(path):
    """Each record's grid position and texts, decoded and trimmed as uam2gpx
    --utf8 writes them."""
    with open(path, "rb") as f:
        data = f.read()
    records = []
    for i in range(int.from_bytes(data[4:7], "little")):
        r = data[8 + 362 * i:8 + 362 * (i + 1)]
        text = lambda start, size: r[start:start + size].rstrip(b"\0").decode("cp1250").strip(" ")
        records.append((int.from_bytes(r[0:3], "little"), int.from_bytes(r[4:7], "little"),
                        text(9, 64), text(73, 255), text(330, 32)))
    return records


def gdal(job, source, options):
    if to_uam(source):
        output = out_path("gdal", job, source)
        if os.path.exists(output):
            os.remove(output)
        # Without -skipfailures ogr2ogr stops at the first waypoint outside
        # the grid, which gpx2uam skips.
        run = subprocess.run(["ogr2ogr", "-skipfailures", "-f", "UAM", output, "-oo", "GPX_USE_EXTENSIONS=YES",
                              source], capture_output=True, text=True, env=env)
        warnings, reason, problems = gdal_writing_messages(run)
        if run.returncode != 0:
            return Result("refused", reason or run.stderr.strip(), warnings, problems=problems)
        return Result("saved", None, warnings, output, problems)
    # Reading: ogrinfo's features against the file's records.
    run = subprocess.run(["ogrinfo", "-ro", "-al", "-q", source], capture_output=True, text=True, env=env)
    warnings, reason = gdal_messages(run.stderr)
    if run.returncode != 0:
        return Result("refused", reason or run.stderr.strip(), warnings)
    features = []
    for block in run.stdout.split("OGRFeature(waypoints):")[1:]:
        field = lambda name: (re.search(rf"^  {name} \(String\) = ?(.*)$", block, re.M) or [None, None])[1]
        point = re.search(r"POINT \((\S+) (\S+)\)", block)
        features.append((int(float(point[1])), int(float(point[2])), field("label"),
                         field("description"), field("category")))
    records = uam_fields(source)
    problems = [f"feature {i}: {got}, the file holds {want}"
                for i, (got, want) in enumerate(zip(features, records)) if got != want]
    if len(features) != len(records):
        problems.append(f"{len(features)} features for {len(records)} records")
    return Result("saved", None, warnings, None, problems)


def gdal_back(job, source):
    output = os.path.join(work, "gdal", job + ".gpx")
    if os.path.exists(output):
        os.remove(output)
    subprocess.run(["ogr2ogr", "-f", "GPX", "-t_srs", "EPSG:4326", "-dsco", "GPX_USE_EXTENSIONS=YES",
                    output, source], check=True, capture_output=True, env=env)
    return output


def window(job, source, options):
    output = out_path("window", job, source)
    if os.path.exists(output):
        os.remove(output)
    run = subprocess.run([os.path.join(build, "tests", "crossfe_window"), *options, source, output],
                         capture_output=True, text=True, env=env, check=True)
    shown = os.path.basename(source) + ": "
    notices = [line[len("notice: "):] for line in run.stdout.splitlines() if line.startswith("notice: ")]
    saved = [line[len("saved: "):] for line in run.stdout.splitlines() if line.startswith("saved: ")]
    if notices or not saved or not saved[-1].startswith("Saved "):
        reasons = [notice[len(shown):] if notice.startswith(shown) else notice for notice in notices]
        return Result("refused", "\n".join(reasons) or (saved or ["nothing shown"])[-1])
    return Result("saved", None, saved[-1].split("; ")[1:], output)


def page(jobs):
    """All the page's jobs in one chromium: {job: (source, options)}, in order."""
    if not jobs:
        return {}
    listed = [{"id": job, "file": source, "options": {option[2:]: True for option in options}} for job, (source, options) in jobs.items()]
    with open(os.path.join(work, "page", "jobs.json"), "w") as f:
        json.dump(listed, f)
    results_path = os.path.join(work, "page", "results.json")
    subprocess.run(["node", os.path.join(top, "web", "tests", "crossfe.mjs"), site,
                    os.path.join(work, "page", "jobs.json"), results_path], check=True, env=env)
    with open(results_path) as f:
        got = json.load(f)
    results = {}
    for job in jobs:
        r = got[job]
        if r["state"] != "saved":
            results[job] = Result("refused", r["reason"], r["warnings"])
            continue
        os.replace(r["output"], out_path("page", job, jobs[job][0]))
        result = Result("saved", None, r["warnings"], out_path("page", job, jobs[job][0]))
        count = waypoints(result.data(), result.output)
        if (r["points"], r["rows"]) != (count, count):
            result.problems.append(f"the map shows {r['points']} points and the table {r['rows']}, "
                                   f"the file holds {count}")
        results[job] = result
    return results


def difference(data, reference, path):
    """Where two outputs part: the byte, and in a UAM file its record and field."""
    at = next((i for i, (a, b) in enumerate(zip(data, reference)) if a != b), min(len(data), len(reference)))
    where = f"from byte {at} ({len(data)} bytes against {len(reference)})"
    if path.endswith(".uam") and at >= 8:
        offset = (at - 8) % 362
        part = ("easting" if offset < 4 else "northing" if offset < 9 else "label" if offset < 73
                else "description" if offset < 330 else "category")
        where += f", record {(at - 8) // 362 + 1}'s {part}"
    return where


def waypoints(data, path):
    return int.from_bytes(data[4:7], "little") if path.endswith(".uam") else data.count(b"<wpt ")


FRONTS = {"cli": command_line, "gdal": gdal, "page": None, "window": window}
for front in FRONTS:
    os.makedirs(os.path.join(work, front), exist_ok=True)


def back_and_forth(front, job, first, options):
    """The front end's output to GPX (with --utf8) and to UAM again."""
    there, again = f"{job}.there", f"{job}.again"
    if front == "gdal":
        gpx = gdal_back(there, first)
        return gdal(again, gpx, []).output
    run = FRONTS[front]
    gpx = run(there, first, ["--utf8"]).output
    return run(again, gpx, options).output


# The page's runs go together, in the order the others take them.
page_jobs = {}
for name, source, options, outcome, warnings, round_trip, absent in CASES:
    if "page" not in absent:
        page_jobs[name] = (fixture(source), options)
results = {("page", job): result for job, result in page(page_jobs).items()}
for name, source, options, outcome, warnings, round_trip, absent in CASES:
    for front, run in FRONTS.items():
        if run and front not in absent:
            results[(front, name)] = run(name, fixture(source), options)
# The page's way back and forth, from its own outputs.
there = page({name + ".there": (results[("page", name)].output, ["--utf8"])
              for name, *_, round_trip, absent in CASES if round_trip and results[("page", name)].output})
options_of = {case[0]: case[2] for case in CASES}
again = page({name[:-len(".there")] + ".again": (result.output, options_of[name[:-len(".there")]])
              for name, result in there.items() if result.output})

failures = 0
for name, source, options, outcome, warnings, round_trip, absent in CASES:
    reference = results[("cli", name)]
    for front in FRONTS:
        if front in absent:
            print(f"--   {name} {front}: {absent[front]}")
            continue
        result = results[(front, name)]
        problems = list(result.problems)
        if outcome.startswith("saved "):
            if result.status != "saved":
                problems.append(f"refused ({result.reason}), expected {outcome}")
            elif result.output:
                count = waypoints(result.data(), result.output)
                if count != int(outcome.split()[1]):
                    problems.append(f"saved {count} waypoints, expected {outcome.split()[1]}")
                if reference.output and result.data() != reference.data():
                    problems.append("bytes differ from the command line's: " +
                                    difference(result.data(), reference.data(), result.output))
        elif result.status != "refused":
            problems.append(f"saved, expected the refusal: {outcome}")
        elif result.reason != outcome:
            problems.append(f"refused with: {result.reason!r}, expected: {outcome!r}")
        if result.warnings != warnings:
            problems.append(f"warnings {result.warnings}, expected {warnings}")
        if round_trip and result.output:
            if front == "page":
                final = again.get(name + ".again")
                final = final.output if final else None
            else:
                final = back_and_forth(front, name, result.output, options)
            again_data = Result("saved", output=final).data() if final else b""
            if again_data != result.data():
                problems.append("the way back and forth again gives another file, " +
                                difference(again_data, result.data(), result.output))
        print(("ok   " if not problems else "FAIL ") + f"{name} {front}")
        for problem in problems:
            print("     " + problem)
        failures += bool(problems)

total = sum(len(FRONTS) - len(case[6]) for case in CASES)
print(f"{total - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
