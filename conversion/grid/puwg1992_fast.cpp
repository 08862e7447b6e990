/*
 * Passes each batch to the first form GridToMillionthsForms lists, looked up once, on the first
 * call.
 */
#include "grid/puwg1992_fast.h"

namespace trallix {

void GridToMillionths(const FastGridColumn& northing, const FastGridColumn& easting,
                      FastGridColumn& latitude, FastGridColumn& longitude)
{
    static const GridMillionthsForm fastest = GridToMillionthsForms().front().second;
    fastest(northing, easting, latitude, longitude);
}

}  // namespace trallix
