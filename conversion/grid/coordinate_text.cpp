#include "grid/coordinate_text.h"

#include "platform/float_chars.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace trallix {

namespace {

// Inputs whose value times 1e6 is this close to a half are left to the exact path.
constexpr double kTieMargin = 1e-6;
// Below this magnitude value * 1e6 is known to within 1e-7.
constexpr double kFastFormatLimit = 1000.0;

// "00" to "99", for writing two digits at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

char* WriteScaled(bool negative, std::uint64_t millionths, char* out)
{
    if (negative && millionths != 0) {
        *out++ = '-';
    }
    out = std::to_chars(out, out + 24, millionths / 1000000).ptr;
    *out++ = '.';
    const std::size_t fraction = millionths % 1000000;
    for (const std::size_t pair : {fraction / 10000, fraction / 100 % 100, fraction % 100}) {
        std::memcpy(out, &kDigitPairs[2 * pair], 2);
        out += 2;
    }
    return out;
}

// Rounds the 18-significant-digit expansion at the sixth decimal, half away from zero.
char* FormatExact(double degrees, char* out)
{
    std::array<char, 40> scientific{};
    const double magnitude = std::fabs(degrees);
    const auto result =
        ToCharsScientific(scientific.data(), scientific.data() + scientific.size(), magnitude, 17);
    const char* exponentMark = std::find(scientific.data(), result.ptr, 'e');
    if (exponentMark == result.ptr) {  // inf or nan
        return std::copy(scientific.data(), result.ptr, out);
    }
    int exponent = 0;
    std::from_chars(exponentMark + 1 + (exponentMark[1] == '+' ? 1 : 0), result.ptr, exponent);

    // digits[0..17] with the value = 0.d0d1d2... * 10^(exponent + 1)
    std::array<char, 18> digits{};
    digits[0] = scientific[0];
    std::memcpy(&digits[1], &scientific[2], 17);

    // Decimal digits of value * 1e6 before rounding: the first `kept` ones.
    const int kept = exponent + 1 + 6;
    std::array<char, 400> scaled{};
    std::size_t length = 0;
    bool roundUp = false;
    if (kept < 0) {
        roundUp = false;
    } else {
        // kept is not negative here.
        for (std::size_t i = 0; i < static_cast<std::size_t>(kept); ++i) {
            scaled[length++] = i < 18 ? digits[i] : '0';
        }
        roundUp = kept < 18 && digits[static_cast<std::size_t>(kept)] >= '5';
    }
    if (roundUp) {
        // Signed, to run one below the first digit; an index only while not negative.
        auto i = static_cast<std::ptrdiff_t>(length) - 1;
        while (i >= 0 && scaled[static_cast<std::size_t>(i)] == '9') {
            scaled[static_cast<std::size_t>(i--)] = '0';
        }
        if (i >= 0) {
            ++scaled[static_cast<std::size_t>(i)];
        } else {
            std::memmove(&scaled[1], &scaled[0], length);
            scaled[0] = '1';
            ++length;
        }
    }
    // At least seven digits: one before the point, six after.
    const std::size_t padding = length < 7 ? 7 - length : 0;
    std::memmove(&scaled[padding], &scaled[0], length);
    std::memset(&scaled[0], '0', padding);
    length += padding;

    const bool zero = std::all_of(&scaled[0], &scaled[length], [](char c) { return c == '0'; });
    if (std::signbit(degrees) && !zero) {
        *out++ = '-';
    }
    out = std::copy(&scaled[0], &scaled[length - 6], out);
    *out++ = '.';
    return std::copy(&scaled[length - 6], &scaled[length], out);
}

}  // namespace

char* FormatMillionths(std::uint32_t millionths, char* out)
{
    if constexpr (std::endian::native == std::endian::little) {
        // All eight digits at once, one a byte of a 64-bit word: split into
        // two halves of four, each into two of two, each into two digits,
        // dividing by multiplication (exact below 10000 and 100); no lane
        // carries into the next.
        std::uint64_t x = millionths / 10000 | std::uint64_t{millionths % 10000} << 32;
        const std::uint64_t hundreds = (x * 10486 >> 20) & 0x0000007F0000007FULL;
        x = hundreds | (x - hundreds * 100) << 16;
        const std::uint64_t tens = (x * 103 >> 10) & 0x000F000F000F000FULL;
        x = (tens | (x - tens * 10) << 8) | 0x3030303030303030ULL;
        // Eight bytes go each time; the point and the decimals write over the rest.
        const bool oneDigit = millionths < 10000000;
        const std::uint64_t whole = x >> (oneDigit ? 8 : 0);
        std::memcpy(out, &whole, 8);
        out += oneDigit ? 1 : 2;
        out[0] = '.';
        const std::uint64_t decimals = x >> 16;
        std::memcpy(out + 1, &decimals, 8);
        return out + 7;
    } else {
        return WriteScaled(false, millionths, out);
    }
}

char* FormatCoordinate(double degrees, char* out)
{
    const double magnitude = std::fabs(degrees);
    if (magnitude < kFastFormatLimit) {
        const double scaled = magnitude * 1e6;
        const double whole = std::floor(scaled);
        const double fraction = scaled - whole;
        if (std::fabs(fraction - 0.5) > kTieMargin) {
            const auto millionths = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
            return WriteScaled(std::signbit(degrees), millionths, out);
        }
    }
    return FormatExact(degrees, out);
}

}  // namespace trallix
