#pragma once

#include <concepts>
#include <cstring>
#include <string>
#include <string_view>

namespace trallix {

// The GPX text this program writes, in the pieces a stream puts together:
// the header, one item per waypoint in record order, the footer. Every line
// ends in CR LF; nothing is indented.
std::string_view GpxHeader();
std::string_view GpxFooter();

// Writes a record's text field as safe XML text at out, at most
// kMaxTextGrowth bytes for each of its bytes, and returns the end (a
// FieldWriter: it trims the field itself).
using TextWriter = char* (*)(std::string_view field, char* out);

// Writes text as XML character data at out, "&", "<" and ">" escaped (at
// most five bytes for each byte), and returns the end: where a name, made as
// text, goes into the document.
char* WriteXmlText(std::string_view text, char* out);

// The fixed text of one waypoint item: with its values and texts, an item
// takes at most this much more.
std::size_t GpxWaypointFrameSize();

namespace gpx_item {

// The fixed text of a waypoint item, between its values.
inline constexpr std::string_view kWptStart = "<wpt lat=\"";
inline constexpr std::string_view kLon = "\" lon=\"";
inline constexpr std::string_view kNameStart = "\">\r\n<name>";
inline constexpr std::string_view kDescStart = "</name>\r\n<desc>";
inline constexpr std::string_view kTypeStart = "</desc>\r\n<sym>Dot</sym>\r\n<type>";
inline constexpr std::string_view kLabelStart =
    "</type>\r\n<extensions>\r\n<label xmlns=\"http://www.topografix.com/GPX/gpx_overlay/0/3\">"
    "\r\n<label_text>";
inline constexpr std::string_view kWptEnd =
    "</label_text>\r\n</label>\r\n</extensions>\r\n</wpt>\r\n";

// Inline, so that the fixed pieces are copied with sizes the compiler knows.
inline char* Put(char* out, std::string_view piece)
{
    std::memcpy(out, piece.data(), piece.size());
    return out + piece.size();
}

}  // namespace gpx_item

// Writes one waypoint item at out and returns its end. `lat`, `lon` and
// `name` write the coordinate texts and the name (as XML, WriteXmlText) at
// the place they are given and return their end; description, type and label
// go through `text`.
template <std::invocable<char*> WriteLat, std::invocable<char*> WriteLon,
          std::invocable<char*> WriteName>
char* WriteGpxWaypoint(char* out, const WriteLat& lat, const WriteLon& lon, const WriteName& name,
                       std::string_view desc, std::string_view type, std::string_view label,
                       TextWriter text)
{
    using namespace gpx_item;
    out = lat(Put(out, kWptStart));
    out = lon(Put(out, kLon));
    out = name(Put(out, kNameStart));
    out = text(desc, Put(out, kDescStart));
    out = text(type, Put(out, kTypeStart));
    out = text(label, Put(out, kLabelStart));
    return Put(out, kWptEnd);
}

// The same with the coordinate texts and the name (as text) given.
char* WriteGpxWaypoint(char* out, std::string_view lat, std::string_view lon, std::string_view name,
                       std::string_view desc, std::string_view type, std::string_view label,
                       TextWriter text);

}  // namespace trallix
