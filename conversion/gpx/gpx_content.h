#pragma once

#include "gpx/gpx_reader.h"
#include "reason/reason.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trallix {

// Elements nested deeper than this are refused. GPX files nest ten deep at
// most (gpx, wpt, extensions and a vendor's few levels); at this depth an
// XML reader's stack of open elements still takes only a few hundred KB,
// where a document of nothing but start tags would grow it with its size.
inline constexpr std::size_t kMaxGpxDepth = 1000;

// A place in a document, lines and columns counted from 1 as expat counts
// them: a line break is LF, CR or CR LF, a column is a character.
struct XmlPlace {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

// Where an XML reading stands: the start of the markup it last handed on.
class XmlPosition {
public:
    virtual XmlPlace Where() const = 0;

protected:
    XmlPosition() = default;
    XmlPosition(const XmlPosition&) = default;
    XmlPosition& operator=(const XmlPosition&) = default;
    ~XmlPosition() = default;
};

// An element's name as namespaces make it: the namespace (empty for none)
// and the local part.
struct ElementName {
    std::string_view space;
    std::string_view local;
};

// An element's lat and lon attributes without a prefix, their values as XML
// makes them (references replaced, white space normalised).
struct PointAttributes {
    std::optional<std::string_view> lat;
    std::optional<std::string_view> lon;
};

// What the elements of a GPX document give, whichever XML reading finds
// them (GpxReader's on expat, FastGpxReader's own): the rules GpxReader
// describes, fed every element's start and end and the character data in
// document order, so that both readings give the same waypoints, points
// passed over and refusals.
class GpxContent {
public:
    GpxContent(GpxPointKinds kinds, const XmlPosition& position);

    // False where the document is refused: Fault says why, and where the
    // position stood.
    bool Start(ElementName name, const PointAttributes& attributes);
    // True where the element ends a point, which Take then hands out.
    bool End();
    // Character data, line ends made LF as XML makes them.
    void Text(std::string_view text)
    {
        if (Keeps()) {
            capture_->append(text.substr(0, kMaxGpxTextBytes - capture_->size()));
        }
    }
    // Whether Text keeps anything now: a reading may leave the text unmade.
    bool Keeps() const
    {
        return capture_ != nullptr && skipFrom_ == 0 && capture_->size() < kMaxGpxTextBytes;
    }

    // Both keep their text buffers for reuse.
    void Take(GpxWaypoint& out)
    {
        out.Name.swap(waypoint_.Name);
        out.Description.swap(waypoint_.Description);
        out.Comment.swap(waypoint_.Comment);
        out.Type.swap(waypoint_.Type);
        out.LabelText.swap(waypoint_.LabelText);
        out.Latitude = waypoint_.Latitude;
        out.Longitude = waypoint_.Longitude;
        out.HasDescription = waypoint_.HasDescription;
        out.HasLabelText = waypoint_.HasLabelText;
        out.Line = waypoint_.Line;
        out.Column = waypoint_.Column;
        out.Kind = waypoint_.Kind;
    }

    // Refuses the document where the position stands; the first refusal counts.
    void Fail(Reason::Code code, std::string_view text = {}, std::string_view more = {});
    const std::optional<Reason>& Fault() const { return fault_; }

    // Route and track points passed over so far.
    std::uint64_t routePoints = 0;
    std::uint64_t trackPoints = 0;

private:
    std::string* FieldOf(std::string_view local);
    bool CapturedAlready(const std::string* field) const
    {
        return std::find(captured_.begin(), captured_.end(), field) != captured_.end();
    }
    void BeginWaypoint(const PointAttributes& attributes, std::uint64_t number);

    const XmlPosition& position_;
    std::optional<Reason> fault_;
    std::string gpxNamespace_;

    std::size_t depth_ = 0;
    std::size_t skipFrom_ = 0;  // depth of the foreign element being skipped; 0: none
    GpxPointKinds kinds_;
    bool inWaypoint_ = false;
    std::size_t pointDepth_ = 0;     // of the wpt, rtept or trkpt being read
    std::uint64_t pointNumber_ = 0;  // its number within its rte or trk; 0: a wpt
    enum class Container : std::uint8_t { None, Route, Track };
    Container container_ = Container::None;  // the rte or trk being read
    std::string routeName_;
    bool routeNamed_ = false;
    std::uint64_t routePoints_ = 0;  // its points so far
    bool inSegment_ = false;         // within a trkseg of it
    GpxWaypoint waypoint_;
    std::uint64_t waypointNumber_ = 0;
    std::string* capture_ = nullptr;  // the text being collected
    std::size_t captureDepth_ = 0;
    std::vector<const std::string*> captured_;  // the texts of this wpt found so far
};

}  // namespace trallix
