#include "AboutU.h"
#include "MainU.h"
#include "NumbrelError.h"
#include "NumbrelPictures.h"
#include "ProgramTitle.h"
#include "QtMessageBoxes.h"

#include <QApplication>
#include <QIcon>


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

private:
    void report(const QString& message) {
        QtMessageBoxes boxes;
        boxes.failure(Form1, applicationName(), numbrel::FailureReportText(message));
    }
};

} // namespace

int main(int argc, char* argv[]) {
    NumbrelApplication app(argc, argv);
    app.setApplicationName(ProgramTitle(QCoreApplication::applicationFilePath()));
    app.setDesktopFileName(QStringLiteral("za.kelvane.Numbrel")); // the installed launcher
    app.setWindowIcon(numbrel::pictures::ProgramIconSet());

    Form1 = new TForm1; // the first window created: closing it ends the program
    AboutFrm = new TAboutFrm(Form1);
    Form1->show();
    app.exec();

    delete AboutFrm; // the About window first, then the main window it belongs to
    AboutFrm = nullptr;
    delete Form1;
    Form1 = nullptr;
    MainUnit.NumberList.clear();
    MainUnit.StartDir.clear();
    return 0;
}
