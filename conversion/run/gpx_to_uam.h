#pragma once

#include "gpx/gpx_reader.h"
#include "run/gpx_parts_reading.h"
#include "run/run.h"
#include "text/windows1250.h"
#include "uam/uam_writer.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace trallix {

// What one GPX waypoint becomes in a UAM record.
//
// Label: the gpx_overlay label_text, or the name where there is none;
// description: desc, or cmt where there is none; category: type. An element
// that is there but empty counts, so that an empty text comes back empty from
// the GPX that uam2gpx writes. Each is
// trimmed of white space at both ends, then converted to Windows-1250 and cut
// at its field's width as Utf8ToWindows1250 does, and trimmed again where the
// cut leaves a blank at the end, so that the GPX that uam2gpx --utf8 writes
// gives the same field back; `counts` adds up what was replaced and cut.
// Position: PlaceOnGrid.
//
// Returns false, `out` and `counts` as they were, where PlaceOnGrid does not
// put the point inside 0 .. kUamMaxField.
bool ToUamWaypoint(const GpxWaypoint& waypoint, UamWaypoint& out, TextConversionCounts& counts);

// Only the texts of ToUamWaypoint, for front ends that place the point
// themselves.
void ToUamTexts(const GpxWaypoint& waypoint, UamWaypoint& out, TextConversionCounts& counts);

// Reads the document that `source` gives once, whole, as one thread does,
// deciding its points by the WayBackPolicy of `kinds`: each record a UAM file can hold goes to
// `record`, `progress` is called now and then, and waypoints outside the
// grid are named in `warnings`, where given (the first
// kNamedOutsideWaypoints). Throws ConversionError where the run fails.
GpxTally ReadGpxWhole(const GpxByteSource& source, GpxPointKinds kinds,
                      const std::function<void(const UamWaypoint&)>& record,
                      const std::function<void()>& progress, std::vector<Reason>* warnings);

// The whole conversion of one GPX file into a UAM file, the way back from
// ConvertToGpx and with the same services: open, ask for the output, then
// read the waypoints front to back and write their records in blocks.
//
// A UAM file begins with its number of records, so a file target gets its
// header last, in place; a stream (standard output, a pipe) gets its records
// kept in an unnamed temporary file until the document has been read whole,
// and then its header and the records: the same bytes, and nothing at all of
// a document that fails. An input that can be read only once (standard
// input, a pipe) is then first kept in an unnamed temporary file as well
// where it may be read in parts. Progress counts the bytes of the input
// read, and never goes back, also where the parts give way to one reading.
//
// Points are decided by the WayBackPolicy of options.routes and
// options.tracks: a waypoint outside the grid is skipped, named in a warning
// (the first kNamedOutsideWaypoints of them); a file whose waypoints all lie
// outside fails, and so does one that holds no waypoint but route or track
// points not taken (WayBackRefusal). Skipped points,
// characters replaced and texts cut are told in the outcome's warnings.
//
// With more than one thread (options.threads; 0: as many as the machine
// has), a file or a stream kept for a second reading is read in parts of
// about options.gpxPartBytes side by side (FindPartFrame, FindPartCut). The
// parts' results are joined in order into exactly what one reading of the
// whole gives; wherever that could differ, or anything fails, the parts give
// way to one reading of the whole, so that failures and their places are
// always that reading's.
ConversionOutcome ConvertToUam(const InputSource& source, RunServices& services,
                               const ConversionOptions& options = {});

}  // namespace trallix
