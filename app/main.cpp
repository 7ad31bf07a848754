#include "AboutU.h"
#include "MainU.h"
#include "NumbrelError.h"
#include "NumbrelPictures.h"
#include "ProgramTitle.h"
#include "QtMessageBoxes.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>

namespace numbrel {
namespace {

// The last line of defence: a failure that escapes an event handler outside the commands
// (which report their own) is shown in the failure report, and the program goes on.
class NumbrelApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            report(numbrel::FailureMessage(std::current_exception()));
        }
        return false;
    }
    // The window the report belongs to.
    void setMainWindow(QWidget* window) { mainWindow_ = window; }

private:
    void report(const QString& message) {
        QtMessageBoxes boxes;
        boxes.failure(mainWindow_, applicationName(), numbrel::FailureReportText(message));
    }

    QPointer<QWidget> mainWindow_;
};

} // namespace
} // namespace numbrel

int main(int argc, char* argv[]) {
    numbrel::NumbrelApplication app(argc, argv);
    // The one source of the title: the failure reports and the task bar read it from here.
    app.setApplicationName(numbrel::ProgramTitle(QCoreApplication::applicationFilePath()));
    app.setDesktopFileName(QStringLiteral("za.kelvane.Numbrel")); // the installed launcher
    app.setWindowIcon(numbrel::pictures::ProgramIconSet());

    // The first window created: closing it ends the program. The About window goes first at
    // the end, before the main window it belongs to.
    numbrel::TForm1 Form1;
    TAboutFrm AboutFrm(&Form1);
    Form1.setAboutWindow(&AboutFrm);
    app.setMainWindow(&Form1);
    Form1.show();
    return app.exec();
}
