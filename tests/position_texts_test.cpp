// The fast coordinate texts against the exact way, FormatCoordinate of
// GridToGeographic, which stays the reference.
#include "grid/position_texts.h"
#include "grid/coordinate_text.h"
#include "grid/puwg1992.h"
#include "grid/puwg1992_fast.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace trallix {
namespace {

struct Texts {
    std::string lat;
    std::string lon;
    // Whether PositionTexts reports that it took the exact way for this point.
    bool exactWay;
};

// The texts of the points, converted a batch at a time.
std::vector<Texts> FastTexts(const std::vector<GridPosition>& points)
{
    std::vector<Texts> texts;
    PositionTexts positions;
    // Both texts of a point pass through this one buffer. That works because the write fills it
    // and returns the length before assign copies the characters out.
    std::array<char, kCoordinateTextCapacity> buffer{};
    for (std::size_t first = 0; first < points.size(); first += PositionTexts::kCapacity) {
        // The last batch takes what is left, which may be less than kCapacity. The index i below
        // counts within the batch, not within points.
        const std::size_t count = std::min(PositionTexts::kCapacity, points.size() - first);
        positions.Convert(std::span(points).subspan(first, count));
        for (std::size_t i = 0; i < count; ++i) {
            Texts t;
            t.lat.assign(buffer.data(), positions.WriteLatitude(i, buffer.data()));
            t.lon.assign(buffer.data(), positions.WriteLongitude(i, buffer.data()));
            t.exactWay = positions.TookExactWay(i);
            texts.push_back(t);
        }
    }
    return texts;
}

// Compares text with text, so a difference too small to change the sixth decimal does not matter.
// An ASSERT ends this function at the first mismatch, but the calling test goes on.
void ExpectSameAsExact(const std::vector<GridPosition>& points)
{
    const std::vector<Texts> texts = FastTexts(points);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const GeographicPosition exact = GridToGeographic(points[i].Northing, points[i].Easting);
        ASSERT_EQ(texts[i].lat, testkit::CoordinateText(exact.Latitude))
            << points[i].Northing << ", " << points[i].Easting;
        ASSERT_EQ(texts[i].lon, testkit::CoordinateText(exact.Longitude))
            << points[i].Northing << ", " << points[i].Easting;
    }
}

// The sanitizer build runs fewer (TRALLIX_GRID_POINTS); tools/grid_fast_sweep
// --compare runs hundreds of millions.
std::size_t RandomPointCount()
{
    const char* set = std::getenv("TRALLIX_GRID_POINTS");
    return set != nullptr ? std::strtoull(set, nullptr, 10) : 3000000;
}

TEST(PositionTextsTest, RandomPointsAcrossAndBeyondTheFastAreaMatchTheExactWay)
{
    // A fixed seed draws the same points again on the next run with the same standard library, so
    // a mismatch can be repeated.
    std::mt19937_64 random(20261215);
    const auto northingLimit = static_cast<std::int32_t>(kFastNorthingLimit);
    const auto eastingLimit = static_cast<std::int32_t>(kFastEastingLimit);
    std::uniform_int_distribution<std::int32_t> areaNorthing(0, northingLimit);
    std::uniform_int_distribution<std::int32_t> areaEasting(0, eastingLimit);
    // A little beyond the area, where the points leave the fast way.
    std::uniform_int_distribution<std::int32_t> nearNorthing(0, northingLimit + 20000);
    std::uniform_int_distribution<std::int32_t> nearEasting(0, eastingLimit + 20000);
    std::uniform_int_distribution<std::int32_t> anywhere(0, 0xFFFFFF);
    std::vector<GridPosition> points(RandomPointCount());
    for (GridPosition& p : points) {
        // A quarter of the points falls in or just beyond the fast area, a quarter anywhere up to
        // 0xFFFFFF, and the remaining half, results 2 and 3, inside the area.
        switch (random() % 4) {
            case 0:
                p = {nearNorthing(random), nearEasting(random)};
                break;
            case 1:
                p = {anywhere(random), anywhere(random)};
                break;
            default:
                p = {areaNorthing(random), areaEasting(random)};
        }
    }
    ExpectSameAsExact(points);
}

// Each form the processor runs, not only the one chosen: a batch's every
// certain value is the exact way's.
TEST(PositionTextsTest, EveryFormMatchesTheExactWay)
{
    const auto forms = GridToMillionthsForms();
    // Without a form, the loops below would compare nothing and the test would pass.
    ASSERT_FALSE(forms.empty());
    std::mt19937_64 random(20261216);
    std::uniform_int_distribution<std::int32_t> northing(
        0, static_cast<std::int32_t>(kFastNorthingLimit) + 20000);
    std::uniform_int_distribution<std::int32_t> easting(
        0, static_cast<std::int32_t>(kFastEastingLimit) + 20000);
    // Uses a tenth of the random points, 300000 by default, divided into batches. The lower bound
    // of 1 keeps a small TRALLIX_GRID_POINTS from leaving no batch at all.
    const std::size_t batches = std::max<std::size_t>(1, RandomPointCount() / 10 / kFastGridBatch);
    std::array<char, kCoordinateTextCapacity> buffer{};
    // Call this with values of 0 or more: converting a negative double to an unsigned integer is
    // undefined.
    const auto text = [&buffer](double millionths) {
        return std::string(buffer.data(),
                           FormatMillionths(static_cast<std::uint32_t>(millionths), buffer.data()));
    };
    // Counts certain latitudes for each form; longitudes are compared but not counted.
    std::vector<std::size_t> certain(forms.size());
    for (std::size_t b = 0; b < batches; ++b) {
        FastGridColumn n{};
        FastGridColumn e{};
        for (std::size_t i = 0; i < kFastGridBatch; ++i) {
            n[i] = northing(random);
            e[i] = easting(random);
        }
        // The exact positions are worked out once for a batch and serve all forms.
        std::vector<GeographicPosition> exact(kFastGridBatch);
        for (std::size_t i = 0; i < kFastGridBatch; ++i) {
            exact[i] = GridToGeographic(static_cast<std::int32_t>(n[i]),
                                        static_cast<std::int32_t>(e[i]));
        }
        for (std::size_t f = 0; f < forms.size(); ++f) {
            FastGridColumn lat{};
            FastGridColumn lon{};
            forms[f].second(n, e, lat, lon);
            for (std::size_t i = 0; i < kFastGridBatch; ++i) {
                // A negative result marks a value the form is not certain of. It is no coordinate,
                // so it is not compared.
                if (lat[i] >= 0) {
                    ASSERT_EQ(text(lat[i]), testkit::CoordinateText(exact[i].Latitude))
                        << forms[f].first << ": " << n[i] << ", " << e[i];
                    ++certain[f];
                }
                if (lon[i] >= 0) {
                    ASSERT_EQ(text(lon[i]), testkit::CoordinateText(exact[i].Longitude))
                        << forms[f].first << ": " << n[i] << ", " << e[i];
                }
            }
        }
    }
    // Uncertain values are skipped above, so a form that was certain of nothing would pass without
    // this check. With 1000 points, more than 500 latitudes must be certain.
    for (std::size_t f = 0; f < forms.size(); ++f) {
        // Nearly every point inside the area is certain.
        EXPECT_GT(certain[f], batches * kFastGridBatch / 2) << forms[f].first;
    }
}

TEST(PositionTextsTest, EdgesAndOutsideMatchTheExactWay)
{
    const auto n = static_cast<std::int32_t>(kFastNorthingLimit);
    const auto e = static_cast<std::int32_t>(kFastEastingLimit);
    std::vector<GridPosition> points = {
        {0, 0},       {n, 0},           {0, e},       {n, e},      {n + 1, e},
        {n, e + 1},   {500000, 500000}, {0, 500000},  {n, 500000}, {0xFFFFFF, 0xFFFFFF},
        {4694964, 0}, {0xFFFFFF, 0},    {0, 0xFFFFFF}};
    const std::vector<Texts> texts = FastTexts(points);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Both limits belong to the fast area: {n, e} is inside, while {n + 1, e} and {n, e + 1}
        // already take the exact way.
        const bool inside = points[i].Northing <= n && points[i].Easting <= e;
        EXPECT_EQ(texts[i].exactWay, !inside) << i;
    }
    // Easting 500000 lies on the central meridian of PUWG 1992, 19 degrees east, so the longitude
    // comes out without a fraction.
    EXPECT_EQ(texts[6].lon, "19.000000");
    ExpectSameAsExact(points);
}

// Near a half, the smallest error of the fast way could tip the rounding. The first longitude is
// 14066442.499999976 millionths and rounds to 14066442; an error of only 3e-8 upwards would give
// 14066443. Such values must be left to the exact way.
TEST(PositionTextsTest, ValuesNextToAHalfMillionthTakeTheExactWay)
{
    // Each has a latitude or longitude within 3e-8 millionths of a half: the
    // first's longitude is 14.0664424999999760 to 18 digits, so it rounds down.
    const std::vector<GridPosition> points = {{823425, 186004}, {852543, 304462}, {537936, 495601},
                                              {120186, 325298}, {992485, 613063}, {1314586, 880277},
                                              {75618, 359267},  {1334428, 240668}};
    for (const Texts& t : FastTexts(points)) {
        EXPECT_TRUE(t.exactWay) << t.lat << " " << t.lon;
    }
    EXPECT_EQ(FastTexts(points)[0].lon, "14.066442");
    ExpectSameAsExact(points);
}

TEST(FormatMillionthsTest, WritesWhatFormatCoordinateWrites)
{
    std::vector<std::uint32_t> values;
    // Every carry into the next digit, from the last decimal to the tens of degrees.
    for (std::uint32_t unit = 1; unit <= 10000000; unit *= 10) {
        // m is a multiple of unit throughout, so m - 1 ends in nines wherever unit is above 1. For
        // a unit of 1000, the second m is 1238000, and the step from 1237999 to it carries through
        // three digits.
        for (std::uint32_t m = unit; m < 100000000; m += unit * 1237) {
            values.insert(values.end(), {m - 1, m, m + 1});
        }
    }
    // The step of 997 shares no factor with 10, so the last digits keep changing along the whole
    // range.
    for (std::uint32_t m = 1000000; m < 100000000; m += 997) {
        values.push_back(m);
    }
    for (const std::uint32_t m : {1000000U, 1000001U, 9999999U, 10000000U, 99999999U}) {
        values.push_back(m);
    }
    std::array<char, kCoordinateTextCapacity> buffer{};
    for (const std::uint32_t m : values) {
        // Keeps to 1.000000 up to 99.999999 degrees. The loops above also yield smaller numbers,
        // such as 0, 1 and 2 from the first unit.
        if (m < 1000000 || m > 99999999) {
            continue;
        }
        const std::string fast(buffer.data(), FormatMillionths(m, buffer.data()));
        // m / 1e6 is the double nearest to the decimal value, so six decimals give the digits of m
        // back: 14066442 becomes 14.066442.
        ASSERT_EQ(fast, testkit::CoordinateText(m / 1e6)) << m;
    }
}

}  // namespace
}  // namespace trallix
