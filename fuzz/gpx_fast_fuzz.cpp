// libFuzzer target: the fast reading against expat's. The bytes are read as
// one document by GpxReader and by FastGpxReader, in pieces that the input
// sets: where the fast reading takes the document, expat's must take it too
// and give the very same points (places included) and counts; where it gives
// way, the points it gave must be the first that expat's gives. Then in parts
// of a size and on threads (1 to 4) that the input sets, with the fast
// reading and without: the same records, warnings and counts, or both give
// way, and then the whole reading decides; parts that succeed must give
// what the whole reading gives, which must not refuse the document. Every
// refusal is thus expat's, with its reason, line and column.
#include "fuzz_check.h"
#include "gpx/gpx_reader.h"
#include "gpx/gpx_reader_fast.h"
#include "io/conversion_error.h"
#include "run/gpx_parts_reading.h"
#include "run/gpx_to_uam.h"
#include "uam/uam_writer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using trallix::fuzz::Check;

trallix::GpxByteSource FromMemory(const std::uint8_t* data, std::size_t size)
{
    return [data, size, at = std::size_t{0}](std::span<char> out) mutable {
        const std::size_t n = std::min(out.size(), size - at);
        if (n != 0) {
            std::memcpy(out.data(), data + at, n);
        }
        at += n;
        return n;
    };
}

bool Same(const trallix::GpxWaypoint& a, const trallix::GpxWaypoint& b)
{
    return a.Latitude == b.Latitude && a.Longitude == b.Longitude && a.Name == b.Name &&
           a.Description == b.Description && a.Comment == b.Comment && a.Type == b.Type &&
           a.LabelText == b.LabelText && a.HasDescription == b.HasDescription &&
           a.HasLabelText == b.HasLabelText && a.Line == b.Line && a.Column == b.Column &&
           a.Kind == b.Kind;
}

struct Points {
    std::vector<trallix::GpxWaypoint> points;
    std::uint64_t routePoints = 0;
    std::uint64_t trackPoints = 0;
    bool refused = false;
};

Points ReadExactly(const std::uint8_t* data, std::size_t size, trallix::GpxPointKinds kinds)
{
    Points read;
    trallix::GpxReader reader(FromMemory(data, size), kinds);
    try {
        trallix::GpxWaypoint point;
        while (reader.Next(point)) {
            read.points.push_back(point);
        }
    } catch (const trallix::ConversionError&) {
        read.refused = true;
    }
    read.routePoints = reader.SkippedRoutePoints();
    read.trackPoints = reader.SkippedTrackPoints();
    return read;
}

// The fast reading of the document in pieces cut at `cuts`; refused where
// it gave way.
Points ReadFast(std::string_view document, const std::vector<std::size_t>& cuts,
                trallix::GpxPointKinds kinds)
{
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        pieces.emplace_back(document.substr(from, cut - from));
        from = cut;
    }
    pieces.emplace_back(document.substr(from));
    std::vector<const std::string*> order;
    order.reserve(pieces.size());
    for (const std::string& piece : pieces) {
        order.push_back(&piece);
    }
    trallix::FastGpxReader reader(order, kinds);
    Points read;
    trallix::GpxWaypoint point;
    while (true) {
        const trallix::FastGpxReader::Step step = reader.Next(point);
        if (step == trallix::FastGpxReader::Step::Waypoint) {
            read.points.push_back(point);
            continue;
        }
        read.refused = step == trallix::FastGpxReader::Step::GaveWay;
        read.routePoints = reader.SkippedRoutePoints();
        read.trackPoints = reader.SkippedTrackPoints();
        return read;
    }
}

struct Result {
    std::string records;
    std::vector<trallix::Reason> warnings;
    std::optional<trallix::GpxTally> tally;
};

bool SameTally(const trallix::GpxTally& a, const trallix::GpxTally& b)
{
    return a.records == b.records && a.outside == b.outside && a.routePoints == b.routePoints &&
           a.trackPoints == b.trackPoints && a.taken == b.taken &&
           a.counts.Replaced == b.counts.Replaced && a.counts.Cut == b.counts.Cut;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Pieces, parts and threads follow from the bytes, so that the seeds
    // are plain documents and a finding repeats.
    std::uint64_t hash = 14695981039346656037ULL;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 1099511628211ULL;
    }
    const trallix::GpxPointKinds kinds{((hash >> 40) & 1) != 0, ((hash >> 41) & 1) != 0};
    const std::string_view document(reinterpret_cast<const char*>(data), size);

    std::vector<std::size_t> cuts;
    if (size != 0) {
        for (std::size_t i = 0; i < ((hash >> 42) & 3); ++i) {
            cuts.push_back(static_cast<std::size_t>((hash >> (8 * i)) % (size + 1)));
        }
        std::sort(cuts.begin(), cuts.end());
    }
    const Points exact = ReadExactly(data, size, kinds);
    const Points fast = ReadFast(document, cuts, kinds);
    Check(fast.points.size() <= exact.points.size(), "more points than expat's reading gives");
    for (std::size_t i = 0; i < fast.points.size(); ++i) {
        Check(Same(fast.points[i], exact.points[i]), "a point unlike expat's");
    }
    if (!fast.refused) {
        Check(!exact.refused, "taken where expat's reading refuses it");
        Check(fast.points.size() == exact.points.size(), "fewer points than expat's reading");
        Check(fast.routePoints == exact.routePoints && fast.trackPoints == exact.trackPoints,
              "other counts of points passed over");
    }

    // Tiny parts cut at nearly every waypoint; larger ones run faster.
    const std::size_t partBytes =
        1 + static_cast<std::size_t>(hash % 4 == 0 ? hash % 48 : hash % 2048);
    const std::size_t threads = 1 + static_cast<std::size_t>(hash >> 32) % 4;
    const auto inParts = [&](bool withFast) {
        Result result;
        result.tally = trallix::ReadGpxInParts(
            FromMemory(data, size), kinds, threads, partBytes,
            [&result](std::string_view records) { result.records += records; }, [] {},
            &result.warnings, withFast);
        return result;
    };
    const Result partsFast = inParts(true);
    const Result partsExact = inParts(false);
    Check(partsFast.tally.has_value() == partsExact.tally.has_value(),
          "parts give way with the fast reading and not without, or the other way");
    if (!partsFast.tally) {
        return 0;
    }
    Check(partsFast.records == partsExact.records, "other records with the fast reading");
    Check(partsFast.warnings == partsExact.warnings, "other warnings with the fast reading");
    Check(SameTally(*partsFast.tally, *partsExact.tally), "other counts with the fast reading");

    Result whole;
    try {
        whole.tally = trallix::ReadGpxWhole(
            FromMemory(data, size), kinds,
            [&whole](const trallix::UamWaypoint& record) {
                std::array<unsigned char, trallix::kUamRecordSize> bytes{};
                trallix::EncodeUamRecord(record, bytes);
                whole.records.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            },
            [] {}, &whole.warnings);
    } catch (const trallix::ConversionError&) {
        trallix::fuzz::Fail("parts succeed where the whole reading fails");
    }
    Check(partsFast.records == whole.records, "parts give other records than the whole");
    Check(partsFast.warnings == whole.warnings, "parts give other warnings than the whole");
    Check(SameTally(*partsFast.tally, *whole.tally), "parts give other counts than the whole");
    return 0;
}
