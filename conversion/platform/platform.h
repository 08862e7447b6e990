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

// What did not go as it should once a file was in place, which cannot
// undo it: returned, never thrown.
struct AfterRename {
    std::error_code notFlushed;      // the rename may not outlast a power cut
    std::error_code attributesLost;  // the replaced file's attributes (Windows)
    explicit operator bool() const { return notFlushed || attributesLost; }
};

// Renames `from` over `to` in one step, or throws. The rename is the commit
// point: `durable` then also flushes it to disk (the folder, for a target
// that held an earlier file). On Windows an earlier file's attributes,
// security, creation time and streams pass to its successor; a target held
// open by another program fails with EBUSY, a `from` that another program (a
// virus scanner) holds for longer than a moment with ETXTBSY, and a target
// that is a symbolic link with ELOOP.
[[nodiscard]] AfterRename ReplaceFile(const std::filesystem::path& from,
                                      const std::filesystem::path& to, bool durable);

// Renames `from` to `to` in one step only while no file is named `to`:
// otherwise fails with EEXIST, and the file there stays as it was. A `from`
// held by another program fails on Windows as in ReplaceFile.
void RenameToFreeName(const std::filesystem::path& from, const std::filesystem::path& to);

// A file that takes the place of `target` once it is complete, made in the
// target's folder so that the rename stays on one file system.
class WatchedTemporary {
public:
    // Without a name where the system makes such files (File::CreateUnnamed),
    // so that not even an abrupt end (kill -9, a crash, a power cut) leaves
    // it behind; elsewhere, or when `naming` asks for it, under a hidden name
    // of its own beside the target (".out.gpx.123456789.tmp"), watched, and
    // created with interrupts held back until it is.
    enum class Naming { UnnamedWherePossible, Hidden };
    WatchedTemporary(std::filesystem::path target, File::Access access,
                     Naming naming = Naming::UnnamedWherePossible);
    WatchedTemporary(const WatchedTemporary&) = delete;
    WatchedTemporary& operator=(const WatchedTemporary&) = delete;
    // Removes a named file unless it was renamed into place.
    ~WatchedTemporary();

    File& Handle() { return file_; }
    // The file's name while it has one; empty while it has none.
    const std::filesystem::path& Path() const { return path_; }
    // Names an unnamed file, closes it, then renames it over the target,
    // with interrupts held back, so that an interrupt finds either the
    // temporary or the target. As ReplaceFile: a failure before the rename
    // throws; what fails once the file is in place is returned.
    [[nodiscard]] AfterRename RenameOver(bool durable);
    // As RenameOver, but only while no file has the target's name: one that
    // took it meanwhile fails the rename with EEXIST and stays as it was.
    void RenameToFreeName();

private:
    void Name();

    std::filesystem::path target_;
    std::filesystem::path path_;
    File file_;
    int slot_ = -1;
    bool renamed_ = false;
};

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
