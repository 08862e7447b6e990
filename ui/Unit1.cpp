/*
 * Builds a small fixed-size window that picks a UAM file and starts its conversion to GPX. The
 * open dialog and a drop both end in ChooseSourceFile, which stores the path in the global
 * SourceFileName and enables the GPX button. That button passes the path to ConvertToGpx together
 * with the window itself, and the run calls back through the RunServices overrides for the output
 * path, notices and progress. A source therefore has to be chosen before the button can start a
 * run.
 */
#include "Unit1.h"

#include "app_identity.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include <algorithm>

namespace trallix {

std::filesystem::path SourceFileName;

namespace {

// Goes through UTF-16, so letters outside ASCII survive whatever the narrow encoding of the
// platform is.
std::filesystem::path ToPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

QString ToQString(const std::filesystem::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

// Opens the dialog on the name last chosen in it.
void OfferLastChoice(QFileDialog& dialog, const QString& lastChosen)
{
    if (!lastChosen.isEmpty()) {
        dialog.selectFile(lastChosen);
    }
}

std::optional<QString> RunFileDialog(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

QFileDialog* MakeFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& filter)
{
    // The parent owns the dialog and deletes it with the window, so the pointer can be kept and
    // the dialog reused between clicks.
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(mode == QFileDialog::AcceptOpen ? "OpenDialog1" : "SaveDialog1");
    // Qt's own dialog: the same on every desktop, and one that tests can drive.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setAcceptMode(mode);
    // A typed name is taken whether or not it exists.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(filter);
    return dialog;
}

// Shared by the drag and the drop handler, so both judge a file alike. The suffix is what follows
// the last dot: "a.b.UAM" passes, "a.uam.txt" does not.
std::optional<QString> DroppedUamFile(const QMimeData* data)
{
    if (data == nullptr || data->urls().size() != 1 || !data->urls().constFirst().isLocalFile()) {
        return std::nullopt;
    }
    const QString path = data->urls().constFirst().toLocalFile();
    if (QFileInfo(path).suffix().compare("uam", Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    return path;
}

}  // namespace

QFont WindowFont(int height, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    // Liberation Sans has Arial's metrics, so the layout holds without Arial.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    if (height < 0) {
        font.setPixelSize(-height);
        return font;
    }
    // A positive height is the whole character cell, internal leading
    // included; the characters get the share of it that the font's own
    // ascent and descent leave them (16 of 18 pixels for Arial).
    constexpr int kProbePixels = 1000;
    // Measured large so that rounding in the metrics hardly counts. Were the cell 1125 pixels high
    // here, a height of 18 would give 18 * 1000 / 1125 = 16.
    font.setPixelSize(kProbePixels);
    const qreal cell = QFontMetricsF(font).height();
    // A height of 0 would come out as 0, which setPixelSize does not take, hence the floor of 1.
    font.setPixelSize(std::max(1, qRound(height * kProbePixels / cell)));
    return font;
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName("Form1");
    setWindowTitle(QString::fromUtf8(kApplicationTitle) + "  " + QString::fromUtf8(kMakerNotice));
    // The children sit at fixed coordinates with no layout, so the size must not change.
    setFixedSize(250, 150);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    setFont(WindowFont(-11, false));
    setAcceptDrops(true);

    // Created bottom to top: each new child is drawn over the earlier ones.
    tlo = new QLabel(this);
    tlo->setObjectName("tlo");
    tlo->setGeometry(0, 0, 250, 150);
    tlo->setPixmap(QPixmap(QStringLiteral(":/trallix/tlo.png")));
    tlo->setScaledContents(true);

    email = new QLabel(QStringLiteral("e-mail"), this);
    email->setObjectName("email");
    email->setGeometry(213, 135, 34, 14);
    email->setFont(WindowFont(-11, true));
    email->setCursor(Qt::PointingHandCursor);
    email->setToolTip(QStringLiteral("Napisz do mnie: ") + QString::fromUtf8(kContactAddress));
    // A QLabel has no clicked signal; eventFilter turns left-button releases on it into
    // emailClick.
    email->installEventFilter(this);

    GPX = new QPushButton(QStringLiteral("Plik *.GPX"), this);
    GPX->setObjectName("GPX");
    GPX->setGeometry(140, 63, 90, 25);
    GPX->setFont(WindowFont(18, true));
    GPX->setEnabled(false);

    UAM = new QPushButton(QStringLiteral("Plik *.UAM"), this);
    UAM->setObjectName("UAM");
    UAM->setGeometry(20, 63, 90, 25);
    UAM->setFont(WindowFont(18, true));
    setTabOrder(GPX, UAM);

    OpenDialog1 = MakeFileDialog(this, QFileDialog::AcceptOpen, QStringLiteral("Pliki *.uam (*.uam)"));
    SaveDialog1 = MakeFileDialog(this, QFileDialog::AcceptSave, QStringLiteral("Pliki *.gpx (*.gpx)"));

    connect(UAM, &QPushButton::clicked, this, &TForm1::UAMClick);
    connect(GPX, &QPushButton::clicked, this, &TForm1::GPXClick);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // On a free area of 1920 by 1040 at the origin this is (959, 519) - (124, 74) = (835,
        // 445).
        move(screen->availableGeometry().center() - rect().center());
    }
}

// Does not open or check the file; it also turns the button back on after DisableConvert.
void TForm1::ChooseSourceFile(const QString& path)
{
    SourceFileName = ToPath(path);
    GPX->setEnabled(true);
}

void TForm1::UAMClick()
{
    OfferLastChoice(*OpenDialog1, ToQString(SourceFileName));
    if (const std::optional<QString> chosen = RunFileDialog(*OpenDialog1)) {
        ChooseSourceFile(*chosen);
    }
}

void TForm1::GPXClick()
{
    // Runs inside the click handler on the UI thread, so the overrides below can open dialogs
    // directly.
    ConvertToGpx(SourceFileName, *this);
}

void TForm1::emailClick()
{
    // Encoded apart from the address, so that a character such as '&' in the title cannot end the
    // subject early.
    const QByteArray subject = QUrl::toPercentEncoding(QString::fromUtf8(kApplicationTitle));
    // Built from encoded bytes so that the spaces stay "%20" in the link.
    QDesktopServices::openUrl(QUrl::fromEncoded(
        QByteArray("mailto:") + kContactAddress + "?subject=" + subject, QUrl::StrictMode));
}

void TForm1::ShowNotice(std::string_view text, const std::filesystem::path& /*file*/,
                        std::string_view /*reason*/)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle),
                    QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                    QMessageBox::Ok, this);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

void TForm1::DisableConvert()
{
    GPX->setEnabled(false);
}

std::optional<OutputTarget> TForm1::AskOutputPath()
{
    OfferLastChoice(*SaveDialog1, lastSaveName_);
    const std::optional<QString> chosen = RunFileDialog(*SaveDialog1);
    if (!chosen) {
        return std::nullopt;
    }
    // Reached only after an accepted dialog, so a cancelled one leaves the previous name on offer.
    lastSaveName_ = *chosen;
    return OutputTarget(ToPath(*chosen));
}

bool TForm1::ReportProgress(std::uint64_t /*done*/, std::uint64_t /*total*/)
{
    // True lets the run go on; this window never stops one.
    return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == email && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The release counts only inside the label, so dragging off it before letting go cancels
        // the click.
        if (mouse->button() == Qt::LeftButton && email->rect().contains(mouse->position().toPoint())) {
            emailClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    // Without this acceptance Qt delivers no drop for the drag.
    if (DroppedUamFile(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void TForm1::dropEvent(QDropEvent* event)
{
    if (const std::optional<QString> path = DroppedUamFile(event->mimeData())) {
        ChooseSourceFile(*path);
        event->acceptProposedAction();
    }
}

}  // namespace trallix
