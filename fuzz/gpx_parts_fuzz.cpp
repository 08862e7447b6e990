// libFuzzer target: the same bytes read as --threads 1 reads them (one
// reading of the whole) and in parts of a size the input sets, on two or
// three threads, taking the route and track points the input sets. Parts
// that all succeed must give exactly the records, warnings and counts of the
// whole reading; parts may give way (the run then reads the whole, so that
// its failure and exit are the whole reading's), but not where the whole
// reading succeeds and every place that looks like a cut starts one of its
// waypoints.
#include "fuzz_check.h"
#include "gpx/gpx_parts.h"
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

struct Result {
    std::string records;
    std::vector<trallix::Reason> warnings;
    trallix::GpxTally tally;
    std::optional<trallix::ConversionError::Kind> failure;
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
    // The part size and the threads follow from the bytes, so that the
    // seeds are plain documents and a finding repeats.
    std::uint64_t hash = 14695981039346656037ULL;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 1099511628211ULL;
    }
    // Tiny parts cut at nearly every waypoint; larger ones run faster.
    const std::size_t partBytes =
        1 + static_cast<std::size_t>(hash % 4 == 0 ? hash % 48 : hash % 2048);
    const std::size_t threads = 2 + static_cast<std::size_t>(hash >> 32) % 2;
    const trallix::GpxPointKinds kinds{((hash >> 40) & 1) != 0, ((hash >> 41) & 1) != 0};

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
    } catch (const trallix::ConversionError& error) {
        whole.failure = error.kind();
    }

    Result parts;
    const std::optional<trallix::GpxTally> tally = trallix::ReadGpxInParts(
        FromMemory(data, size), kinds, threads, partBytes,
        [&parts](std::string_view records) { parts.records += records; }, [] {}, &parts.warnings);
    if (!tally) {
        // Given way: the run reads the whole again, and fails or succeeds as
        // that reading does. Where every place that looks like a cut starts
        // a waypoint the whole reading read, each cut is clean, and parts
        // have no reason to give way.
        if (!whole.failure) {
            const std::string_view document(reinterpret_cast<const char*>(data), size);
            const auto frame = trallix::FindPartFrame(document);
            std::uint64_t places = 0;
            for (std::size_t at = frame ? frame->head.size() : 0;
                 (at = trallix::FindPartCut(document, at)) != std::string_view::npos; ++at) {
                ++places;
            }
            const bool cut =
                frame && trallix::FindPartCut(document, std::max(partBytes, frame->head.size())) !=
                             std::string_view::npos;
            // A waypoint with a prefix ("<g:wpt") is no such place.
            const bool prefixed = document.find(":wpt") != std::string_view::npos;
            Check(!cut || prefixed ||
                      places != whole.tally.records + whole.tally.outside - whole.tally.taken,
                  "parts gave way where every cut is clean");
        }
        return 0;
    }
    Check(!whole.failure, "parts succeed where the whole reading fails");
    Check(parts.records == whole.records, "the same records in parts");
    Check(parts.warnings == whole.warnings, "the same warnings in parts");
    Check(SameTally(*tally, whole.tally), "the same counts in parts");
    return 0;
}
