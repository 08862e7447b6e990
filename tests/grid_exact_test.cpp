// The six-decimal texts against the formulas evaluated in 256-bit arithmetic
// (MPFR), over the grid's area, the whole 24-bit input range and the band
// around the projection's pole, where the longitude is most sensitive.
#include "grid/coordinate_text.h"
#include "grid/puwg1992.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <random>
#include <string>

namespace trallix {
namespace {

constexpr mpfr_prec_t kBits = 256;
constexpr mpfr_rnd_t kNearest = MPFR_RNDN;

// An MPFR number owned like any other value.
class Big {
public:
    // The other constructors delegate here because an mpfr_t must be initialised before a value is
    // set in it. mpfr_init2 leaves the number NaN, not zero.
    Big() { mpfr_init2(v_, kBits); }
    explicit Big(const char* decimal) : Big() { mpfr_set_str(v_, decimal, 10, kNearest); }
    explicit Big(long value) : Big() { mpfr_set_si(v_, value, kNearest); }
    Big(const Big& other) : Big() { mpfr_set(v_, other.v_, kNearest); }
    // The target already owns its storage, so only the value is copied; copying the mpfr_t struct
    // itself would make two objects clear the same memory.
    Big& operator=(const Big& other)
    {
        mpfr_set(v_, other.v_, kNearest);
        return *this;
    }
    ~Big() { mpfr_clear(v_); }
    mpfr_ptr get() { return v_; }
    mpfr_srcptr get() const { return v_; }

private:
    mpfr_t v_;
};

using Unary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
using Binary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

// Turns MPFR's output-parameter calls into expressions, so that Exact can be written like the
// formulas. Each call rounds once, to 256 bits.
Big Apply(Unary f, const Big& a)
{
    Big r;
    f(r.get(), a.get(), kNearest);
    return r;
}
Big Apply(Binary f, const Big& a, const Big& b)
{
    Big r;
    f(r.get(), a.get(), b.get(), kNearest);
    return r;
}
Big operator+(const Big& a, const Big& b)
{
    return Apply(mpfr_add, a, b);
}
Big operator-(const Big& a, const Big& b)
{
    return Apply(mpfr_sub, a, b);
}
Big operator*(const Big& a, const Big& b)
{
    return Apply(mpfr_mul, a, b);
}
Big operator/(const Big& a, const Big& b)
{
    return Apply(mpfr_div, a, b);
}

Big Pi()
{
    Big r;
    mpfr_const_pi(r.get(), kNearest);
    return r;
}

struct ExactPosition {
    Big latitude;
    Big longitude;
};

// Inverse mapping from whole metres to degrees: scale to the sphere, remove the projection's
// series terms, go back to spherical angles, then correct the latitude with a second series. It
// shares no code with GridToGeographic, so an arithmetic slip there shows up as a difference.
ExactPosition Exact(long northing, long easting)
{
    // The constants are given as decimal strings because a double literal would already carry a
    // rounding error of its own into the 256-bit calculation.
    const Big scale("0.9993");
    const Big radius("6367449.14577");
    const char* delta[] = {"0.0008377321681641", "5.905869626083e-08", "1.673488904988e-10",
                           "2.167737805597e-13"};
    const char* conformal[] = {"0.003356551485597", "6.571873148459e-06", "1.764656426454e-08",
                               "5.40048218776e-11"};
    // Northing 0 lies 5300000 m along the meridian. Northing 4694964 gives 9994964 / 0.9993 /
    // 6367449.14577, about 1.5708 or a quarter turn, which is the pole that the two pole regions
    // below surround.
    const Big xi = (Big(northing) + Big(5300000L)) / scale / radius;
    const Big eta = (Big(easting) - Big(500000L)) / scale / radius;
    Big xiSum;
    Big etaSum;
    // Needed before the loop adds to the sums: a fresh Big is NaN, and NaN would spread through
    // every later step.
    mpfr_set_zero(xiSum.get(), 1);
    mpfr_set_zero(etaSum.get(), 1);
    for (long k = 1; k <= 4; ++k) {
        const Big twoK(2 * k);
        xiSum =
            xiSum + Big(delta[k - 1]) * Apply(mpfr_sin, twoK * xi) * Apply(mpfr_cosh, twoK * eta);
        etaSum =
            etaSum + Big(delta[k - 1]) * Apply(mpfr_cos, twoK * xi) * Apply(mpfr_sinh, twoK * eta);
    }
    const Big xiPrime = xi - xiSum;
    const Big etaPrime = eta - etaSum;
    // On the central meridian etaPrime is 0, so g is 2 * atan(1) - pi / 2 = 0 and the longitude
    // comes out as exactly 19 degrees.
    const Big g = Big(2L) * Apply(mpfr_atan, Apply(mpfr_exp, etaPrime)) - Pi() / Big(2L);
    // Near the pole cos(xiPrime) approaches zero, so a tiny change in it swings the quotient and
    // with it the longitude. The arctangent stays within 90 degrees either way, which keeps the
    // longitude between -71 and 109.
    const Big deltaLambda = Apply(mpfr_atan, Apply(mpfr_tan, g) / Apply(mpfr_cos, xiPrime));
    const Big x = Apply(mpfr_sin, xiPrime) * Apply(mpfr_cos, g);
    // The arcsine of x, written as an arctangent.
    const Big phiStar = Apply(mpfr_atan, x / Apply(mpfr_sqrt, Big(1L) - x * x));
    Big phi = phiStar;
    for (long k = 1; k <= 4; ++k) {
        phi = phi + Big(conformal[k - 1]) * Apply(mpfr_sin, Big(2 * k) * phiStar);
    }
    const Big degrees = Big(180L) / Pi();
    return {phi * degrees, deltaLambda * degrees + Big(19L)};
}

// The six-decimal text of an exact value, rounded half away from zero; nothing
// when the value lies within 1e-9 of a rounding boundary.
std::optional<std::string> ExactText(const Big& degrees)
{
    const Big scaled = Apply(mpfr_abs, degrees * Big("1e6"));
    Big whole;
    mpfr_floor(whole.get(), scaled.get());
    // The whole part is subtracted at full precision first; converting the scaled value to double
    // before that would lose digits of the fraction.
    const double fraction = mpfr_get_d((scaled - whole).get(), kNearest);
    // For example 52.3659484999 scales to 52365948.4999, whose fraction is 0.0001 from a half, so
    // no text is returned and the caller skips the comparison.
    if (std::fabs(fraction - 0.5) < 1e-3) {
        return std::nullopt;
    }
    const auto millionths =
        static_cast<long long>(mpfr_get_d(whole.get(), kNearest)) + (fraction > 0.5 ? 1 : 0);
    std::string digits = std::to_string(millionths);
    // Seven digits leave one in front of the point: 5 becomes "0000005" and then "0.000005".
    if (digits.size() < 7) {
        digits.insert(0, 7 - digits.size(), '0');
    }
    digits.insert(digits.size() - 6, ".");
    // A negative value that rounds to zero gets no sign, as FormatCoordinate is expected to do.
    if (mpfr_sgn(degrees.get()) < 0 && millionths != 0) {
        digits.insert(0, "-");
    }
    return digits;
}

void ExpectExact(long northing, long easting, int& compared)
{
    const GeographicPosition position =
        GridToGeographic(static_cast<std::int32_t>(northing), static_cast<std::int32_t>(easting));
    const ExactPosition exact = Exact(northing, easting);
    if (const auto lat = ExactText(exact.latitude)) {
        EXPECT_EQ(testkit::CoordinateText(position.Latitude), *lat) << northing << ", " << easting;
        ++compared;
    }
    if (const auto lon = ExactText(exact.longitude)) {
        EXPECT_EQ(testkit::CoordinateText(position.Longitude), *lon) << northing << ", " << easting;
        ++compared;
    }
}

struct Region {
    const char* name;
    long northingFrom, northingTo, eastingFrom, eastingTo;
};

// GoogleTest finds this overload by argument lookup and shows the region's name in place of the
// struct's raw bytes.
void PrintTo(const Region& value, std::ostream* os)
{
    *os << value.name;
}

class ExactEvaluation : public ::testing::TestWithParam<Region> {};

TEST_P(ExactEvaluation, SixDecimalTextsMatch)
{
    const Region& region = GetParam();
    std::mt19937_64 random(20261215);
    std::uniform_int_distribution<long> northing(region.northingFrom, region.northingTo);
    std::uniform_int_distribution<long> easting(region.eastingFrom, region.eastingTo);
    int compared = 0;
    for (int i = 0; i < 4000; ++i) {
        ExpectExact(northing(random), easting(random), compared);
    }
    // 4000 points with two coordinates give at most 8000 comparisons, so up to 99 may be skipped.
    // Evenly spread fractions would skip about 8000 * 0.002 = 16.
    EXPECT_GT(compared, 7900) << "too many values next to a rounding boundary";
}

// The last argument supplies the test name's suffix, so region names may hold only letters, digits
// and underscores. PoleBand reaches 20000 m either side of northing 4694964, PoleCentre 50 m
// around the pole itself.
INSTANTIATE_TEST_SUITE_P(Grid, ExactEvaluation,
                         ::testing::Values(Region{"Poland", 100000, 900000, 100000, 900000},
                                           Region{"WholeRange", 0, 16777215, 0, 16777215},
                                           Region{"PoleBand", 4674964, 4714964, 0, 16777215},
                                           Region{"PoleCentre", 4694914, 4695014, 499950, 500050}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(FormatCoordinateTest, RoundsTheEighteenDigitExpansionHalfAwayFromZero)
{
    struct Case {
        double value;
        // A std::string because the last case is joined at run time: 18 digits and 291 zeros make
        // its 309 whole digits.
        std::string text;
    };
    const Case cases[] = {
        {0.0, "0.000000"},
        {-0.0, "0.000000"},
        {-0.0000004, "0.000000"},  // rounds to zero: no sign
        {-0.0000005, "0.000000"},  // stored as 4.99999999999999977e-07
        {0.0078125, "0.007813"},   // an exact tie goes away from zero
        {-0.0078125, "-0.007813"},
        {2.5e-6, "0.000003"},     // 2.50000000000000020e-06
        {1.0000005, "1.000001"},  // 1.00000050000000007
        {52.3659484999, "52.365948"},
        {-62.01014, "-62.010140"},
        {179.9999995, "180.000000"},  // 179.999999500000001: carries into the whole part
        {-999.9999996, "-1000.000000"},
        {123456789.25, "123456789.250000"},
        {1e20, "100000000000000000000.000000"},
        // Far beyond any angle, and still within the text's capacity.
        {-1e40, "-10000000000000000300000000000000000000000.000000"},
        {-1.7976931348623157e308, "-179769313486231571" + std::string(291, '0') + ".000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testkit::CoordinateText(c.value), c.text) << c.value;
    }
}

}  // namespace
}  // namespace trallix
