/*
 * Runs a conversion on a worker thread while the calling thread goes on handling its window's
 * messages until the worker is done. Notices and questions from the conversion are sent to the
 * calling thread and hold the worker until they are answered; progress is only stored, and the
 * message loop picks it up at intervals. A stop is a shared flag, which the conversion learns of
 * from the result of its next progress report. Exceptions cross the threads in both directions as
 * stored pointers.
 */
#include "background_run.h"

#include "win32_support.h"

#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

namespace trallix::win32 {

namespace {

// A call carried from the run's thread to the window's by SendMessage, which
// returns once the window's thread has made it.
constexpr UINT kCallMessage = WM_APP + 1;
constexpr wchar_t kCallWindowClass[] = L"TrallixRunCalls";
// How often the run's progress is passed on to the window.
constexpr DWORD kTickMilliseconds = 50;

// Lives on the sending thread's stack, which is enough because that thread stays blocked in
// SendMessage until the body has run.
struct Call {
    const std::function<void()>& body;
    std::exception_ptr error;
};

LRESULT CALLBACK CallWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kCallMessage) {
        auto* call = reinterpret_cast<Call*>(lParam);
        try {
            call->body();
        } catch (...) {
            // An exception must not unwind through the system's message dispatch, so it is kept
            // here and Carry throws it again on the worker.
            call->error = std::current_exception();
        }
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// Reads the calling thread's last error, so it has to come before any other API call that could
// overwrite it.
std::system_error LastError(const char* what)
{
    return {static_cast<int>(::GetLastError()), std::system_category(), what};
}

// A window of the calling thread that only receives the carried calls.
UniqueWindow MakeCallWindow()
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    // The class is registered once per process; later runs reuse the result.
    static const ATOM registered = [instance] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = CallWindowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kCallWindowClass;
        return ::RegisterClassExW(&windowClass);
    }();
    if (registered == 0) {
        throw LastError("RegisterClassExW");
    }
    UniqueWindow window(::CreateWindowExW(0, kCallWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, instance, nullptr));
    if (!window) {
        throw LastError("CreateWindowExW");
    }
    return window;
}

// Waits for `finished`, making the calls other threads send meanwhile, and
// nothing else: no input or posted message is taken off the queue.
void WaitAnsweringCalls(HANDLE finished)
{
    while (::MsgWaitForMultipleObjectsEx(1, &finished, INFINITE, QS_SENDMESSAGE, 0) !=
           WAIT_OBJECT_0) {
        // The peek itself makes the pending calls; the message it may fill in is not used.
        MSG message;
        ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

}  // namespace

// The services as the run sees them on its own thread.
class BackgroundRun::Relay : public RunServices {
public:
    Relay(RunServices& window, HWND callWindow, const std::atomic<bool>& stop)
        : window_(window), callWindow_(callWindow), stop_(stop)
    {
    }

    void ShowNotice(std::string_view text, const std::filesystem::path& file,
                    std::string_view reason) override
    {
        Carry([&] { window_.ShowNotice(text, file, reason); });
    }
    void DisableConvert() override
    {
        Carry([&] { window_.DisableConvert(); });
    }
    std::optional<OutputTarget> AskOutputPath() override
    {
        std::optional<OutputTarget> target;
        Carry([&] { target = window_.AskOutputPath(); });
        return target;
    }
    bool ReportProgress(std::uint64_t done, std::uint64_t total) override
    {
        total_ = total;
        done_ = done;
        // Set last, so that a reader who sees it true also finds a done and a total already
        // stored.
        reported_ = true;
        return !stop_;
    }

    // The progress last reported, on the window's thread.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> Progress() const
    {
        if (!reported_) {
            return std::nullopt;
        }
        return std::pair<std::uint64_t, std::uint64_t>(done_, total_);
    }

private:
    void Carry(const std::function<void()>& body)
    {
        Call call{body, nullptr};
        ::SendMessageW(callWindow_, kCallMessage, 0, reinterpret_cast<LPARAM>(&call));
        if (call.error) {
            std::rethrow_exception(call.error);
        }
    }

    RunServices& window_;
    HWND callWindow_;
    const std::atomic<bool>& stop_;
    std::atomic<std::uint64_t> done_ = 0;
    std::atomic<std::uint64_t> total_ = 0;
    std::atomic<bool> reported_ = false;
};

ConversionOutcome BackgroundRun::Convert(const InputSource& source)
{
    const UniqueWindow callWindow = MakeCallWindow();
    // Manual reset keeps the event signalled after a wait, so Pump still sees the end of the run
    // when StopAndWait, called from a message handler, has already waited for it.
    const UniqueHandle finished(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!finished) {
        throw LastError("CreateEventW");
    }
    stop_ = false;
    Relay relay(window_, callWindow.get(), stop_);
    ConversionOutcome outcome;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            outcome = ConvertToGpx(source, relay);
        } catch (...) {
            error = std::current_exception();
        }
        ::SetEvent(finished.get());
    });
    // The thread ends before what it uses goes, on every path.
    struct Joiner {
        BackgroundRun& run;
        std::thread& worker;
        ~Joiner()
        {
            // Still set only when Pump threw. The worker may then be blocked in a call to this
            // thread, and a bare join would deadlock, so its calls are answered until it finishes.
            if (run.finished_ != nullptr) {
                run.StopAndWait();
            }
            run.finished_ = nullptr;
            worker.join();
        }
    } joiner{*this, worker};
    finished_ = finished.get();

    const std::optional<int> quit = Pump(finished.get(), relay);
    finished_ = nullptr;
    if (quit) {
        ::PostQuitMessage(*quit);
    }
    // The worker writes the outcome and the error before it signals the event, so both can be read
    // here ahead of the join.
    if (error) {
        std::rethrow_exception(error);
    }
    return outcome;
}

// Call it on the thread that runs Convert, since only that thread can answer the worker's calls.
// With no run going on it returns at once, and the next Convert clears the flag.
void BackgroundRun::StopAndWait()
{
    stop_ = true;
    if (finished_ != nullptr) {
        WaitAnsweringCalls(finished_);
    }
}

std::optional<int> BackgroundRun::Pump(HANDLE finished, Relay& relay)
{
    std::optional<int> quit;
    ULONGLONG lastTick = ::GetTickCount64();
    for (;;) {
        const DWORD wait = ::MsgWaitForMultipleObjectsEx(1, &finished, kTickMilliseconds,
                                                         QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (wait == WAIT_OBJECT_0) {
            return quit;
        }
        if (wait == WAIT_FAILED) {
            throw LastError("MsgWaitForMultipleObjectsEx");
        }
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // The loop goes on after a quit, as the worker may still need answers; Convert
                // posts the quit again for the outer message loop.
                quit = static_cast<int>(message.wParam);
                stop_ = true;
                continue;
            }
            DispatchLoopMessage(message);
        }
        const ULONGLONG now = ::GetTickCount64();
        // Messages end the wait early, so the elapsed time is checked too: after wake-ups at 10
        // and 30 ms nothing is passed on, at 50 ms it is.
        if (now - lastTick >= kTickMilliseconds) {
            lastTick = now;
            if (const auto progress = relay.Progress();
                progress && !stop_ && !window_.ReportProgress(progress->first, progress->second)) {
                stop_ = true;
            }
        }
    }
}

}  // namespace trallix::win32
