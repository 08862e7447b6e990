// Checks the fast grid evaluation (grid/puwg1992_fast_kernel.h).
//
//   grid_fast_sweep                 the sweep that the kernel's bound cites
//   grid_fast_sweep --compare N [SEED]
//
// The sweep evaluates the fast area on a 500 m grid and along every metre of
// its four edges, checks that each polynomial's argument stays within the
// reach the kernel declares, prints the extremes the bound's derivation uses
// and the largest difference from GridToGeographic seen, and fails when an
// argument leaves its reach or a difference exceeds kFastGridBound.
//
// --compare writes the latitude and longitude texts of N random points both
// ways, through PositionTexts (as a conversion does, with the instruction set
// chosen for this processor) and with FormatCoordinate of GridToGeographic,
// and fails on the first pair that differs by a byte. Three points in four lie
// in the fast area, the rest anywhere in the format's 24-bit range.
#include "grid/coordinate_text.h"
#include "grid/position_texts.h"
#include "grid/puwg1992.h"
#include "grid/puwg1992_fast_kernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace trallix;

// The range of values seen for one polynomial argument. Both ends start at the opposite infinity,
// so the first value seen sets them both.
struct Extent {
    const char* name;
    double reach;  // what the kernel declares for |value - centre|
    double centre;
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();

    void See(double value)
    {
        low = std::min(low, value);
        high = std::max(high, value);
    }
    // The larger distance of the two ends from the centre: a range of -0.02 to 0.03 about 0 gives
    // 0.03. This is the measured counterpart of the declared `reach`, and it is meaningful only
    // after a value has been seen.
    double Reach() const { return std::max(std::fabs(low - centre), std::fabs(high - centre)); }
};

// Gathers the extremes over all points given to See. The centres are all 0 because the kernel
// hands out its arguments already shifted, as the names such as "2 xi - 61/32" show.
struct Sweep {
    std::array<Extent, 6> arguments{{
        {"2 xi - 61/32", fast_grid::kCircularReach, 0},
        {"xi' - 61/64", fast_grid::kCircularReach, 0},
        {"2 eta", fast_grid::kHyperbolicReach, 0},
        {"eta'", fast_grid::kHyperbolicReach, 0},
        {"sinh eta' / cos xi'", fast_grid::kArcTangentReach, 0},
        {"u = tan(phi* - atan T)", fast_grid::kArcTangentReach, 0},
    }};
    double minCos = std::numeric_limits<double>::infinity();  // cos ξ′
    double maxSinh = 0;                                       // |sinh η′|
    double maxSin = 0;                                        // sin ξ′
    double maxCosConformal = 0;                               // √(sinh² η′ + cos² ξ′)
    double maxLongitudeToCos = 0;                             // |sinh η′| / cos² ξ′
    double maxLatitudeDifference = 0;                         // degrees, against GridToGeographic
    double maxLongitudeDifference = 0;
    std::int64_t points = 0;

    // Evaluates one point with the kernel and with GridToGeographic, and widens every extreme by
    // the result. The indices must follow the order of the `arguments` initialiser, or a value
    // would be held against another argument's reach and printed under its name.
    void See(std::int32_t northing, std::int32_t easting)
    {
        const fast_grid::Evaluation v = fast_grid::Evaluate(northing, easting);
        arguments[0].See(v.twoXiOffset);
        arguments[1].See(v.xiPrimeOffset);
        arguments[2].See(v.twoEta);
        arguments[3].See(v.etaPrime);
        arguments[4].See(v.tanLongitude);
        arguments[5].See(v.tanOffset);
        // The kernel gives ξ′ as an offset, so the centre is added back before the sine is taken.
        const double sinXi = std::sin(v.xiPrimeOffset + fast_grid::kXiPrimeCentre);
        minCos = std::min(minCos, v.cosXiPrime);
        maxSinh = std::max(maxSinh, std::fabs(v.sinhEtaPrime));
        maxSin = std::max(maxSin, sinXi);
        maxCosConformal = std::max(maxCosConformal, std::hypot(v.sinhEtaPrime, v.cosXiPrime));
        maxLongitudeToCos =
            std::max(maxLongitudeToCos, std::fabs(v.sinhEtaPrime) / (v.cosXiPrime * v.cosXiPrime));
        const GeographicPosition exact = GridToGeographic(northing, easting);
        maxLatitudeDifference =
            std::max(maxLatitudeDifference, std::fabs(v.latitude - exact.Latitude));
        maxLongitudeDifference =
            std::max(maxLongitudeDifference, std::fabs(v.longitude - exact.Longitude));
        ++points;
    }
};

// Returns the exit code: 0 when every argument fits and both differences are within the bound,
// otherwise 1. The whole table is printed before the verdict, so a failure shows all the arguments
// that are out of reach and not just the first.
int RunSweep()
{
    const auto northingLimit = static_cast<std::int32_t>(kFastNorthingLimit);
    const auto eastingLimit = static_cast<std::int32_t>(kFastEastingLimit);
    Sweep sweep;
    // The steps of 500 m start from 0 and meet the far edges only if the limits are multiples of
    // 500. The two loops along the edges cover those in any case.
    for (std::int32_t northing = 0; northing <= northingLimit; northing += 500) {
        for (std::int32_t easting = 0; easting <= eastingLimit; easting += 500) {
            sweep.See(northing, easting);
        }
    }
    // The corners are visited by this loop and by the next, so `points` counts evaluations and not
    // distinct points.
    for (std::int32_t northing = 0; northing <= northingLimit; ++northing) {
        sweep.See(northing, 0);
        sweep.See(northing, eastingLimit);
    }
    for (std::int32_t easting = 0; easting <= eastingLimit; ++easting) {
        sweep.See(0, easting);
        sweep.See(northingLimit, easting);
    }

    bool inside = true;
    std::printf("%lld points: northings 0..%d, eastings 0..%d (500 m grid, edges every metre)\n",
                static_cast<long long>(sweep.points), northingLimit, eastingLimit);
    std::printf("%-24s %12s %12s %10s %10s\n", "argument", "lowest", "highest", "reach",
                "declared");
    for (const Extent& e : sweep.arguments) {
        // A value exactly at the declared reach still fits, as a difference equal to
        // kFastGridBound does further down.
        const bool fits = e.Reach() <= e.reach;
        inside = inside && fits;
        std::printf("%-24s %12.6f %12.6f %10.6f %10.6f%s\n", e.name, e.low, e.high, e.Reach(),
                    e.reach, fits ? "" : "  OUTSIDE");
    }
    std::printf(
        "for the bound: cos xi' >= %.6f, |sinh eta'| <= %.6f, sin xi' <= %.6f,\n"
        "  hypot(sinh eta', cos xi') <= %.6f, |sinh eta'| / cos^2 xi' <= %.6f\n",
        sweep.minCos, sweep.maxSinh, sweep.maxSin, sweep.maxCosConformal, sweep.maxLongitudeToCos);
    const bool bounded = sweep.maxLatitudeDifference <= kFastGridBound &&
                         sweep.maxLongitudeDifference <= kFastGridBound;
    std::printf(
        "largest difference from GridToGeographic: latitude %.3g, longitude %.3g degrees "
        "(bound %.3g)\n",
        sweep.maxLatitudeDifference, sweep.maxLongitudeDifference, kFastGridBound);
    if (!inside || !bounded) {
        std::printf("FAILED\n");
        return 1;
    }
    std::printf("every argument within its reach\n");
    return 0;
}

// The reference text for RunCompare. The buffer is filled while the constructor's arguments are
// evaluated, so the characters are in place when the string copies them; the result of
// FormatCoordinate marks how far the text goes.
std::string Text(double degrees)
{
    std::array<char, kCoordinateTextCapacity> buffer{};
    return {buffer.data(), FormatCoordinate(degrees, buffer.data())};
}

// Works in batches of at most PositionTexts::kCapacity points: draw, convert together, then
// compare each text with the reference. Returns 1 at the first pair that differs, after printing
// the point and both pairs of texts, and 0 when all agree.
int RunCompare(std::int64_t count, std::uint64_t seed)
{
    // The generator's sequence is fixed by the C++ standard but the distributions' use of it is
    // not, so a seed repeats the same points only with the same standard library.
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<std::int32_t> areaNorthing(
        0, static_cast<std::int32_t>(kFastNorthingLimit));
    std::uniform_int_distribution<std::int32_t> areaEasting(
        0, static_cast<std::int32_t>(kFastEastingLimit));
    std::uniform_int_distribution<std::int32_t> anywhere(0, 0xFFFFFF);
    PositionTexts texts;
    std::array<GridPosition, PositionTexts::kCapacity> points{};
    std::array<char, kCoordinateTextCapacity> buffer{};
    std::int64_t done = 0;
    std::int64_t inArea = 0;
    std::int64_t exactInArea = 0;
    while (done < count) {
        // The last batch may be short: if the capacity were 256, a count of 600 would give batches
        // of 256, 256 and 88. Only the first n entries of `points` and `area` are used.
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(PositionTexts::kCapacity, count - done));
        std::array<bool, PositionTexts::kCapacity> area{};
        for (std::size_t i = 0; i < n; ++i) {
            // Two random bits are zero one time in four, which gives the three to one share. The
            // flag records how the point was drawn and not where it lies: a point drawn from the
            // whole range may fall in the fast area too and is then not counted as one.
            area[i] = (random() & 3) != 0;
            // Braces fix the order of evaluation, so the northing is always drawn before the
            // easting.
            points[i] = area[i] ? GridPosition{areaNorthing(random), areaEasting(random)}
                                : GridPosition{anywhere(random), anywhere(random)};
        }
        texts.Convert(std::span(points.data(), n));
        for (std::size_t i = 0; i < n; ++i) {
            const GeographicPosition exact =
                GridToGeographic(points[i].Northing, points[i].Easting);
            // Each text is copied into its own string before the buffer is used again for the next
            // one.
            const std::string lat(buffer.data(), texts.WriteLatitude(i, buffer.data()));
            const std::string lon(buffer.data(), texts.WriteLongitude(i, buffer.data()));
            if (lat != Text(exact.Latitude) || lon != Text(exact.Longitude)) {
                std::printf("differs at northing %d, easting %d: %s %s, exactly %s %s\n",
                            points[i].Northing, points[i].Easting, lat.c_str(), lon.c_str(),
                            Text(exact.Latitude).c_str(), Text(exact.Longitude).c_str());
                return 1;
            }
        }
        // Has to come before the next Convert, because TookExactWay is asked about the batch just
        // converted. The condition groups as (area and exact way) ? 1 : 0.
        for (std::size_t i = 0; i < n; ++i) {
            inArea += area[i] ? 1 : 0;
            exactInArea += area[i] && texts.TookExactWay(i) ? 1 : 0;
        }
        done += static_cast<std::int64_t>(n);
    }
    std::printf(
        "%lld points (seed %llu), every text the same; of the %lld in the fast area "
        "%lld (%.4f%%) took the exact way\n",
        static_cast<long long>(count), static_cast<unsigned long long>(seed),
        static_cast<long long>(inArea), static_cast<long long>(exactInArea),
        100.0 * static_cast<double>(exactInArea) / static_cast<double>(inArea));
    return 0;
}

}  // namespace

// Exit codes: 0 for agreement, 1 for a failed check, 2 for wrong usage. A count that isn't a
// number becomes 0 in atoll and so ends at the usage text, as a negative one does. The seed is 1
// when none is given.
int main(int argc, char** argv)
{
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) {
        return RunSweep();
    }
    if (args[0] == "--compare" && (args.size() == 2 || args.size() == 3)) {
        const long long count = std::atoll(std::string(args[1]).c_str());
        const unsigned long long seed =
            args.size() == 3 ? std::strtoull(std::string(args[2]).c_str(), nullptr, 10) : 1;
        if (count > 0) {
            return RunCompare(count, seed);
        }
    }
    std::fprintf(stderr, "usage: grid_fast_sweep [--compare N [SEED]]\n");
    return 2;
}
