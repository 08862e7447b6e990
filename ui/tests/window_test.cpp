// Drives the real main window: its buttons, its Qt file dialogs and its
// message box, reached from a timer while they run modally.
#include "Unit1.h"

#include "app_identity.h"
#include "listing.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

using trallix::TForm1;

namespace {

// Two records on the central meridian 19° E, where the inverse mapping is
// the footpoint latitude alone; those latitudes come from integrating the
// GRS 80 meridian arc numerically (mpmath), not from our series.
// Northing 500000 m: 52.3659476206 deg; northing 243390 m: 50.0577728267 deg.
std::string FixtureUam()
{
    using trallix::tools::EncodeWindows1250;
    // The numbers are northing first, then easting: 243390, 500000 lies south of 500000, 500000 on
    // the same meridian. The second record carries the awkward input: Polish letters, angle
    // brackets, a # and outer spaces.
    return trallix::MakeUamFile({
        {"Wawel", EncodeWindows1250("Zamek Królewski"), "Zamek", 500000, 500000},
        {" #1 ", EncodeWindows1250("Łódź <Rynek>"), "Zamek", 243390, 500000},
    });
}

// The file a conversion of FixtureUam must give, byte for byte. The latitudes are those given
// above rounded to six decimals: 52.3659476206 becomes 52.365948 and 50.0577728267 becomes
// 50.057773. Polish letters turn into plain ones, and "<Rynek>" keeps a space in place of each
// bracket.
QByteArray ExpectedGpx()
{
    // The line ends are written out as CR LF, since ReadFile opens without text translation and
    // the comparison sees both bytes. Title and maker notice come from the program's own
    // constants, so changing those does not break the test.
    const std::string text =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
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

// The checks in here return from this helper alone: after a failure the test is marked failed, but
// the calling function goes on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A short write counts as a failure too. The bytes are flushed when `file` closes at the end
    // of the function.
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty, which can never equal ExpectedGpx, so a missing
// result fails the comparison.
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
    // Polling starts at once, so a script must exist before the click that opens its first dialog:
    // that click returns only when the modal loop has ended, and until then the timer is what
    // drives the test.
    explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps))
    {
        // The connection has no context object of its own. It relies on timer_ being a member,
        // which takes the connection with it when the script goes.
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(10);
    }

    // True once each step has accepted its window. A test checks this together with Unexpected(),
    // because a refused window does not move next_ on.
    bool AllDone() const { return next_ == steps_.size(); }
    const QStringList& Unexpected() const { return unexpected_; }

private:
    // One tick works in one of two states. With waiting_ set, a dialog is being answered and the
    // tick watches for windows above it or for a timeout; with waiting_ empty, the next visible
    // dialog is picked up and handed to the next step.
    void Poll()
    {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A dialog can be the active modal widget while it is not on screen, and then it is not
        // ready for key presses; a later tick looks again.
        if (modal != nullptr && !modal->isVisible()) {
            modal = nullptr;
        }
        // waiting_ also turns null by itself if the dialog is destroyed, so the script cannot get
        // stuck on a dead pointer.
        if (waiting_) {
            if (modal != nullptr && modal != waiting_) {
                // Opened from within the answered one, such as a question.
                Refuse(modal);
            } else if (++waitedPolls_ > 500) {
                // A step that left its window open would otherwise hang the test.
                unexpected_ << "a window stayed open after its step";
                // Reached on poll 501, about five seconds at 10 ms a tick. Rejecting emits
                // finished, which clears waiting_ and lets the script go on.
                waiting_->reject();
            }
            return;
        }
        if (modal == nullptr) {
            return;
        }
        // The same dialog object opens again on the next exec().
        waiting_ = modal;
        // The count belongs to one opening of a dialog, so a slow earlier step does not shorten
        // the time of the next.
        waitedPolls_ = 0;
        // Connected before the step runs, because the step may close the dialog at once.
        // Single-shot, or a dialog object that is opened again would gather one connection for
        // each opening.
        QObject::connect(modal, &QDialog::finished, modal, [this] { waiting_ = nullptr; },
                         Qt::SingleShotConnection);
        // Acted on outside this timer's slot, so that the timer keeps polling
        // while whatever the step sets off runs.
        QTimer::singleShot(0, modal, [this, modal] {
            // next_ moves on only after the step has returned true. A window that comes after the
            // last step, or one its step turns down, is refused, and the turned-down step remains
            // the next one expected.
            if (next_ < steps_.size() && steps_[next_](modal)) {
                ++next_;
            } else {
                Refuse(modal);
            }
        });
    }

    // Leaves a trace such as "QMessageBox: the text" for the failure output, then rejects the
    // dialog so that its exec() returns and the click under test can finish.
    void Refuse(QDialog* modal)
    {
        const auto* box = qobject_cast<QMessageBox*>(modal);
        unexpected_ << QString::fromLatin1(modal->metaObject()->className()) +
                           (box ? ": " + box->text() : QString());
        modal->reject();
    }

    std::vector<Step> steps_;
    // Index of the step that gets the next window; equal to steps_.size() when the script is done.
    std::size_t next_ = 0;
    QStringList unexpected_;
    // The dialog now being answered, from the moment it is noticed until it emits finished.
    QPointer<QDialog> waiting_;
    int waitedPolls_ = 0;
    QTimer timer_;
};

// What the dialog shows when it opens: its folder and the name in its box.
QString OfferedName(QFileDialog* dialog)
{
    // "fileNameEdit" is the name box inside Qt's own widget dialog, so these helpers depend on the
    // dialog not being a native one. Joining with the folder gives a full path that tests can
    // compare; an absolute name in the box comes back unchanged.
    const auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    return dialog->directory().filePath(edit->text());
}

// Types a name into a file dialog and presses Enter; `offered` gets the
// name the dialog opened with.
Step ChooseInDialog(const QString& name, QString* offered = nullptr)
{
    // The step copies `name` and the pointer `offered`, not the string behind it, so the caller's
    // string must live until the script has run.
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* edit = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        // False makes ModalScript record and close the window, whether it is no file dialog at all
        // or one without a name box.
        if (edit == nullptr) {
            return false;
        }
        // Must be read before the text below replaces the offered name.
        if (offered != nullptr) {
            *offered = OfferedName(dialog);
        }
        // Typing happens in the focused name box; Qt's dialog drops an earlier
        // selection in its list only then.
        QApplication::setActiveWindow(dialog);
        edit->setFocus(Qt::OtherFocusReason);
        // Without focus, Return might accept an old list selection instead of the typed name, so
        // the step gives up and the test fails visibly.
        if (!edit->hasFocus()) {
            return false;
        }
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    };
}

// Unlike ChooseInDialog, this one checks the object name, so an open dialog cannot pass for a save
// dialog or the other way round.
Step CancelDialog(const char* objectName, QString* offered = nullptr)
{
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr || dialog->objectName() != objectName) {
            return false;
        }
        if (offered != nullptr) {
            *offered = OfferedName(dialog);
        }
        QTest::keyClick(dialog, Qt::Key_Escape);
        return true;
    };
}

// Filled in while the message box is open and compared after it has closed, when the box itself
// may be gone.
struct SeenNotice {
    QString caption;
    QString text;
    // Starts as a value the test does not expect: if no box is ever seen, the check for NoIcon
    // fails.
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
        seen->icon = box->icon();
        for (QAbstractButton* button : box->buttons()) {
            seen->buttons << button->text();
        }
        // Connected before the key is sent, since the key closes the box. Esc also ends here: with
        // a single button, QMessageBox treats that one as its escape button, so closing by Esc
        // still reports OK.
        QObject::connect(box, &QMessageBox::buttonClicked, box, [=](QAbstractButton* button) {
            seen->closedByOk = box->standardButton(button) == QMessageBox::Ok;
        });
        QTest::keyClick(box, key);
        return true;
    };
}

// Receives the links that QDesktopServices would hand to the desktop.
class LinkCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> links;

public slots:
    // QDesktopServices calls this by its name, "open", through the meta-object, so it has to
    // remain a slot with that name and one QUrl argument.
    void open(const QUrl& url) { links << url; }
};

}  // namespace

// QTest runs the private slots as tests, a test with a matching _data slot once for each row, and
// init and cleanup around each run. The runs share one folder, the process locale and
// trallix::SourceFileName, which those two put back so that no run depends on the one before.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsWithOnlyUamAndLinkUsable();
    void openDialogChoosesAndCancelKeepsChoice();
    void convertsThroughTheSaveDialog_data();
    void convertsThroughTheSaveDialog();
    void cancelledSaveWritesNothing();
    void failedRunShowsItsNotice_data();
    void failedRunShowsItsNotice();
    void linkOpensMailWithSubject();
    void droppedUamFileIsChosen_data();
    void droppedUamFileIsChosen();

private:
    // One folder for the whole test object; its contents are renewed around each run.
    QTemporaryDir dir_;
    QString uamPath_;
};

void WindowTest::init()
{
    QVERIFY(dir_.isValid());
    uamPath_ = dir_.filePath("punkty.uam");
    // Written afresh each time, because failedRunShowsItsNotice deletes or overwrites it.
    WriteFile(uamPath_, QByteArray::fromStdString(FixtureUam()));
    trallix::SourceFileName.clear();  // as at the start of the program
}

void WindowTest::cleanup()
{
    // convertsThroughTheSaveDialog may have switched the whole process to a decimal comma, and a
    // failed check there returns early, so the reset belongs here.
    QVERIFY(std::setlocale(LC_ALL, "C") != nullptr);
    // This removes the folder itself as well; the next line makes it again under the same path,
    // which dir_ still holds and still removes at the end.
    QVERIFY(QDir(dir_.path()).removeRecursively());
    QVERIFY(QDir().mkpath(dir_.path()));
}

void WindowTest::startsWithOnlyUamAndLinkUsable()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(form.objectName(), QString("Form1"));
    QCOMPARE(form.windowTitle(), QString::fromUtf8(trallix::kApplicationTitle) + "  " +
                                     QString::fromUtf8(trallix::kMakerNotice));
    QCOMPARE(form.size(), QSize(250, 150));
    // Equal limits mean the user cannot resize the window.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    QVERIFY(!form.GPX->isEnabled());
    QVERIFY(form.UAM->isEnabled());
    QVERIFY(form.email->isEnabled());
    QCOMPARE(form.GPX->nextInFocusChain(), form.UAM);
    QVERIFY(!form.tlo->pixmap().isNull());
    QCOMPARE(form.tlo->pixmap().size(), QSize(250, 150));

    // Arial or its metric twin; an 18-pixel cell leaves 16-pixel characters.
    for (QWidget* widget : {static_cast<QWidget*>(form.GPX), static_cast<QWidget*>(form.email)}) {
        // QFontInfo names the font really used after matching, whereas font() would only repeat
        // the one asked for.
        const QString family = QFontInfo(widget->font()).family();
        QVERIFY2(family == "Arial" || family == "Liberation Sans", qPrintable(family));
    }
    QCOMPARE(form.GPX->font().pixelSize(), 16);
    QCOMPARE(form.email->font().pixelSize(), 11);
    QVERIFY(form.email->font().bold());
}

// Three clicks on the same button meet three steps: choose the fixture, choose a name with no file
// behind it, cancel. After the cancel the second choice must still stand.
void WindowTest::openDialogChoosesAndCancelKeepsChoice()
{
    TForm1 form;
    form.show();
    const QString other = dir_.filePath("nie-ma-takiego.uam");  // a typed name need not exist
    QString offeredAtCancel;
    ModalScript script({ChooseInDialog(uamPath_), ChooseInDialog(other),
                        CancelDialog("OpenDialog1", &offeredAtCancel)});

    QTest::mouseClick(form.UAM, Qt::LeftButton);
    QCOMPARE(QString::fromStdU16String(trallix::SourceFileName.u16string()), uamPath_);
    QVERIFY(form.GPX->isEnabled());

    QTest::mouseClick(form.UAM, Qt::LeftButton);
    QCOMPARE(QString::fromStdU16String(trallix::SourceFileName.u16string()), other);
    QTest::mouseClick(form.UAM, Qt::LeftButton);
    QVERIFY(script.AllDone());
    QCOMPARE(script.Unexpected(), QStringList());
    // The dialog has to open on the last chosen file, not on the first one.
    QCOMPARE(offeredAtCancel, other);
    QCOMPARE(QString::fromStdU16String(trallix::SourceFileName.u16string()), other);
    QVERIFY(form.GPX->isEnabled());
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
        // Proves that the comma is in force; otherwise the row would pass without testing
        // anything.
        QCOMPARE(std::localeconv()->decimal_point, std::string(","));
    }

    TForm1 form;
    form.show();
    const QString chosen = dir_.filePath("wynik.gpx");
    const QString& saved = chosen;
    // The script has no step for an overwrite question, so if one appeared it would be refused and
    // listed in Unexpected().
    WriteFile(saved, "an earlier file, replaced without a question");
    QString offeredAgain;
    // The second run accepts the name the save dialog offers.
    ModalScript script({ChooseInDialog(uamPath_), ChooseInDialog(chosen),
                        [&](QWidget* modal) {
                            // Presses Return without typing, so the run succeeds only if the
                            // offered name is usable as it stands.
                            auto* dialog = qobject_cast<QFileDialog*>(modal);
                            if (dialog == nullptr || dialog->objectName() != "SaveDialog1") {
                                return false;
                            }
                            offeredAgain = OfferedName(dialog);
                            QTest::keyClick(dialog, Qt::Key_Return);
                            return true;
                        }});

    QTest::mouseClick(form.UAM, Qt::LeftButton);
    QTest::mouseClick(form.GPX, Qt::LeftButton);
    // Reading right after the click relies on the conversion being finished when mouseClick
    // returns.
    QCOMPARE(ReadFile(saved), ExpectedGpx());
    // Spoils the first result, so that the second comparison cannot pass on what the first run
    // left.
    WriteFile(saved, "an earlier file");

    // Running again gives the same names: the counters restart.
    QTest::mouseClick(form.GPX, Qt::LeftButton);
    QVERIFY(script.AllDone());
    QCOMPARE(script.Unexpected(), QStringList());
    QCOMPARE(offeredAgain, chosen);
    QCOMPARE(ReadFile(saved), ExpectedGpx());
    QVERIFY(form.GPX->isEnabled());
}

void WindowTest::cancelledSaveWritesNothing()
{
    TForm1 form;
    form.show();
    ModalScript script({CancelDialog("SaveDialog1")});
    // Sets the input without the open dialog, so the save dialog is the only window the script
    // must meet.
    form.ChooseSourceFile(uamPath_);

    QTest::mouseClick(form.GPX, Qt::LeftButton);
    QVERIFY(script.AllDone());
    QCOMPARE(script.Unexpected(), QStringList());
    // Hidden files are listed too, so a leftover temporary file would also fail the test.
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"punkty.uam"});
    QVERIFY(form.GPX->isEnabled());
}

void WindowTest::failedRunShowsItsNotice_data()
{
    QTest::addColumn<bool>("deleteInput");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("message");
    // A file of the wrong format switches the GPX button off; an input that has vanished leaves it
    // on for another try.
    QTest::addColumn<bool>("gpxStaysOn");
    QTest::newRow("no signature, Enter")
        << false << int(Qt::Key_Return) << QString::fromUtf8(trallix::kWrongFormatMessage) << false;
    QTest::newRow("input deleted, Esc")
        << true << int(Qt::Key_Escape) << QString::fromUtf8(trallix::kCriticalFailureMessage) << true;
}

void WindowTest::failedRunShowsItsNotice()
{
    QFETCH(bool, deleteInput);
    QFETCH(int, key);
    QFETCH(QString, message);
    QFETCH(bool, gpxStaysOn);
    if (deleteInput) {
        QVERIFY(QFile::remove(uamPath_));
    } else {
        // 370 bytes of 'x', so the file exists and can be read but carries no signature.
        WriteFile(uamPath_, QByteArray(362 + 8, 'x'));
    }

    TForm1 form;
    form.show();
    SeenNotice seen;
    // Only the notice: a save dialog would be recorded as unexpected.
    ModalScript script({AnswerNotice(Qt::Key(key), &seen)});
    form.ChooseSourceFile(uamPath_);

    QTest::mouseClick(form.GPX, Qt::LeftButton);
    QVERIFY(script.AllDone());
    QCOMPARE(script.Unexpected(), QStringList());
    QCOMPARE(seen.text, message);
    QCOMPARE(seen.caption, QString::fromUtf8(trallix::kApplicationTitle));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.buttons, QStringList{"OK"});
    QVERIFY(seen.closedByOk);
    QCOMPARE(form.GPX->isEnabled(), gpxStaysOn);
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).filter(".gpx"), QStringList());
}

void WindowTest::linkOpensMailWithSubject()
{
    TForm1 form;
    form.show();
    LinkCatcher catcher;
    // Keeps the link inside the test: no mail program is started.
    QDesktopServices::setUrlHandler("mailto", &catcher, "open");

    QTest::mouseClick(form.email, Qt::LeftButton);
    // Removed before the checks, because a failing check returns at once and would leave the
    // handler pointing at a destroyed catcher.
    QDesktopServices::unsetUrlHandler("mailto");

    QCOMPARE(catcher.links.size(), 1);
    QCOMPARE(catcher.links.constFirst().toEncoded(),
             QByteArray("mailto:") + trallix::kContactAddress + "?subject=Trallix%200.2%20Beta");
    QCOMPARE(form.email->toolTip(),
             QString("Napisz do mnie: ") + QString::fromUtf8(trallix::kContactAddress));
    QCOMPARE(form.email->cursor().shape(), Qt::PointingHandCursor);
}

// The suffix decides, in either case. PUNKTY.UAM is never written by the test, so on a
// case-sensitive file system the row also shows that a dropped name need not exist.
void WindowTest::droppedUamFileIsChosen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("taken");
    QTest::newRow("uam") << "punkty.uam" << true;
    QTest::newRow("upper case") << "PUNKTY.UAM" << true;
    QTest::newRow("other file") << "punkty.gpx" << false;
}

void WindowTest::droppedUamFileIsChosen()
{
    QFETCH(QString, name);
    QFETCH(bool, taken);
    TForm1 form;
    form.show();
    const QString path = dir_.filePath(name);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});

    // Sent straight to the form at the middle of its 250 by 150 area, since a test cannot start a
    // real drag from another program.
    QDragEnterEvent enter(QPoint(125, 75), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QCOMPARE(enter.isAccepted(), taken);
    // A real drag delivers a drop only after the enter event was accepted, and the test keeps to
    // that.
    if (taken) {
        QDropEvent drop(QPointF(125, 75), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &drop);
    }
    QCOMPARE(form.GPX->isEnabled(), taken);
    // For a refused file the expected name is empty, because init cleared the choice.
    QCOMPARE(QString::fromStdU16String(trallix::SourceFileName.u16string()),
             taken ? path : QString());
}

// Creates the QApplication and runs the slots. The include after it brings in the moc output that
// the Q_OBJECT classes defined in this source need.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
