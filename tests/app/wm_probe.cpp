// The program's two windows on a real X display, for tst_windowmanager: shows the main window
// as start-up does, then, once the window manager has framed it, the About window as the
// About command does, and writes both windows' ids to standard output ("main <id>",
// "about <id>"). Everything closes when standard input ends.
#include "AboutU.h"
#include "MainU.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    numbrel::TForm1 Form1;
    TAboutFrm AboutFrm(&Form1);
    Form1.setAboutWindow(&AboutFrm);
    Form1.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) return;
        input.setEnabled(false);
        if (AboutFrm.isVisible()) AboutFrm.close();
        QCoreApplication::exit(0);
    });

    // A user reaches the About button only after the main window has its frame.
    QElapsedTimer waited;
    waited.start();
    QTimer framed;
    QObject::connect(&framed, &QTimer::timeout, &app, [&] {
        const QWindow* window = Form1.windowHandle();
        if ((!window || window->frameMargins().isNull()) && waited.elapsed() < 5000) return;
        framed.stop();
        QTimer::singleShot(0, &AboutFrm, [&] {
            std::printf("main %llu\nabout %llu\n", static_cast<unsigned long long>(Form1.winId()),
                        static_cast<unsigned long long>(AboutFrm.winId()));
            std::fflush(stdout);
        });
        Form1.AboutBtn->click(); // returns once the About window is closed
    });
    framed.start(50);

    return app.exec();
}
