#pragma once

// The forward mapping's constants, shared by its exact and its fast way.

#include <array>
#include <cmath>

namespace trallix::forward_series {

// GRS 80: the flattening, the first eccentricity and the third flattening.
inline constexpr double kFlattening = 1 / 298.257222101;
inline const double kEccentricity = std::sqrt(kFlattening * (2 - kFlattening));
inline constexpr double kThirdFlattening = kFlattening / (2 - kFlattening);

// Krüger's series from the conformal sphere to the projection (the forward
// coefficients, often called alpha), to n^4: Krüger (1912), as in Karney,
// "Transverse Mercator with an accuracy of a few nanometers", J. Geodesy 85
// (2011), eq. (35); PROJ's etmerc evaluates the same series (its gtu) to n^6.
// Within Poland the terms beyond n^4 stay below 1e-7 m.
constexpr std::array<double, 4> MakeForwardSeries(double n)
{
    const double n2 = n * n;
    const double n3 = n2 * n;
    const double n4 = n3 * n;
    return {n / 2 - 2 * n2 / 3 + 5 * n3 / 16 + 41 * n4 / 180,
            13 * n2 / 48 - 3 * n3 / 5 + 557 * n4 / 1440, 61 * n3 / 240 - 103 * n4 / 140,
            49561 * n4 / 161280};
}
inline constexpr std::array<double, 4> kForwardSeries = MakeForwardSeries(kThirdFlattening);

}  // namespace trallix::forward_series
