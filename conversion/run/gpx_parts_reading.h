#pragma once

#include "gpx/gpx_reader.h"
#include "gpx/gpx_reader_fast_option.h"
#include "reason/reason.h"
#include "run/way_back.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace trallix {

// Reads the document that `source` gives once, deciding its points by the
// WayBackPolicy of `kinds`, in parts of about
// `partBytes` side by side on `threads` threads (FindPartFrame,
// FindPartCut), handing the encoded records to `records` in document order
// and calling `progress` after each part: the same reading as the reading
// of the whole (ReadGpxWhole), or nothing when it gave way (with some
// records handed out maybe), wherever reading in parts could differ from
// reading whole or something failed. The caller then reads the document
// whole, which also gives every failure with its place exactly. Waypoints
// outside the grid are named in `warnings`, where given, as the whole
// reading names them. Each part is read by FastGpxReader first where `fast`,
// and by GpxReader where that gives way; on one thread, on the calling one.
std::optional<GpxTally> ReadGpxInParts(const GpxByteSource& source, GpxPointKinds kinds,
                                       std::size_t threads, std::size_t partBytes,
                                       const std::function<void(std::string_view)>& records,
                                       const std::function<void()>& progress,
                                       std::vector<Reason>* warnings, bool fast = kFastGpxReading);

}  // namespace trallix
