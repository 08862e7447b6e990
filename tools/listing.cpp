/*
 * Turns a hand-written listing into waypoints ready for a UAM file and stops at the first fault.
 * ParseListing splits each line at its tabs, passes the texts through EncodeWindows1250 and the
 * two numbers through ParseMetres, and adds the line number to whatever either of them throws.
 */
#include "listing.h"

#include "text/windows1250.h"

#include <charconv>
#include <stdexcept>

namespace trallix::tools {

namespace {

// Accepts digits alone. from_chars skips no spaces and takes no sign here, reports an error for
// empty text or a value above 32 bits, and stops at the first other character, so "12a" fails on
// the end check.
std::uint32_t ParseMetres(std::string_view text)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw std::runtime_error("not a whole number of metres: " + std::string(text));
    }
    return value;
}

}  // namespace

std::string EncodeWindows1250(std::string_view utf8)
{
    std::string out;
    TextConversionCounts counts;
    Utf8ToWindows1250(utf8, utf8.size(), out, counts);
    if (counts.Replaced != 0) {
        throw std::runtime_error("malformed UTF-8, or a character without a Windows-1250 code");
    }
    return out;
}

std::vector<UamWaypoint> ParseListing(std::istream& in)
{
    std::vector<UamWaypoint> waypoints;
    std::string line;
    // Skipped lines are counted too, so the number matches what an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        // getline leaves the carriage return of a CRLF ending, which would otherwise spoil the
        // easting.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
             start = tab + 1) {
            fields.push_back(line.substr(start, tab - start));
        }
        // The text after the last tab, even when empty: four tabs make five fields.
        fields.push_back(line.substr(start));
        try {
            if (fields.size() != 5) {
                throw std::runtime_error("expected 5 tab-separated fields, found " +
                                         std::to_string(fields.size()));
            }
            UamWaypoint waypoint{EncodeWindows1250(fields[0]), EncodeWindows1250(fields[1]),
                                 EncodeWindows1250(fields[2]), ParseMetres(fields[3]),
                                 ParseMetres(fields[4])};
            MakeUamRecord(waypoint);  // checks widths and ranges now, with the line number
            waypoints.push_back(std::move(waypoint));
        } catch (const std::exception& error) {
            throw std::runtime_error("line " + std::to_string(number) + ": " + error.what());
        }
    }
    return waypoints;
}

}  // namespace trallix::tools
