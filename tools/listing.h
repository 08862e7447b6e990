#pragma once

#include "uam/uam_writer.h"

#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace trallix::tools {

// UTF-8 to Windows-1250; throws std::runtime_error for a character the code
// page lacks or for malformed UTF-8. A listing is ours, so nothing is guessed.
std::string EncodeWindows1250(std::string_view utf8);

// Reads a listing: one waypoint a line, "label TAB description TAB category
// TAB northing TAB easting", texts in UTF-8; '#' lines and blank lines are
// skipped. Throws std::runtime_error naming the line of a fault.
std::vector<UamWaypoint> ParseListing(std::istream& in);

}  // namespace trallix::tools
