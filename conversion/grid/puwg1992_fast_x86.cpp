// GridToMillionths for x86-64, in a copy for each level of the processor
// (baseline SSE2, AVX2 with FMA, AVX-512), chosen at run time.
#include "grid/puwg1992_fast.h"
#include "grid/puwg1992_fast_kernel.h"

namespace trallix {

namespace {

void Baseline(const FastGridColumn& northing, const FastGridColumn& easting,
              FastGridColumn& latitude, FastGridColumn& longitude)
{
    fast_grid::Batch(northing, easting, latitude, longitude);
}

[[gnu::target("arch=x86-64-v3")]] void Level3(const FastGridColumn& northing,
                                              const FastGridColumn& easting,
                                              FastGridColumn& latitude, FastGridColumn& longitude)
{
    fast_grid::Batch(northing, easting, latitude, longitude);
}

[[gnu::target("arch=x86-64-v4")]] void Level4(const FastGridColumn& northing,
                                              const FastGridColumn& easting,
                                              FastGridColumn& latitude, FastGridColumn& longitude)
{
    fast_grid::Batch(northing, easting, latitude, longitude);
}

}  // namespace

std::vector<std::pair<std::string_view, GridMillionthsForm>> GridToMillionthsForms()
{
    std::vector<std::pair<std::string_view, GridMillionthsForm>> forms;
    __builtin_cpu_init();
    // The levels by the features that tell them apart (not every compiler
    // asks for a level by its name); the rest of each level comes with them
    // in every processor made.
    const bool level3 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                        __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    if (level3 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl")) {
        forms.emplace_back("x86-64-v4", Level4);
    }
    if (level3) {
        forms.emplace_back("x86-64-v3", Level3);
    }
    forms.emplace_back("x86-64", Baseline);
    return forms;
}

}  // namespace trallix
