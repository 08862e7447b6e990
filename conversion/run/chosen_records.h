#pragma once

#include "run/run.h"

#include <cstdint>
#include <span>

namespace trallix {

// What a choice of records is saved as.
enum class ChosenForm { Uam, Gpx };

// Saves the records of the UAM file `source` numbered in `chosen` (from 0,
// rising, each once) as a file of their own: a UAM file of just those
// records, in file order, byte for byte, with their count in its header; or
// that file converted to GPX as ConvertToGpx converts it, names and all, with
// options.texts and options.labelNames. Asks the services for the output and
// reports as ConvertToGpx does; a number the file does not hold, or one out
// of order, fails.
ConversionOutcome SaveChosenRecords(const InputSource& source,
                                    std::span<const std::uint32_t> chosen, ChosenForm form,
                                    RunServices& services, const ConversionOptions& options = {});

}  // namespace trallix
