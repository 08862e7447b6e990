#pragma once

// The one seam between the core and the operating system: files, the
// standard streams, signals and the console. platform_posix.cpp and
// platform_windows_*.cpp each implement all of it; nothing else in the tree
// asks which system it runs on. Paths are std::filesystem::path, built from
// UTF-8 (PathFromUtf8) wherever text becomes a path.
//
// Failures are thrown as std::system_error carrying the system's error
// code; callers add what they were doing.

#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/process.h"
#include "platform/replace.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace trallix::platform {

// The reason an errno value stands for, worded the same on every system.
std::string ErrorMessage(int error);

// Where the message catalogues are: TRALLIX_LOCALEDIR when set, else the
// folder "locale" beside the program on Windows; here the build tree's own
// for a program run from it, else the system's locale folder.
std::filesystem::path LocaleDirectory();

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
