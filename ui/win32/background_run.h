#pragma once

#include "run/uam_to_gpx.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace trallix::win32 {

// Runs a conversion on a thread of its own while the calling thread, the
// window's, goes on handling its messages, so that the window repaints and
// its dialogs answer. The run's calls of its services are carried over to
// the calling thread and answered there by `window`, as if the run were on
// it; so is its progress, every tick, until the window says stop.
class BackgroundRun {
public:
    explicit BackgroundRun(RunServices& window) : window_(window) {}
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;
    ~BackgroundRun() = default;

    // Returns when the run has ended. A WM_QUIT that comes meanwhile stops
    // the run and is posted again once it has ended.
    ConversionOutcome Convert(const InputSource& source);

    // From a handler called while Convert runs: the run stops at its next
    // block, as if the window had said stop.
    void Stop() { stop_ = true; }
    // Stops the run and waits for its end, answering its calls meanwhile;
    // for a session that is ending, when no later message may come.
    void StopAndWait();

private:
    class Relay;
    // Handles messages until `finished` is set; nothing when the run ended
    // without a WM_QUIT, else the quit's exit code.
    std::optional<int> Pump(HANDLE finished, Relay& relay);

    RunServices& window_;
    std::atomic<bool> stop_ = false;
    HANDLE finished_ = nullptr;  // while Convert runs
};

}  // namespace trallix::win32
