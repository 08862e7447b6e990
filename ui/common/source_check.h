#pragma once

// What the window learns of a file the moment it is chosen: whether it opens,
// whether it is a UAM file, and how many waypoints its header counts.

#include "reason/reason.h"

#include <cstdint>
#include <filesystem>

namespace trallix {

struct SourceCheck {
    enum class Verdict { Uam, NotUam, Unreadable };
    Verdict verdict = Verdict::Unreadable;
    std::uint32_t waypoints = 0;  // as the header counts them
    Reason reason;                // why it is not a UAM file, or cannot be read
};

// Reads the header only, so that a large file answers at once.
SourceCheck CheckSource(const std::filesystem::path& path);

}  // namespace trallix
