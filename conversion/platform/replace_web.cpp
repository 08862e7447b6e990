// The browser's side of the platform seam: a finished file taking its
// target's place in the module's own file system.
#include "platform/posix_internal.h"
#include "platform/replace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace trallix::platform {

using posix::ThrowSystemError;

AfterRename ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to,
                        bool /*durable*/)
{
    if (::rename(from.c_str(), to.c_str()) != 0) {
        ThrowSystemError(errno);
    }
    return {};
}

void RenameToFreeName(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // One thread and a file system of the page's own: nothing can take the
    // name between the look and the rename.
    if (::access(to.c_str(), F_OK) == 0) {
        ThrowSystemError(EEXIST);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        ThrowSystemError(errno);
    }
}

}  // namespace trallix::platform
