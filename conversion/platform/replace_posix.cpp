// The Linux side of the platform seam: a finished file taking its target's
// place.
#include "platform/posix_internal.h"
#include "platform/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace trallix::platform {

using posix::ThrowSystemError;

AfterRename ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to,
                        bool durable)
{
    if (::rename(from.c_str(), to.c_str()) != 0) {
        ThrowSystemError(errno);
    }
    if (!durable) {
        return {};
    }
    // The new file is in place: from here on, only whether the rename
    // outlasts a power cut is in doubt. A folder that may be written but not
    // read cannot even be opened for it.
    std::filesystem::path folder = to.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    AfterRename after;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        after.notFlushed = {errno, std::generic_category()};
        return after;
    }
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0) {
        after.notFlushed = {error, std::generic_category()};
    }
    return after;
}

void RenameToFreeName(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        ThrowSystemError(errno);
    }
    // A file system without the flag (some network shares): a hard link is
    // refused on a taken name too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return;
    }
    if (errno == EEXIST || (errno != EPERM && errno != ENOTSUP && errno != EMLINK)) {
        ThrowSystemError(errno);
    }
    // Nor hard links: only a look just before the rename is left.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
        ThrowSystemError(EEXIST);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        ThrowSystemError(errno);
    }
}

}  // namespace trallix::platform
