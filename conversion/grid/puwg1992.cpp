#include "grid/puwg1992.h"

#include "grid/puwg1992_forward_fast.h"
#include "grid/puwg1992_forward_series.h"

#include <array>
#include <cmath>
#include <numbers>

namespace trallix {

namespace {

// sin(2k a), cos(2k a) for k = 1..4 from sin 2a and cos 2a (angle addition).
template <typename Real>
struct MultipleAngles {
    std::array<Real, 4> sin{};
    std::array<Real, 4> cos{};
};

template <typename Real>
MultipleAngles<Real> CircularMultiples(Real sinDouble, Real cosDouble)
{
    MultipleAngles<Real> m;
    m.sin[0] = sinDouble;
    m.cos[0] = cosDouble;
    for (std::size_t k = 1; k < 4; ++k) {
        m.sin[k] = m.sin[k - 1] * m.cos[0] + m.cos[k - 1] * m.sin[0];
        m.cos[k] = m.cos[k - 1] * m.cos[0] - m.sin[k - 1] * m.sin[0];
    }
    return m;
}

// sinh(2k a), cosh(2k a) for k = 1..4; all terms share a sign, so no cancellation.
template <typename Real>
MultipleAngles<Real> HyperbolicMultiples(Real angle)
{
    MultipleAngles<Real> m;
    m.sin[0] = std::sinh(2 * angle);
    m.cos[0] = std::cosh(2 * angle);
    for (std::size_t k = 1; k < 4; ++k) {
        m.sin[k] = m.sin[k - 1] * m.cos[0] + m.cos[k - 1] * m.sin[0];
        m.cos[k] = m.cos[k - 1] * m.cos[0] + m.sin[k - 1] * m.sin[0];
    }
    return m;
}

template <typename Real>
struct SphereCoordinates {
    Real xi;   // ξ′
    Real eta;  // η′
};

template <typename Real>
SphereCoordinates<Real> ToSphere(std::int32_t northing, std::int32_t easting)
{
    const Real radius = static_cast<Real>(MeridianRadius);
    const Real scale = static_cast<Real>(ScaleFactor);
    const Real xi =
        (static_cast<Real>(northing) + static_cast<Real>(NorthingShift)) / scale / radius;
    const Real eta =
        (static_cast<Real>(easting) - static_cast<Real>(FalseEasting)) / scale / radius;
    const std::array<Real, 4> delta{static_cast<Real>(Delta1), static_cast<Real>(Delta2),
                                    static_cast<Real>(Delta3), static_cast<Real>(Delta4)};
    const auto circular = CircularMultiples(std::sin(2 * xi), std::cos(2 * xi));
    const auto hyperbolic = HyperbolicMultiples(eta);
    Real xiSum = 0;
    Real etaSum = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        xiSum += delta[k] * circular.sin[k] * hyperbolic.cos[k];
        etaSum += delta[k] * circular.cos[k] * hyperbolic.sin[k];
    }
    return {xi - xiSum, eta - etaSum};
}

template <typename Real>
GeographicPosition ToGeographic(SphereCoordinates<Real> sphere, Real sinXi, Real cosXi)
{
    // With g the Gudermannian of η′: tan g = sinh η′ and cos g = 1 / cosh η′,
    // so arcsin(sin ξ′ cos g) = atan(sin ξ′ / hypot(sinh η′, cos ξ′)), which
    // keeps its accuracy near the pole where 1 - x² would cancel.
    const Real tanG = std::sinh(sphere.eta);
    const Real deltaLambda = std::atan(tanG / cosXi);   // one-argument: stays within ±90°
    const Real cosConformal = std::hypot(tanG, cosXi);  // times a common factor, as is sinXi
    const Real conformal = std::atan(sinXi / cosConformal);
    // sin 2φ* and cos 2φ* from the same two sides; their squares sum to at least 1.
    const Real sides = sinXi * sinXi + cosConformal * cosConformal;

    const std::array<Real, 4> coefficient{
        static_cast<Real>(Conformal1), static_cast<Real>(Conformal2), static_cast<Real>(Conformal3),
        static_cast<Real>(Conformal4)};
    const auto multiples = CircularMultiples(2 * sinXi * cosConformal / sides,
                                             (cosConformal * cosConformal - sinXi * sinXi) / sides);
    Real latitude = conformal;
    for (std::size_t k = 0; k < 4; ++k) {
        latitude += coefficient[k] * multiples.sin[k];
    }
    const Real degrees = 180 / std::numbers::pi_v<Real>;
    return {static_cast<double>(latitude * degrees),
            static_cast<double>(deltaLambda * degrees + static_cast<Real>(CentralMeridian))};
}

// Near the projection's pole (ξ′ close to 90°) the longitude divides by a
// vanishing cos ξ′; the last bits of ξ′ then show in the sixth decimal, so
// those points are carried in extended precision.
constexpr double kExtendedPrecisionBelowCos = 1e-2;

}  // namespace

GeographicPosition GridToGeographic(std::int32_t northing, std::int32_t easting)
{
    const auto sphere = ToSphere<double>(northing, easting);
    const double sinXi = std::sin(sphere.xi);
    const double cosXi = std::cos(sphere.xi);
    if (std::fabs(cosXi) < kExtendedPrecisionBelowCos) {
        const auto precise = ToSphere<long double>(northing, easting);
        return ToGeographic(precise, std::sin(precise.xi), std::cos(precise.xi));
    }
    return ToGeographic(sphere, sinXi, cosXi);
}

namespace {

using forward_series::kEccentricity;

}  // namespace

GridMetres GeographicToGridMetres(double latitude, double longitude)
{
    const double radians = std::numbers::pi / 180;
    const double sinPhi = std::sin(latitude * radians);
    const double deltaLambda = (longitude - CentralMeridian) * radians;
    // tan of the conformal latitude, exactly rather than by a series.
    const double tanConformal =
        std::sinh(std::atanh(sinPhi) - kEccentricity * std::atanh(kEccentricity * sinPhi));
    const double xi = std::atan2(tanConformal, std::cos(deltaLambda));
    const double eta = std::atanh(std::sin(deltaLambda) / std::hypot(1.0, tanConformal));

    const auto circular = CircularMultiples(std::sin(2 * xi), std::cos(2 * xi));
    return forward_series::SeriesToGrid(xi, eta, circular, HyperbolicMultiples(eta));
}

std::optional<GridPosition> GeographicToGrid(double latitude, double longitude, std::int32_t limit)
{
    const GridMetres metres = GeographicToGridMetres(latitude, longitude);
    const double northing = std::round(metres.Northing);
    const double easting = std::round(metres.Easting);
    // Written so that NaN fails too.
    const auto inRange = [limit](double v) { return v >= 0 && v <= limit; };
    if (!inRange(northing) || !inRange(easting)) {
        return std::nullopt;
    }
    return GridPosition{static_cast<std::int32_t>(northing), static_cast<std::int32_t>(easting)};
}

namespace {

// GRS 80's semi-major axis: a sphere of it measures short distances within
// 0.7 % of the ellipsoid's radii of curvature.
constexpr double kMeasureRadius = 6378137.0;

// Around Poland, where the forward series agrees with PROJ to 1e-6 m, the
// inverse of a rounded position lies within the rounding's 0.7076 m of the
// point (grid_forward_test checks both over this box), well within
// kReadBackMetres: there the inverse is not computed.
constexpr bool ReadsBackSurely(double latitude, double longitude)
{
    return InFastForwardBox(latitude, longitude);
}

double GroundMetresApart(const GeographicPosition& a, const GeographicPosition& b)
{
    const double radians = std::numbers::pi / 180;
    double lambda = std::fabs(a.Longitude - b.Longitude);
    if (lambda > 180) {
        lambda = 360 - lambda;
    }
    const double north = (a.Latitude - b.Latitude) * radians * kMeasureRadius;
    const double east = lambda * radians * kMeasureRadius * std::cos(a.Latitude * radians);
    return std::hypot(north, east);
}

}  // namespace

GridPlacement PlaceOnGrid(double latitude, double longitude, std::int32_t limit)
{
    if (!LatitudeInRange(latitude)) {
        return {GridFit::LatitudeOutOfRange, {}};
    }
    if (!LongitudeInRange(longitude)) {
        return {GridFit::LongitudeOutOfRange, {}};
    }
    if (const std::optional<GridPosition> settled = SettledGridPosition(latitude, longitude);
        settled && settled->Northing >= 0 && settled->Northing <= limit && settled->Easting >= 0 &&
        settled->Easting <= limit) {
        return {GridFit::Inside, *settled};  // inside the box, which reads back surely
    }
    const std::optional<GridPosition> position = GeographicToGrid(latitude, longitude, limit);
    if (!position) {
        return {GridFit::Outside, {}};
    }
    if (ReadsBackSurely(latitude, longitude)) {
        return {GridFit::Inside, *position};
    }
    const GeographicPosition back = GridToGeographic(position->Northing, position->Easting);
    // Written so that NaN fails too.
    if (!(GroundMetresApart({latitude, longitude}, back) <= kReadBackMetres)) {
        return {GridFit::Outside, {}};
    }
    return {GridFit::Inside, *position};
}

}  // namespace trallix
