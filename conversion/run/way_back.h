#pragma once

#include "gpx/gpx_reader.h"
#include "reason/reason.h"
#include "text/windows1250.h"
#include "uam/uam_writer.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace trallix {

// What one reading of the whole document found.
struct GpxTally {
    std::uint64_t records = 0;      // waypoints that became records
    std::uint64_t outside = 0;      // waypoints skipped as outside the grid
    std::uint64_t routePoints = 0;  // skipped
    std::uint64_t trackPoints = 0;  // skipped
    std::uint64_t taken = 0;        // route and track points among records and outside
    TextConversionCounts counts;
};

// Waypoints outside the grid that the warnings name one by one; the line
// that counts the skipped points counts them all.
inline constexpr std::uint64_t kNamedOutsideWaypoints = 10;

// The warning that names waypoint `number` (from 1) as outside the grid.
Reason OutsideGridWarning(std::uint64_t number, double latitude, double longitude);

// The way back's policy: what becomes of each decoded point, whatever its
// source (a GPX document read by gpx2uam, the features GDAL hands its
// writer), so that the same points give the same records, refusals and
// warnings everywhere.
//
// A point of a kind that `taken` does not take is counted and skipped. A
// position out of range is refused; one that PlaceOnGrid does not put
// inside the grid is skipped, and the first kNamedOutsideWaypoints of them
// are named. Texts go in as ToUamTexts turns them.
class WayBackPolicy {
public:
    explicit WayBackPolicy(GpxPointKinds taken = {}) : taken_(taken) {}

    // Point `number` (from 1, among the points of the kinds taken) into
    // `out`: true where it becomes a record. Throws ConversionError where
    // it is refused: out of range, or one record more than a UAM file holds.
    bool Take(const GpxWaypoint& point, std::uint64_t number, UamWaypoint& out);

    // The same for a point whose source gives grid metres already
    // (EPSG:2180): rounded half away from zero, inside where it fits the
    // field. There is no position in degrees to name it by, so it is only
    // counted when it does not fit.
    bool TakeOnGrid(double northing, double easting, const GpxWaypoint& texts, UamWaypoint& out);

    // Route and track points that a reader passed over unread, as Take
    // would have skipped them.
    void PassOver(std::uint64_t routePoints, std::uint64_t trackPoints);
    // A waypoint that its source can give no position (one that PROJ cannot
    // take to WGS 84): outside the grid, counted, not named.
    void PassOverUnplaced() { ++tally_.outside; }

    // The records of the file that the points taken are added to, which
    // the limit of a UAM file counts too.
    void AddingTo(std::uint64_t existing) { existing_ = existing; }

    const GpxTally& Tally() const { return tally_; }
    // The named points outside the grid, in order.
    const std::vector<Reason>& Named() const { return named_; }

    // Adds what `later` found after this policy's points, `before` points of
    // the kinds taken earlier in the document, as one policy over both
    // would have found it.
    void Join(const WayBackPolicy& later, std::uint64_t before);

private:
    void CountRecord();

    GpxPointKinds taken_;
    GpxTally tally_;
    std::uint64_t existing_ = 0;
    std::vector<Reason> named_;
};

// Where the whole file is refused once every point is decided: all its
// waypoints outside the grid, or none but route or track points not taken
// (an empty UAM file would lose them unseen).
std::optional<Reason> WayBackRefusal(const GpxTally& tally);

// Throws WayBackRefusal's reason.
void RefuseWayBack(const GpxTally& tally);

// The lines that end the warnings of a file converted: the skipped points
// counted by kind, and the characters replaced and texts cut.
void AddWayBackWarnings(const GpxTally& tally, std::vector<Reason>& warnings);

}  // namespace trallix
