#pragma once

#include "app/app_version.h"

// Who made the program: the one place for the texts that the window, the
// command line and the GPX creator attribute share.
namespace trallix {

inline constexpr const char* kApplicationTitle = "Trallix " TRALLIX_VERSION " Beta";
inline constexpr const char* kMakerNotice = "(c) 2026 Trallix";
inline constexpr const char* kMakerName = "Trallix";
inline constexpr const char* kContactAddress = "trallix@example.org";

}  // namespace trallix
