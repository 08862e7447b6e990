#pragma once

// What the Win32 window's parts share: UTF-8 to UTF-16, owners for handles
// and device contexts, and the step of the message loop.

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace trallix::win32 {

// Texts are UTF-8 everywhere else; the W functions take UTF-16.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const noexcept { ::DeleteObject(object); }
};
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectDeleter>;
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDeleter>;

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct WindowDestroyer {
    void operator()(HWND window) const noexcept { ::DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

// A device context of a window, from GetDC to ReleaseDC.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_(window), dc_(::GetDC(window)) {}
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    ~WindowDc() { ::ReleaseDC(window_, dc_); }
    HDC Get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// A memory device context, deleted at the end.
class MemoryDc {
public:
    explicit MemoryDc(HDC like) : dc_(::CreateCompatibleDC(like)) {}
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    ~MemoryDc() { ::DeleteDC(dc_); }
    HDC Get() const { return dc_; }

private:
    HDC dc_;
};

// An object selected into a device context, the earlier one put back at the end.
class Selected {
public:
    Selected(HDC dc, HGDIOBJ object) : dc_(dc), earlier_(::SelectObject(dc, object)) {}
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;
    ~Selected() { ::SelectObject(dc_, earlier_); }

private:
    HDC dc_;
    HGDIOBJ earlier_;
};

// One message of a loop, the keyboard's dialog keys (Tab, Enter, Esc, the
// arrows) handled for the top-level window it is for.
void DispatchLoopMessage(MSG& message);

}  // namespace trallix::win32
