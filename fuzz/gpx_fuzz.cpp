// libFuzzer target: arbitrary bytes through the GPX reader and on to UAM
// records. A ConversionError is a proper answer to a bad document; any other
// exception, a crash, a sanitizer report or a broken invariant is a finding.
// Every input is read twice, whole and in small pieces, which must agree.
#include "fuzz_check.h"
#include "gpx/gpx_reader.h"
#include "io/conversion_error.h"
#include "run/gpx_to_uam.h"
#include "uam/uam_writer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using trallix::fuzz::Check;
using trallix::fuzz::Fail;

// What one reading gave: a digest of every waypoint and record, and the end.
struct Reading {
    std::string digest;
    std::string failure;
    std::uint64_t routePoints = 0;
    std::uint64_t trackPoints = 0;
};

Reading Read(const std::uint8_t* data, std::size_t size, std::size_t piece)
{
    Reading reading;
    std::size_t at = 0;
    trallix::GpxReader reader([&](std::span<char> out) {
        const std::size_t n = std::min({piece, out.size(), size - at});
        std::memcpy(out.data(), data + at, n);
        at += n;
        return n;
    });
    trallix::GpxWaypoint waypoint;
    trallix::UamWaypoint record;
    trallix::TextConversionCounts counts;
    std::array<unsigned char, trallix::kUamRecordSize> bytes{};
    std::uint64_t number = 0;
    try {
        while (reader.Next(waypoint)) {
            ++number;
            Check(waypoint.Latitude >= -90 && waypoint.Latitude <= 90, "latitude in range");
            Check(waypoint.Longitude >= -180 && waypoint.Longitude <= 180, "longitude in range");
            for (const std::string* text :
                 {&waypoint.Name, &waypoint.Description, &waypoint.Comment, &waypoint.Type,
                  &waypoint.LabelText}) {
                Check(text->size() <= trallix::kMaxGpxTextBytes, "texts are bounded");
                reading.digest += *text;
                reading.digest += '\x01';
            }
            reading.digest +=
                std::to_string(waypoint.Latitude) + "," + std::to_string(waypoint.Longitude) + ";";
            if (trallix::ToUamWaypoint(waypoint, record, counts)) {
                trallix::EncodeUamRecord(record, bytes);  // throws if a field overflows
                reading.digest.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            } else {
                reading.digest += "outside " + std::to_string(number) + ";";
            }
        }
    } catch (const trallix::ConversionError& error) {
        Check(error.kind() == trallix::ConversionError::Kind::InvalidGpx,
              "a document fails only as invalid GPX");
        reading.failure = error.what();
        Check(reading.failure.starts_with("line "), "the reason starts with the line");
    }
    reading.routePoints = reader.SkippedRoutePoints();
    reading.trackPoints = reader.SkippedTrackPoints();
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Reading whole = Read(data, size, size + 1);
    const Reading pieces = Read(data, size, 1 + size % 7);
    Check(whole.digest == pieces.digest, "the same waypoints whatever the pieces");
    // Expat may name a fault differently when it sees less of the text at
    // once ("junk after document element" or "not well-formed"), so only
    // whether the document fails must agree.
    Check(whole.failure.empty() == pieces.failure.empty(), "fails whatever the pieces");
    Check(whole.routePoints == pieces.routePoints && whole.trackPoints == pieces.trackPoints,
          "the same skipped points whatever the pieces");
    return 0;
}
