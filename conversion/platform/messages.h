#pragma once

// The messages' catalogue and language, and the system's errors worded in
// them. A side per system: messages_posix.cpp, messages_windows.cpp and
// messages_web.cpp, with messages_posix_common.cpp for what the Linux
// programs and the page share, and messages.cpp for what every side does
// alike.

#include <filesystem>
#include <optional>
#include <string>

namespace trallix::platform {

// The reason an errno value stands for, worded the same on every system.
std::string ErrorMessage(int error);

// Where the message catalogues are: TRALLIX_LOCALEDIR when set; else on
// Windows the folder "locale" beside the program, where the zip and the
// installer put it; else the build tree's own for a program run from it;
// else, here, the system's locale folder.
std::filesystem::path LocaleDirectory();
// The build tree's catalogues for the program at `program`, wherever in the
// tree it was built: "locale" in the nearest folder above it that CMake
// configured (holding CMakeCache.txt). Nothing outside a build tree.
std::optional<std::filesystem::path> BuildTreeLocaleDirectory(const std::filesystem::path& program);

// Takes the user's language and binds the catalogue under LocaleDirectory(),
// once at start, before the first message is translated.
void StartMessages();
// Binds a text domain's catalogue to a folder, whatever letters its path holds.
void BindMessageCatalogue(const char* domain, const std::filesystem::path& directory);

// Makes the messages come in `language` (a gettext language name, "pl")
// whatever the user's: LANGUAGE, which gettext follows unless the messages'
// locale is C. Call it after StartMessages and before the first message is
// translated.
void UseMessageLanguage(const char* language);

}  // namespace trallix::platform
