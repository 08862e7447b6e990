/*
 * Decides, point by point, whether a decoded position becomes a UAM record, is skipped and
 * counted, or stops the conversion with an exception. The two entry points, one for degrees and
 * one for grid metres, share one tally and one record limit, and fill the caller's record only
 * once the point is accepted. Policies run over successive stretches of a document can be joined
 * in document order. The free functions at the end then turn the finished tally into a refusal or
 * into closing warnings.
 */
#include "run/way_back.h"

#include "grid/coordinate_text.h"
#include "grid/puwg1992.h"
#include "io/conversion_error.h"
#include "run/gpx_to_uam.h"
#include "uam/uam_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace trallix {

namespace {

std::string CoordinateText(double degrees)
{
    std::array<char, kCoordinateTextCapacity> buffer{};
    return {buffer.data(), FormatCoordinate(degrees, buffer.data())};
}

// A value out of range in as few digits as show it (to 15 significant
// ones), with a point whatever the locale: a reader of text has refused it
// already with the text as written. Not to_chars: the browser's C++ library
// has none for floating point.
std::string ValueText(double degrees)
{
    std::array<char, 32> buffer{};
    const int length = std::snprintf(buffer.data(), buffer.size(), "%.15g", degrees);
    // snprintf returns a negative number on failure and otherwise the untruncated length, so the
    // clamp keeps the text within the 31 characters that fit before the NUL.
    std::string text(buffer.data(), static_cast<std::size_t>(std::clamp(
                                        length, 0, static_cast<int>(buffer.size()) - 1)));
    std::replace(text.begin(), text.end(), ',', '.');
    return text;
}

[[noreturn]] void RefuseOutOfRange(Reason::Code code, const GpxWaypoint& point,
                                   std::uint64_t number, double value)
{
    Reason reason(code);
    reason.numbers[0] = number;
    reason.line = point.Line;
    reason.column = point.Column;
    reason.texts[0] = ValueText(value);
    throw ConversionError(ConversionError::Kind::InvalidGpx, std::move(reason));
}

// Half away from zero, as GeographicToGrid rounds.
std::optional<std::uint32_t> FieldMetres(double metres)
{
    const double rounded = std::round(metres);
    // The negated range test also refuses NaN, for which both comparisons are false and the cast
    // below would be undefined. A value of -0.4 rounds to minus zero and passes as 0; -0.5 rounds
    // to -1 and is refused.
    if (!(rounded >= 0 && rounded <= kUamMaxField)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(rounded);
}

}  // namespace

Reason OutsideGridWarning(std::uint64_t number, double latitude, double longitude)
{
    Reason warning(Reason::Code::WaypointOutsideGrid);
    warning.numbers[0] = number;
    warning.texts = {CoordinateText(latitude), CoordinateText(longitude)};
    return warning;
}

bool WayBackPolicy::Take(const GpxWaypoint& point, std::uint64_t number, UamWaypoint& out)
{
    // Kinds not taken leave before the position is looked at, so a skipped route or track point
    // with an impossible latitude does not stop the conversion.
    if (point.Kind == PointKind::RoutePoint && !taken_.routes) {
        ++tally_.routePoints;
        return false;
    }
    if (point.Kind == PointKind::TrackPoint && !taken_.tracks) {
        ++tally_.trackPoints;
        return false;
    }
    const GridPlacement placement = PlaceOnGrid(point.Latitude, point.Longitude, kUamMaxField);
    switch (placement.fit) {
        // RefuseOutOfRange throws, so neither of these cases runs on into the next.
        case GridFit::LatitudeOutOfRange:
            RefuseOutOfRange(Reason::Code::LatitudeOutOfRange, point, number, point.Latitude);
        case GridFit::LongitudeOutOfRange:
            RefuseOutOfRange(Reason::Code::LongitudeOutOfRange, point, number, point.Longitude);
        case GridFit::Outside:
            tally_.taken += point.Kind != PointKind::Waypoint ? 1 : 0;
            // The counter rises for every outside point while the list stops growing: the tenth is
            // still named (10 <= 10), the eleventh is only counted.
            if (++tally_.outside <= kNamedOutsideWaypoints) {
                named_.push_back(OutsideGridWarning(number, point.Latitude, point.Longitude));
            }
            return false;
        case GridFit::Inside:
            break;
    }
    tally_.taken += point.Kind != PointKind::Waypoint ? 1 : 0;
    CountRecord();
    // The casts rely on PlaceOnGrid having been given kUamMaxField as its bound, and on only
    // Inside positions getting this far.
    out.Northing = static_cast<std::uint32_t>(placement.position.Northing);
    out.Easting = static_cast<std::uint32_t>(placement.position.Easting);
    ToUamTexts(point, out, tally_.counts);
    return true;
}

bool WayBackPolicy::TakeOnGrid(double northing, double easting, const GpxWaypoint& texts,
                               UamWaypoint& out)
{
    const std::optional<std::uint32_t> north = FieldMetres(northing);
    const std::optional<std::uint32_t> east = FieldMetres(easting);
    if (!north || !east) {
        ++tally_.outside;
        return false;
    }
    CountRecord();
    out.Northing = *north;
    out.Easting = *east;
    ToUamTexts(texts, out, tally_.counts);
    return true;
}

void WayBackPolicy::CountRecord()
{
    // Counts first and compares after, so the record that goes over the limit is the one that
    // throws. With 5 existing records there is room for kUamMaxField - 5 more.
    if (existing_ + ++tally_.records > kUamMaxField) {
        Reason reason(Reason::Code::TooManyWaypoints);
        reason.numbers[0] = kUamMaxField;
        throw ConversionError(ConversionError::Kind::OutsideGrid, std::move(reason));
    }
}

void WayBackPolicy::PassOver(std::uint64_t routePoints, std::uint64_t trackPoints)
{
    tally_.routePoints += routePoints;
    tally_.trackPoints += trackPoints;
}

void WayBackPolicy::Join(const WayBackPolicy& later, std::uint64_t before)
{
    // Each policy keeps the first outside points of its own stretch, so topping this list up from
    // the later one gives the first ten of both, as long as the joins follow document order.
    for (const Reason& named : later.named_) {
        if (named_.size() >= kNamedOutsideWaypoints) {
            break;
        }
        named_.push_back(named);
        // The later policy numbered its points from 1: with `before` at 400, its point 3 becomes
        // 403.
        named_.back().numbers[0] += before;
    }
    const GpxTally& more = later.tally_;
    tally_.records += more.records;
    tally_.outside += more.outside;
    tally_.routePoints += more.routePoints;
    tally_.trackPoints += more.trackPoints;
    tally_.taken += more.taken;
    tally_.counts.Replaced += more.counts.Replaced;
    tally_.counts.Cut += more.counts.Cut;
}

std::optional<Reason> WayBackRefusal(const GpxTally& tally)
{
    if (tally.records != 0) {
        return std::nullopt;
    }
    // One outside point is enough to choose this reason, even if route or track points were passed
    // over too.
    if (tally.outside != 0) {
        return Reason(Reason::Code::NoWaypointInGrid);
    }
    if (tally.routePoints != 0 || tally.trackPoints != 0) {
        Reason reason(Reason::Code::OnlyRoutesOrTracks);
        reason.numbers = {tally.routePoints, tally.trackPoints, 0};
        return reason;
    }
    // Nothing was counted at all, so a document without points is not refused here.
    return std::nullopt;
}

void RefuseWayBack(const GpxTally& tally)
{
    if (std::optional<Reason> reason = WayBackRefusal(tally)) {
        throw ConversionError(ConversionError::Kind::OutsideGrid, std::move(*reason));
    }
}

// Appends at most two lines behind what `warnings` already holds, so the named points have to be
// added before this call if they are to come first.
void AddWayBackWarnings(const GpxTally& tally, std::vector<Reason>& warnings)
{
    if (tally.outside != 0 || tally.routePoints != 0 || tally.trackPoints != 0) {
        Reason warning(Reason::Code::PointsSkipped);
        warning.numbers = {tally.outside, tally.routePoints, tally.trackPoints};
        warnings.push_back(std::move(warning));
    }
    if (tally.counts.Replaced != 0 || tally.counts.Cut != 0) {
        Reason warning(Reason::Code::TextsChanged);
        warning.numbers = {tally.counts.Replaced, tally.counts.Cut, 0};
        warnings.push_back(std::move(warning));
    }
}

}  // namespace trallix
