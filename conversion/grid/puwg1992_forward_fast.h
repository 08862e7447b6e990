#pragma once

#include "grid/puwg1992.h"

#include <optional>

namespace trallix {

// A cheap evaluation of GeographicToGridMetres around Poland for the way
// back: polynomials in place of the library's functions, within
// kFastForwardBound of GeographicToGridMetres there (the derivation is in
// puwg1992_forward_fast.cpp). Whole metres are taken from it only where that
// bound cannot move the rounding; every other point keeps the exact way.

// The box: 48 to 56 N, 13 to 26 E, where PlaceOnGrid takes a point without
// reading it back.
constexpr bool InFastForwardBox(double latitude, double longitude)
{
    return latitude >= 48.0 && latitude <= 56.0 && longitude >= 13.0 && longitude <= 26.0;
}

// |fast - GeographicToGridMetres| in metres, northing and easting alike, as
// derived; the rounding keeps five times that as its margin.
inline constexpr double kFastForwardError = 2e-8;
inline constexpr double kFastForwardBound = 5 * kFastForwardError;

// The grid metres by the polynomials; only meaningful inside the box.
GridMetres FastGeographicToGridMetres(double latitude, double longitude);

// GeographicToGrid's whole metres where they are certain: inside the box,
// both values farther than kFastForwardBound from a half metre. Nothing
// elsewhere, and the caller takes the exact way. No range check.
std::optional<GridPosition> SettledGridPosition(double latitude, double longitude);

}  // namespace trallix
