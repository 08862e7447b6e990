#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace trallix::tools {

// One waypoint as it goes into a UAM record; texts are Windows-1250 bytes
// and are padded with NUL to their field's width.
struct ListedWaypoint {
    std::string label;
    std::string description;
    std::string category;
    std::uint32_t northing = 0;
    std::uint32_t easting = 0;
};

// UTF-8 to Windows-1250; throws std::runtime_error for a character the code
// page lacks or for malformed UTF-8.
std::string EncodeWindows1250(std::string_view utf8);

// Reads a listing: one waypoint a line, "label TAB description TAB category
// TAB northing TAB easting", texts in UTF-8; '#' lines and blank lines are
// skipped. Throws std::runtime_error naming the line of a fault.
std::vector<ListedWaypoint> ParseListing(std::istream& in);

std::string MakeUamHeader(std::uint32_t recordCount);
// 362 bytes; throws std::runtime_error when a text is longer than its field.
std::string MakeUamRecord(const ListedWaypoint& waypoint);
// Header with the list's size and every record.
std::string MakeUamFile(const std::vector<ListedWaypoint>& waypoints);

}  // namespace trallix::tools
