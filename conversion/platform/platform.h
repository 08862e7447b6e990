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

// The command line as UTF-8 texts (on Windows from the wide command line,
// whatever the ANSI code page).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// File operands with their wildcards expanded where the shell leaves that to
// the program (Windows): a `*` or `?` in an operand's last part becomes the
// files whose names match it, in name order. A pattern that matches nothing
// stays as it is, to fail as the name of no file. Elsewhere the operands as
// they are.
std::vector<std::string> ExpandWildcards(const std::vector<std::string>& operands);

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

// Whether standard error is a terminal a person reads.
bool StandardErrorIsTerminal();

// While it lives, UTF-8 text written to std::cout and std::cerr shows as
// such in a console. On Windows a console is written in UTF-16
// (WriteConsoleW), its code page left alone; pipes and files get the UTF-8
// bytes, with CR LF line ends as Windows programs write text.
class Utf8Console {
public:
    Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;
    ~Utf8Console();  // NOLINT(performance-trivially-destructible): not on Windows

private:
    // The streams' earlier buffers, put back when it goes.
    [[maybe_unused]] std::streambuf* savedOutput_ = nullptr;
    [[maybe_unused]] std::streambuf* savedError_ = nullptr;
};

}  // namespace trallix::platform
