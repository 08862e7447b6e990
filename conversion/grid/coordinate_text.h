#pragma once

#include <cstddef>
#include <cstdint>

namespace trallix {

// Room for any text FormatCoordinate writes, whatever the double: a sign,
// up to 309 digits before the point, the point and six decimals.
inline constexpr std::size_t kCoordinateTextCapacity = 320;

// Six decimals, "." as separator whatever the locale, rounded half away
// from zero on the value's 18-significant-digit expansion; never "-0.000000".
// Writes into out (kCoordinateTextCapacity chars) and returns the end.
char* FormatCoordinate(double degrees, char* out);

// What FormatCoordinate writes for a value that rounds to `millionths`
// millionths of a degree, for 1,000,000 .. 99,999,999 of them: one or two
// digits, the point and six decimals.
char* FormatMillionths(std::uint32_t millionths, char* out);

}  // namespace trallix
