#pragma once

#include "gpx/gpx_reader.h"
#include "reason/reason.h"
#include "text/windows1250.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace trallix {

// What one reading of the whole document found.
struct GpxTally {
    std::uint64_t records = 0;      // waypoints that became records
    std::uint64_t outside = 0;      // waypoints skipped as outside the grid
    std::uint64_t routePoints = 0;  // skipped
    std::uint64_t trackPoints = 0;  // skipped
    std::uint64_t taken = 0;        // route and track points among records and outside
    TextConversionCounts counts;
};

// The warning that names waypoint `number` (from 1) as outside the grid.
Reason OutsideGridWarning(std::uint64_t number, double latitude, double longitude);

// Reads the document that `source` gives once, taking the points `kinds`
// takes, in parts of about
// `partBytes` side by side on `threads` threads (FindPartFrame,
// FindPartCut), handing the encoded records to `records` in document order
// and calling `progress` after each part: the same reading as the reading
// of the whole (ReadGpxWhole), or nothing when it gave way (with some
// records handed out maybe), wherever reading in parts could differ from
// reading whole or something failed. The caller then reads the document
// whole, which also gives every failure with its place exactly. Waypoints
// outside the grid are named in `warnings`, where given, as the whole
// reading names them.
std::optional<GpxTally> ReadGpxInParts(const GpxByteSource& source, GpxPointKinds kinds,
                                       std::size_t threads, std::size_t partBytes,
                                       const std::function<void(std::string_view)>& records,
                                       const std::function<void()>& progress,
                                       std::vector<Reason>* warnings);

}  // namespace trallix
