// GridToMillionths for x86-64, with a copy for each level of the processor
// (baseline SSE2, AVX2 with FMA, AVX-512) that the loader chooses between.
#include "grid/puwg1992_fast.h"
#include "grid/puwg1992_fast_kernel.h"

namespace trallix {

[[gnu::target_clones("default", "arch=x86-64-v3", "arch=x86-64-v4")]] void GridToMillionths(
    const FastGridColumn& northing, const FastGridColumn& easting, FastGridColumn& latitude,
    FastGridColumn& longitude)
{
    fast_grid::Batch(northing, easting, latitude, longitude);
}

}  // namespace trallix
