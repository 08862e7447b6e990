/*
 * Follows the elements of a GPX document by depth and gathers one point at a time in waypoint_.
 * Start, Text and End must be called in document order, because depth_ and the marks set at
 * certain depths are what tells where the reading stands. Start chooses the string that Text
 * appends to, or marks a foreign element to be skipped with its content, and End clears those
 * marks at the same depth. When End returns true the point is complete, and Take has to fetch it
 * before BeginWaypoint clears it for the next one.
 */
#include "gpx/gpx_content.h"

#include "grid/puwg1992.h"
#include "platform/float_chars.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace trallix {

namespace {

constexpr std::string_view kGpx11 = "http://www.topografix.com/GPX/1/1";
constexpr std::string_view kGpx10 = "http://www.topografix.com/GPX/1/0";
constexpr std::string_view kOverlay = "http://www.topografix.com/GPX/gpx_overlay/0/3";

// The depths of the elements the reader looks at.
constexpr std::size_t kRootDepth = 1;
constexpr std::size_t kWaypointDepth = 2;    // also rte and trk
constexpr std::size_t kRouteChildDepth = 3;  // rtept, trkseg, and the rte's or trk's name

// An xsd:decimal, with the blanks around it that XML Schema allows: a sign,
// digits and at most one point; no exponent, no infinity, no NaN.
std::optional<double> ParseDecimal(std::string_view text)
{
    // Text for which ShortDecimal gives no value goes on to the full check below, which decides
    // whether it is a decimal at all.
    text = TrimXmlSpace(text);
    if (const std::optional<double> value = ShortDecimal(text)) {
        return value;
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto points = std::count(text.begin(), text.end(), '.');
    // Digits and points must account for every character left after the sign, so "1e5", "--1" and
    // "5 2" are refused, while ".5" and "52." pass this test. A lone point fails for want of a
    // digit.
    const auto digits =
        std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits == 0 || points > 1 || static_cast<std::size_t>(digits + points) != text.size()) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = FromCharsFixed(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        // Still a decimal, only beyond a double: the nearest value, zero
        // for one too small and infinity, outside every range, for one too large.
        const auto whole = text.substr(0, text.find('.'));
        // The error does not say in which direction the value left the range. A whole part that is
        // empty or all zeros, as in "0.000...1", means too small; any other digit there means too
        // large.
        value = whole.find_first_not_of('0') == std::string_view::npos
                    ? 0.0
                    : std::numeric_limits<double>::infinity();
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// A value of the document as a message quotes it: a long one shortened.
std::string Shown(std::string_view text)
{
    constexpr std::size_t kShown = 40;
    std::string shown(text.substr(0, kShown));
    if (text.size() > kShown) {
        shown += "...";
    }
    return shown;
}

}  // namespace

// Holds position by reference, so it must outlive this object: Fail and BeginWaypoint ask it for
// the current place.
GpxContent::GpxContent(GpxPointKinds kinds, const XmlPosition& position)
    : position_(position), kinds_(kinds), pointDepth_(kWaypointDepth)
{
}

void GpxContent::Fail(Reason::Code code, std::string_view text, std::string_view more)
{
    if (fault_) {
        return;
    }
    Reason reason(code);
    const XmlPlace place = position_.Where();
    reason.line = place.line;
    reason.column = place.column;
    // Either the depth limit or the number of the point last begun, which counts waypoints and the
    // route and track points being read across the whole document; 0 before the first.
    reason.numbers[0] = code == Reason::Code::NestedTooDeep ? kMaxGpxDepth : waypointNumber_;
    reason.texts = {std::string(text), std::string(more)};
    fault_ = std::move(reason);
}

bool GpxContent::Start(ElementName name, const PointAttributes& attributes)
{
    // Counted before any return, skipped elements included, so that End can recognise the element
    // at which skipFrom_ or captureDepth_ was set.
    if (++depth_ > kMaxGpxDepth) {
        Fail(Reason::Code::NestedTooDeep);
        return false;
    }
    if (depth_ == kRootDepth) {
        if (name.local != "gpx" ||
            (name.space != kGpx11 && name.space != kGpx10 && !name.space.empty())) {
            Fail(Reason::Code::NotGpx, Shown(name.local), Shown(name.space));
            return false;
        }
        // From here on an element counts as GPX only if its namespace equals the root's: under a
        // 1.1 root, a 1.0 wpt is foreign and skipped.
        gpxNamespace_ = name.space;
        return true;
    }
    if (skipFrom_ != 0) {
        return true;
    }
    const bool gpx = name.space == gpxNamespace_;
    if (inWaypoint_) {
        // Name, desc, cmt and type count only as direct children of the point, label_text at any
        // depth below it. GPX and overlay elements are therefore entered, while other foreign ones
        // are skipped with all they hold, even a label_text.
        std::string* field = nullptr;
        if (gpx && depth_ == pointDepth_ + 1) {
            field = FieldOf(name.local);
        } else if (name.space == kOverlay && name.local == "label_text") {
            field = &waypoint_.LabelText;
        } else if (!gpx && name.space != kOverlay) {
            skipFrom_ = depth_;
        }
        // The first occurrence wins, so a second desc is not captured. The two flags tell an empty
        // element from an absent one.
        if (field != nullptr && !CapturedAlready(field)) {
            capture_ = field;
            captureDepth_ = depth_;
            captured_.push_back(field);
            waypoint_.HasDescription |= field == &waypoint_.Description;
            waypoint_.HasLabelText |= field == &waypoint_.LabelText;
        }
        return true;
    }
    if (!gpx) {
        skipFrom_ = depth_;
    } else if (depth_ == kWaypointDepth && name.local == "wpt") {
        BeginWaypoint(attributes, 0);
    } else if (depth_ == kWaypointDepth && (name.local == "rte" || name.local == "trk")) {
        container_ = name.local == "rte" ? Container::Route : Container::Track;
        // Name and count start afresh with each rte or trk but not with each trkseg: segments of 3
        // and 2 points are numbered 1 to 5.
        routeName_.clear();
        routeNamed_ = false;
        routePoints_ = 0;
    } else if (container_ != Container::None && depth_ == kRouteChildDepth &&
               name.local == "name" && !routeNamed_) {
        routeNamed_ = true;
        capture_ = &routeName_;
        captureDepth_ = depth_;
    } else if (container_ == Container::Track && depth_ == kRouteChildDepth &&
               name.local == "trkseg") {
        inSegment_ = true;
    } else if (name.local == "rtept") {
        // An unwanted or misplaced rtept is only counted. routePoints is the public total of those
        // passed over, routePoints_ the running number within the current rte or trk.
        if (kinds_.routes && container_ == Container::Route && depth_ == kRouteChildDepth) {
            BeginWaypoint(attributes, ++routePoints_);
        } else {
            ++routePoints;
        }
    } else if (name.local == "trkpt") {
        if (kinds_.tracks && inSegment_ && depth_ == kRouteChildDepth + 1) {
            BeginWaypoint(attributes, ++routePoints_);
        } else {
            ++trackPoints;
        }
    }
    // BeginWaypoint returns nothing, so a point it refused shows up only through fault_.
    return !fault_;
}

bool GpxContent::End()
{
    bool ended = false;
    if (capture_ != nullptr && depth_ == captureDepth_) {
        capture_ = nullptr;
    }
    if (skipFrom_ == depth_) {
        skipFrom_ = 0;
    }
    if (inWaypoint_ && depth_ == pointDepth_) {
        // A route or track point without a name gets that of its rte or trk and its number: the
        // third point of "Szlak" becomes "Szlak 3", or just "3" when no name has been read by
        // then.
        if (pointNumber_ != 0 && TrimXmlSpace(waypoint_.Name).empty()) {
            const std::string_view route = TrimXmlSpace(routeName_);
            waypoint_.Name.assign(route);
            waypoint_.Name += route.empty() ? "" : " ";
            waypoint_.Name += std::to_string(pointNumber_);
        }
        inWaypoint_ = false;
        ended = true;
    } else if (depth_ == kRouteChildDepth) {
        inSegment_ = false;
    } else if (depth_ == kWaypointDepth) {
        container_ = Container::None;
    }
    // Lowered last, since the comparisons above need the depth of the element that is ending.
    --depth_;
    return ended;
}

// The address returned is also the key kept in captured_. It stays valid because Take swaps the
// contents of the strings, not the strings themselves.
std::string* GpxContent::FieldOf(std::string_view local)
{
    if (local == "name") {
        return &waypoint_.Name;
    }
    if (local == "desc") {
        return &waypoint_.Description;
    }
    if (local == "cmt") {
        return &waypoint_.Comment;
    }
    if (local == "type") {
        return &waypoint_.Type;
    }
    return nullptr;
}

// `number`: within its rte or trk, from 1; 0 for a wpt.
void GpxContent::BeginWaypoint(const PointAttributes& attributes, std::uint64_t number)
{
    // Raised before the attributes are checked, so that a refusal carries this point's number.
    ++waypointNumber_;
    pointNumber_ = number;
    pointDepth_ = depth_;
    waypoint_.Kind = number == 0                      ? PointKind::Waypoint
                     : container_ == Container::Route ? PointKind::RoutePoint
                                                      : PointKind::TrackPoint;
    // Take swaps buffers with its caller, so these strings may still hold text of an earlier
    // point.
    waypoint_.Name.clear();
    waypoint_.Description.clear();
    waypoint_.Comment.clear();
    waypoint_.Type.clear();
    waypoint_.LabelText.clear();
    waypoint_.HasDescription = false;
    waypoint_.HasLabelText = false;
    const XmlPlace place = position_.Where();
    waypoint_.Line = place.line;
    waypoint_.Column = place.column;
    captured_.clear();

    const std::optional<std::string_view>& lat = attributes.lat;
    const std::optional<std::string_view>& lon = attributes.lon;
    if (!lat || !lon) {
        Fail(lat ? Reason::Code::MissingLongitude : Reason::Code::MissingLatitude);
        return;
    }
    const auto latitude = ParseDecimal(*lat);
    const auto longitude = ParseDecimal(*lon);
    // Both values must be numbers before either range is checked: latitude "95" with longitude "x"
    // is reported as a longitude that is not a number.
    if (!latitude) {
        Fail(Reason::Code::LatitudeNotNumber, Shown(*lat));
    } else if (!longitude) {
        Fail(Reason::Code::LongitudeNotNumber, Shown(*lon));
    } else if (!LatitudeInRange(*latitude)) {
        Fail(Reason::Code::LatitudeOutOfRange, Shown(*lat));
    } else if (!LongitudeInRange(*longitude)) {
        Fail(Reason::Code::LongitudeOutOfRange, Shown(*lon));
    } else {
        waypoint_.Latitude = *latitude;
        waypoint_.Longitude = *longitude;
        inWaypoint_ = true;
    }
}

}  // namespace trallix
