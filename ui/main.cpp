#include "Unit1.h"

#include "app_identity.h"

#include <QApplication>
#include <QIcon>
#include <QStringList>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("trallix"));
    // Lets the desktop find the icon and the "Open with" entry of trallix.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("trallix"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/trallix/trallix.png")));

    trallix::TForm1 Form1;
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(trallix::kApplicationTitle));

    // "trallix FILE.uam", as a file manager's "Open with" calls it.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) {
        Form1.ChooseSourceFile(arguments.at(1));
    }
    Form1.show();
    return QApplication::exec();
}
