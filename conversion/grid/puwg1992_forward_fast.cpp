// The fast forward mapping. It follows GeographicToGridMetres step by step,
// each library function replaced by a polynomial on the narrow interval its
// argument keeps over the box (the inverse's Taylor polynomials, and atanh):
//   sin φ, cos φ   around 29/32 rad (51.9°), |offset| <= 0.0711
//   sin Δλ, cos Δλ around 0, |Δλ| <= 0.1222
//   w = e atanh(e sin φ), e sin φ <= 0.0680; sinh w, cosh w with w <= 0.0056
//   tan χ = sinh(atanh(sin φ) - w) = (sin φ cosh w - sinh w) / cos φ
//   ξ = atan2(tan χ, cos Δλ) = atan 1.25 + atan u, |u| <= 0.082
//   η = atanh(sin Δλ / hypot(1, tan χ)), |argument| <= 0.082
//   sin 2ξ, cos 2ξ from tan χ and cos Δλ; sinh 2η, cosh 2η with |2η| <= 0.165
// (the extremes at the box's corners; the test's dense sweep covers them).
//
// Bound on |here - GeographicToGridMetres|. The Taylor remainders are all
// below 1e-19 (the alternating or geometric tail after the last term: at
// most 0.165^13 / 13! for sinh 2η, 0.082^23 / 23 for atanh and atan), so
// both sides differ from the true mapping only by rounding:
//  - the reference's library functions within 2 ulp (glibc documents 1 to 2):
//    sin φ to 2.2e-16; atanh sin φ, whose slope 1 / cos² φ is at most 3.2, to
//    1e-15; the isometric latitude ψ to 1.2e-15, and tan χ = sinh ψ then
//    carries it into χ as dψ / cosh ψ: |Δχ| <= 1e-15 rad. atan2 and the
//    cosine add 2.5e-16 to ξ: |Δξ| <= 1.3e-15. η's argument (<= 0.082,
//    relative error <= 1e-15) and atanh: |Δη| <= 3e-16.
//  - here, with the same slopes, the polynomials' roundings of a few ulp of
//    values below 1.5: |Δξ| <= 1.3e-15 and |Δη| <= 3e-16 likewise.
//  - the series' terms are times α1 .. α4 <= 8.4e-4: their differences of
//    1e-14 at most (the multiples carry the first's 1e-15) add < 1e-17.
//  - the sum, times the radius 6.363e6 m and the shifts round on both sides,
//    within 1 ulp of 6e6 m each: 2.8e-9 m.
// So |Δnorthing| <= 2 · 1.3e-15 · 6.363e6 + 2.8e-9 < 2e-8 m and |Δeasting|
// < 7e-9 m: kFastForwardError. The test's dense check over the box holds
// every point to it and sees at most 3.8e-9 m.
#include "grid/puwg1992_forward_fast.h"

#include "grid/puwg1992_fast_kernel.h"
#include "grid/puwg1992_forward_series.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace trallix {

namespace {

using fast_grid::Horner;
using fast_grid::Multiples;
using fast_grid::SinCos;

// The latitude's Taylor centre in radians: an exact binary fraction within
// a factor of two of every latitude in the box, so that the offset from it
// is formed exactly (Sterbenz). Its sine and cosine to 24 digits.
constexpr double kLatitudeCentre = 29.0 / 32;
constexpr double kSinLatitudeCentre = 0.787196647331948939457339;
constexpr double kCosLatitudeCentre = 0.616702066178912040993353;
// ξ is atan T plus the atan of a small offset; atan T as the nearest double
// and the nearest double to what that misses (50 digits:
// 0.89605538457134395617480071802993782702457844484684).
constexpr double kTan = 1.25;
constexpr double kAtanTanHigh = 0x1.cac7c57846f9ep-1;
constexpr double kAtanTanLow = 0x1.0dae13ad18a6bp-55;

// atanh x = x + x³ (1/3 + x²/5 + ... + x¹⁸/21); the rest is below
// x²³ / 23 / (1 - x²) < 1e-25 for |x| <= 0.082.
constexpr auto kAtanhSeries = fast_grid::Series<10, false, 3, 2>(fast_grid::Reciprocal);

double Atanh(double x)
{
    return x + x * (x * x) * Horner(kAtanhSeries, x * x);
}

}  // namespace

GridMetres FastGeographicToGridMetres(double latitude, double longitude)
{
    using forward_series::kEccentricity;
    // As GeographicToGridMetres forms them, to the bit.
    const double radians = std::numbers::pi / 180;
    const double latitudeOffset = latitude * radians - kLatitudeCentre;
    const double deltaLambda = (longitude - CentralMeridian) * radians;

    const SinCos phi =
        fast_grid::AroundCentre(latitudeOffset, kSinLatitudeCentre, kCosLatitudeCentre);
    const SinCos lambda = fast_grid::AroundCentre(deltaLambda, 0, 1);

    // sinh(atanh s - w) with sinh atanh s = s / cos φ and cosh atanh s = 1 / cos φ.
    const double w = kEccentricity * Atanh(kEccentricity * phi.sin);
    const double tanConformal = (phi.sin * fast_grid::Cosh(w) - fast_grid::Sinh(w)) / phi.cos;

    const double c = lambda.cos;
    const double u = (tanConformal - kTan * c) / (c + kTan * tanConformal);
    const double xi = kAtanTanHigh + (kAtanTanLow + fast_grid::ArcTangent(u));
    const double tanSquared = tanConformal * tanConformal;
    const double eta = Atanh(lambda.sin / std::sqrt(1 + tanSquared));

    // With tan ξ = tan χ / cos Δλ.
    const double sides = tanSquared + c * c;
    const Multiples circular =
        fast_grid::MultiplesOf({2 * tanConformal * c / sides, (c * c - tanSquared) / sides}, -1);
    const Multiples hyperbolic =
        fast_grid::MultiplesOf({fast_grid::Sinh(2 * eta), fast_grid::Cosh(2 * eta)}, 1);
    return forward_series::SeriesToGrid(xi, eta, circular, hyperbolic);
}

std::optional<GridPosition> SettledGridPosition(double latitude, double longitude)
{
    if (!InFastForwardBox(latitude, longitude)) {
        return std::nullopt;
    }
    const GridMetres metres = FastGeographicToGridMetres(latitude, longitude);
    // To the nearest whole number (exact below 2^51): the exact way rounds a
    // half away from zero, but a half is never settled.
    const auto whole = [](double v) { return (v + 0x1p52) - 0x1p52; };
    const double northing = whole(metres.Northing);
    const double easting = whole(metres.Easting);
    const double margin = 0.5 - kFastForwardBound;
    if (!(std::fabs(metres.Northing - northing) < margin &&
          std::fabs(metres.Easting - easting) < margin)) {
        return std::nullopt;
    }
    return GridPosition{static_cast<std::int32_t>(northing), static_cast<std::int32_t>(easting)};
}

}  // namespace trallix
