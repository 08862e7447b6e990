// The Windows window's start: trallix.exe [FILE.uam].
#include "Unit1.h"

#include "app/app_identity.h"
#include "app/messages.h"
#include "io/conversion_error.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "win32_support.h"
#include "window_arguments.h"
#include "window_texts.h"

#include <commctrl.h>
#include <objbase.h>

#include <exception>

namespace {

// A program without a console answers help, version and a wrong command
// line in a box.
int Answer(const trallix::WindowArguments& arguments, int status)
{
    ::MessageBoxW(nullptr, trallix::win32::Widen(arguments.text).c_str(),
                  trallix::win32::Widen(trallix::kApplicationTitle).c_str(),
                  // The headers define the flags as long.
                  static_cast<UINT>(MB_OK | (status == 0 ? MB_ICONINFORMATION : MB_ICONERROR)));
    return status;
}

// The apartment that the file dialogs and the shell's link handling want,
// for as long as the window lives.
class ComApartment {
public:
    ComApartment()
        : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))
    {
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment()
    {
        if (SUCCEEDED(result_)) {
            ::CoUninitialize();
        }
    }

private:
    HRESULT result_;
};

int Run(int argc, char* argv[])
{
    using Action = trallix::WindowArguments::Action;
    // Help and usage errors in the user's language; the window in Polish.
    trallix::platform::StartMessages();
    const trallix::WindowArguments arguments =
        trallix::ParseWindowArguments(trallix::platform::Utf8Arguments(argc, argv));
    switch (arguments.action) {
        case Action::Help:
        case Action::Version:
            return Answer(arguments, 0);
        case Action::UsageError:
            return Answer(arguments, 2);
        case Action::Open:
            break;
    }

    // The window speaks Polish whatever the user's language.
    trallix::UseWindowLanguage();
    const ComApartment com;
    const INITCOMMONCONTROLSEX controls{
        sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    trallix::TForm1 Form1;
    // Shown first: a file that is no UAM file is told over the window.
    Form1.Show(SW_SHOWDEFAULT);
    // "trallix FILE.uam", as Explorer's "Open" of a .uam file calls it.
    if (arguments.file) {
        std::error_code ignored;
        const std::filesystem::path file = trallix::platform::PathFromUtf8(*arguments.file);
        const std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
        Form1.ChooseSourceFile(absolute.empty() ? file : absolute);
    }
    MSG message;
    BOOL got = 0;
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
        trallix::win32::DispatchLoopMessage(message);
    }
    return got == 0 ? static_cast<int>(message.wParam) : 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        ::MessageBoxW(
            nullptr,
            trallix::win32::Widen(trallix::Describe(trallix::FailureReason(error))).c_str(),
            trallix::win32::Widen(trallix::kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
        return 1;
    }
}
