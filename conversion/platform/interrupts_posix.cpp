// The Linux side of the platform seam: signals, and the temporary files and
// the progress line they clean up after.
#include "platform/interrupts.h"
#include "platform/posix_internal.h"
#include "platform/watch.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

namespace trallix::platform {

namespace {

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
