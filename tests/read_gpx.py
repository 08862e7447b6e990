#!/usr/bin/env python3
"""Reads a GPX file with gpxpy and checks it against the listing it was made from.

Every listed place must come back as a waypoint, in order, within 2e-5 degrees
of the latitude and longitude noted above it in the listing (the grid
coordinates were made from those with PROJ and rounded to whole metres).
"""
import sys

import gpxpy


def listed_places(path):
    places, noted = [], None
    with open(path, encoding="utf-8") as listing:
        for line in listing:
            line = line.rstrip("\n")
            parts = line[1:].split() if line.startswith("#") else []
            if len(parts) == 2:
                try:
                    noted = (float(parts[0]), float(parts[1]))
                except ValueError:
                    pass
            elif line and not line.startswith("#"):
                label, _description, category, _n, _e = line.split("\t")
                places.append((label, category, noted))
                noted = None
    return places


def main(gpx_path, listing_path):
    with open(gpx_path, encoding="utf-8") as f:
        gpx = gpxpy.parse(f)
    places = listed_places(listing_path)
    failures = []
    if len(gpx.waypoints) != len(places):
        failures.append(f"{len(gpx.waypoints)} waypoints for {len(places)} places")
    names = set()
    for waypoint, (label, category, noted) in zip(gpx.waypoints, places):
        names.add(waypoint.name)
        if noted is None:
            failures.append(f"{label}: no latitude and longitude noted in the listing")
            continue
        if abs(waypoint.latitude - noted[0]) > 2e-5 or abs(waypoint.longitude - noted[1]) > 2e-5:
            failures.append(f"{label}: {waypoint.latitude}, {waypoint.longitude} is not {noted}")
        if not waypoint.name.startswith(category[:2]):
            failures.append(f"{label}: name {waypoint.name} does not start with {category[:2]}")
        if waypoint.symbol != "Dot":
            failures.append(f"{label}: symbol {waypoint.symbol}")
    if len(names) != len(gpx.waypoints):
        failures.append("names are not unique")
    for failure in failures:
        print(failure)
    print(f"{len(gpx.waypoints)} waypoints read, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
