// The Windows side of the platform seam: the console's interrupts, and the
// temporary files and the progress line they clean up after.
#include "platform/files_windows.h"
#include "platform/interrupts.h"
#include "platform/watch.h"
#include "platform/windows_internal.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace trallix::platform {

namespace {

using detail::ApiName;
using detail::DeleteEvenIfReadOnly;

// The console's Ctrl-C, Ctrl-Break and close arrive on a thread of their own;
// this lock keeps that thread out while a temporary file is being created,
// renamed or removed. A critical section may be entered again by its owner.
CRITICAL_SECTION& InterruptLock()
{
    static CRITICAL_SECTION* const lock = [] {
        static CRITICAL_SECTION section;
        ::InitializeCriticalSection(&section);
        return &section;
    }();
    return *lock;
}

// Watched temporaries by slot; only touched with InterruptLock held.
std::vector<std::wstring>& Watched()
{
    static std::vector<std::wstring> watched;
    return watched;
}

// Set while a progress line on standard error waits for its end.
std::atomic<bool> standardErrorLineOpen{false};

// The C runtime's numbers for what each console event stands for.
int SignalOf(DWORD event)
{
    switch (event) {
        case CTRL_C_EVENT:
            return SIGINT;
        case CTRL_BREAK_EVENT:
            return SIGBREAK;
        default:  // the console closed, the user logged off, the system shuts down
            return SIGTERM;
    }
}

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    ::EnterCriticalSection(&InterruptLock());
    for (const std::wstring& path : Watched()) {
        if (!path.empty()) {
            DeleteEvenIfReadOnly(path.c_str());
        }
    }
    if (standardErrorLineOpen.load()) {
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), "\r\n", 2, &written, nullptr);
    }
    // Ended at once, as _exit does on POSIX: ExitProcess would run the C++
    // library's cleanup while the stopped threads may hold its locks. The
    // lock stays taken, so no other thread starts a rename meanwhile.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(128 + SignalOf(event)));
    return TRUE;
}

}  // namespace

void InstallInterruptCleanup()
{
    InterruptLock();
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptsHeld::InterruptsHeld()
{
    ::EnterCriticalSection(&InterruptLock());
}

InterruptsHeld::~InterruptsHeld()
{
    ::LeaveCriticalSection(&InterruptLock());
}

void SetStandardErrorLineOpen(bool open)
{
    standardErrorLineOpen.store(open);
}

namespace detail {

int Watch(const std::filesystem::path& path)
{
    std::vector<std::wstring>& watched = Watched();
    const auto free = std::find_if(watched.begin(), watched.end(),
                                   [](const std::wstring& slot) { return slot.empty(); });
    if (free != watched.end()) {
        *free = ApiName(path);
        return static_cast<int>(free - watched.begin());
    }
    watched.push_back(ApiName(path));
    return static_cast<int>(watched.size() - 1);
}

void Unwatch(int slot)
{
    if (slot >= 0) {
        Watched()[static_cast<std::size_t>(slot)].clear();
    }
}

}  // namespace detail

}  // namespace trallix::platform
