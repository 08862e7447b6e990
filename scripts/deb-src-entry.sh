#!/usr/bin/env bash
# Prints a deb-src entry (deb822) for the release this machine runs, made
# from the archive apt already uses for its binary packages: the same URIs,
# components and key. Fails when apt has no such archive.
set -euo pipefail
. /etc/os-release
suite=${VERSION_CODENAME:?no release codename in /etc/os-release}

# deb822 stanzas first, then one-line entries ("deb [signed-by=...] URI SUITE COMPONENTS...").
{
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && cat "$file" && echo
    done
} | awk -v suite="$suite" '
    function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && uris != "" && !done) {
            print "Types: deb-src"; print "URIs: " uris; print "Suites: " suite
            print "Components: " components
            if (key != "") print "Signed-By: " key
            done = 1
        }
        types = uris = suites = components = key = ""
    }
    /^[[:space:]]*#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0 }
    /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0 }
    /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
    /^Components:/ { sub(/^Components:[[:space:]]*/, ""); components = $0 }
    /^Signed-By:/ { sub(/^Signed-By:[[:space:]]*/, ""); key = $0 }
    END { flush(); exit done ? 0 : 1 }
' && exit 0

# A system of one kind of list lacks the other's files (debootstrap writes sources.list alone).
{ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } | awk -v suite="$suite" '
    $1 == "deb" {
        key = ""; i = 2
        if ($2 ~ /^\[/) {
            for (; i <= NF; ++i) {
                if ($i ~ /signed-by=/) { key = $i; sub(/.*signed-by=/, "", key); sub(/\]$/, "", key) }
                if ($i ~ /\]$/) { ++i; break }
            }
        }
        if ($(i + 1) != suite) next
        components = ""
        for (j = i + 2; j <= NF; ++j) components = components (components == "" ? "" : " ") $j
        print "Types: deb-src"; print "URIs: " $i; print "Suites: " suite; print "Components: " components
        if (key != "") print "Signed-By: " key
        found = 1; exit
    }
    END { exit found ? 0 : 1 }
' && exit 0

echo "deb-src-entry.sh: apt has no archive for $suite" >&2
exit 1
