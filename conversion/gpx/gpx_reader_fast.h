#pragma once

#include "gpx/gpx_reader.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace trallix {

// A cheap reading of a GPX document in memory, for the XML that GPX files
// are mostly made of, with GpxReader (expat) as its reference: where it
// takes a document it gives the very waypoints (places included) and counts
// of points passed over that GpxReader gives; anything it does not fully
// check it gives way on, and the document is then GpxReader's to read, which
// alone refuses documents, with their reasons, lines and columns.
//
// It takes UTF-8 alone, with or without a byte order mark: well-formed
// sequences of characters that XML allows; an XML declaration of version
// 1.0 and nothing before the root but white space; ASCII names, with at most
// one colon; attributes quoted and unique, also by namespace; references to
// the five predefined entities and to characters that XML allows; namespace
// declarations with plain values; tags matched; nothing after the root but
// white space. It gives way on comments, CDATA sections, processing
// instructions, document type declarations, other encodings, the xml
// prefix, a namespace undeclared, a piece that ends inside markup, and
// everything not well-formed or that GpxReader refuses.
class FastGpxReader {
public:
    enum class Step : std::uint8_t {
        Waypoint,  // the next point is in `out`
        End,       // the whole document is taken
        GaveWay,   // the points handed out so far are void
    };

    // `pieces`, in order, make the document; each outlives the reader, and
    // its NUL end (a std::string's) stops every scan within it.
    explicit FastGpxReader(std::span<const std::string* const> pieces, GpxPointKinds kinds = {});
    ~FastGpxReader();
    FastGpxReader(const FastGpxReader&) = delete;
    FastGpxReader& operator=(const FastGpxReader&) = delete;

    // Once it has given way or ended, it stays so.
    Step Next(GpxWaypoint& out);

    std::uint64_t SkippedRoutePoints() const;
    std::uint64_t SkippedTrackPoints() const;

private:
    class Scanner;
    std::unique_ptr<Scanner> scanner_;
};

}  // namespace trallix
