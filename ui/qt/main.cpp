#include "Unit1.h"

#include "app/messages.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "window_arguments.h"
#include "window_texts.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Utf8(const QStringList& arguments)
{
    std::vector<std::string> texts;
    for (const QString& argument : arguments) {
        texts.push_back(argument.toStdString());
    }
    return texts;
}

// Qt takes options of one dash (-platform, -display) out of the line; a line
// without one is the program's own alone.
bool MayHoldToolkitOptions(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 1; i < arguments.size() && arguments[i] != "--"; ++i) {
        if (arguments[i].size() > 1 && arguments[i][0] == '-' && arguments[i][1] != '-' &&
            arguments[i] != "-h") {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Help, version and usage errors need no display, so they are answered
    // before Qt opens one, in the session's language.
    trallix::platform::StartMessages();
    const std::vector<std::string> given = trallix::platform::Utf8Arguments(argc, argv);
    const trallix::WindowArguments early = trallix::ParseWindowArguments(given);
    if (early.action == trallix::WindowArguments::Action::Help ||
        early.action == trallix::WindowArguments::Action::Version) {
        std::fputs(early.text.c_str(), stdout);
        return 0;
    }
    if (early.action == trallix::WindowArguments::Action::UsageError &&
        !MayHoldToolkitOptions(given)) {
        std::fputs(early.text.c_str(), stderr);
        return 2;
    }
    // The window speaks Polish whatever the session's language.
    trallix::UseWindowLanguage();
    // A session that ends mid-conversion (logout, kill) leaves no temporary file.
    trallix::platform::InstallInterruptCleanup();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("trallix"));
    // No application display name: X11 would append it to every caption.
    // Lets the desktop find the icon and the "Open with" entry of trallix.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("trallix"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/trallix/trallix.png")));

    // Qt's own dialogs and buttons in the user's language.
    QTranslator qtTranslations;
    if (qtTranslations.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTranslations);
    }

    // Qt has taken its own options out by now.
    const trallix::WindowArguments arguments =
        trallix::ParseWindowArguments(Utf8(QApplication::arguments()));
    if (arguments.action == trallix::WindowArguments::Action::UsageError) {
        std::fputs(arguments.text.c_str(), stderr);
        return 2;
    }

    trallix::TForm1 Form1;
    // Shown first: a file that is no UAM file is told over the window.
    Form1.show();
    // "trallix FILE.uam", as a file manager's "Open with" calls it.
    if (arguments.file) {
        Form1.ChooseSourceFile(trallix::platform::PathFromUtf8(*arguments.file));
    }
    return QApplication::exec();
}
