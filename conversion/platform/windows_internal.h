#pragma once

// What the parts of the Windows side of the platform seam share: the error
// codes as errno values, handles, deleting, and console output.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace trallix::platform::detail {

// The errno value whose POSIX meaning a Windows code shares, so that
// reasons read the same on both systems; EIO for the rest.
int ErrnoOf(DWORD error);
[[noreturn]] void ThrowSystemError(int error);
[[noreturn]] void ThrowLastError();

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle closed when it goes; invalid when the open failed.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle()
    {
        if (Valid()) {
            ::CloseHandle(handle_);
        }
    }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// A read-only file cannot be deleted or replaced until the attribute is gone.
bool DeleteEvenIfReadOnly(const wchar_t* path);

// MinGW's std::filesystem cannot read Windows links, so a link cannot be
// followed to the folder of its target, where the new file would have to be
// made; it is refused (ELOOP) rather than replaced by a plain file.
void RefuseLink(const std::wstring& name);

bool IsConsole(HANDLE handle);
// UTF-8 text shown in a console as UTF-16, whatever the console's code page;
// a byte that is not UTF-8 shows as U+FFFD.
bool WriteConsoleText(HANDLE console, std::string_view text);

// UTF-16 text, null-terminated, as UTF-8.
std::string Utf8Of(const wchar_t* text);

}  // namespace trallix::platform::detail
