#pragma once

#include "win32_support.h"
#include "window_controller.h"

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace trallix {

namespace win32 {
class ProgressDialog;
}  // namespace win32

// The main window in plain Win32: the toolkit under the window's
// controller, which runs the conversion on a thread of its own and hears
// the window's answers through its message queue.
class TForm1 : public WindowToolkit {
public:
    TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;
    ~TForm1() override;

    // Centred on the desktop, the focus on "Plik *.UAM".
    void Show(int showCommand);
    // The file given on the command line, as if picked with "Plik *.UAM".
    void ChooseSourceFile(const std::filesystem::path& path);

    HWND Form1 = nullptr;
    HWND GPX = nullptr;
    HWND UAM = nullptr;
    HWND email = nullptr;

    void UAMClick();
    void GPXClick();
    void emailClick();

private:
    void ShowNotice(const std::string& text, const std::string& detail) override;
    bool AskQuestion(const std::string& question) override;
    std::optional<std::filesystem::path> PickFile(FilePick pick,
                                                  const std::filesystem::path& offered) override;
    bool SaveDialogAsksBeforeReplacing() const override { return false; }
    void SetLine(WindowLine line, const std::string& text, const std::string& tooltip) override;
    int LineWidth(WindowLine line) const override;
    int TextWidth(WindowLine line, const std::string& text) const override;
    bool OpenLink(const std::string& link) override;
    void EnableConvert(bool enabled) override;
    void ShowProgress(const std::string& text, std::uint64_t done, std::uint64_t total) override;
    void HideProgress() override;
    void CloseWindow() override;
    void PostToUi(std::function<void()> task) override;

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id, int code, HWND control);
    void RunPosted();
    void Layout(UINT dpi);
    void Paint(HDC dc) const;
    void DrawItem(const DRAWITEMSTRUCT& item) const;
    void TakeDroppedFile(HDROP drop);
    HWND Line(WindowLine line) const;
    // Shows `text` when the pointer rests on `control`.
    void AddTooltip(HWND control, const std::string& text);
    void SetTooltip(HWND control, const std::string& text);
    // The choices: checkable items at the end of the system menu, and the
    // same in the menu of a right click; each turned over by the controller.
    void AddChoicesToSystemMenu();
    void CheckChoices(HMENU menu) const;
    // True when `command` was a choice's item, then turned over.
    bool TakeChoiceCommand(UINT command);
    void ShowChoicesMenu(LPARAM where);

    HWND chosenLine_ = nullptr;  // the chosen file's name
    HWND savedLine_ = nullptr;   // what the last save wrote
    HWND tooltip_ = nullptr;
    HWND focus_ = nullptr;  // the control that had the focus when the window was left
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    // The picture as drawn at the window's size; the fonts at its DPI.
    win32::UniqueBitmap tlo_;
    win32::UniqueBitmap picture_;
    win32::UniqueFont formFont_;
    win32::UniqueFont boldFont_;
    win32::UniqueFont buttonFont_;

    // While a slow run goes on.
    std::unique_ptr<win32::ProgressDialog> progress_;
    // What the controller's worker posted, run from the window's messages.
    std::mutex postedMutex_;
    std::deque<std::function<void()>> posted_;
    std::atomic<HWND> postTarget_ = nullptr;

    WindowController controller_{*this};
};

}  // namespace trallix
