#include "Unit1.h"

#include "app/app_identity.h"
#include "platform/platform.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr const char* kUsage =
    "usage: trallix [FILE.uam]\n"
    "Opens the Trallix window, which converts a UAM waypoint file to GPX 1.1.\n"
    "FILE.uam is chosen as if picked with the \"Plik *.UAM\" button.\n"
    "\n"
    "  --help      show this help\n"
    "  --version   show the program's version\n"
    "\n"
    "uam2gpx converts files without a window.\n";

// Help and version need no display, so they are answered before Qt opens one.
std::optional<int> AnswerInformationOptions(int argc, char* argv[])
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", trallix::kApplicationTitle);
            return 0;
        }
    }
    return std::nullopt;
}

// The one file to choose at start, or nothing; an unknown option or a second
// file is a usage error. Qt has taken its own options out already.
std::optional<QString> StartFile(const QStringList& arguments, bool& usageError)
{
    std::optional<QString> file;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!optionsEnded && argument == QStringLiteral("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && argument.startsWith('-')) {
            std::fprintf(stderr, "trallix: unknown option %s\n%s", qPrintable(argument), kUsage);
            usageError = true;
        } else if (file) {
            std::fprintf(stderr, "trallix: one file at a time\n%s", kUsage);
            usageError = true;
        } else {
            file = argument;
        }
    }
    return file;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = AnswerInformationOptions(argc, argv)) {
        return *status;
    }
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

    bool usageError = false;
    const std::optional<QString> file = StartFile(QApplication::arguments(), usageError);
    if (usageError) {
        return 2;
    }

    trallix::TForm1 Form1;
    // "trallix FILE.uam", as a file manager's "Open with" calls it.
    if (file) {
        Form1.ChooseSourceFile(*file);
    }
    Form1.show();
    return QApplication::exec();
}
