#pragma once

#include "window_controller.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCloseEvent;
class QContextMenuEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QProgressBar;
class QProgressDialog;
class QPushButton;

namespace trallix {

// The main window in Qt: the toolkit under the window's controller, which
// runs the conversion on a thread of its own.
class TForm1 : public QWidget, public WindowToolkit {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The file given on the command line, as if picked with "Plik *.UAM".
    void ChooseSourceFile(const std::filesystem::path& path);
    const WindowController& Controller() const { return controller_; }

public slots:
    void UAMClick();
    void GPXClick();
    void emailClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // A window on X has no system menu of its own to add to: the choices
    // are in the menu of a right click (or the Menu key) anywhere on it.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ShowNotice(const std::string& text, const std::string& detail) override;
    bool AskQuestion(const std::string& question) override;
    std::optional<std::filesystem::path> PickFile(FilePick pick,
                                                  const std::filesystem::path& offered) override;
    bool SaveDialogAsksBeforeReplacing() const override { return true; }
    void SetLine(WindowLine line, const std::string& text, const std::string& tooltip) override;
    int LineWidth(WindowLine line) const override;
    int TextWidth(WindowLine line, const std::string& text) const override;
    bool OpenLink(const std::string& link) override;
    void EnableConvert(bool enabled) override;
    void ShowProgress(const std::string& text, std::uint64_t done, std::uint64_t total) override;
    void HideProgress() override;
    void CloseWindow() override;
    void PostToUi(std::function<void()> task) override;
    QLabel* Line(WindowLine line) const;
    // The choices as checkable items, each turned over through the controller.
    void AddChoices(QMenu& menu);

    QLabel* tlo = nullptr;
    QLabel* email = nullptr;
    QPushButton* GPX = nullptr;
    QPushButton* UAM = nullptr;
    // In the free area: the chosen file, and what the last save wrote until
    // the next action.
    QLabel* chosenLine = nullptr;
    QLabel* savedLine = nullptr;
    // While a slow run goes on; its bar is ours to set, not through the
    // dialog, whose setValue runs the event loop when the dialog is modal.
    std::unique_ptr<QProgressDialog> progress_;
    QProgressBar* progressBar_ = nullptr;
    std::uint64_t progressScale_ = 1;

    WindowController controller_{*this};
};

// A font height given the Windows way: negative for the pixel size of the
// characters, positive for the height of the character cell.
QFont WindowFont(int height, bool bold);

}  // namespace trallix
