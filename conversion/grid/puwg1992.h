#pragma once

#include <cstdint>
#include <optional>

namespace trallix {

// PUWG 1992 (EPSG:2180): transverse Mercator on GRS 80, central meridian 19 E.
inline constexpr double ScaleFactor = 0.9993;
inline constexpr double FalseEasting = 500000.0;
inline constexpr double NorthingShift = 5300000.0;             // the false northing is -5,300,000 m
inline constexpr long double MeridianRadius = 6367449.14577L;  // rectifying radius of GRS 80
inline constexpr double CentralMeridian = 19.0;

// Krüger's series for GRS 80 (third flattening n = f / (2 - f)), as the
// stored decimal values; they are used as they stand, never recomputed.
// Projection to sphere, subtracted:
inline constexpr long double Delta1 = 0.0008377321681641L;
inline constexpr long double Delta2 = 5.905869626083e-08L;
inline constexpr long double Delta3 = 1.673488904988e-10L;
inline constexpr long double Delta4 = 2.167737805597e-13L;
// Conformal to geodetic latitude, added:
inline constexpr long double Conformal1 = 0.003356551485597L;
inline constexpr long double Conformal2 = 6.571873148459e-06L;
inline constexpr long double Conformal3 = 1.764656426454e-08L;
inline constexpr long double Conformal4 = 5.40048218776e-11L;

struct GeographicPosition {
    double Latitude = 0.0;   // degrees on GRS 80
    double Longitude = 0.0;  // degrees on GRS 80
};

// Whether a position lies in the area EPSG gives PUWG 1992 for its use
// (Poland, onshore and offshore: 49.0 to 55.93 N, 14.14 to 24.15 E). The grid
// reaches far beyond it, where its positions mean little.
constexpr bool InPuwg1992Area(const GeographicPosition& position)
{
    return position.Latitude >= 49.0 && position.Latitude <= 55.93 && position.Longitude >= 14.14 &&
           position.Longitude <= 24.15;
}

// Inverse Gauss-Krüger mapping of grid metres; no range check, no datum shift.
GeographicPosition GridToGeographic(std::int32_t northing, std::int32_t easting);

// The forward mapping, from degrees on GRS 80 to grid metres.

// Grid coordinates before rounding, in metres.
struct GridMetres {
    double Northing = 0.0;
    double Easting = 0.0;
};

// Whole grid metres as a UAM record holds them.
struct GridPosition {
    std::int32_t Northing = 0;
    std::int32_t Easting = 0;
};

// Forward Gauss-Krüger mapping in Krüger's series (the same constants as the
// inverse: GRS 80, rectifying radius, scale, central meridian, false
// easting and northing); no datum shift. Latitude in -90..90 and longitude
// in -180..180 degrees; far from the central meridian the result grows
// without bound and may be infinite or NaN.
GridMetres GeographicToGridMetres(double latitude, double longitude);

// The same rounded to whole metres, an exact half away from zero; nothing
// when the easting or the northing falls outside 0 .. `limit`.
std::optional<GridPosition> GeographicToGrid(double latitude, double longitude, std::int32_t limit);

// The degrees a position may have; NaN has none.
constexpr bool LatitudeInRange(double degrees)
{
    return degrees >= -90 && degrees <= 90;
}
constexpr bool LongitudeInRange(double degrees)
{
    return degrees >= -180 && degrees <= 180;
}

// How far, on the ground, the inverse of a point's rounded grid position may
// lie from the point for the position to stand for it. Rounding to whole
// metres moves a grid position by at most sqrt(2) / 2 = 0.7071 m, on the
// ground at most 0.7076 m (the scale is at least 0.9993); the rest is room
// for the series' own error, which grows far from the central meridian,
// and for the spherical measure of the distance (within 1 %).
inline constexpr double kReadBackMetres = 1.0;

// Where the way back may put a position, and why not.
enum class GridFit {
    Inside,
    Outside,  // beyond the field, or reading back as another point
    LatitudeOutOfRange,
    LongitudeOutOfRange,
};
struct GridPlacement {
    GridFit fit = GridFit::Outside;
    GridPosition position;  // where Inside
};

// The one rule of position of the way back. A position out of range is
// refused; one is Inside where GeographicToGrid fits it in 0 .. `limit` and
// GridToGeographic of that rounded position gives it back within
// kReadBackMetres. More than about 90 degrees of longitude from the central
// meridian the forward series gives numbers that fit the field but read back
// as a point 180 degrees away; there, and wherever the series has lost its
// accuracy, a point is Outside.
GridPlacement PlaceOnGrid(double latitude, double longitude, std::int32_t limit);

}  // namespace trallix
