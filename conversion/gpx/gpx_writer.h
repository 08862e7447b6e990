#pragma once

#include <string>
#include <string_view>

namespace trallix {

// The GPX text this program writes, in the pieces a stream puts together:
// the header, one item per waypoint in record order, the footer. Every line
// ends in CR LF; nothing is indented.
std::string_view GpxHeader();
std::string_view GpxFooter();

// Writes a record's text, trimmed but still in Windows-1250, as safe XML
// text at out, at most kMaxTextGrowth bytes for each of its bytes, and
// returns the end.
using TextWriter = char* (*)(std::string_view text, char* out);

// The fixed text of one waypoint item: with its values and texts, an item
// takes at most this much more.
std::size_t GpxWaypointFrameSize();

// Writes one waypoint item at out and returns its end. The coordinates and
// the name go in as they stand, with their own escapes; description, type
// and label go through `text`.
char* WriteGpxWaypoint(char* out, std::string_view lat, std::string_view lon, std::string_view name,
                       std::string_view desc, std::string_view type, std::string_view label,
                       TextWriter text);

}  // namespace trallix
