#pragma once

#include "grid/puwg1992.h"
#include "grid/puwg1992_fast.h"

#include <array>
#include <cstddef>
#include <span>

namespace trallix {

// The latitude and longitude texts of a few points at a time, byte for byte
// what FormatCoordinate writes for GridToGeographic: from the fast evaluation
// where its digits are certain, the exact way for the rest.
class PositionTexts {
public:
    static constexpr std::size_t kCapacity = kFastGridBatch;

    // At most kCapacity points; their texts stay until the next call.
    void Convert(std::span<const GridPosition> points);

    // Point i's text at out (room for kCoordinateTextCapacity); returns the end.
    char* WriteLatitude(std::size_t i, char* out) const;
    char* WriteLongitude(std::size_t i, char* out) const;

    // Point i's position in degrees, as near as its texts give it.
    GeographicPosition Position(std::size_t i) const
    {
        return TookExactWay(i) ? exact_[i]
                               : GeographicPosition{latitude_[i] / 1e6, longitude_[i] / 1e6};
    }

    // Whether point i's texts (either of them) came the exact way.
    bool TookExactWay(std::size_t i) const { return latitude_[i] < 0 || longitude_[i] < 0; }

private:
    FastGridColumn northing_{};
    FastGridColumn easting_{};
    FastGridColumn latitude_{};   // millionths, or -1: see exact_
    FastGridColumn longitude_{};  // millionths, or -1: see exact_
    std::array<GeographicPosition, kCapacity> exact_{};
};

}  // namespace trallix
