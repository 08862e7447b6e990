// GridToMillionths where the build cannot choose the instruction set at run
// time: compiled for the target's baseline.
#include "grid/puwg1992_fast.h"
#include "grid/puwg1992_fast_kernel.h"

namespace trallix {

namespace {

void Baseline(const FastGridColumn& northing, const FastGridColumn& easting,
              FastGridColumn& latitude, FastGridColumn& longitude)
{
    fast_grid::Batch(northing, easting, latitude, longitude);
}

}  // namespace

std::vector<std::pair<std::string_view, GridMillionthsForm>> GridToMillionthsForms()
{
    return {{"portable", Baseline}};
}

}  // namespace trallix
