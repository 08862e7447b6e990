// Drives the real main window: its buttons, its Qt file dialogs and its
// message box, reached from a timer while they run modally; the run itself
// goes on the controller's worker, which the window's event loop answers.
#include "Unit1.h"

#include "app/app_identity.h"
#include "app/messages.h"
#include "listing.h"
#include "platform/messages.h"
#include "window_texts.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <functional>
#include <string>
#include <vector>

using trallix::TForm1;
using trallix::WindowToolkit;

namespace {

// Two records on the central meridian 19° E, where the inverse mapping is
// the footpoint latitude alone; those latitudes come from integrating the
// GRS 80 meridian arc numerically (mpmath), not from our series.
// Northing 500000 m: 52.3659476206 deg; northing 243390 m: 50.0577728267 deg.
std::string FixtureUam()
{
    using trallix::tools::EncodeWindows1250;
    return trallix::MakeUamFile({
        {"Wawel", EncodeWindows1250("Zamek Królewski"), "Zamek", 500000, 500000},
        {" #1 ", EncodeWindows1250("Łódź <Rynek>"), "Zamek", 243390, 500000},
    });
}

QByteArray ExpectedGpx()
{
    const std::string text =
        std::string(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\" creator=\"") +
        trallix::kApplicationTitle + ", " + trallix::kMakerNotice +
        "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\""
        "http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd "
        "http://www.topografix.com/GPX/gpx_style/0/2 "
        "http://www.topografix.com/GPX/gpx_style/0/2/gpx_style.xsd "
        "http://www.topografix.com/GPX/gpx_overlay/0/3 "
        "http://www.topografix.com/GPX/gpx_overlay/0/3/gpx_overlay.xsd\">\r\n"
        "<wpt lat=\"52.365948\" lon=\"19.000000\">\r\n"
        "<name>Za0001</name>\r\n"
        "<desc>Zamek Krolewski</desc>\r\n"
        "<sym>Dot</sym>\r\n"
        "<type>Zamek</type>\r\n"
        "<extensions>\r\n"
        "<label xmlns=\"http://www.topografix.com/GPX/gpx_overlay/0/3\">\r\n"
        "<label_text>Wawel</label_text>\r\n"
        "</label>\r\n"
        "</extensions>\r\n"
        "</wpt>\r\n"
        "<wpt lat=\"50.057773\" lon=\"19.000000\">\r\n"
        "<name>Za0002</name>\r\n"
        "<desc>Lodz  Rynek </desc>\r\n"
        "<sym>Dot</sym>\r\n"
        "<type>Zamek</type>\r\n"
        "<extensions>\r\n"
        "<label xmlns=\"http://www.topografix.com/GPX/gpx_overlay/0/3\">\r\n"
        "<label_text> 1</label_text>\r\n"
        "</label>\r\n"
        "</extensions>\r\n"
        "</wpt>\r\n"
        "<extensions>\r\n"
        "</extensions>\r\n"
        "</gpx>\r\n";
    return QByteArray::fromStdString(text);
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One expected modal window: acts on it and returns true, or returns false
// when the window is not the kind expected.
using Step = std::function<bool(QWidget*)>;

// Answers the modal windows that the window opens, in order, as a user
// would. A modal window no step expects is closed and recorded, so a wrong
// path fails the test instead of hanging it.
class ModalScript {
public:
    explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(10);
    }

    bool AllDone() const { return next_ == steps_.size(); }
    const QStringList& Unexpected() const { return unexpected_; }

private:
    void Poll()
    {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal == nullptr || !modal->isVisible() || modal == scheduled_) {
            return;
        }
        if (std::find(busy_.begin(), busy_.end(), modal) != busy_.end()) {
            // A step that left its window open would otherwise hang the test.
            if (++waitedPolls_ > 500) {
                unexpected_ << "a window stayed open after its step";
                modal->reject();
            }
            return;
        }
        waitedPolls_ = 0;
        scheduled_ = modal;
        // Acted on outside this timer's slot, so that the timer keeps polling
        // while whatever the step sets off runs: a question opened from within
        // the window gets the next step, and a window still open after its
        // step has returned gets the one after.
        QTimer::singleShot(0, modal, [this, modal] {
            scheduled_ = nullptr;
            busy_.push_back(modal);
            const std::size_t step = next_++;
            const bool done = step < steps_.size() && steps_[step](modal);
            busy_.pop_back();
            if (!done) {
                Refuse(modal);
            }
        });
    }

    void Refuse(QDialog* modal)
    {
        const auto* box = qobject_cast<QMessageBox*>(modal);
        unexpected_ << QString::fromLatin1(modal->metaObject()->className()) +
                           (box ? ": " + box->text() : QString());
        modal->reject();
    }

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QStringList unexpected_;
    QPointer<QDialog> scheduled_;
    std::vector<QDialog*> busy_;
    int waitedPolls_ = 0;
    QTimer timer_;
};

// What a file dialog offered when it opened.
struct SeenDialog {
    QString offered;  // its folder and the name in its box
    QStringList filters;
    QString defaultSuffix;
};

void Record(QFileDialog* dialog, SeenDialog* seen)
{
    if (seen == nullptr) {
        return;
    }
    const auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    seen->offered = dialog->directory().filePath(edit->text());
    seen->filters = dialog->nameFilters();
    seen->defaultSuffix = dialog->defaultSuffix();
}

// Types a name into a file dialog and presses Enter.
Step ChooseInDialog(const QString& name, SeenDialog* seen = nullptr)
{
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* edit = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (edit == nullptr) {
            return false;
        }
        Record(dialog, seen);
        // Typing happens in the focused name box; Qt's dialog drops an earlier
        // selection in its list only then.
        dialog->activateWindow();
        edit->setFocus(Qt::OtherFocusReason);
        if (!edit->hasFocus()) {
            return false;
        }
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    };
}

Step CancelDialog(const QString& objectName, SeenDialog* seen = nullptr)
{
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr || dialog->objectName() != objectName) {
            return false;
        }
        Record(dialog, seen);
        QTest::keyClick(dialog, Qt::Key_Escape);
        return true;
    };
}

// Presses one button of a question and records the question.
Step Answer(QMessageBox::StandardButton answer, QString* question, QString* title = nullptr)
{
    return [=](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr || box->button(answer) == nullptr) {
            return false;
        }
        *question = box->text();
        if (title != nullptr) {
            *title = box->windowTitle();
        }
        box->button(answer)->click();
        return true;
    };
}

struct SeenNotice {
    QString caption;
    QString text;
    QString informative;
    Qt::TextFormat informativeFormat = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::Warning;
    QStringList buttons;
    bool closedByOk = false;
};

Step AnswerNotice(Qt::Key key, SeenNotice* seen)
{
    return [=](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            return false;
        }
        seen->caption = box->windowTitle();
        seen->text = box->text();
        seen->informative = box->informativeText();
        if (const auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
            seen->informativeFormat = label->textFormat();
        }
        seen->icon = box->icon();
        for (QAbstractButton* button : box->buttons()) {
            seen->buttons << button->text();
        }
        QObject::connect(box, &QMessageBox::buttonClicked, box, [=](QAbstractButton* button) {
            seen->closedByOk = box->standardButton(button) == QMessageBox::Ok;
        });
        QTest::keyClick(box, key);
        return true;
    };
}

std::filesystem::path ToPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

QString Chosen(const TForm1& form)
{
    return QString::fromStdU16String(form.Controller().Source().u16string());
}

// The window's parts, by the names it gives them.
struct Parts {
    explicit Parts(const TForm1& form)
        : tlo(form.findChild<QLabel*>("tlo")),
          email(form.findChild<QLabel*>("email")),
          GPX(form.findChild<QPushButton*>("GPX")),
          UAM(form.findChild<QPushButton*>("UAM")),
          chosenLine(form.findChild<QLabel*>("chosenLine")),
          savedLine(form.findChild<QLabel*>("savedLine"))
    {
    }
    QLabel* tlo;
    QLabel* email;
    QPushButton* GPX;
    QPushButton* UAM;
    QLabel* chosenLine;
    QLabel* savedLine;
};

// Opens the window's right-click menu and picks the item named `name` in it
// by the keyboard (a click that QTest makes on an open menu reaches no item
// in Qt 6.8); returns each item's text and check mark as it was shown.
QStringList PickFromContextMenu(QWidget& form, const QString& name)
{
    QStringList shown;
    QTimer poll;
    int polls = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            if (++polls > 500) {
                shown << "no menu";
                poll.stop();
            }
            return;
        }
        poll.stop();
        QAction* picked = nullptr;
        for (QAction* action : menu->actions()) {
            shown << action->text() + (action->isChecked() ? " [x]" : " [ ]");
            if (action->objectName() == name) {
                picked = action;
            }
        }
        if (picked == nullptr) {
            menu->close();
            return;
        }
        menu->setActiveAction(picked);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    poll.start(10);
    const QPoint inside(125, 40);  // on the drawing, clear of the buttons
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, form.mapToGlobal(inside));
    QApplication::sendEvent(&form, &event);
    return shown;
}

// The run ends on its worker; the window hears of it from its event loop.
// (qWaitFor, not QTRY_*: Qt 6.8's QTRY_ macros narrow their timeout with a
// warning of their own.)
#define WAIT_FOR_RUN(form) \
    QVERIFY(QTest::qWaitFor([&] { return !(form).Controller().Running(); }, 20000))

// Receives the links that QDesktopServices would hand to the desktop.
class LinkCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> links;

public slots:
    void open(const QUrl& url) { links << url; }
};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsWithOnlyUamAndLinkUsable();
    void openDialogChoosesAndCancelKeepsChoice();
    void convertsThroughTheSaveDialog_data();
    void convertsThroughTheSaveDialog();
    void savedLineTellsWarnings();
    void replaceAnsweredNoKeepsTheFile_data();
    void replaceAnsweredNoKeepsTheFile();
    void cancelledSaveWritesNothing();
    void longNameKeepsTheCountsAndTellsAllInItsTooltip();
    void failedRunShowsItsNotice_data();
    void failedRunShowsItsNotice();
    void keyboardReachesEveryControl_data();
    void keyboardReachesEveryControl();
    void linkOpensMailWithSubject();
    void linkNoProgramTakesGivesTheAddress();
    void progressShowsWithAnulujAndCancelStops();
    void droppedUamFileIsChosen_data();
    void droppedUamFileIsChosen();
    void droppedFilesConvertBesideThemOrThroughTheSaveDialog();
    void choicesFromTheContextMenuAreSavedAndTakenByTheRun();

private:
    QTemporaryDir dir_;
    QString uamPath_;
};

void WindowTest::init()
{
    QVERIFY(dir_.isValid());
    uamPath_ = dir_.filePath("punkty.uam");
    WriteFile(uamPath_, QByteArray::fromStdString(FixtureUam()));
    // The choices start at their defaults, saved only in the test's folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath("config")));
    // Polish again after a test's locale (cleanup's C) changed the messages'.
    trallix::UseWindowLanguage();
}

void WindowTest::cleanup()
{
    QVERIFY(std::setlocale(LC_ALL, "C") != nullptr);
    QVERIFY(QDir(dir_.path()).removeRecursively());
    QVERIFY(QDir().mkpath(dir_.path()));
}

void WindowTest::startsWithOnlyUamAndLinkUsable()
{
    TForm1 form;
    const Parts ui(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(form.objectName(), QString("Form1"));
    QCOMPARE(form.windowTitle(), QString::fromUtf8(trallix::kApplicationTitle) + "  " +
                                     QString::fromUtf8(trallix::kMakerNotice));
    QCOMPARE(form.size(), QSize(250, 150));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    QVERIFY(!ui.GPX->isEnabled());
    QVERIFY(ui.UAM->isEnabled());
    QVERIFY(ui.email->isEnabled());
    QVERIFY(!ui.tlo->pixmap().isNull());
    QCOMPARE(ui.tlo->pixmap().size(), QSize(250, 150));

    // Arial or its metric twin; an 18-pixel cell leaves 16-pixel characters.
    for (QWidget* widget : {static_cast<QWidget*>(ui.GPX), static_cast<QWidget*>(ui.email)}) {
        const QString family = QFontInfo(widget->font()).family();
        QVERIFY2(family == "Arial" || family == "Liberation Sans", qPrintable(family));
    }
    QCOMPARE(ui.GPX->font().pixelSize(), 16);
    QCOMPARE(ui.email->font().pixelSize(), 11);
    QVERIFY(ui.email->font().bold());
    // Whatever font stands in for Arial, the link is not clipped.
    QVERIFY(QFontMetrics(ui.email->font()).horizontalAdvance("e-mail") < ui.email->width());
    QVERIFY(form.rect().contains(ui.email->geometry()));

    // The keyboard starts on UAM, first in the tab order.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), ui.UAM);
    QCOMPARE(ui.chosenLine->text(), QString());
    QCOMPARE(ui.savedLine->text(), QString());
}

void WindowTest::openDialogChoosesAndCancelKeepsChoice()
{
    TForm1 form;
    const Parts ui(form);
    form.show();
    // A typed name need not exist; it is told at once, and GPX goes off.
    const QString other = dir_.filePath("nie-ma-takiego.uam");
    SeenDialog first;
    SeenDialog atCancel;
    SeenNotice missing;
    ModalScript script({ChooseInDialog(uamPath_, &first), ChooseInDialog(other),
                        AnswerNotice(Qt::Key_Return, &missing),
                        CancelDialog("OpenDialog1", &atCancel)});

    QTest::mouseClick(ui.UAM, Qt::LeftButton);
    QCOMPARE(Chosen(form), uamPath_);
    QVERIFY(ui.GPX->isEnabled());

    QTest::mouseClick(ui.UAM, Qt::LeftButton);
    QCOMPARE(Chosen(form), other);
    QCOMPARE(missing.text, QString("Nie można odczytać tego pliku."));
    QVERIFY2(missing.informative.startsWith("nie-ma-takiego.uam: nie można otworzyć: "),
             qPrintable(missing.informative));
    QTest::mouseClick(ui.UAM, Qt::LeftButton);
    QVERIFY(script.AllDone());
    QCOMPARE(script.Unexpected(), QStringList());
    QCOMPARE(first.filters, (QStringList{"Pliki *.uam (*.uam)", "Wszystkie pliki (*)"}));
    QCOMPARE(first.defaultSuffix, QString());
    QCOMPARE(atCancel.offered, other);
    QCOMPARE(Chosen(form), other);
    QVERIFY(!ui.GPX->isEnabled());
}

void WindowTest::convertsThroughTheSaveDialog_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("C locale") << QByteArray();
    // Set after QApplication has read the environment, the way a naive
    // number format would pick up the decimal comma.
    QTest::newRow("decimal comma") << QByteArray("pl_PL.UTF-8");
}

void WindowTest::convertsThroughTheSaveDialog()
{
    QFETCH(QByteArray, locale);
    if (!locale.isEmpty()) {
        QVERIFY2(std::setlocale(LC_ALL, locale.constData()) != nullptr,
                 "locale missing: scripts/setup.sh generates it");
        QCOMPARE(std::localeconv()->decimal_point, std::string(","));
    }

    TForm1 form;
    const Parts ui(form);
    form.show();
    const QString saved = dir_.filePath("wynik.gpx");
    WriteFile(saved, "an earlier file");
    SeenDialog first;
    SeenDialog again;
    QString ruleQuestion;
    QString typedQuestion;
    QString ruleTitle;
    QString typedTitle;
    // The first run types a name without its ending, whose final file exists;
    // the second accepts the name offered, which exists as typed.
    ModalScript script({ChooseInDialog(uamPath_), ChooseInDialog(dir_.filePath("wynik"), &first),
                        Answer(QMessageBox::Yes, &ruleQuestion, &ruleTitle),
                        [&](QWidget* modal) {
                            auto* dialog = qobject_cast<QFileDialog*>(modal);
                            if (dialog == nullptr || dialog->objectName() != "SaveDialog1") {
                                return false;
                            }
                            Record(dialog, &again);
                            QTest::keyClick(dialog, Qt::Key_Return);
                            return true;
                        },
                        Answer(QMessageBox::Yes, &typedQuestion, &typedTitle)});

    QTest::mouseClick(ui.UAM, Qt::LeftButton);
    QCOMPARE(ui.chosenLine->text(), QString("Wybrany plik: punkty.uam (2 punkty)"));
    QTest::mouseClick(ui.GPX, Qt::LeftButton);
    WAIT_FOR_RUN(form);
    QCOMPARE(ReadFile(saved), ExpectedGpx());
    QCOMPARE(ui.savedLine->text(), QString("Zapisano wynik.gpx: 2 punkty"));
    WriteFile(saved, "an earlier file");

    // Running again gives the same names: the counters restart.
    QTest::mouseClick(ui.GPX, Qt::LeftButton);
    WAIT_FOR_RUN(form);
    QVERIFY(script.AllDone());
    QCOMPARE(script.Unexpected(), QStringList());
    QCOMPARE(first.offered, dir_.filePath("punkty.gpx"));  // beside the UAM file
    QCOMPARE(first.filters, (QStringList{"Pliki *.gpx (*.gpx)", "Wszystkie pliki (*)"}));
    QCOMPARE(first.defaultSuffix, QString());
    QVERIFY2(ruleQuestion.contains("wynik.gpx"), qPrintable(ruleQuestion));
    QCOMPARE(again.offered, saved);  // the name as saved, ending included
    QVERIFY2(typedQuestion.contains("wynik.gpx"), qPrintable(typedQuestion));
    // Ours and the save dialog's own: one title.
    QCOMPARE(ruleTitle, typedTitle);
    QVERIFY(!ruleTitle.isEmpty());
    QCOMPARE(ReadFile(saved), ExpectedGpx());
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"punkty.uam", "wynik.gpx"}));
    QVERIFY(ui.GPX->isEnabled());
}

void WindowTest::savedLineTellsWarnings()
{
    // More than a record after the counted ones: saved, with a warning.
    WriteFile(uamPath_, QByteArray::fromStdString(FixtureUam()) + QByteArray(400, 'x'));
    TForm1 form;
    const Parts ui(form);
    form.show();
    form.ChooseSourceFile(ToPath(uamPath_));
    ModalScript script({ChooseInDialog(dir_.filePath("wynik.gpx"))});
    QTest::mouseClick(ui.GPX, Qt::LeftButton);
    WAIT_FOR_RUN(form);
    QVERIFY(script.AllDone());
    const QString whole =
        ui.savedLine->toolTip().isEmpty() ? ui.savedLine->text() : ui.savedLine->toolTip();
    QVERIFY2(whole.startsWith("Zapisano wynik.gpx: 2 punkty; "), qPrintable(whole));
    QVERIFY2(whole.contains("400"), qPrintable(whole));
    // The next action clears it.
    form.ChooseSourceFile(ToPath(uamPath_));
    QCOMPARE(ui.savedLine->text(), QString());
}

void WindowTest::replaceAnsweredNoKeepsTheFile_data()
{
    QTest::addColumn<QString>("typed");
    // The dialog's own question, and the window's for the name the ending made.
    QTest::newRow("typed name exists") << "wynik.gpx";
    QTest::newRow("name with its ending exists") << "wynik";
}

void WindowTest::replaceAnsweredNoKeepsTheFile()
{
    QFETCH(QString, typed);
    TForm1 form;
    const Parts ui(form);
    form.show();
    const QString existing = dir_.filePath("wynik.gpx");
    WriteFile(existing, "an earlier file");
    QString question;
    SeenDialog back;
    // "No" leads back to the save dialog, with the name typed.
    ModalScript script({ChooseInDialog(dir_.filePath(typed)), Answer(QMessageBox::No, &question),
                        CancelDialog("SaveDialog1", &back)});
    form.ChooseSourceFile(ToPath(uamPath_));

    QTest::mouseClick(ui.GPX, Qt::LeftButton);
    WAIT_FOR_RUN(form);
    QVERIFY(script.AllDone());
    QCOMPARE(script.Unexpected(), QStringList());
    QVERIFY2(question.contains("wynik.gpx"), qPrintable(question));
    QCOMPARE(back.offered, dir_.filePath(typed));
    QCOMPARE(ReadFile(existing), QByteArray("an earlier file"));
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"punkty.uam", "wynik.gpx"}));
    QVERIFY(ui.GPX->isEnabled());
}

void WindowTest::cancelledSaveWritesNothing()
{
    TForm1 form;
    const Parts ui(form);
    form.show();
    ModalScript script({CancelDialog("SaveDialog1")});
    form.ChooseSourceFile(ToPath(uamPath_));

    QTest::mouseClick(ui.GPX, Qt::LeftButton);
    WAIT_FOR_RUN(form);
    QVERIFY(script.AllDone());
    QCOMPARE(script.Unexpected(), QStringList());
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"punkty.uam"});
    QVERIFY(ui.GPX->isEnabled());
    QCOMPARE(ui.savedLine->text(), QString("Anulowano: nic nie zapisano."));
}

void WindowTest::longNameKeepsTheCountsAndTellsAllInItsTooltip()
{
    const QString name = "trasy-rowerowe-po-wszystkich-zakatkach-wojewodztwa-malopolskiego.uam";
    const QString path = dir_.filePath(name);
    WriteFile(path, QByteArray::fromStdString(FixtureUam()));
    TForm1 form;
    const Parts ui(form);
    form.show();
    form.ChooseSourceFile(ToPath(path));
    const QString shown = ui.chosenLine->text();
    QVERIFY2(shown.startsWith("Wybrany plik: trasy") && shown.endsWith(".uam (2 punkty)"),
             qPrintable(shown));
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY(ui.chosenLine->fontMetrics().horizontalAdvance(shown) <= ui.chosenLine->width());
    QCOMPARE(ui.chosenLine->toolTip(), "Wybrany plik: " + name + " (2 punkty)");
}

void WindowTest::failedRunShowsItsNotice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");  // empty: the file is gone
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("informative");
    QTest::addColumn<bool>("gpxStaysOn");  // off: told when chosen, no run
    const QString wrongFormat = QString::fromUtf8(trallix::kWrongFormatMessage);
    const QString critical = QString::fromUtf8(trallix::kCriticalFailureMessage);
    const QByteArray valid = QByteArray::fromStdString(FixtureUam());
    // The reasons in Polish, as the window always gives them, the system's
    // text too: the data is made before init() makes the messages Polish.
    trallix::UseWindowLanguage();
    QTest::newRow("no signature, Enter")
        << "punkty.uam" << QByteArray(362 + 8, 'x') << int(Qt::Key_Return) << wrongFormat
        << "punkty.uam: to nie jest plik UAM" << false;
    QTest::newRow("input missing, Esc")
        << "punkty.uam" << QByteArray() << int(Qt::Key_Escape)
        << QString("Nie można odczytać tego pliku.")
        << "punkty.uam: nie można otworzyć: " +
               QString::fromStdString(trallix::platform::ErrorMessage(ENOENT))
        << false;
    QTest::newRow("file ends inside a record")
        << "punkty.uam" << valid.left(8 + 362 + 100) << int(Qt::Key_Return) << critical
        << "punkty.uam: plik kończy się w środku rekordu 2 z 2" << true;
    // A name is shown as it is, never read as markup.
    QTest::newRow("name like markup")
        << "<b>punkty.uam" << QByteArray("notes") << int(Qt::Key_Return) << wrongFormat
        << "<b>punkty.uam: to nie jest plik UAM" << false;
}

void WindowTest::failedRunShowsItsNotice()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, key);
    QFETCH(QString, message);
    QFETCH(QString, informative);
    QFETCH(bool, gpxStaysOn);
    QVERIFY(QFile::remove(uamPath_));
    const QString path = dir_.filePath(name);
    if (!content.isEmpty()) {
        WriteFile(path, content);
    }

    TForm1 form;
    const Parts ui(form);
    form.show();
    SeenNotice seen;
    // Only the notice: a save dialog would be recorded as unexpected.
    ModalScript script({AnswerNotice(Qt::Key(key), &seen)});
    form.ChooseSourceFile(ToPath(path));

    // A file that is no UAM file or cannot be read is told when chosen, and
    // the button stays off; the rest shows when it runs.
    QCOMPARE(script.AllDone(), !gpxStaysOn);
    QTest::mouseClick(ui.GPX, Qt::LeftButton);
    WAIT_FOR_RUN(form);
    QVERIFY(script.AllDone());
    QCOMPARE(script.Unexpected(), QStringList());
    QCOMPARE(seen.text, message);
    QCOMPARE(seen.informative, informative);
    QCOMPARE(seen.informativeFormat, Qt::PlainText);
    QCOMPARE(seen.caption, QString::fromUtf8(trallix::kApplicationTitle));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.buttons, QStringList{"OK"});
    QVERIFY(seen.closedByOk);
    QCOMPARE(ui.GPX->isEnabled(), gpxStaysOn);
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).filter(".gpx"), QStringList());
}

void WindowTest::keyboardReachesEveryControl_data()
{
    QTest::addColumn<int>("tabs");  // from the first control, UAM
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("opens");
    QTest::newRow("UAM, keypad Enter") << 0 << int(Qt::Key_Enter) << "OpenDialog1";
    QTest::newRow("GPX, Enter") << 1 << int(Qt::Key_Return) << "SaveDialog1";
    QTest::newRow("GPX, Space") << 1 << int(Qt::Key_Space) << "SaveDialog1";
    QTest::newRow("e-mail, Enter") << 2 << int(Qt::Key_Return) << "mailto";
    QTest::newRow("e-mail, Space") << 2 << int(Qt::Key_Space) << "mailto";
    QTest::newRow("round to UAM, Space") << 3 << int(Qt::Key_Space) << "OpenDialog1";
}

void WindowTest::keyboardReachesEveryControl()
{
    QFETCH(int, tabs);
    QFETCH(int, key);
    QFETCH(QString, opens);
    TForm1 form;
    const Parts ui(form);
    form.ChooseSourceFile(ToPath(uamPath_));
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    ui.UAM->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < tabs; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler("mailto", &catcher, "open");
    const bool link = opens == "mailto";
    ModalScript script(link ? std::vector<Step>{} : std::vector<Step>{CancelDialog(opens)});

    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    WAIT_FOR_RUN(form);
    QDesktopServices::unsetUrlHandler("mailto");
    QVERIFY(script.AllDone());
    QCOMPARE(script.Unexpected(), QStringList());
    QCOMPARE(catcher.links.size(), link ? 1 : 0);
}

void WindowTest::linkOpensMailWithSubject()
{
    TForm1 form;
    const Parts ui(form);
    form.show();
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler("mailto", &catcher, "open");

    QTest::mouseClick(ui.email, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("mailto");

    QCOMPARE(catcher.links.size(), 1);
    QCOMPARE(catcher.links.constFirst().toEncoded(),
             QByteArray("mailto:") + trallix::kContactAddress + "?subject=" +
                 QUrl::toPercentEncoding(QString::fromUtf8(trallix::kApplicationTitle)));
    QCOMPARE(ui.email->toolTip(),
             QString("Napisz do mnie: ") + QString::fromUtf8(trallix::kContactAddress));
    QCOMPARE(ui.email->cursor().shape(), Qt::PointingHandCursor);
}

void WindowTest::linkNoProgramTakesGivesTheAddress()
{
    TForm1 form;
    const Parts ui(form);
    form.show();
    // A handler without the slot named: QDesktopServices::openUrl fails, as
    // it does where no mail program is set up.
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler("mailto", &catcher, "noSuchSlot");
    SeenNotice seen;
    ModalScript script({AnswerNotice(Qt::Key_Return, &seen)});

    QTest::mouseClick(ui.email, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("mailto");
    QVERIFY(script.AllDone());
    QCOMPARE(seen.text,
             QString("Żaden program pocztowy nie otworzył odnośnika. Napisz na ten adres:"));
    QCOMPARE(seen.informative, QString::fromUtf8(trallix::kContactAddress));
}

void WindowTest::progressShowsWithAnulujAndCancelStops()
{
    TForm1 form;
    form.show();
    form.ChooseSourceFile(ToPath(uamPath_));
    QString cancelText;
    ModalScript script({[&](QWidget* modal) {
        auto* progress = qobject_cast<QProgressDialog*>(modal);
        auto* cancel = progress ? progress->findChild<QPushButton*>() : nullptr;
        if (cancel == nullptr) {
            return false;
        }
        cancelText = cancel->text();
        QTest::mouseClick(cancel, Qt::LeftButton);
        return true;
    }});

    // What the controller asks of the window once a run has gone on a while;
    // when it is quick is the controller's own test.
    WindowToolkit& toolkit = form;
    toolkit.ShowProgress("Konwersja pliku punkty.uam…", 200, 1000);
    const auto* progress = form.findChild<QProgressDialog*>();
    QVERIFY(progress != nullptr && progress->isVisible());
    QCOMPARE(progress->windowModality(), Qt::WindowModal);
    QCOMPARE(progress->windowTitle(), QString::fromUtf8(trallix::kApplicationTitle));
    QCOMPARE(progress->labelText(), QString("Konwersja pliku punkty.uam…"));
    toolkit.ShowProgress("Konwersja pliku punkty.uam…", 300, 1000);
    QCOMPARE(progress->findChild<QProgressBar*>()->value(), 300);
    QVERIFY(!form.Controller().Stopping());

    QVERIFY(QTest::qWaitFor([&] { return script.AllDone(); }));
    QCOMPARE(script.Unexpected(), QStringList());
    QCOMPARE(cancelText, QString("Anuluj"));
    QVERIFY(form.Controller().Stopping());
    toolkit.HideProgress();
    QCOMPARE(form.findChild<QProgressDialog*>(), nullptr);
}

void WindowTest::droppedUamFileIsChosen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("taken");
    QTest::newRow("uam") << "punkty.uam" << true;
    QTest::newRow("upper case") << "PUNKTY.UAM" << true;
    QTest::newRow("other file") << "punkty.txt" << false;
}

void WindowTest::droppedUamFileIsChosen()
{
    QFETCH(QString, name);
    QFETCH(bool, taken);
    TForm1 form;
    const Parts ui(form);
    form.show();
    const QString path = dir_.filePath(name);
    WriteFile(path, QByteArray::fromStdString(FixtureUam()));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});

    QDragEnterEvent enter(QPoint(125, 75), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QCOMPARE(enter.isAccepted(), taken);
    if (taken) {
        QDropEvent drop(QPointF(125, 75), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &drop);
    }
    QCOMPARE(ui.GPX->isEnabled(), taken);
    QCOMPARE(Chosen(form), taken ? path : QString());
}

// Sends the drag's entry and, where the window takes it, the drop; whether it took it.
bool DropOn(TForm1& form, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(125, 75), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(125, 75), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    return true;
}

void WindowTest::droppedFilesConvertBesideThemOrThroughTheSaveDialog()
{
    TForm1 form;
    const Parts ui(form);
    form.show();
    const QString other = dir_.filePath("inne.uam");
    WriteFile(other, QByteArray::fromStdString(FixtureUam()));
    const QString gpx = dir_.filePath("trasa.gpx");
    WriteFile(gpx, ExpectedGpx());
    WriteFile(dir_.filePath("punkty.gpx"), "an earlier file");
    QString question;
    SeenDialog seen;
    ModalScript script(
        {Answer(QMessageBox::Yes, &question), ChooseInDialog(dir_.filePath("wynik"), &seen)});

    // A drop holding anything else is refused whole.
    QVERIFY(!DropOn(form, {uamPath_, dir_.filePath("notatki.txt")}));

    // Two UAM files: one question for the output there, both beside their inputs.
    QVERIFY(DropOn(form, {uamPath_, other}));
    WAIT_FOR_RUN(form);
    QCOMPARE(question, QString("punkty.gpx już istnieje.\nCzy chcesz go zastąpić?"));
    QCOMPARE(ReadFile(dir_.filePath("punkty.gpx")), ExpectedGpx());
    QCOMPARE(ReadFile(dir_.filePath("inne.gpx")), ExpectedGpx());
    QCOMPARE(ui.savedLine->text(), QString("Zapisano 2 pliki: 4 punkty"));
    QCOMPARE(Chosen(form), QString());

    // One GPX file: back to UAM through the save dialog, which offers the name beside it.
    QVERIFY(DropOn(form, {gpx}));
    WAIT_FOR_RUN(form);
    QVERIFY(script.AllDone());
    QCOMPARE(script.Unexpected(), QStringList());
    QCOMPARE(seen.offered, dir_.filePath("trasa.uam"));
    QCOMPARE(seen.filters, (QStringList{"Pliki *.uam (*.uam)", "Wszystkie pliki (*)"}));
    QCOMPARE(ReadFile(dir_.filePath("wynik.uam")).size(), ReadFile(uamPath_).size());
    QCOMPARE(ui.savedLine->text(), QString("Zapisano wynik.uam: 2 punkty"));
}

void WindowTest::choicesFromTheContextMenuAreSavedAndTakenByTheRun()
{
    const QString settings = dir_.filePath("config/trallix/trallix.conf");
    {
        TForm1 form;
        const Parts ui(form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(
            PickFromContextMenu(form, "utf8Choice"),
            (QStringList{"Zachowaj polskie litery (UTF-8) [ ]", "Nazwy punktów z etykiet [ ]"}));
        QCOMPARE(ReadFile(settings), QByteArray("utf8=1\n"));
        QCOMPARE(
            PickFromContextMenu(form, "labelNamesChoice"),
            (QStringList{"Zachowaj polskie litery (UTF-8) [x]", "Nazwy punktów z etykiet [ ]"}));
        QCOMPARE(ReadFile(settings), QByteArray("utf8=1\nlabel-names=1\n"));

        form.ChooseSourceFile(ToPath(uamPath_));
        ModalScript script({ChooseInDialog(dir_.filePath("wynik.gpx"))});
        QTest::mouseClick(ui.GPX, Qt::LeftButton);
        WAIT_FOR_RUN(form);
        QVERIFY(script.AllDone());
        const QByteArray gpx = ReadFile(dir_.filePath("wynik.gpx"));
        QVERIFY2(gpx.contains("<name>Wawel</name>"), gpx.constData());
        QVERIFY2(gpx.contains("<desc>Zamek Królewski</desc>"), gpx.constData());
        // The narrow line keeps the count whole, then the choices as far as
        // they go, the name shortened for them; the tooltip holds it all.
        const QString line = ui.savedLine->text();
        QVERIFY2(line.startsWith("Zapisano w") && line.contains(": 2 punkty (UTF-8, "),
                 qPrintable(line));
        QVERIFY(ui.savedLine->fontMetrics().horizontalAdvance(line) <= ui.savedLine->width());
        QCOMPARE(ui.savedLine->toolTip(),
                 QString("Zapisano wynik.gpx: 2 punkty (UTF-8, nazwy z etykiet)"));
    }
    // The next start finds them; turned off, the file says so.
    TForm1 again;
    again.show();
    QVERIFY(again.Controller().ChoiceOn(trallix::WindowChoice::Utf8Texts));
    QCOMPARE(PickFromContextMenu(again, "labelNamesChoice"),
             (QStringList{"Zachowaj polskie litery (UTF-8) [x]", "Nazwy punktów z etykiet [x]"}));
    QCOMPARE(ReadFile(settings), QByteArray("utf8=1\nlabel-names=0\n"));
}

int main(int argc, char* argv[])
{
    // Qt's own dialogs, which the steps drive, whatever desktop runs the test.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    // Polish from the build tree's catalogue, as the window's program starts it.
    trallix::platform::StartMessages();
    trallix::UseWindowLanguage();
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
