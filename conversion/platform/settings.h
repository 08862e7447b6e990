#pragma once

// The user's own settings, kept between starts: on/off choices by name.
// Each system keeps them its own way (settings_posix.cpp, settings_windows.cpp,
// settings_web.cpp).

#include <optional>
#include <string>
#include <string_view>

namespace trallix::platform {

// A choice as last saved; nothing when it never was, or when the place
// cannot be read or holds no sound value for it.
std::optional<bool> ReadSetting(std::string_view name);
// Saves a choice, the others kept as they were; throws std::system_error.
void WriteSetting(std::string_view name, bool value);
// Where the settings are kept, for the user to read: the file
// trallix/trallix.conf in the XDG config folder, or HKCU\Software\Trallix.
std::string SettingsPlace();

}  // namespace trallix::platform
