#pragma once

// The forward mapping's constants, shared by its exact and its fast way.

#include "grid/puwg1992.h"

#include <array>
#include <cmath>
#include <cstddef>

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

// The grid metres of the conformal sphere's ξ' and η', given the sines and
// cosines of their multiples 2kξ' and 2kη': the series summed smallest terms
// first, the same way for the exact mapping and the fast one.
template <typename Circular, typename Hyperbolic>
GridMetres SeriesToGrid(double xi, double eta, const Circular& circular,
                        const Hyperbolic& hyperbolic)
{
    double xiSum = 0;
    double etaSum = 0;
    for (std::size_t k = kForwardSeries.size(); k-- > 0;) {
        xiSum += kForwardSeries[k] * circular.sin[k] * hyperbolic.cos[k];
        etaSum += kForwardSeries[k] * circular.cos[k] * hyperbolic.sin[k];
    }
    const double radius = ScaleFactor * static_cast<double>(MeridianRadius);
    return {(xi + xiSum) * radius - NorthingShift, (eta + etaSum) * radius + FalseEasting};
}

}  // namespace trallix::forward_series
