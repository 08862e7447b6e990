#pragma once

// What both windows name a saved file by; the command line has its own rules.

#include <filesystem>

namespace trallix {

// ".gpx" is appended unless the path holds ".gpx" anywhere (case-sensitive).
std::filesystem::path ApplyGpxExtension(const std::filesystem::path& chosen);

// The name the save dialog offers first: the UAM file's own, its ".uam"
// ending (in any case) made ".gpx", in the UAM file's folder.
std::filesystem::path GpxBeside(const std::filesystem::path& source);

}  // namespace trallix
