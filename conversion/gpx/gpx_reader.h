#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trallix {

// What a point was in its GPX file, or in the layer it came from.
enum class PointKind : std::uint8_t { Waypoint, RoutePoint, TrackPoint };

// One wpt element of a GPX file, as written there, or a route or track point
// read as one.
struct GpxWaypoint {
    double Latitude = 0.0;   // degrees, checked to be within -90..90
    double Longitude = 0.0;  // degrees, checked to be within -180..180
    // Character data of the wpt's child elements in UTF-8, entities resolved,
    // nothing trimmed; empty when absent. LabelText is the gpx_overlay
    // label_text anywhere inside the wpt. The first element of each kind
    // counts; each text keeps at most kMaxGpxTextBytes bytes.
    std::string Name;
    std::string Description;
    std::string Comment;
    std::string Type;
    std::string LabelText;
    // Whether the element was there at all, empty or not.
    bool HasDescription = false;
    bool HasLabelText = false;
    // Where the wpt start tag begins, counting from 1, for messages.
    std::uint64_t Line = 0;
    std::uint64_t Column = 0;
    PointKind Kind = PointKind::Waypoint;
};

// Far more than any UAM field holds, however the characters are written; a
// longer text is kept to this many bytes, which bounds memory per waypoint.
inline constexpr std::size_t kMaxGpxTextBytes = 16384;

// Fills the span with the next bytes of the document and returns how many;
// 0 only at its end. May throw; the exception reaches the caller of Next.
using GpxByteSource = std::function<std::size_t(std::span<char>)>;

// Which points beyond the waypoints are read as waypoints too.
struct GpxPointKinds {
    bool routes = false;  // rtept of an rte directly inside the root
    bool tracks = false;  // trkpt of a trkseg of a trk directly inside the root
};

// Removes XML white space (space, tab, CR, LF) from both ends.
std::string_view TrimXmlSpace(std::string_view text);

// The text of the first label_text element in an XML fragment, as hosts
// that keep an extension's content as XML give it (GDAL's GPX driver);
// nothing where the fragment holds none or is not well-formed.
std::optional<std::string> LabelTextInFragment(std::string_view fragment);

// Reads the waypoints of a GPX 1.1 or 1.0 document one at a time, in
// document order, with expat, in blocks: memory stays the same whatever the
// document's size.
//
// Documents in UTF-8, UTF-16, ISO-8859-1, US-ASCII (expat's own) and the
// single-byte encodings of the core's tables (SingleByteEncoding: the
// windows-125x, the ISO-8859 parts, the DOS code pages, KOI8-R and -U) are
// read, alike on every system; texts always come out as UTF-8.
//
// The root must be gpx in the GPX 1.1 or 1.0 namespace, or in none (then the
// elements without a namespace are GPX's). wpt elements directly inside it
// are the waypoints; name, desc, cmt and type directly inside a wpt are its
// texts. Elements of other namespaces are skipped with all they hold, but for
// the gpx_overlay label_text. rtept and trkpt are counted, not read, unless
// `kinds` takes them: then each comes in document order among the waypoints
// and is read as one, and one without a name (or a blank one) is named after
// its rte or trk, by the rte's or trk's first name before it, a space and
// its number within that rte or trk, counting from 1 across its trksegs
// ("Szlak 3"); with no such name, by the number alone.
//
// Failures are ConversionError(InvalidGpx) with the reason "line L, column C:
// ...": XML that is not well-formed, a root that is not gpx, elements nested
// more than kMaxGpxDepth deep, a wpt whose lat or lon is missing, not a
// decimal or out of range, and any document type
// declaration beyond a bare "<!DOCTYPE gpx>", so that no DTD, external entity
// or entity expansion is ever processed.
class GpxReader {
public:
    explicit GpxReader(GpxByteSource source, GpxPointKinds kinds = {});
    ~GpxReader();
    GpxReader(const GpxReader&) = delete;
    GpxReader& operator=(const GpxReader&) = delete;

    // The next waypoint into out; false at the end of the document, which
    // has then been checked to the end. Throws ConversionError, or what the
    // source throws.
    bool Next(GpxWaypoint& out);

    // Route and track points passed over so far (all of them once Next has
    // returned false).
    std::uint64_t SkippedRoutePoints() const;
    std::uint64_t SkippedTrackPoints() const;

private:
    class Parser;
    std::unique_ptr<Parser> parser_;
};

}  // namespace trallix
