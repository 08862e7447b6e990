#pragma once

// What the Windows side of replacing decides on its own and its tests check
// directly, apart from what the file system under test happens to accept.

#include "platform/replace.h"

#include <cstdint>
#include <filesystem>

namespace trallix::platform::detail {

// What follows once a file has taken the place of one with the attributes
// `earlier`: those attributes kept and, when `durable`, the file flushed to
// disk. Whatever fails is returned, never thrown: the file is in place.
AfterRename FinishReplacement(const std::filesystem::path& target, std::uint32_t earlier,
                              bool durable);

}  // namespace trallix::platform::detail
