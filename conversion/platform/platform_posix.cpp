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

// Watched temporaries, kept where a signal handler may read them: fixed
// slots, each claimed by one thread in one step, then published once its
// path is complete.
constexpr std::size_t kWatchSlots = 16;
constexpr std::size_t kWatchPathBytes = 4096;
enum SlotState : int { kFree, kClaimed, kPublished };
static_assert(std::atomic<int>::is_always_lock_free, "read by a signal handler");
struct WatchSlot {
    std::atomic<int> state{kFree};
    std::array<char, kWatchPathBytes> path{};
};
std::array<WatchSlot, kWatchSlots> watched;

constexpr std::array<int, 3> kInterrupts{SIGINT, SIGTERM, SIGHUP};

// Set while a progress line on standard error waits for its end.
std::atomic<bool> standardErrorLineOpen{false};

sigset_t InterruptSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kInterrupts) {
        sigaddset(&set, signal);
    }
    return set;
}

extern "C" void OnInterrupt(int signal)
{
    // Only async-signal-safe calls from here on.
    for (WatchSlot& slot : watched) {
        if (slot.state.load() == kPublished) {
            ::unlink(slot.path.data());
        }
    }
    if (standardErrorLineOpen.load()) {
        [[maybe_unused]] const ssize_t ended = ::write(STDERR_FILENO, "\n", 1);
    }
    ::_exit(128 + signal);
}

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

void InstallInterruptCleanup()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : kInterrupts) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : kInterrupts) {
        ::sigaction(signal, &action, nullptr);
    }
}

InterruptsHeld::InterruptsHeld()
{
    static_assert(sizeof(sigset_t) <= sizeof(saved_));
    const sigset_t set = InterruptSet();
    sigset_t old;
    ::pthread_sigmask(SIG_BLOCK, &set, &old);
    std::memcpy(saved_, &old, sizeof old);
}

InterruptsHeld::~InterruptsHeld()
{
    sigset_t old;
    std::memcpy(&old, saved_, sizeof old);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& operands)
{
    return operands;  // the shell has expanded them
}

bool StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

void SetStandardErrorLineOpen(bool open)
{
    standardErrorLineOpen.store(open);
}

namespace detail {

int Watch(const std::filesystem::path& path)
{
    const std::string& native = path.native();
    if (native.size() >= kWatchPathBytes) {
        ThrowSystemError(ENAMETOOLONG);
    }
    for (std::size_t i = 0; i < kWatchSlots; ++i) {
        WatchSlot& slot = watched[i];
        int expected = kFree;
        if (slot.state.compare_exchange_strong(expected, kClaimed)) {
            std::memcpy(slot.path.data(), native.c_str(), native.size() + 1);
            slot.state.store(kPublished);
            return static_cast<int>(i);
        }
    }
    ThrowSystemError(EMFILE);
}

void Unwatch(int slot)
{
    if (slot >= 0) {
        watched[static_cast<std::size_t>(slot)].state.store(kFree);
    }
}

}  // namespace detail

}  // namespace trallix::platform
