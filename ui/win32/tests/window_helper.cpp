// A hand inside wine for tests/wine_window_test.sh: reads what a window
// shows and puts text into a dialog's name box, as xdotool cannot type
// Polish letters. Test-only.
//
//   window_helper texts TITLE         the visible windows titled TITLE and each
//                                     of their controls: class|id|enabled|text
//   window_helper settext TITLE TEXT  TEXT into the first name box of TITLE
//   window_helper record FILE ARG...  the arguments into FILE, one a line (as
//                                     the handler of a link)
//   window_helper version PROGRAM     the version block's numbers and names
//   window_helper assoc .EXT          how the shell opens such a file, and its icon
//   window_helper tips                the text of each tooltip on screen
//   window_helper menus               a line for each menu open on screen;
//                                     fails when there is none
//   window_helper sysmenu TITLE       the system menu's items: id|checked|text
//   window_helper syscommand TITLE ID [LPARAM]
//                                     posts the system command ID (0xF100 with
//                                     32: the system menu opens, as Alt+Space)
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text)
{
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), bytes, nullptr, nullptr);
    return result;
}

std::wstring TextOf(HWND window)
{
    const auto length = static_cast<int>(::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(length + 1),
                   reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[256] = {};
    ::GetClassNameW(window, name, 256);
    return name;
}

std::vector<HWND> Titled(const std::wstring& title)
{
    struct Search {
        const std::wstring& title;
        std::vector<HWND> found;
    } search{title, {}};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& state = *reinterpret_cast<Search*>(data);
            if (::IsWindowVisible(window) != 0 && TextOf(window) == state.title) {
                state.found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> Controls(HWND window)
{
    std::vector<HWND> controls;
    ::EnumChildWindows(
        window,
        [](HWND control, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(control);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&controls));
    return controls;
}

void Print(const std::string& line)
{
    const std::string text = line + "\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                &written, nullptr);
}

int Texts(const std::wstring& title)
{
    const std::vector<HWND> windows = Titled(title);
    for (HWND window : windows) {
        Print(std::string("window|0|") + (::IsWindowEnabled(window) != 0 ? "1" : "0") + "|" +
              Utf8(title));
        for (HWND control : Controls(window)) {
            Print(Utf8(ClassOf(control)) + "|" + std::to_string(::GetDlgCtrlID(control)) + "|" +
                  (::IsWindowEnabled(control) != 0 ? "1" : "0") + "|" + Utf8(TextOf(control)));
        }
    }
    return windows.empty() ? 1 : 0;
}

int SetText(const std::wstring& title, const std::wstring& text)
{
    for (HWND window : Titled(title)) {
        for (HWND control : Controls(window)) {
            if (::lstrcmpiW(ClassOf(control).c_str(), L"Edit") == 0 &&
                ::IsWindowVisible(control) != 0 && ::IsWindowEnabled(control) != 0) {
                ::SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
                return 0;
            }
        }
    }
    return 1;
}

int Record(const std::wstring& file, const std::vector<std::wstring>& arguments)
{
    std::string lines;
    for (const std::wstring& argument : arguments) {
        lines += Utf8(argument) + "\n";
    }
    const HANDLE out = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return 1;
    }
    DWORD written = 0;
    const BOOL ok =
        ::WriteFile(out, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
    ::CloseHandle(out);
    return ok != 0 ? 0 : 1;
}

int Version(const std::wstring& program)
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &ignored);
    std::vector<unsigned char> block(size);
    if (size == 0 || ::GetFileVersionInfoW(program.c_str(), 0, size, block.data()) == 0) {
        return 1;
    }
    void* fixed = nullptr;
    UINT length = 0;
    if (::VerQueryValueW(block.data(), L"\\", &fixed, &length) == 0) {
        return 1;
    }
    const auto* numbers = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    const auto quad = [](DWORD high, DWORD low) {
        return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
               std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
    };
    Print("FILEVERSION=" + quad(numbers->dwFileVersionMS, numbers->dwFileVersionLS));
    Print("PRODUCTVERSION=" + quad(numbers->dwProductVersionMS, numbers->dwProductVersionLS));
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"ProductName",
                                L"ProductVersion", L"OriginalFilename"}) {
        void* text = nullptr;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\041504E2\\") + name;
        if (::VerQueryValueW(block.data(), query.c_str(), &text, &length) != 0) {
            Print(Utf8(name) + "=" + Utf8(static_cast<const wchar_t*>(text)));
        }
    }
    return 0;
}

int Association(const std::wstring& extension)
{
    for (const auto& [name, what] :
         {std::pair{"command", ASSOCSTR_COMMAND}, std::pair{"icon", ASSOCSTR_DEFAULTICON}}) {
        wchar_t text[1024] = {};
        DWORD length = 1024;
        if (FAILED(::AssocQueryStringW(ASSOCF_NONE, what, extension.c_str(), L"open", text,
                                       &length))) {
            return 1;
        }
        Print(std::string(name) + "=" + Utf8(text));
    }
    return 0;
}

// A tooltip answers WM_GETTEXT with the tip it shows.
int Tips()
{
    ::EnumWindows(
        [](HWND window, LPARAM) -> BOOL {
            if (::IsWindowVisible(window) != 0 &&
                ::lstrcmpiW(ClassOf(window).c_str(), TOOLTIPS_CLASSW) == 0) {
                Print("tip|" + Utf8(TextOf(window)));
            }
            return TRUE;
        },
        0);
    return 0;
}

// A menu open on screen is a window of the system's menu class.
int Menus()
{
    int open = 0;
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            if (::IsWindowVisible(window) != 0 && ClassOf(window) == L"#32768") {
                Print("menu");
                ++*reinterpret_cast<int*>(data);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&open));
    return open > 0 ? 0 : 1;
}

// What the system menu of the window titled TITLE holds, as the user sees
// it when it opens.
int SystemMenu(const std::wstring& title)
{
    const std::vector<HWND> windows = Titled(title);
    if (windows.empty()) {
        return 1;
    }
    const HMENU menu = ::GetSystemMenu(windows.front(), FALSE);
    const int count = menu == nullptr ? -1 : ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        const auto position = static_cast<UINT>(i);
        wchar_t text[256] = {};
        ::GetMenuStringW(menu, position, text, 256, MF_BYPOSITION);
        const UINT state = ::GetMenuState(menu, position, MF_BYPOSITION);
        Print(std::to_string(::GetMenuItemID(menu, i)) + "|" +
              ((state & MF_CHECKED) != 0 ? "1" : "0") + "|" + Utf8(text));
    }
    return count > 0 ? 0 : 1;
}

// As the system does when the user picks a system menu's item; posted, as
// one that opens a menu returns only when the menu closes.
int SystemCommand(const std::wstring& title, const std::wstring& id, const std::wstring& argument)
{
    const std::vector<HWND> windows = Titled(title);
    if (windows.empty()) {
        return 1;
    }
    return ::PostMessageW(windows.front(), WM_SYSCOMMAND, std::stoul(id, nullptr, 0),
                          static_cast<LPARAM>(std::stol(argument, nullptr, 0))) != 0
               ? 0
               : 1;
}

}  // namespace

int main()
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    const std::vector<std::wstring> arguments(wide, wide + count);
    ::LocalFree(wide);
    const std::wstring command = count > 1 ? arguments[1] : L"";
    if (command == L"texts" && count == 3) {
        return Texts(arguments[2]);
    }
    if (command == L"assoc" && count == 3) {
        return Association(arguments[2]);
    }
    if (command == L"version" && count == 3) {
        return Version(arguments[2]);
    }
    if (command == L"settext" && count == 4) {
        return SetText(arguments[2], arguments[3]);
    }
    if (command == L"tips" && count == 2) {
        return Tips();
    }
    if (command == L"menus" && count == 2) {
        return Menus();
    }
    if (command == L"sysmenu" && count == 3) {
        return SystemMenu(arguments[2]);
    }
    if (command == L"syscommand" && (count == 4 || count == 5)) {
        return SystemCommand(arguments[2], arguments[3], count == 5 ? arguments[4] : L"0");
    }
    if (command == L"record" && count >= 3) {
        return Record(arguments[2], {arguments.begin() + 3, arguments.end()});
    }
    std::fputs(
        "usage: window_helper texts TITLE | settext TITLE TEXT | record FILE ARG... | version "
        "PROGRAM | assoc .EXT | tips | menus\n",
        stderr);
    return 2;
}
