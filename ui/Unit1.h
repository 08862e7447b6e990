#pragma once

#include "run/uam_to_gpx.h"
#include "save_names.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QProgressDialog;
class QPushButton;

namespace trallix {

// The chosen UAM file; empty until the user picks one, kept until exit.
extern std::filesystem::path SourceFileName;

// The main window. It only supplies the conversion run's services; the run
// itself lives in the core.
class TForm1 : public QWidget, public RunServices {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // What choosing a file in the open dialog does; also used for a file
    // given on the command line or dropped on the window.
    void ChooseSourceFile(const QString& path);

    QLabel* tlo = nullptr;
    QLabel* email = nullptr;
    QPushButton* GPX = nullptr;
    QPushButton* UAM = nullptr;
    // In the free area: the chosen file, and what the last save wrote until
    // the next action.
    QLabel* chosenLine = nullptr;
    QLabel* savedLine = nullptr;

    void ShowNotice(std::string_view text, const std::filesystem::path& file,
                    std::string_view reason) override;
    void DisableConvert() override;
    std::optional<OutputTarget> AskOutputPath() override;
    bool ReportProgress(std::uint64_t done, std::uint64_t total) override;

public slots:
    void UAMClick();
    void GPXClick();
    void emailClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool ConfirmReplace(const std::filesystem::path& path);
    static void SetLine(QLabel* line, const std::string& text);

    LastSave lastSave_;
    // Lives for one run, from its first progress report.
    std::unique_ptr<QProgressDialog> progress_;
};

// A font height given the Windows way: negative for the pixel size of the
// characters, positive for the height of the character cell.
QFont WindowFont(int height, bool bold);

}  // namespace trallix
