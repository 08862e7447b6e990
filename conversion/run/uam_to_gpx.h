#pragma once

#include "run/run.h"
#include "uam/uam_reader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace trallix {

// Converts the `count` records that follow the header already read from
// `reader` and hands the whole GPX document to `write` in pieces, in order.
// Blocks of records are converted on a fixed pool of threads when there is
// more than one block; `write` is then called on those threads, one call at
// a time, while `progress` stays on the calling thread and hears of every
// block. Returns the warning of the waypoints that lie outside the grid's
// area of use, if any does. Throws ConversionError, or ConversionStopped.
std::optional<Reason> ConvertRecords(
    UamReader& reader, std::uint32_t count, const ConversionOptions& options,
    const std::function<void(std::string_view)>& write,
    const std::function<bool(std::uint64_t, std::uint64_t)>& progress);

// The whole conversion of one file: open, check, ask for the output,
// convert and write. Wrong format and failures are shown through the
// services; the outcome tells the caller what happened and why.
ConversionOutcome ConvertToGpx(const InputSource& source, RunServices& services,
                               const ConversionOptions& options = {});

}  // namespace trallix
