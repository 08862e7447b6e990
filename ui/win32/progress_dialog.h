#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace trallix::win32 {

// The dialog that shows a run's progress with "Anuluj", which calls
// `cancel`. It is made hidden; while shown it keeps its owner disabled, as a
// modal dialog does.
class ProgressDialog {
public:
    ProgressDialog(HWND owner, const std::string& text, std::function<void()> cancel);
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;
    ~ProgressDialog();

    void Show();
    bool Shown() const { return shown_; }
    void SetProgress(std::uint64_t done, std::uint64_t total);

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    HWND owner_;
    HWND dialog_ = nullptr;
    std::wstring text_;
    bool shown_ = false;
    std::function<void()> cancel_;
};

}  // namespace trallix::win32
