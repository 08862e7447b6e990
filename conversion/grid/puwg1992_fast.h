#pragma once

#include <array>
#include <cstddef>

namespace trallix {

// A cheap evaluation of GridToGeographic over the grid's own area, for the
// six-decimal texts: polynomials in place of the library's functions, proven
// to stay within kFastGridBound of GridToGeographic there (the derivation is
// in puwg1992_fast_kernel.h). A text is taken from it only where that bound
// cannot move the rounding; every other point keeps the exact way.

// The area: northings 0 .. 1,500,000 m and eastings 0 .. 1,000,000 m.
inline constexpr double kFastNorthingLimit = 1500000;
inline constexpr double kFastEastingLimit = 1000000;

// |fast - GridToGeographic| in degrees, for latitude and longitude alike.
inline constexpr double kFastGridBound = 2e-12;

// Points are evaluated this many at a time: a whole number of vectors for
// every instruction set, so that the compiler vectorises the loop whole.
inline constexpr std::size_t kFastGridBatch = 16;
using FastGridColumn = std::array<double, kFastGridBatch>;

// For each point (grid metres in, as whole numbers): its latitude and
// longitude in whole millionths of a degree, as FormatCoordinate rounds those
// of GridToGeographic, where that rounding is certain and the value lies in
// 1 .. 99 degrees; -1 where it is not (outside the area, or too near a half
// millionth), and such a point takes the exact way. The instruction set is
// chosen for the processor at run time where the build allows it.
void GridToMillionths(const FastGridColumn& northing, const FastGridColumn& easting,
                      FastGridColumn& latitude, FastGridColumn& longitude);

}  // namespace trallix
