#!/usr/bin/python3
"""QGIS itself, headless, loads a UAM file through its ogr provider.

    QT_QPA_PLATFORM=offscreen qgis_check.py FILE.uam"""
import sys

from qgis.core import QgsApplication, QgsProviderRegistry, QgsVectorLayer

application = QgsApplication([], False)
application.initQgis()
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


layer = QgsVectorLayer(sys.argv[1], "poland", "ogr")
check(layer.isValid(), "the layer is valid")
check(layer.featureCount() == 23, f"23 features ({layer.featureCount()})")
check(layer.crs().authid() == "EPSG:2180", f"CRS EPSG:2180 ({layer.crs().authid()})")
labels = [feature["label"] for feature in layer.getFeatures()]
check("Pałac Kultury" in labels, "Polish letters intact")
filters = QgsProviderRegistry.instance().fileVectorFilters()
check("UAM waypoint file (*.uam *.UAM)" in filters, "the ogr provider offers *.uam files")

# The layer goes before QGIS does, or its provider outlives what it needs.
del layer
application.exitQgis()
print(f"{len(failures)} failed" if failures else "all passed")
sys.exit(1 if failures else 0)
