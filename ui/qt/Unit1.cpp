#include "Unit1.h"

#include "app/app_identity.h"
#include "window_texts.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <vector>

namespace trallix {

namespace {

std::filesystem::path ToPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

QString PathToQString(const std::filesystem::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

QString ToQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ApplicationTitle()
{
    return QString::fromUtf8(kApplicationTitle);
}

QString QtFilter(const FileFilter& filter)
{
    return ToQString(filter.name) + " (" + ToQString(filter.pattern) + ")";
}

// The dialog must offer its own filter; other files stay reachable.
const QStringList kUamFilters{QtFilter(kUamFilter), QtFilter(kAnyFileFilter)};
const QStringList kGpxFilters{QtFilter(kGpxFilter), QtFilter(kAnyFileFilter)};

void Place(QWidget* widget, const FormRect& rect)
{
    widget->setGeometry(rect.left, rect.top, rect.width, rect.height);
}

// A new dialog for every use: one run again and again keeps its name
// completer's list on screen after it closes, and that list eats the next
// click. Without DontUseNativeDialog it is the desktop's own where there is one.
std::optional<QString> RunFileDialog(QWidget* parent, QFileDialog::AcceptMode mode,
                                     const QStringList& filters, const QString& offered)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(mode == QFileDialog::AcceptOpen ? "OpenDialog1" : "SaveDialog1");
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(mode);
    // A typed name is taken whether or not it exists.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    if (!offered.isEmpty()) {
        dialog.selectFile(offered);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

// Window managers set the caption in a bold face beside their buttons and
// shorten it when the box is narrower than both.
void FitCaption(QMessageBox& box)
{
    QFont font = box.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int titleBarButtons = 4 * (metrics.height() + 8);
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        // Never narrower than its own text, which a short caption would clip.
        label->setMinimumWidth(
            std::max(label->sizeHint().width(),
                     metrics.horizontalAdvance(box.windowTitle()) + titleBarButtons));
    }
}

// The files dropped, when the controller takes them all.
std::optional<std::vector<std::filesystem::path>> DroppedFiles(const QMimeData* data)
{
    if (data == nullptr) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) {
            return std::nullopt;
        }
        paths.push_back(ToPath(url.toLocalFile()));
    }
    if (!WindowController::Droppable(paths)) {
        return std::nullopt;
    }
    return paths;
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
    font.setPixelSize(kProbePixels);
    const qreal cell = QFontMetricsF(font).height();
    font.setPixelSize(std::max(1, qRound(height * kProbePixels / cell)));
    return font;
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName("Form1");
    setWindowTitle(ToQString(WindowCaption()));
    setFixedSize(kFormWidth, kFormHeight);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    setFont(WindowFont(kFormFontHeight, false));
    setAcceptDrops(true);

    // Created bottom to top: each new child is drawn over the earlier ones.
    tlo = new QLabel(this);
    tlo->setObjectName("tlo");
    tlo->setGeometry(0, 0, kFormWidth, kFormHeight);
    tlo->setPixmap(QPixmap(QStringLiteral(":/trallix/tlo.png")));
    tlo->setScaledContents(true);

    email = new QLabel(ToQString(kEmailCaption), this);
    email->setObjectName("email");
    email->setFont(WindowFont(kFormFontHeight, true));
    // As wide as its text needs in whatever font stands in for Arial, its
    // right edge kept, within the window.
    {
        QRect link(kEmailRect.left, kEmailRect.top, kEmailRect.width, kEmailRect.height);
        const int needed = QFontMetrics(email->font()).horizontalAdvance(email->text()) + 2;
        if (link.width() < needed) {
            link.setRight(std::min(kFormWidth - 1, link.left() + needed - 1));
            link.setLeft(link.right() - needed + 1);
        }
        email->setGeometry(link);
    }
    email->setCursor(Qt::PointingHandCursor);
    email->setToolTip(ToQString(EmailTooltip()));
    // Reached by Tab only, as links are: a click opens the mail at once.
    email->setFocusPolicy(Qt::TabFocus);
    email->installEventFilter(this);

    for (QLabel** line : {&chosenLine, &savedLine}) {
        *line = new QLabel(this);
        (*line)->setTextFormat(Qt::PlainText);
    }
    chosenLine->setObjectName("chosenLine");
    Place(chosenLine, kChosenFileRect);
    savedLine->setObjectName("savedLine");
    Place(savedLine, kSavedLineRect);
    // Left of the link, however wide its font made it.
    savedLine->setFixedWidth(std::min(kSavedLineRect.width, email->x() - kSavedLineRect.left));

    GPX = new QPushButton(ToQString(kGpxButtonCaption), this);
    GPX->setObjectName("GPX");
    Place(GPX, kGpxRect);
    GPX->setFont(WindowFont(kButtonFontHeight, true));
    GPX->setEnabled(false);

    UAM = new QPushButton(ToQString(kUamButtonCaption), this);
    UAM->setObjectName("UAM");
    Place(UAM, kUamRect);
    UAM->setFont(WindowFont(kButtonFontHeight, true));

    for (QPushButton* button : {GPX, UAM}) {
        // Outside a QDialog a button answers Space only; auto-default adds Enter.
        button->setAutoDefault(true);
    }
    setTabOrder(UAM, GPX);
    setTabOrder(GPX, email);
    UAM->setFocus(Qt::OtherFocusReason);

    connect(UAM, &QPushButton::clicked, this, &TForm1::UAMClick);
    connect(GPX, &QPushButton::clicked, this, &TForm1::GPXClick);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

TForm1::~TForm1()
{
    // No run may outlive the window it reports to.
    controller_.Shutdown();
}

void TForm1::ChooseSourceFile(const std::filesystem::path& path)
{
    controller_.Choose(path);
}

void TForm1::UAMClick()
{
    controller_.ChooseWithDialog();
}

void TForm1::GPXClick()
{
    controller_.Convert();
}

void TForm1::emailClick()
{
    controller_.Email();
}

bool TForm1::OpenLink(const std::string& link)
{
    // Built from encoded bytes so that the spaces stay "%20" in the link.
    return QDesktopServices::openUrl(
        QUrl::fromEncoded(QByteArray::fromStdString(link), QUrl::StrictMode));
}

QLabel* TForm1::Line(WindowLine which) const
{
    return which == WindowLine::Chosen ? chosenLine : savedLine;
}

// The controller shortened the file's name; what is still too long (a
// run's warnings) loses its end.
void TForm1::SetLine(WindowLine which, const std::string& text, const std::string& tooltip)
{
    QLabel* line = Line(which);
    line->setText(line->fontMetrics().elidedText(ToQString(text), Qt::ElideRight, line->width()));
    line->setToolTip(ToQString(tooltip));
}

int TForm1::LineWidth(WindowLine which) const
{
    return Line(which)->width();
}

int TForm1::TextWidth(WindowLine which, const std::string& text) const
{
    return Line(which)->fontMetrics().horizontalAdvance(ToQString(text));
}

void TForm1::EnableConvert(bool enabled)
{
    GPX->setEnabled(enabled);
}

std::optional<std::filesystem::path> TForm1::PickFile(FilePick pick,
                                                      const std::filesystem::path& offered)
{
    const bool open = pick == FilePick::OpenUam;
    const std::optional<QString> chosen = RunFileDialog(
        this, open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave,
        pick == FilePick::SaveGpx ? kGpxFilters : kUamFilters, PathToQString(offered));
    if (!chosen) {
        return std::nullopt;
    }
    return ToPath(*chosen);
}

void TForm1::ShowNotice(const std::string& text, const std::string& detail)
{
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), ToQString(text), QMessageBox::Ok,
                    this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(ToQString(detail));
    // A file name is never markup; the box's text format covers its main text only.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    FitCaption(box);
    box.exec();
}

bool TForm1::AskQuestion(const std::string& question)
{
    // Under the title of the question that the save dialog itself asks
    // when the name typed is the one that exists.
    QMessageBox box(QMessageBox::Warning, QFileDialog::tr("Save As"), ToQString(question),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    // Alt+T and Alt+N, as in the dialog's own question.
    box.button(QMessageBox::Yes)->setText("&" + ToQString(kYesCaption));
    box.button(QMessageBox::No)->setText("&" + ToQString(kNoCaption));
    box.setDefaultButton(QMessageBox::No);
    FitCaption(box);
    return box.exec() == QMessageBox::Yes;
}

void TForm1::ShowProgress(const std::string& text, std::uint64_t done, std::uint64_t total)
{
    if (!progress_) {
        // Records fit an int (24-bit counts); the scaling is for anything larger.
        progressScale_ = total / std::numeric_limits<int>::max() + 1;
        progress_ =
            std::make_unique<QProgressDialog>(ToQString(text), ToQString(kCancelCaption), 0,
                                              static_cast<int>(total / progressScale_), this);
        progress_->setObjectName("progress");
        progress_->setWindowTitle(ApplicationTitle());
        progress_->setWindowModality(Qt::WindowModal);
        progressBar_ = new QProgressBar(progress_.get());
        progress_->setBar(progressBar_);
        progressBar_->setRange(0, static_cast<int>(total / progressScale_));
        connect(progress_.get(), &QProgressDialog::canceled, this,
                [this] { controller_.Cancel(); });
        progress_->show();
    }
    progressBar_->setValue(static_cast<int>(std::min(done, total) / progressScale_));
}

void TForm1::HideProgress()
{
    progress_.reset();
    progressBar_ = nullptr;
}

void TForm1::CloseWindow()
{
    close();
}

void TForm1::PostToUi(std::function<void()> task)
{
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (controller_.RequestClose()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TForm1::AddChoices(QMenu& menu)
{
    struct Item {
        WindowChoice choice;
        const char* name;
    };
    for (const Item& item : {Item{WindowChoice::Utf8Texts, "utf8Choice"},
                             Item{WindowChoice::LabelNames, "labelNamesChoice"}}) {
        QAction* action = menu.addAction(ToQString(ChoiceCaption(item.choice)));
        action->setObjectName(item.name);
        action->setCheckable(true);
        action->setChecked(controller_.ChoiceOn(item.choice));
        connect(action, &QAction::triggered, this,
                [this, choice = item.choice] { controller_.ToggleChoice(choice); });
    }
}

void TForm1::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.setObjectName("choicesMenu");
    AddChoices(menu);
    menu.exec(event->globalPos());
    event->accept();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != email) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton &&
                email->rect().contains(mouse->position().toPoint())) {
                emailClick();
                return true;
            }
            break;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                emailClick();
                return true;
            }
            break;
        }
        case QEvent::Paint:
            if (email->hasFocus()) {
                // The label first, then the style's focus mark over it.
                static_cast<QObject*>(email)->event(event);
                QPainter painter(email);
                QStyleOptionFocusRect option;
                option.initFrom(email);
                email->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, email);
                return true;
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (DroppedFiles(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void TForm1::dropEvent(QDropEvent* event)
{
    if (const auto paths = DroppedFiles(event->mimeData())) {
        controller_.Drop(*paths);
        event->acceptProposedAction();
    }
}

}  // namespace trallix
