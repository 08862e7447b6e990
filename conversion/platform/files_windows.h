#pragma once

// What the Windows side of files decides on its own and its tests check
// directly, apart from what the file system under test happens to accept.

#include <filesystem>
#include <string>

namespace trallix::platform::detail {

// The name the file API is given for `path`: its absolute form, and past
// MAX_PATH characters the extended form (\\?\C:\... or \\?\UNC\server\...),
// the only one the API takes there without the long-path setting.
std::wstring ApiName(const std::filesystem::path& path);

}  // namespace trallix::platform::detail
