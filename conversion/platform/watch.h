#pragma once

// Between each side of the platform seam and the code they share: the list
// of temporary files that the interrupt handler removes.

#include <filesystem>

namespace trallix::platform::detail {

// Puts a path on the list; returns its slot. Throws std::system_error when
// the list is full or the path too long for it.
int Watch(const std::filesystem::path& path);
// Takes a slot off the list; -1 is no slot.
void Unwatch(int slot);

}  // namespace trallix::platform::detail
