#pragma once

// Folders the user saves into: where a save dialog may start. Each system
// answers in its own file, folders_posix.cpp and folders_windows.cpp.

#include <filesystem>

namespace trallix::platform {

// Whether this process may make a new file in `folder` now.
bool FolderTakesNewFiles(const std::filesystem::path& folder);

// The user's documents folder: FOLDERID_Documents on Windows, XDG's
// documents folder (user-dirs.dirs, else the home folder) elsewhere; empty
// when the system knows none.
std::filesystem::path DocumentsFolder();

}  // namespace trallix::platform
