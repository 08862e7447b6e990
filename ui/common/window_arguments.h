#pragma once

// The window's command line, the same for both windows: "trallix [FILE.uam]",
// as a file manager's "Open with" calls it, plus help and version.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trallix {

// The help, English; shown translated.
extern const std::string_view kWindowUsage;

struct WindowArguments {
    enum class Action { Open, Help, Version, UsageError };
    Action action = Action::Open;
    std::optional<std::string> file;  // UTF-8, to be chosen at start
    std::string text;                 // what help, version or the error says
};

// `arguments` as UTF-8, the program's own name first. Help and version win
// wherever they stand before "--". Texts in the language of the messages.
WindowArguments ParseWindowArguments(const std::vector<std::string>& arguments);

}  // namespace trallix
