/*
 * Converts texts between UTF-8 and UTF-16, and offers each message of a loop to the dialog keys'
 * handling before the usual dispatch.
 */
#include "win32_support.h"

namespace trallix::win32 {

std::wstring Widen(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // The first call only measures, the second fills. With the length given, no terminator is
    // counted; a length of zero is an error to the API, hence the early return.
    const int wide = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, result.data(), wide);
    return result;
}

std::string Narrow(std::wstring_view text)
{
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int narrow =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(narrow), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), narrow, nullptr, nullptr);
    return result;
}

void DispatchLoopMessage(MSG& message)
{
    // A key's message names the focused control, but IsDialogMessageW needs the window around it.
    const HWND root = message.hwnd != nullptr ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    // A message taken here has been dispatched already and must not be dispatched twice.
    if (root != nullptr && ::IsDialogMessageW(root, &message)) {
        return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

}  // namespace trallix::win32
