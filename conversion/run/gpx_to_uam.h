#pragma once

#include "gpx/gpx_reader.h"
#include "run/run.h"
#include "text/windows1250.h"
#include "uam/uam_writer.h"

#include <cstdint>
#include <string_view>

namespace trallix {

// What one GPX waypoint becomes in a UAM file. `number` is its place among
// the file's waypoints, counting from 1.
//
// Label: the gpx_overlay label_text, or the name where there is none;
// description: desc, or cmt where there is none; category: type. An element
// that is there but empty counts, so that an empty text comes back empty from
// the GPX that uam2gpx writes. Each is
// trimmed of white space at both ends, then converted to Windows-1250 and cut
// at its field's width as Utf8ToWindows1250 does; `counts` adds up what was
// replaced and cut. Position: GeographicToGrid.
//
// Throws ConversionError(OutsideGrid) when `number` exceeds kUamMaxField,
// or when the point's grid position falls outside 0 .. kUamMaxField; the
// reason names the waypoint's number and its latitude and longitude.
void ToUamWaypoint(const GpxWaypoint& waypoint, std::uint64_t number, UamWaypoint& out,
                   TextConversionCounts& counts);

// The whole conversion of one GPX file into a UAM file, the way back from
// ConvertToGpx and with the same services: open, ask for the output, then
// read the waypoints front to back and write their records in blocks. A UAM
// file begins with its number of records, so a file target gets its header
// last, in place; a stream (standard output, a pipe) is only written after
// a first reading has counted the waypoints and checked the whole document,
// which needs an input that can be read twice. Progress counts the bytes of
// the input read. Route and track points skipped, characters replaced and
// texts cut are told in the outcome's warnings.
ConversionOutcome ConvertToUam(const InputSource& source, RunServices& services);

}  // namespace trallix
