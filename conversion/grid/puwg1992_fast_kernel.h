#pragma once

// The body of GridToMillionths, compiled once for each instruction set: no
// branches and no library calls, so that the compiler vectorises it.
//
// Every transcendental function of GridToGeographic is replaced by a Taylor
// polynomial on the narrow interval its argument keeps over the fast area.
// tools/grid_fast_sweep.cpp evaluates the area on a 500 m grid and along
// every metre of its four edges and checks each argument against the reach
// declared here; it also prints the extremes the bound below uses.
//
// Bound on |here - GridToGeographic|. The reference's library functions are
// taken within 2 ulp of the true value (glibc documents 1 to 2); roundings
// count on both sides; figures marked (sweep) are the tool's, rounded out.
//  1. ξ and η come from the same operations: identical.
//  2. sin 2ξ, cos 2ξ here: the centre's value (<= 5.5e-17), the correction's
//     roundings and Taylor remainder (<= 8e-17), the final sum (<= 5.5e-17);
//     with the library's 2.2e-16 they differ by <= 6e-16, and sinh 2η, cosh 2η
//     likewise. The recurrences carry that to <= 1.2e-14 at 8ξ and 8η; times
//     Delta1 .. Delta4 the sums differ by <= 1e-17. ξ′ < 1.07 and |η′| < 0.08
//     then round on both sides: |Δξ′| <= 2.3e-16, |Δη′| <= 3e-17.
//  3. s = sin ξ′ and c = cos ξ′ (the library's 2.2e-16, ours <= 2e-16, and
//     |Δξ′|): |Δs|, |Δc| <= 7e-16. g = sinh η′ (the library's 2.8e-17, ours
//     1e-17, and |Δη′| cosh η′): |Δg| <= 7e-17.
//  4. Longitude, λ = atan(g / c), with c >= 0.4819 and |g| / c² <= 0.339
//     (sweep): |∂λ/∂g| <= 1/c <= 2.08 and |∂λ/∂c| <= 0.339, so the inputs
//     move λ by <= 1.5e-16 + 2.4e-16; the quotient (2.8e-17), the library's
//     atan (5.6e-17) and ours (2e-17) add 1.1e-16: |Δλ| <= 5e-16 rad
//     = 2.9e-14°. · 180/π and + 19 round on both sides (ulp <= 3.6e-15 below
//     32°): |ΔLongitude| <= 2.9e-14 + 1.8e-15 + 3.6e-15 < 3.5e-14°.
//  5. Latitude: cc = hypot(g, c) against √(g² + c²), each within 1 ulp, and
//     ∂cc/∂c <= 1: |Δcc| <= 7e-16 + 0.17 · 7e-17 + 2.2e-16 < 1e-15.
//     φ* = atan(s / cc) has ∂/∂s = cc / cosh² η′ <= 0.678 and |∂/∂cc| <= s
//     <= 0.877 (sweep): 4.8e-16 + 8.8e-16 from the inputs; the library's
//     quotient and atan (<= 5e-16) and ours, atan T + atan u (u within 7e-17,
//     the last sum 1.1e-16; <= 2e-16): |Δφ*| <= 2.1e-15. The conformal series
//     moves by < 1e-16 (Conformal1 · 4 · its sines' 3e-14) and its four sums
//     round on both sides (<= 8.8e-16): |Δφ| <= 3.1e-15 rad = 1.8e-13°, and
//     · 180/π rounds on both sides (7.1e-15°): |ΔLatitude| < 1.9e-13°.
// kFastGridBound is ten times the larger, 2e-12°; the sweep sees at most
// 2.9e-14° (latitude) and 7.2e-15° (longitude).

#include "grid/puwg1992.h"
#include "grid/puwg1992_fast.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace trallix::fast_grid {

// Taylor centres, exact binary fractions near the middle of the arguments'
// ranges, so that the offset from them is formed exactly (Sterbenz).
inline constexpr double kTwoXiCentre = 61.0 / 32;
inline constexpr double kXiPrimeCentre = 61.0 / 64;
// sin and cos of the centres to 24 digits (bc -l), rounded by the compiler.
inline constexpr double kSinTwoXiCentre = 0.944261058685754467180276;
inline constexpr double kCosTwoXiCentre = -0.329197589677777194556869;
inline constexpr double kSinXiPrimeCentre = 0.815229289733194385844042;
inline constexpr double kCosXiPrimeCentre = 0.579138329901511010946094;
// The conformal latitude is atan T plus the atan of a small offset; atan T
// as the nearest double and the nearest double to what that misses (bc -l,
// 50 digits: 0.95265210085970940912660220776990995958466061460017).
inline constexpr double kTan = 45.0 / 32;
inline constexpr double kAtanTanHigh = 0x1.e7c2042350f87p-1;
inline constexpr double kAtanTanLow = -0x1.0e14d8d5a7dd8p-57;

// What each polynomial's argument stays within over the fast area (the
// sweep checks them; it sees 0.2404, 0.1210, 0.1572, 0.0787, 0.1634, 0.1246).
inline constexpr double kCircularReach = 0.245;   // |2ξ − 61/32|, |ξ′ − 61/64|
inline constexpr double kHyperbolicReach = 0.16;  // |2η|, |η′|
inline constexpr double kArcTangentReach = 0.17;  // |sinh η′ / cos ξ′|, |u|

constexpr double InverseFactorial(int n)
{
    double factorial = 1;  // exact up to 18!
    for (int i = 2; i <= n; ++i) {
        factorial *= i;
    }
    return 1 / factorial;
}

// Coefficients of x² in the series after its first term: sin h = h + h³ P(h²)
// with P = -1/3! + h²/5! - ... - h⁸/11!, the first term left out bounding the
// rest for an alternating series (<= h¹³/13! < 2e-18 within kCircularReach);
// cos h - 1 = h² Q(h²) to h¹²/12! (rest <= h¹⁴/14! < 4e-20); sinh and cosh
// alike with all signs positive (rest <= cosh h · h¹³/13! < 1e-20 within
// kHyperbolicReach); atan x = x + x³ R(x²) to x²¹/21 (rest <= x²³/23 < 1e-19
// within kArcTangentReach).
template <std::size_t N, bool Alternating, int FirstPower, int Step>
constexpr std::array<double, N> Series(double (*coefficient)(int))
{
    std::array<double, N> c{};
    for (std::size_t k = 0; k < N; ++k) {
        const int power = FirstPower + Step * static_cast<int>(k);
        c[k] = (Alternating && k % 2 == 0 ? -1 : 1) * coefficient(power);
    }
    return c;
}
constexpr double Reciprocal(int n)
{
    return 1.0 / n;
}
inline constexpr auto kSinSeries = Series<5, true, 3, 2>(InverseFactorial);
inline constexpr auto kCosSeries = Series<6, true, 2, 2>(InverseFactorial);
inline constexpr auto kSinhSeries = Series<5, false, 3, 2>(InverseFactorial);
inline constexpr auto kCoshSeries = Series<6, false, 2, 2>(InverseFactorial);
inline constexpr auto kAtanSeries = Series<10, true, 3, 2>(Reciprocal);

template <std::size_t N>
[[gnu::always_inline]] inline double Horner(const std::array<double, N>& c, double x)
{
    double r = c[N - 1];
    for (std::size_t k = N - 1; k-- > 0;) {
        r = r * x + c[k];
    }
    return r;
}

struct SinCos {
    double sin;
    double cos;
};

// sin and cos of centre + h, from the centre's: the corrections are formed
// apart from the centre's values, so their rounding is relative to them.
[[gnu::always_inline]] inline SinCos AroundCentre(double h, double sinCentre, double cosCentre)
{
    const double h2 = h * h;
    const double sinH = h + h * h2 * Horner(kSinSeries, h2);
    const double cosHMinusOne = h2 * Horner(kCosSeries, h2);
    return {sinCentre + (sinCentre * cosHMinusOne + cosCentre * sinH),
            cosCentre + (cosCentre * cosHMinusOne - sinCentre * sinH)};
}

[[gnu::always_inline]] inline double Sinh(double y)
{
    return y + y * (y * y) * Horner(kSinhSeries, y * y);
}

[[gnu::always_inline]] inline double Cosh(double y)
{
    return 1 + (y * y) * Horner(kCoshSeries, y * y);
}

[[gnu::always_inline]] inline double ArcTangent(double x)
{
    return x + x * (x * x) * Horner(kAtanSeries, x * x);
}

// sin and cos (or sinh and cosh) of 2k·a for k = 1..4 from those of 2a.
struct Multiples {
    std::array<double, 4> sin;
    std::array<double, 4> cos;
};

[[gnu::always_inline]] inline Multiples MultiplesOf(SinCos first, double hyperbolicSign)
{
    Multiples m{};
    m.sin[0] = first.sin;
    m.cos[0] = first.cos;
    for (std::size_t k = 1; k < 4; ++k) {
        m.sin[k] = m.sin[k - 1] * first.cos + m.cos[k - 1] * first.sin;
        m.cos[k] = m.cos[k - 1] * first.cos + hyperbolicSign * m.sin[k - 1] * first.sin;
    }
    return m;
}

// One point, with the arguments of its polynomials for the sweep.
struct Evaluation {
    double twoXiOffset;    // 2ξ − 61/32
    double twoEta;         // 2η
    double xiPrimeOffset;  // ξ′ − 61/64
    double etaPrime;       // η′
    double tanLongitude;   // sinh η′ / cos ξ′
    double tanOffset;      // u = tan(φ* − atan T)
    double cosXiPrime;
    double sinhEtaPrime;
    double latitude;   // degrees
    double longitude;  // degrees
};

[[gnu::always_inline]] inline Evaluation Evaluate(double northing, double easting)
{
    Evaluation v{};
    // As GridToGeographic forms them, to the bit.
    const double scale = ScaleFactor;
    const auto radius = static_cast<double>(MeridianRadius);
    const double xi = (northing + NorthingShift) / scale / radius;
    const double eta = (easting - FalseEasting) / scale / radius;

    v.twoXiOffset = 2 * xi - kTwoXiCentre;
    v.twoEta = 2 * eta;
    const Multiples circular =
        MultiplesOf(AroundCentre(v.twoXiOffset, kSinTwoXiCentre, kCosTwoXiCentre), -1);
    const Multiples hyperbolic = MultiplesOf({Sinh(v.twoEta), Cosh(v.twoEta)}, 1);
    const std::array<double, 4> delta{static_cast<double>(Delta1), static_cast<double>(Delta2),
                                      static_cast<double>(Delta3), static_cast<double>(Delta4)};
    double xiSum = 0;
    double etaSum = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        xiSum += delta[k] * circular.sin[k] * hyperbolic.cos[k];
        etaSum += delta[k] * circular.cos[k] * hyperbolic.sin[k];
    }
    const double xiPrime = xi - xiSum;
    v.etaPrime = eta - etaSum;

    v.xiPrimeOffset = xiPrime - kXiPrimeCentre;
    const SinCos sphere = AroundCentre(v.xiPrimeOffset, kSinXiPrimeCentre, kCosXiPrimeCentre);
    v.cosXiPrime = sphere.cos;
    v.sinhEtaPrime = Sinh(v.etaPrime);  // tan g
    v.tanLongitude = v.sinhEtaPrime / sphere.cos;
    const double deltaLambda = ArcTangent(v.tanLongitude);

    // φ* = atan(sin ξ′ / cc) = atan T + atan((sin ξ′ − T cc) / (cc + T sin ξ′)).
    const double cosConformal =
        std::sqrt(v.sinhEtaPrime * v.sinhEtaPrime + sphere.cos * sphere.cos);
    v.tanOffset = (sphere.sin - kTan * cosConformal) / (cosConformal + kTan * sphere.sin);
    const double conformal = kAtanTanHigh + (kAtanTanLow + ArcTangent(v.tanOffset));

    // The conformal series, as GridToGeographic sums it.
    const double sides = sphere.sin * sphere.sin + cosConformal * cosConformal;
    const Multiples series =
        MultiplesOf({2 * sphere.sin * cosConformal / sides,
                     (cosConformal * cosConformal - sphere.sin * sphere.sin) / sides},
                    -1);
    const std::array<double, 4> coefficient{
        static_cast<double>(Conformal1), static_cast<double>(Conformal2),
        static_cast<double>(Conformal3), static_cast<double>(Conformal4)};
    double latitude = conformal;
    for (std::size_t k = 0; k < 4; ++k) {
        latitude += coefficient[k] * series.sin[k];
    }
    const double degrees = 180 / std::numbers::pi;
    v.latitude = latitude * degrees;
    v.longitude = deltaLambda * degrees + CentralMeridian;
    return v;
}

// How near to a half millionth a value may lie and still take its digits
// from here: the bound, the rounding of value · 1e6 (< 1.5e-8 below 128°)
// and the 18-digit expansion that FormatCoordinate rounds (< 5e-11), with
// room to spare.
inline constexpr double kTieMargin = 1.5 * kFastGridBound * 1e6;

// All of the conditions, each evaluated: no branch, so that the loop
// vectorises.
template <typename... Conditions>
[[gnu::always_inline]] inline bool All(Conditions... conditions)
{
    return (static_cast<unsigned>(conditions) & ...) != 0;
}

// value · 1e6 as a whole number, or -1 unless `usable` and it is certain to
// round that way and lies in 1e6 .. 9.9e7.
[[gnu::always_inline]] inline double SettledMillionths(double value, bool usable)
{
    const double scaled = value * 1e6;
    // Round to the nearest whole number: exact for 0 <= scaled < 2^51.
    const double whole = (scaled + 0x1p52) - 0x1p52;
    // One choice at the end, no branch.
    const bool settled =
        All(usable, std::fabs(scaled - whole) < 0.5 - kTieMargin, scaled >= 1e6, scaled <= 9.9e7);
    return settled ? whole : -1;
}

[[gnu::always_inline]] inline void Batch(const FastGridColumn& northing,
                                         const FastGridColumn& easting, FastGridColumn& latitude,
                                         FastGridColumn& longitude)
{
    for (std::size_t i = 0; i < kFastGridBatch; ++i) {
        const Evaluation v = Evaluate(northing[i], easting[i]);
        const bool inside = All(northing[i] >= 0, northing[i] <= kFastNorthingLimit,
                                easting[i] >= 0, easting[i] <= kFastEastingLimit);
        latitude[i] = SettledMillionths(v.latitude, inside);
        longitude[i] = SettledMillionths(v.longitude, inside);
    }
}

}  // namespace trallix::fast_grid
