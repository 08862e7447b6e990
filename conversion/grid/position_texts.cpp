/*
 * Turns grid points into coordinate texts in two stages. Convert must run first: it fills the
 * millionths columns and computes an exact position for points with a negative result in either.
 * The write methods then choose separately for each value.
 */
#include "grid/position_texts.h"

#include "grid/coordinate_text.h"

#include <cstdint>

namespace trallix {

void PositionTexts::Convert(std::span<const GridPosition> points)
{
    // Unused places keep whatever they held: their results are never read.
    for (std::size_t i = 0; i < points.size(); ++i) {
        northing_[i] = points[i].Northing;
        easting_[i] = points[i].Easting;
    }
    GridToMillionths(northing_, easting_, latitude_, longitude_);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (TookExactWay(i)) {
            exact_[i] = GridToGeographic(points[i].Northing, points[i].Easting);
        }
    }
}

char* PositionTexts::WriteLatitude(std::size_t i, char* out) const
{
    // With latitude 52000000 and longitude -1, this still writes 52.000000 from the column; only
    // the longitude uses exact_.
    return latitude_[i] >= 0 ? FormatMillionths(static_cast<std::uint32_t>(latitude_[i]), out)
                             : FormatCoordinate(exact_[i].Latitude, out);
}

char* PositionTexts::WriteLongitude(std::size_t i, char* out) const
{
    return longitude_[i] >= 0 ? FormatMillionths(static_cast<std::uint32_t>(longitude_[i]), out)
                              : FormatCoordinate(exact_[i].Longitude, out);
}

}  // namespace trallix
