#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace trallix::win32 {

// The dialog that shows a run's progress with "Anuluj". It is made hidden;
// while shown it keeps its owner disabled, as a modal dialog does.
class ProgressDialog {
public:
    ProgressDialog(HWND owner, const std::string& text);
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;
    ~ProgressDialog();

    void Show();
    bool Shown() const { return shown_; }
    void SetProgress(std::uint64_t done, std::uint64_t total);
    bool Cancelled() const { return cancelled_; }
    std::chrono::steady_clock::time_point Made() const { return made_; }

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    HWND owner_;
    HWND dialog_ = nullptr;
    std::wstring text_;
    bool shown_ = false;
    bool cancelled_ = false;
    std::chrono::steady_clock::time_point made_ = std::chrono::steady_clock::now();
};

}  // namespace trallix::win32
