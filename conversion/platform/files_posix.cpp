// The Linux side of the platform seam: files, beyond what the page shares
// (files_posix_common.cpp).
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/posix_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trallix::platform {

namespace {

using posix::Descriptor;
using posix::IdentityOf;
using posix::OpenOrThrow;
using posix::StatOrThrow;
using posix::ThrowSystemError;

// What the umask leaves of it decides for everyone else.
mode_t ModeOf(File::Access access)
{
    return access == File::Access::OwnerOnly ? 0600 : 0666;
}

// A file without a name in `folder`, opened for `access` (O_WRONLY or
// O_RDWR); nothing where the kernel or the file system makes no such files.
std::optional<int> OpenUnnamed(const std::filesystem::path& folder, int access, mode_t mode)
{
#ifdef O_TMPFILE
    int fd = -1;
    do {
        fd = ::open(folder.c_str(), O_TMPFILE | access | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        return fd;
    }
    // Kernels and file systems without unnamed files say so in one of these.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        ThrowSystemError(errno);
    }
#else
    (void)folder;
    (void)access;
    (void)mode;
#endif
    return std::nullopt;
}

// Names an open file by its descriptor, the way linkat can link a file that
// has no name of its own.
std::string DescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

File File::CreateNew(const std::filesystem::path& path, Access access)
{
    return File(OpenOrThrow(path, O_WRONLY | O_CREAT | O_EXCL, ModeOf(access)), true);
}

std::optional<File> File::CreateUnnamed(const std::filesystem::path& folder, Access access)
{
    // Without /proc it could not be named later by a process without privileges.
    if (::access("/proc/self/fd", F_OK) != 0) {
        return std::nullopt;
    }
    if (const std::optional<int> fd = OpenUnnamed(folder, O_WRONLY, ModeOf(access))) {
        return File(*fd, true);
    }
    return std::nullopt;
}

void File::LinkAs(const std::filesystem::path& path)
{
    if (::linkat(AT_FDCWD, DescriptorPath(Descriptor(handle_)).c_str(), AT_FDCWD, path.c_str(),
                 AT_SYMLINK_FOLLOW) != 0) {
        ThrowSystemError(errno);
    }
}

File File::CreateAnonymousTemporary()
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    if (const std::optional<int> fd = OpenUnnamed(folder, O_RDWR, 0600)) {
        return File(*fd, true);
    }
    std::string path = (folder / "trallix-XXXXXX").native();
    // Named only until the unlink, which an interrupt must not come between.
    const InterruptsHeld held;
    const int named = ::mkostemp(path.data(), O_CLOEXEC);
    if (named < 0) {
        ThrowSystemError(errno);
    }
    ::unlink(path.c_str());
    return File(named, true);
}

File File::StandardOutput()
{
    return File(STDOUT_FILENO, false);
}

void File::WriteAll(std::string_view bytes)
{
    posix::WriteAllTo(Descriptor(handle_), bytes);
}

void File::WriteBehind(std::uint64_t offset, std::uint64_t length)
{
    // Hints only: a failure to write shows in the writes, the flush or the close.
    const int fd = Descriptor(handle_);
    ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
    if (offset >= length) {
        const auto earlier = static_cast<off_t>(offset - length);
        ::sync_file_range(
            fd, earlier, static_cast<off_t>(length),
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        ::posix_fadvise(fd, earlier, static_cast<off_t>(length), POSIX_FADV_DONTNEED);
    }
}

void File::WriteAt(std::uint64_t offset, std::string_view bytes)
{
    posix::WriteAllAt(Descriptor(handle_), offset, bytes);
}

void File::Rewind()
{
    if (::lseek(Descriptor(handle_), 0, SEEK_SET) != 0) {
        ThrowSystemError(errno);
    }
}

void File::Sync()
{
    if (::fsync(Descriptor(handle_)) != 0) {
        ThrowSystemError(errno);
    }
}

bool File::CanWriteAt() const
{
    return owned_ && RegularSize().has_value();
}

std::optional<std::uint64_t> File::RegularSize() const
{
    return posix::RegularSizeOf(Descriptor(handle_));
}

FileIdentity File::Identity() const
{
    return IdentityOf(StatOrThrow(Descriptor(handle_)));
}

void File::CopyAttributesFrom(const std::filesystem::path& model)
{
    struct stat info {};
    if (::stat(model.c_str(), &info) != 0) {
        ThrowSystemError(errno);
    }
    const int fd = Descriptor(handle_);
    // Owner first: a change of owner clears the set-user and set-group bits.
    // Only root may give a file away; others keep at least the group if they can.
    if (::fchown(fd, info.st_uid, info.st_gid) != 0 && errno == EPERM) {
        (void)::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
    }
    if (::fchmod(fd, info.st_mode & 07777) != 0) {
        ThrowSystemError(errno);
    }
}

}  // namespace trallix::platform
