#pragma once

// The process's own: its command line and the console it writes to. A side
// per system: process_posix.cpp and process_windows.cpp; the page, which has
// neither, links none of it.

#include <iosfwd>
#include <string>
#include <vector>

namespace trallix::platform {

// The command line as UTF-8 texts (on Windows from the wide command line,
// whatever the ANSI code page).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// File operands with their wildcards expanded where the shell leaves that to
// the program (Windows): a `*` or `?` in an operand's last part becomes the
// files whose names match it, in name order. A pattern that matches nothing
// stays as it is, to fail as the name of no file. Elsewhere the operands as
// they are.
std::vector<std::string> ExpandWildcards(const std::vector<std::string>& operands);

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
