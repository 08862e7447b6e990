#pragma once

// Part of the platform seam, as a header so that the hot paths inline it:
// floating-point to_chars and from_chars where the C++ library has them, and
// the same results through the C library where it has not (the libc++ of
// the browser's toolchain). The fallback is compiled everywhere, so that a
// test compares it with the library's own.

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace trallix {

namespace float_chars_fallback {

// std::to_chars(first, last, value, std::chars_format::scientific, precision).
inline std::to_chars_result ToCharsScientific(char* first, char* last, double value, int precision)
{
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%.*e", precision, value);
    if (length < 0 || length >= static_cast<int>(sizeof text) || length > last - first) {
        return {last, std::errc::value_too_large};
    }
    const auto size = static_cast<std::size_t>(length);
    for (std::size_t i = 0; i < size; ++i) {
        // A locale's decimal comma: to_chars always writes a point.
        const char c = text[i];
        first[i] = (c >= '0' && c <= '9') || c == 'e' || c == '+' || c == '-' || c == 'i' ||
                           c == 'n' || c == 'f' || c == 'a'
                       ? c
                       : '.';
    }
    return {first + size, std::errc()};
}

// std::from_chars(first, last, value, std::chars_format::fixed) for what
// it reads as a decimal: an optional '-', digits, at most one point.
inline std::from_chars_result FromCharsFixed(const char* first, const char* last, double& value)
{
    const char* at = first;
    if (at != last && *at == '-') {
        ++at;
    }
    std::size_t digits = 0;
    const char* point = nullptr;
    for (; at != last; ++at) {
        if (*at >= '0' && *at <= '9') {
            ++digits;
        } else if (*at == '.' && point == nullptr) {
            point = at;
        } else {
            break;
        }
    }
    if (digits == 0) {
        return {first, std::errc::invalid_argument};
    }
    std::string text(first, at);
    if (point != nullptr) {
        // strtod reads the locale's decimal separator.
        text[static_cast<std::size_t>(point - first)] = *std::localeconv()->decimal_point;
    }
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) {
        return {first, std::errc::invalid_argument};
    }
    if (parsed == HUGE_VAL || parsed == -HUGE_VAL) {
        return {at, std::errc::result_out_of_range};
    }
    value = parsed;
    return {at, std::errc()};
}

}  // namespace float_chars_fallback

inline std::to_chars_result ToCharsScientific(char* first, char* last, double value, int precision)
{
#if defined(__cpp_lib_to_chars)
    return std::to_chars(first, last, value, std::chars_format::scientific, precision);
#else
    return float_chars_fallback::ToCharsScientific(first, last, value, precision);
#endif
}

inline std::from_chars_result FromCharsFixed(const char* first, const char* last, double& value)
{
#if defined(__cpp_lib_to_chars)
    return std::from_chars(first, last, value, std::chars_format::fixed);
#else
    return float_chars_fallback::FromCharsFixed(first, last, value);
#endif
}

// The value of an xsd:decimal without blanks (a sign, digits and at most one
// point) where one division gives it exactly as from_chars reads it: digits
// whose number fits a double's 53 bits, over a power of ten up to 10^22,
// which a double holds exactly too, so that the quotient is the correctly
// rounded value. Nothing for any other text, which the caller reads the
// exact way: more digits, or one that is not such a decimal at all.
inline std::optional<double> ShortDecimal(std::string_view text)
{
    constexpr std::array<double, 23> kPowers{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr std::size_t kMostDigits = 19;  // below 2^64 whatever they are
    std::size_t at = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        at = 1;
    }
    std::uint64_t digits = 0;
    std::size_t count = 0;
    std::size_t point = std::string_view::npos;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            if (++count > kMostDigits) {
                return std::nullopt;
            }
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
        } else if (c == '.' && point == std::string_view::npos) {
            point = count;
        } else {
            return std::nullopt;
        }
    }
    const std::size_t decimals = point == std::string_view::npos ? 0 : count - point;
    if (count == 0 || digits > (std::uint64_t{1} << 53U) || decimals >= kPowers.size()) {
        return std::nullopt;
    }
    const double value = static_cast<double>(digits) / kPowers[decimals];
    return negative ? -value : value;
}

}  // namespace trallix
