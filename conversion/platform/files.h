#pragma once

// Files and the standard streams, and paths made from UTF-8 text. A side
// per system: files_posix.cpp (Linux), files_windows.cpp and files_web.cpp
// (the page), with files_posix_common.cpp for the descriptors the Linux
// programs and the page share, and files.cpp for what every side does alike.
// Paths are std::filesystem::path, built from UTF-8 (PathFromUtf8) wherever
// text becomes a path.
//
// Failures are thrown as std::system_error carrying the system's error
// code; callers add what they were doing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trallix::platform {

// What tells two names of one file apart from two files: device and file
// number (POSIX), or volume serial and file id (Windows, whose ReFS numbers
// files in 128 bits).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t fileHigh = 0;  // the upper half of a 128-bit file id
    bool operator==(const FileIdentity&) const = default;
};

// What is at a path, links followed.
struct PathStatus {
    bool exists = false;
    bool regular = false;
    bool directory = false;
    FileIdentity identity;
};
PathStatus StatusOf(const std::filesystem::path& path);

// An open file, closed exactly once when the object goes.
class File {
public:
    // Who may read and write a new file: everyone the process's umask lets
    // (POSIX), or its owner alone, for a file that takes another's
    // permissions before it is complete. Windows files inherit their
    // folder's rights either way.
    enum class Access { Everyone, OwnerOnly };

    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    ~File();

    // An existing file, read-only; a folder fails as "Is a directory".
    static File OpenForReading(const std::filesystem::path& path);
    // A new file, never an existing one (fails with EEXIST).
    static File CreateNew(const std::filesystem::path& path, Access access);
    // A new file in `folder` without a name, which goes with its last handle
    // however the process ends, until LinkAs names it; nothing where the
    // system or the file system makes no such files (Windows; Linux before
    // 3.11 or on some file systems: FAT, older overlayfs, network shares).
    static std::optional<File> CreateUnnamed(const std::filesystem::path& folder, Access access);
    // An existing file that is not renamed over, such as a device or a pipe.
    static File OpenForWriting(const std::filesystem::path& path);
    // The process's standard streams, in binary mode; not closed here.
    static File StandardInput();
    static File StandardOutput();
    // A file for reading and writing without a name in the system's
    // temporary folder, gone from the disk when it is closed or the process
    // ends however it ends: a place to keep a stream that is read twice.
    static File CreateAnonymousTemporary();

    // Up to out.size() bytes; 0 only at the end of the data.
    std::size_t Read(std::span<unsigned char> out);
    void WriteAll(std::string_view bytes);
    // Writes at a place already written, such as a header made last; the
    // position of the next WriteAll stays where it was.
    void WriteAt(std::uint64_t offset, std::string_view bytes);
    // Whether WriteAt can go back here: a file of the process's own on a
    // disk, and the page's download where the page keeps it in a file; not
    // the standard streams elsewhere, which may be pipes or appending.
    bool CanWriteAt() const;
    // Gives a file made by CreateUnnamed the name `path` in its folder;
    // fails with EEXIST when the name is taken.
    void LinkAs(const std::filesystem::path& path);
    // Goes back to the start, so that the next Read gives the first byte
    // again; only a file on a disk can.
    void Rewind();
    // Flushes what was written down to the disk.
    void Sync();
    // Starts writing [offset, offset + length) to the disk without waiting,
    // then waits for the same length before it, started by the call before,
    // and lets the cache drop it: a large output leaves little unwritten or
    // cached behind. Nothing where the system offers no such hint.
    void WriteBehind(std::uint64_t offset, std::uint64_t length);
    // Closes now, reporting a failure that some file systems only tell here.
    void Close();

    // The size of a regular file; nothing for a pipe, a terminal or a device.
    std::optional<std::uint64_t> RegularSize() const;
    FileIdentity Identity() const;
    // Gives this file the permissions (and, where the process may, the owner
    // and group; on Windows the read-only attribute) of the file at `model`.
    // On Windows a `model` that is a symbolic link is refused (ELOOP): the
    // file would take the link's place instead of its target's.
    void CopyAttributesFrom(const std::filesystem::path& model);

private:
    explicit File(std::intptr_t handle, bool owned) : handle_(handle), owned_(owned) {}
    void Release() noexcept;

    std::intptr_t handle_ = -1;
    bool owned_ = false;
};

// Removes a file; an absent file is not an error.
void RemoveFile(const std::filesystem::path& path) noexcept;

// UTF-8 text to a path and back, the same way on every system.
inline std::filesystem::path PathFromUtf8(std::string_view text)
{
    return {std::u8string(text.begin(), text.end())};
}
inline std::string PathToUtf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace trallix::platform
