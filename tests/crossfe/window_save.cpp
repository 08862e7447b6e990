// The windows' save for tests/crossfe/check.py: the WindowController that the
// Qt and Win32 windows drive, over the real core, with a toolkit that answers
// its save dialog with OUTPUT and prints what a user would read.
//
//   crossfe_window [--utf8] [--label-names] [--routes] [--tracks] INPUT OUTPUT
//
// A UAM file is chosen and converted by "Plik *.GPX"; a GPX file is dropped
// and saved through its own dialog. The question whether to take the points
// of a file of routes or tracks alone is answered "Tak" with --routes or
// --tracks. Prints "notice: DETAIL" for each notice and "saved: LINE" for the
// saved line, and exits 0 once the run has ended.
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "window_controller.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace trallix;

class PrintingToolkit : public WindowToolkit {
public:
    PrintingToolkit(std::filesystem::path output, bool take)
        : output_(std::move(output)), take_(take)
    {
    }

    void ShowNotice(const std::string& /*text*/, const std::string& detail) override
    {
        std::cout << "notice: " << detail << '\n';
    }
    bool AskQuestion(const std::string& /*question*/) override { return take_; }
    std::optional<std::filesystem::path> PickFile(FilePick /*pick*/,
                                                  const std::filesystem::path& /*offered*/) override
    {
        return output_;
    }
    bool SaveDialogAsksBeforeReplacing() const override { return true; }
    void SetLine(WindowLine line, const std::string& text, const std::string& /*tooltip*/) override
    {
        if (line == WindowLine::Saved && !text.empty()) {
            std::cout << "saved: " << text << '\n';
        }
    }
    int LineWidth(WindowLine /*line*/) const override { return 1 << 20; }
    int TextWidth(WindowLine /*line*/, const std::string& text) const override
    {
        return static_cast<int>(text.size());
    }
    bool OpenLink(const std::string& /*link*/) override { return false; }
    void EnableConvert(bool /*enabled*/) override {}
    void ShowProgress(const std::string& /*text*/, std::uint64_t /*done*/,
                      std::uint64_t /*total*/) override
    {
    }
    void HideProgress() override {}
    void CloseWindow() override {}
    void PostToUi(std::function<void()> task) override
    {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        posted_.notify_all();
    }

    // The event loop, until `done` holds.
    void PumpUntil(const std::function<bool()>& done)
    {
        while (!done()) {
            std::unique_lock lock(mutex_);
            posted_.wait(lock, [this] { return !queue_.empty(); });
            std::function<void()> task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
        }
    }

private:
    std::filesystem::path output_;
    bool take_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace

int main(int argc, char** argv)
{
    platform::StartMessages();
    const std::vector<std::string> arguments = platform::Utf8Arguments(argc, argv);
    ConversionOptions options;
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--utf8") {
            options.texts = TextForm::Utf8;
        } else if (arg == "--label-names") {
            options.labelNames = true;
        } else if (arg == "--routes" || arg == "--tracks") {
            (arg == "--routes" ? options.routes : options.tracks) = true;
        } else {
            files.push_back(platform::PathFromUtf8(arg));
        }
    }
    if (files.size() != 2) {
        std::cerr << "usage: crossfe_window [--utf8] [--label-names] [--routes] [--tracks] INPUT "
                     "OUTPUT\n";
        return 2;
    }
    // The window takes route and track points only when its user says so.
    const bool take = options.routes || options.tracks;
    options.routes = options.tracks = false;
    PrintingToolkit toolkit(files[1], take);
    // The choices as given, whatever the user of this machine saved.
    const ChoiceStore choices{[](std::string_view) { return std::optional<bool>(); },
                              [](std::string_view, bool) {}, [] { return std::string(); }};
    WindowController controller(toolkit, options,
                                std::chrono::milliseconds(kProgressDelayMilliseconds),
                                SystemSaveFolders(), choices);
    if (files[0].extension() == ".gpx") {
        controller.Drop(files[0]);
    } else {
        controller.Choose(files[0]);
        controller.Convert();
    }
    toolkit.PumpUntil([&controller] { return !controller.Running(); });
    controller.Shutdown();
    return 0;
}
