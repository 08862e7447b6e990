#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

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
// millionth), and such a point takes the exact way. It is the fastest of
// GridToMillionthsForms.
void GridToMillionths(const FastGridColumn& northing, const FastGridColumn& easting,
                      FastGridColumn& latitude, FastGridColumn& longitude);

using GridMillionthsForm = void (*)(const FastGridColumn& northing, const FastGridColumn& easting,
                                    FastGridColumn& latitude, FastGridColumn& longitude);

// The forms of GridToMillionths that this build has and this processor runs,
// named, the fastest first: the one evaluation compiled for each instruction
// set, which may differ in the last bits (FMA) but each within the bound.
std::vector<std::pair<std::string_view, GridMillionthsForm>> GridToMillionthsForms();

}  // namespace trallix
