/*
 * Fills a UamWaypoint from a GpxWaypoint: the position is projected to whole grid metres, then the
 * three texts are trimmed and converted to Windows-1250 within their field sizes. Both limit
 * checks come before the first write to out, so a waypoint refused by them leaves it unchanged.
 * The caller's counts are handed to each text conversion.
 */
#include "gpx_to_uam.h"

#include <array>

#include "conversion_error.h"
#include "grid_conversion.h"

#include <string>

namespace trallix {

namespace {

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string_view TrimXmlSpace(std::string_view text)
{
    // The empty test must come first, as front() needs a character; text of spaces alone ends here
    // as an empty view.
    while (!text.empty() && IsXmlSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsXmlSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

void ToUamWaypoint(const GpxWaypoint& waypoint, std::uint64_t number, UamWaypoint& out,
                   TextConversionCounts& counts)
{
    // A number equal to kMaxUamRecords still passes.
    if (number > kMaxUamRecords) {
        throw ConversionError(ConversionError::Kind::OutsideGrid,
                              "more than " + std::to_string(kMaxUamRecords) +
                                  " waypoints, the most a UAM file holds");
    }
    const auto position = GeographicToGrid(waypoint.Latitude, waypoint.Longitude);
    if (!position) {
        const auto text = [](double degrees) {
            // FormatCoordinate returns the end of its text, so the string is built from the two
            // pointers, not up to a terminator.
            std::array<char, kCoordinateTextCapacity> buffer{};
            return std::string(buffer.data(), FormatCoordinate(degrees, buffer.data()));
        };
        throw ConversionError(ConversionError::Kind::OutsideGrid,
                              "waypoint " + std::to_string(number) + " (lat " +
                                  text(waypoint.Latitude) + ", lon " + text(waypoint.Longitude) +
                                  ") lies outside the grid a UAM file can hold");
    }
    out.Northing = static_cast<std::uint32_t>(position->Northing);
    out.Easting = static_cast<std::uint32_t>(position->Easting);
    // The flag decides, not the content: an empty LabelText with HasLabelText set still displaces
    // Name.
    Utf8ToWindows1250(TrimXmlSpace(waypoint.HasLabelText ? waypoint.LabelText : waypoint.Name),
                      kLabelSize, out.Label, counts);
    Utf8ToWindows1250(
        TrimXmlSpace(waypoint.HasDescription ? waypoint.Description : waypoint.Comment),
        kDescriptionSize, out.Description, counts);
    Utf8ToWindows1250(TrimXmlSpace(waypoint.Type), kCategorySize, out.Category, counts);
}

}  // namespace trallix
