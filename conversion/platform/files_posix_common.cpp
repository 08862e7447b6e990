// Files on POSIX descriptors, for the Linux programs and the page alike.
#include "platform/files.h"
#include "platform/posix_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace trallix::platform {

namespace posix {

void ThrowSystemError(int error)
{
    // The generic category matches errno values, so callers can compare the code with std::errc,
    // as OutputFile::Commit does for file_exists.
    throw std::system_error(error, std::generic_category());
}

int OpenOrThrow(const std::filesystem::path& path, int flags, mode_t mode)
{
    int fd = -1;
    // A signal can interrupt an open that blocks, such as one on a pipe; that is no failure, so it
    // is tried again.
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ThrowSystemError(errno);
    }
    return fd;
}

struct stat StatOrThrow(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ThrowSystemError(errno);
    }
    return info;
}

FileIdentity IdentityOf(const struct stat& info)
{
    // An inode number is unique only within its device, so both are needed; fileHigh stays 0.
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

void WriteAllTo(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowSystemError(errno);
        }
        // write may take less than it was given: if 4 of 10 bytes went out, the next round offers
        // the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

void WriteAllAt(int fd, std::uint64_t offset, std::string_view bytes)
{
    while (!bytes.empty()) {
        // pwrite leaves the descriptor's position alone, which keeps the next WriteAll where it
        // was.
        const ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowSystemError(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
        // Moves along with the view: 4 bytes taken at offset 100 put the rest at 104.
        offset += static_cast<std::uint64_t>(put);
    }
}

std::optional<std::uint64_t> RegularSizeOf(int fd)
{
    const struct stat info = StatOrThrow(fd);
    if (!S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace posix

using posix::Descriptor;
using posix::OpenOrThrow;
using posix::StatOrThrow;
using posix::ThrowSystemError;

PathStatus StatusOf(const std::filesystem::path& path)
{
    struct stat info {};
    PathStatus status;
    // A link whose target is missing fails here too, and like every failure reads as not existing.
    if (::stat(path.c_str(), &info) != 0) {
        return status;
    }
    status.exists = true;
    status.regular = S_ISREG(info.st_mode);
    status.directory = S_ISDIR(info.st_mode);
    status.identity = posix::IdentityOf(info);
    return status;
}

void File::Release() noexcept
{
    // Standard streams are not owned and stay open; a moved-from or closed file has handle -1.
    if (owned_ && handle_ >= 0) {
        ::close(Descriptor(handle_));
    }
    handle_ = -1;
    owned_ = false;
}

File File::OpenForReading(const std::filesystem::path& path)
{
    // The File owns the descriptor before the folder check, so a throw below still closes it.
    // Opening a folder read-only succeeds, hence the check.
    File file(OpenOrThrow(path, O_RDONLY), true);
    if (S_ISDIR(StatOrThrow(Descriptor(file.handle_)).st_mode)) {
        ThrowSystemError(EISDIR);
    }
    return file;
}

File File::OpenForWriting(const std::filesystem::path& path)
{
    // Without O_CREAT a missing path fails instead of becoming a new file.
    return File(OpenOrThrow(path, O_WRONLY | O_TRUNC), true);
}

File File::StandardInput()
{
    return File(STDIN_FILENO, false);
}

std::size_t File::Read(std::span<unsigned char> out)
{
    for (;;) {
        const ssize_t got = ::read(Descriptor(handle_), out.data(), out.size());
        if (got >= 0) {
            // A count below out.size() is not the end of the data; only 0 is, for a span that is
            // not empty.
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            ThrowSystemError(errno);
        }
    }
}

void File::Close()
{
    if (!owned_ || handle_ < 0) {
        return;
    }
    // The handle is given up before close can fail, so the destructor cannot close the same number
    // again after another open has reused it.
    const int fd = Descriptor(handle_);
    handle_ = -1;
    owned_ = false;
    // Linux closes the descriptor even when close() reports EINTR: never retry.
    if (::close(fd) != 0 && errno != EINTR) {
        ThrowSystemError(errno);
    }
}

void RemoveFile(const std::filesystem::path& path) noexcept
{
    ::unlink(path.c_str());
}

}  // namespace trallix::platform
