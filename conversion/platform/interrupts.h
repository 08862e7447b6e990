#pragma once

// Interrupts (Ctrl-C, a terminating signal, a closed console) and what they
// clean up before the process ends: the watched temporary files (watch.h)
// and an open progress line. A side per system: interrupts_posix.cpp
// (signals), interrupts_windows.cpp (console events) and interrupts_web.cpp
// (the page, which no interrupt reaches).

namespace trallix::platform {

// Temporary files that an interrupt (Ctrl-C, a terminating signal, a closed
// console) must not leave behind. InstallInterruptCleanup() once at start;
// then a named temporary is watched from its creation to its rename by a
// WatchedTemporary. On an interrupt every watched file is removed and the
// process ends with status 128 + the signal's number.
void InstallInterruptCleanup();

// Holds interrupts back on the calling thread while it lives. Threads
// started meanwhile keep them held back for good, so that an interrupt is
// always handled by the thread that started the work.
class InterruptsHeld {
public:
    InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
    ~InterruptsHeld();

private:
    alignas(8) unsigned char saved_[128]{};  // the earlier signal mask
};

// Whether the last line written to standard error still lacks its end, as a
// progress line that rewrites itself does. An interrupt ends such a line
// before the process exits, so that the shell's prompt starts on its own.
void SetStandardErrorLineOpen(bool open);

}  // namespace trallix::platform
