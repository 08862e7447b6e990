#pragma once

#include "run/uam_to_gpx.h"
#include "save_names.h"
#include "win32_support.h"

#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trallix {

namespace win32 {
class BackgroundRun;
class ProgressDialog;
}  // namespace win32

// The chosen UAM file; empty until the user picks one, kept until exit.
extern std::filesystem::path SourceFileName;

// The main window in plain Win32. It only supplies the conversion run's
// services, on its own thread; the run itself lives in the core and goes
// on a thread of its own (win32::BackgroundRun).
class TForm1 : public RunServices {
public:
    TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;
    ~TForm1() override;

    // Centred on the desktop, the focus on "Plik *.UAM".
    void Show(int showCommand);
    // What choosing a file in the open dialog does; also used for a file
    // given on the command line or dropped on the window.
    void ChooseSourceFile(const std::filesystem::path& path);

    HWND Form1 = nullptr;
    HWND GPX = nullptr;
    HWND UAM = nullptr;
    HWND email = nullptr;

    void UAMClick();
    void GPXClick();
    void emailClick();

    void ShowNotice(std::string_view text, const std::filesystem::path& file,
                    std::string_view reason) override;
    void DisableConvert() override;
    std::optional<OutputTarget> AskOutputPath() override;
    bool ReportProgress(std::uint64_t done, std::uint64_t total) override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id, int code, HWND control);
    void Layout(UINT dpi);
    void Paint(HDC dc) const;
    void DrawItem(const DRAWITEMSTRUCT& item) const;
    void SetLine(HWND line, const std::string& text);
    bool ConfirmReplace(const std::filesystem::path& path);
    void TakeDroppedFile(HDROP drop);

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

    LastSave lastSave_;
    // While a conversion runs; the progress dialog from its first report.
    win32::BackgroundRun* run_ = nullptr;
    bool closeAfterRun_ = false;
    std::unique_ptr<win32::ProgressDialog> progress_;
};

}  // namespace trallix
