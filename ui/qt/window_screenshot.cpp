// Shows the main window as trallix starts it and saves what the screen shows
// of it as a PNG: trallix_screenshot OUT.png (run it on a real or virtual X display).
#include "Unit1.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: trallix_screenshot OUT.png\n");
        return 2;
    }
    trallix::TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    QTest::qWait(200);  // lets the first paint reach the screen
    const QPixmap shot = form.screen()->grabWindow(form.winId());
    if (!shot.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
