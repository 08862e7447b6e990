// The fast forward mapping against the exact one over the box where
// PlaceOnGrid takes it: within its bound everywhere, and whole metres only
// where they are the exact way's.
#include "grid/puwg1992_forward_fast.h"
#include "grid/puwg1992.h"
#include "uam/uam_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <sstream>

namespace trallix {
namespace {

// The sanitizer build runs fewer (TRALLIX_GRID_POINTS).
std::size_t RandomPointCount()
{
    const char* set = std::getenv("TRALLIX_GRID_POINTS");
    return set != nullptr ? std::strtoull(set, nullptr, 10) : 3000000;
}

struct Tally {
    double worst = 0;
    std::size_t settled = 0;
    std::size_t points = 0;
};

// One point: the fast metres within the bound of the exact ones, settled
// whole metres the exact way's, and PlaceOnGrid as the exact way places it.
void Check(double latitude, double longitude, Tally& tally)
{
    const GridMetres exact = GeographicToGridMetres(latitude, longitude);
    const GridMetres fast = FastGeographicToGridMetres(latitude, longitude);
    const double apart = std::max(std::fabs(fast.Northing - exact.Northing),
                                  std::fabs(fast.Easting - exact.Easting));
    tally.worst = std::max(tally.worst, apart);
    ++tally.points;
    // The derived error, not only the rounding's wider margin: a kernel off
    // by more than its derivation allows fails here.
    ASSERT_LE(apart, kFastForwardError) << latitude << ", " << longitude;
    const std::optional<GridPosition> rounded = GeographicToGrid(latitude, longitude, kUamMaxField);
    ASSERT_TRUE(rounded) << latitude << ", " << longitude;
    if (const std::optional<GridPosition> settled = SettledGridPosition(latitude, longitude)) {
        ++tally.settled;
        ASSERT_EQ(settled->Northing, rounded->Northing) << latitude << ", " << longitude;
        ASSERT_EQ(settled->Easting, rounded->Easting) << latitude << ", " << longitude;
    }
    const GridPlacement placement = PlaceOnGrid(latitude, longitude, kUamMaxField);
    ASSERT_EQ(placement.fit, GridFit::Inside) << latitude << ", " << longitude;
    ASSERT_EQ(placement.position.Northing, rounded->Northing) << latitude << ", " << longitude;
    ASSERT_EQ(placement.position.Easting, rounded->Easting) << latitude << ", " << longitude;
}

TEST(FastForwardTest, RandomPointsAndAGridOverTheBoxMatchTheExactWay)
{
    Tally tally;
    std::mt19937_64 random(20261219);
    std::uniform_real_distribution<double> latitude(48.0, 56.0);
    std::uniform_real_distribution<double> longitude(13.0, 26.0);
    for (std::size_t i = 0; i < RandomPointCount(); ++i) {
        ASSERT_NO_FATAL_FAILURE(Check(latitude(random), longitude(random), tally));
    }
    // The grid reaches the box's edges and corners, where the polynomials'
    // arguments are largest.
    const int steps = RandomPointCount() >= 3000000 ? 800 : 200;
    for (int i = 0; i <= steps; ++i) {
        for (int j = 0; j <= steps; ++j) {
            ASSERT_NO_FATAL_FAILURE(Check(48.0 + 8.0 * i / steps, 13.0 + 13.0 * j / steps, tally));
        }
    }
    // Nearly every point takes the fast way.
    EXPECT_GT(tally.settled, tally.points - tally.points / 10000);
    std::ostringstream worst;
    worst << std::scientific << tally.worst;
    RecordProperty("worst_metres", worst.str());
}

// Moves one coordinate until the exact metres along it lie `offset` from a
// half metre (Newton's method on the exact mapping).
double Towards(double start, double offset, bool northing, double other)
{
    const auto metres = [northing, other](double v) {
        const GridMetres m =
            northing ? GeographicToGridMetres(v, other) : GeographicToGridMetres(other, v);
        return northing ? m.Northing : m.Easting;
    };
    const double target = std::floor(metres(start)) + 0.5 + offset;
    double v = start;
    for (int k = 0; k < 4; ++k) {
        const double slope = (metres(v + 1e-6) - metres(v - 1e-6)) / 2e-6;
        v -= (metres(v) - target) / slope;
    }
    return v;
}

// Points built to lie near a half metre in the northing or the easting:
// those the bound could move keep the exact way, and the rest still round
// as it does.
TEST(FastForwardTest, PointsNearAHalfMetreTakeTheExactWay)
{
    Tally tally;
    std::mt19937_64 random(20261220);
    std::uniform_real_distribution<double> latitude(48.0, 56.0);
    std::uniform_real_distribution<double> longitude(13.0, 26.0);
    std::uniform_real_distribution<double> offset(-4 * kFastForwardBound, 4 * kFastForwardBound);
    std::size_t close = 0;
    const std::size_t count = std::max<std::size_t>(1000, RandomPointCount() / 30);
    for (std::size_t i = 0; i < count; ++i) {
        const bool northing = i % 2 == 0;
        double la = latitude(random);
        double lo = longitude(random);
        (northing ? la : lo) =
            Towards(northing ? la : lo, offset(random), northing, northing ? lo : la);
        if (!InFastForwardBox(la, lo)) {
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(Check(la, lo, tally));
        const GridMetres exact = GeographicToGridMetres(la, lo);
        const double value = northing ? exact.Northing : exact.Easting;
        if (std::fabs(value - std::floor(value) - 0.5) < kFastForwardBound / 2) {
            ++close;
            EXPECT_FALSE(SettledGridPosition(la, lo)) << la << ", " << lo;
        }
    }
    // The construction reaches the half metres: an eighth of the points lie
    // within half the bound of one.
    EXPECT_GT(close, count / 10);
    // And most of the others, farther than the bound, still take the fast way.
    EXPECT_GT(tally.settled, count / 2);
}

TEST(FastForwardTest, NothingIsSettledOutsideTheBox)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double latitude;
        double longitude;
    } cases[] = {{47.999, 19.0}, {56.001, 19.0}, {52.0, 12.999}, {52.0, 26.001},
                 {nan, 19.0},    {52.0, nan},    {-52.0, 19.0},  {52.0, -19.0}};
    for (const auto& c : cases) {
        EXPECT_FALSE(SettledGridPosition(c.latitude, c.longitude))
            << c.latitude << ", " << c.longitude;
    }
    // The box's own corners are in it.
    EXPECT_TRUE(SettledGridPosition(48.0, 13.0) || SettledGridPosition(56.0, 26.0));
}

}  // namespace
}  // namespace trallix
