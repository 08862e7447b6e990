// The forward mapping against PROJ (EPSG:4258 -> EPSG:2180) over Poland and
// its surroundings, and the round trip through the inverse mapping and the
// six-decimal texts of a GPX file.
#include "grid/coordinate_text.h"
#include "grid/puwg1992.h"
#include "uam/uam_format.h"

#include <gtest/gtest.h>
#include <proj.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string_view>

namespace trallix {
namespace {

class ProjReference {
public:
    ProjReference()
        : context_(proj_context_create(), proj_context_destroy),
          transform_(proj_create_crs_to_crs(context_.get(), "EPSG:4258", "EPSG:2180", nullptr),
                     proj_destroy)
    {
    }
    bool Ready() const { return transform_ != nullptr; }
    // Both systems list their axes northing (latitude) first.
    GridMetres Forward(double latitude, double longitude) const
    {
        const PJ_COORD out =
            proj_trans(transform_.get(), PJ_FWD, proj_coord(latitude, longitude, 0, 0));
        return {out.v[0], out.v[1]};
    }

private:
    std::unique_ptr<PJ_CONTEXT, decltype(&proj_context_destroy)> context_;
    std::unique_ptr<PJ, decltype(&proj_destroy)> transform_;
};

// Whether rounding may rightly differ: the value lies this close to a half.
bool NearHalf(double metres)
{
    return std::fabs(metres - std::floor(metres) - 0.5) < 1e-6;
}

TEST(GeographicToGridTest, AgreesWithProjInAndAroundPoland)
{
    const ProjReference proj;
    ASSERT_TRUE(proj.Ready());
    std::mt19937_64 random(2180);
    std::uniform_real_distribution<double> jitter(0.0, 0.01);
    double worst = 0;
    int compared = 0;
    // 48..56 N, 13..26 E: Poland with a margin of 100 to 200 km.
    for (double lat = 48.0; lat <= 56.0; lat += 0.04) {
        for (double lon = 13.0; lon <= 26.0; lon += 0.04) {
            const double la = lat + jitter(random);
            const double lo = lon + jitter(random);
            const GridMetres expected = proj.Forward(la, lo);
            const GridMetres ours = GeographicToGridMetres(la, lo);
            worst = std::max({worst, std::fabs(ours.Northing - expected.Northing),
                              std::fabs(ours.Easting - expected.Easting)});
            const auto rounded = GeographicToGrid(la, lo, kUamMaxField);
            ASSERT_TRUE(rounded) << la << " " << lo;
            if (!NearHalf(expected.Northing)) {
                EXPECT_EQ(rounded->Northing, std::lround(expected.Northing)) << la << " " << lo;
            }
            if (!NearHalf(expected.Easting)) {
                EXPECT_EQ(rounded->Easting, std::lround(expected.Easting)) << la << " " << lo;
            }
            ++compared;
        }
    }
    // The stored rectifying radius (6367449.14577 m, 1.04e-6 m short of
    // GRS 80's) puts every northing about 8e-7 m south of PROJ's.
    EXPECT_LT(worst, 1e-6) << "metres, the largest difference to PROJ";
    RecordProperty("points", compared);
    RecordProperty("largest_difference_m", std::to_string(worst));
}

TEST(GeographicToGridTest, RefusesPointsOutsideTheGridsRange)
{
    // The grid's origin corner, from the inverse mapping, is inside; a metre
    // south or west of it is not.
    const GeographicPosition corner = GridToGeographic(0, 0);
    const auto origin = GeographicToGrid(corner.Latitude, corner.Longitude, kUamMaxField);
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->Northing, 0);
    EXPECT_EQ(origin->Easting, 0);

    struct Case {
        double latitude;
        double longitude;
    };
    const Case outside[] = {
        {corner.Latitude - 1e-5, corner.Longitude},
        {corner.Latitude, corner.Longitude - 1e-5},
        {-90, 19},  // far south: a negative northing
        {0, 109},   // 90 degrees from the central meridian: an infinite easting
        {0, -65},   // far west: a negative easting
        {0, 105},   // far east: an easting beyond 24 bits
    };
    for (const Case& c : outside) {
        EXPECT_FALSE(GeographicToGrid(c.latitude, c.longitude, kUamMaxField))
            << c.latitude << " " << c.longitude;
    }
}

// Far places get grid numbers that fit the field but read back as another
// point, 180 degrees away: they are outside. Places in and near Poland stay
// where the forward mapping puts them; positions out of range are refused.
TEST(PlaceOnGridTest, KeepsOnlyPointsThatReadBackWhereTheyWere)
{
    struct Case {
        const char* place;
        double latitude;
        double longitude;
        GridFit fit;
    };
    const Case cases[] = {
        {"Tokyo", 35.68, 139.69, GridFit::Outside},
        {"Honolulu", 21.3069, -157.8583, GridFit::Outside},
        {"Alaska", 52, -160, GridFit::Outside},
        {"east of the antimeridian", 60, -179.5, GridFit::Outside},
        {"west of the antimeridian", -40, 179.5, GridFit::Outside},
        {"on the antimeridian", 10, 180, GridFit::Outside},
        {"Warszawa", 52.2297, 21.0122, GridFit::Inside},
        {"Hel", 54.6081, 18.8013, GridFit::Inside},
        {"Ustrzyki Górne", 49.1064, 22.6502, GridFit::Inside},
        {"Berlin", 52.52, 13.405, GridFit::Inside},
        {"Wilno", 54.6872, 25.2797, GridFit::Inside},
        {"Kaliningrad", 54.7104, 20.4522, GridFit::Inside},
        {"Wien", 48.2082, 16.3738, GridFit::Inside},
        {"the north pole", 90, 19, GridFit::Inside},
        {"lat 91", 91, 19, GridFit::LatitudeOutOfRange},
        {"lat 120", 120, 19, GridFit::LatitudeOutOfRange},
        {"lat -90.5", -90.5, 19, GridFit::LatitudeOutOfRange},
        {"lon 200", 52, 200, GridFit::LongitudeOutOfRange},
        {"lon -180.5", 52, -180.5, GridFit::LongitudeOutOfRange},
        {"NaN", std::nan(""), 19, GridFit::LatitudeOutOfRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        const GridPlacement placement = PlaceOnGrid(c.latitude, c.longitude, kUamMaxField);
        EXPECT_EQ(placement.fit, c.fit);
        if (c.fit == GridFit::Inside) {
            const auto forward = GeographicToGrid(c.latitude, c.longitude, kUamMaxField);
            ASSERT_TRUE(forward);
            EXPECT_EQ(placement.position.Northing, forward->Northing);
            EXPECT_EQ(placement.position.Easting, forward->Easting);
        }
    }
}

// Around Poland PlaceOnGrid takes a point without reading it back: there
// the inverse of the rounded position lies no farther from the point than
// the rounding to whole metres explains (sqrt(2) / 2 m on the grid, over a
// scale of at least 0.9993), so the read-back rule could never skip it.
TEST(PlaceOnGridTest, AroundPolandOnlyTheRoundingSeparatesPointAndReading)
{
    const double radians = std::numbers::pi / 180;
    const double rounding = std::sqrt(0.5) / ScaleFactor;
    std::mt19937_64 random(1992);
    std::uniform_real_distribution<double> jitter(0.0, 0.02);
    double worst = 0;
    for (double lat = 48.0; lat <= 56.0; lat += 0.02) {
        for (double lon = 13.0; lon <= 26.0; lon += 0.02) {
            const double la = std::min(56.0, lat + jitter(random));
            const double lo = std::min(26.0, lon + jitter(random));
            const GridPlacement placement = PlaceOnGrid(la, lo, kUamMaxField);
            ASSERT_EQ(placement.fit, GridFit::Inside) << la << " " << lo;
            const GeographicPosition back =
                GridToGeographic(placement.position.Northing, placement.position.Easting);
            // Metres on the sphere of GRS 80's major axis, as the rule
            // measures them (within 1 %).
            const double north = (back.Latitude - la) * radians * 6378137.0;
            const double east =
                (back.Longitude - lo) * radians * 6378137.0 * std::cos(la * radians);
            worst = std::max(worst, std::hypot(north, east));
        }
    }
    EXPECT_LT(worst, rounding + 0.007);
    EXPECT_LT(rounding + 0.007, kReadBackMetres);
    RecordProperty("largest_read_back_m", std::to_string(worst));
}

double ParseDegrees(std::string_view text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
    return value;
}

// Six decimals of a degree hold a point to about 0.1 m, so grid -> text ->
// grid gives back the same whole metres.
TEST(GeographicToGridTest, RoundTripThroughSixDecimalsGivesTheSameMetres)
{
    std::mt19937_64 random(1992);
    std::uniform_int_distribution<std::int32_t> metres(100000, 900000);
    for (int i = 0; i < 200000; ++i) {
        const std::int32_t northing = metres(random);
        const std::int32_t easting = metres(random);
        const GeographicPosition position = GridToGeographic(northing, easting);
        std::array<char, kCoordinateTextCapacity> lat{};
        std::array<char, kCoordinateTextCapacity> lon{};
        const char* latEnd = FormatCoordinate(position.Latitude, lat.data());
        const char* lonEnd = FormatCoordinate(position.Longitude, lon.data());
        const auto back = GeographicToGrid(ParseDegrees({lat.data(), latEnd}),
                                           ParseDegrees({lon.data(), lonEnd}), kUamMaxField);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->Northing, northing) << northing << " " << easting;
        ASSERT_EQ(back->Easting, easting) << northing << " " << easting;
    }
}

}  // namespace
}  // namespace trallix
