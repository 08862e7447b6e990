#pragma once

#include "gpx/gpx_reader.h"
#include "text/waypoint_text.h"
#include "uam/uam_reader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace trallix {

// A waypoint as a conversion wrote it, for front ends that show what was
// saved: its place in both systems, its texts as text (no XML escapes), and
// where it came from. The texts are those the output holds: the GPX's (plain
// ASCII or UTF-8, as the run writes them) from uam2gpx; from gpx2uam the
// record's Windows-1250 texts decoded as they were cut, and the name the
// point had in the GPX. The views last until the sink returns.
struct WrittenWaypoint {
    std::int32_t Northing = 0;  // grid metres
    std::int32_t Easting = 0;
    double Latitude = 0.0;  // degrees
    double Longitude = 0.0;
    std::string_view Name;
    std::string_view Label;
    std::string_view Description;
    std::string_view Category;
    PointKind Kind = PointKind::Waypoint;
    std::uint64_t Number = 0;  // in the input, from 1: the record, or the point handed out
};

// Hears of every waypoint a run writes, in the order written, one call at a
// time (on a worker thread maybe); false: no more of this run. A run that
// fails may have told some before.
using WaypointSink = std::function<bool(const WrittenWaypoint&)>;

// Room for a record's three texts decoded, each followed by a NUL.
using RecordTextRoom =
    std::array<char, kMaxTextGrowth*(kLabelSize + kDescriptionSize + kCategorySize) + 3>;

// The texts of a UAM record as the GPX that uam2gpx writes holds them, as
// text (`utf8`: every letter, else plain ASCII), into label, description and
// category of `out`, which view `room`; each is followed there by a NUL for
// readers that take C strings.
void DecodeRecordTexts(const TWaypointRecord& record, bool utf8, RecordTextRoom& room,
                       WrittenWaypoint& out);

// One of those texts alone (a field of the record), written at `out` with
// room for kMaxTextGrowth bytes for each of its bytes and a NUL after it:
// for readers that want only some.
std::string_view DecodeRecordText(std::string_view field, bool utf8, char* out);

}  // namespace trallix
