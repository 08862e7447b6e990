#include "app/install_paths.h"
#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/watch.h"

#include "app/messages.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace trallix::platform {

namespace {

using posix::Descriptor;
using posix::IdentityOf;
using posix::OpenOrThrow;
using posix::StatOrThrow;
using posix::ThrowSystemError;

}  // namespace

std::filesystem::path LocaleDirectory()
{
    const char* chosen = std::getenv("TRALLIX_LOCALEDIR");
    if (chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    // A program run from its build tree finds the catalogues built there,
    // beside it or one folder up (the window's folder).
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        for (const std::filesystem::path& built :
             {program.parent_path() / "locale", program.parent_path().parent_path() / "locale"}) {
            if (std::filesystem::is_directory(built, error)) {
                return built;
            }
        }
    }
    return TRALLIX_INSTALLED_LOCALEDIR;
}

void UseMessageLanguage(const char* language)
{
    ::setenv("LANGUAGE", language, 1);
    // gettext reads no LANGUAGE under C or POSIX; C.UTF-8 is in every glibc.
    // Setting the locale again also drops translations looked up before.
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    const std::string messages = current != nullptr ? current : "C";
    std::setlocale(LC_MESSAGES,
                   messages == "C" || messages == "POSIX" ? "C.UTF-8" : messages.c_str());
}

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

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& operands)
{
    return operands;  // the shell has expanded them
}

bool StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace trallix::platform
