/*
 * Turns the command line into one action in two passes. The first looks for help or version ahead
 * of any "--" and returns at once; the second takes at most one file and makes a usage error of an
 * unknown option or a second file. So "trallix --bad --help" shows the help.
 */
#include "window_arguments.h"

#include "app/app_identity.h"
#include "app/messages.h"

namespace trallix {

// Must view a whole literal: the text is handed on by data() alone, without its length.
const std::string_view kWindowUsage =
    N_("usage: trallix [FILE.uam]\n"
       "Opens the Trallix window, which converts a UAM waypoint file to GPX 1.1.\n"
       "FILE.uam is chosen as if picked with the \"Plik *.UAM\" button.\n"
       "\n"
       "  --help, /?  show this help\n"
       "  --version   show the program's version\n"
       "\n"
       "uam2gpx converts files without a window.\n");

WindowArguments ParseWindowArguments(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 1; i < arguments.size() && arguments[i] != "--"; ++i) {
        // "/?" as Windows programs take it; no one names a file so.
        if (arguments[i] == "--help" || arguments[i] == "-h" || arguments[i] == "/?") {
            return {WindowArguments::Action::Help, std::nullopt, Translate(kWindowUsage.data())};
        }
        if (arguments[i] == "--version") {
            return {WindowArguments::Action::Version, std::nullopt,
                    std::string(kApplicationTitle) + "\n"};
        }
    }
    const auto usageError = [](const std::string& what) {
        return WindowArguments{WindowArguments::Action::UsageError, std::nullopt,
                               "trallix: " + what + "\n" + Translate(kWindowUsage.data())};
    };
    WindowArguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The first "--" is dropped and what follows is taken as a file name, so "trallix --
        // -a.uam" chooses "-a.uam".
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.starts_with('-')) {
            return usageError(Format(Translate("unknown option %s"), argument.c_str()));
        } else if (parsed.file) {
            return usageError(Translate("one file at a time"));
        } else {
            parsed.file = argument;
        }
    }
    return parsed;
}

}  // namespace trallix
