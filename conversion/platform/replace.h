#pragma once

// A finished file taking its target's place in one step, and the temporary
// file it is written to first. A side per system: replace_posix.cpp,
// replace_windows.cpp and replace_web.cpp, with replace.cpp for what every
// side does alike.

#include "platform/files.h"

#include <filesystem>
#include <system_error>

namespace trallix::platform {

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

}  // namespace trallix::platform
