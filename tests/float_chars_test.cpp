// The C-library fallback of floating-point to_chars and from_chars that the
// browser's build uses gives what the C++ library gives.
#include "platform/float_chars.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace trallix {
namespace {

std::string Library(double value)
{
    std::array<char, 64> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::scientific, 17);
    return {text.data(), result.ptr};
}

std::string Fallback(double value)
{
    std::array<char, 64> text{};
    const auto result =
        float_chars_fallback::ToCharsScientific(text.data(), text.data() + text.size(), value, 17);
    // Checked here because the callers compare only the text and would not see an error code.
    EXPECT_EQ(result.ec, std::errc());
    return {text.data(), result.ptr};
}

TEST(AFloatCharsFallback, WritesTheDigitsOfTheLibrary)
{
    std::mt19937_64 random(1992);
    std::uniform_real_distribution<double> degrees(-180.0, 180.0);
    for (int i = 0; i < 200000; ++i) {
        const double value = degrees(random);
        ASSERT_EQ(Fallback(value), Library(value)) << value;
        // Any bit pattern: tiny, huge and subnormal values too.
        const auto any = std::bit_cast<double>(random());
        // NaN is the one value unequal to itself, so this passes it over; infinities still go
        // through the comparison.
        if (any == any) {
            ASSERT_EQ(Fallback(any), Library(any));
        }
    }
    for (const double edge :
         {0.0, 5e-7, 0.5, 1.0, 179.9999995, 1e300, std::numeric_limits<double>::denorm_min(),
          std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(Fallback(edge), Library(edge));
    }
}

TEST(AFloatCharsFallback, ReadsDecimalsAsTheLibrary)
{
    // Compares the error code, the stopping place and the value. The stopping place matters
    // because a valid prefix is a success: "12.5.3" reads 12.5 and stops at offset 4, and "1e5" in
    // fixed form stops after the 1. On a failure from_chars leaves its output untouched, so the
    // values are compared only after a success.
    const auto compare = [](std::string_view text) {
        double library = -1;
        double fallback = -1;
        const auto expected = std::from_chars(text.data(), text.data() + text.size(), library,
                                              std::chars_format::fixed);
        const auto got =
            float_chars_fallback::FromCharsFixed(text.data(), text.data() + text.size(), fallback);
        EXPECT_EQ(got.ec, expected.ec) << text;
        EXPECT_EQ(got.ptr - text.data(), expected.ptr - text.data()) << text;
        if (expected.ec == std::errc()) {
            // Comparing bits tells -0 from 0, which == would call equal.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(fallback), std::bit_cast<std::uint64_t>(library))
                << text;
        }
    };
    for (const std::string_view text :
         {"0", "-0", "52.2318", "19.935405000000000000000000001", ".5", "5.", "-.25", "007.10",
          "1e5", "12.5.3", "", "-", ".", "+1", "abc", "0.0000000000000000000000000001",
          "179.99999949999999999999999"}) {
        compare(text);
    }
    std::mt19937_64 random(2026);
    for (int i = 0; i < 100000; ++i) {
        std::string text = i % 2 == 0 ? "" : "-";
        text += std::to_string(random() % 181);
        text += '.';
        // Between 0 and 24 decimals, so some texts end in their point, such as "57.", and others
        // carry more digits than a double can hold.
        for (std::uint64_t digits = random() % 25; digits > 0; --digits) {
            text += static_cast<char>('0' + random() % 10);
        }
        compare(text);
    }
}

// The short decimals read by one division are what from_chars reads, to
// the bit, and anything it leaves is left to the exact reading.
TEST(AShortDecimal, IsReadAsFromCharsReadsIt)
{
    // Returns whether ShortDecimal took the text, and checks the value only then. The sign is
    // taken off first because from_chars refuses a leading plus; a minus is put back when the
    // results are compared, which also turns the 0 read from "-0" into -0.
    const auto compare = [](std::string_view text) {
        const std::optional<double> fast = ShortDecimal(text);
        std::string_view digits = text;
        const bool negative = digits.starts_with('-');
        if (negative || digits.starts_with('+')) {
            digits.remove_prefix(1);
        }
        double exact = -1;
        const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), exact,
                                          std::chars_format::fixed);
        // The whole text must be consumed, as "12.5.3" would otherwise pass for 12.5. The second
        // look for a sign is for "+-1": once its plus is gone, from_chars would gladly read -1.
        const bool whole = read.ec == std::errc() && read.ptr == digits.data() + digits.size() &&
                           !digits.starts_with('-') && !digits.starts_with('+');
        if (!fast) {
            return false;
        }
        EXPECT_TRUE(whole) << text;
        if (whole) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*fast),
                      std::bit_cast<std::uint64_t>(negative ? -exact : exact))
                << text;
        }
        return true;
    };
    struct Case {
        std::string_view text;
        bool fast;  // read by the division
    };
    // 52.2318 can be read as 522318 / 10^4: with both numbers exact in a double, the single
    // division rounds once and gives the nearest double. 2^53 + 1 has no exact double, so that row
    // must be left to the exact reading.
    for (const Case c : {Case{"0", true},
                         {"-0", true},
                         {"+0.0", true},
                         {"52.2318", true},
                         {"-179.999999", true},
                         {".5", true},
                         {"5.", true},
                         {"007.10", true},
                         {"9007199254740992", true},  // 2^53
                         {"9007199254740993", false},
                         {".0000000000000000001", true},  // 10^-19
                         {"0.00000000000000000000001", false},
                         {"19.935405000000000000000000001", false},
                         {"1234567890123456789", false},
                         {"1e5", false},
                         {"12.5.3", false},
                         {"", false},
                         {"-", false},
                         {".", false},
                         {"+-1", false},
                         {" 1", false},
                         {"0x10", false}}) {
        EXPECT_EQ(compare(c.text), c.fast) << c.text;
    }
    std::mt19937_64 random(2027);
    std::uint64_t taken = 0;
    // Up to 11 digits before the point and 19 after it, with the point missing about one time in
    // eight. The mix therefore includes empty texts, a lone sign or point, and numbers too long
    // for the division.
    for (int i = 0; i < 200000; ++i) {
        std::string text = i % 3 == 0 ? "-" : "";
        for (std::uint64_t digits = random() % 12; digits > 0; --digits) {
            text += static_cast<char>('0' + random() % 10);
        }
        if (random() % 8 != 0) {
            text += '.';
        }
        for (std::uint64_t digits = random() % 20; digits > 0; --digits) {
            text += static_cast<char>('0' + random() % 10);
        }
        taken += compare(text) ? 1U : 0U;
    }
    // A refused text checks nothing in compare, so a ShortDecimal that refused everything would
    // pass the loop; more than half the texts must really be taken.
    EXPECT_GT(taken, 100000U) << "the division reads too few";
}

}  // namespace
}  // namespace trallix
