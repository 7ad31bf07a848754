#include "AboutU.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

// The window is driven from inside its own modal loop: RunModal() queues the steps with
// QTimer::singleShot before calling ShowModal(). The test program runs on two offscreen screens
// of different sizes side by side, with window frames, so centring is checked against the whole
// desktop and the window's outer size (see main() below).
class AboutWindowTest : public QObject {
    Q_OBJECT

private:
    QWidget* mainWindow_ = nullptr;
    TAboutFrm* AboutFrm = nullptr; // made once, as start-up makes it; the main window owns it
    QPushButton* mainButton_ = nullptr;
    int mainClicks_ = 0;

    struct ModalRun {
        bool returned = false;     // ShowModal() came back
        bool timedOut = false;     // the watchdog had to close the window
        bool closedByTest = false; // the steps closed it
    };

    // Shows `window` modally; `whileOpen` runs at the first event of its loop. Unless told
    // not to, the steps end by closing the window as its title-bar button would. A watchdog
    // closes it after five seconds so a fault fails the test instead of hanging it.
    static ModalRun RunModal(TAboutFrm& window, const std::function<void()>& whileOpen,
                             bool closeAfterwards = true) {
        ModalRun run;
        QTimer::singleShot(0, &window, [&] {
            if (whileOpen) whileOpen();
            if (closeAfterwards && window.isVisible()) {
                run.closedByTest = true;
                window.close();
            }
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &window, [&] {
            run.timedOut = true;
            window.close();
        });
        watchdog.start(5000);
        window.ShowModal();
        run.returned = true;
        return run;
    }

    // Through the window system's input path, where a modal window blocks the others (the
    // widget overload of QTest::mouseClick delivers straight to the widget).
    void ClickMainButton() {
        QTest::mouseClick(mainWindow_->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          mainButton_->geometry().center());
    }

    static QRect Desktop() {
        QRect desktop;
        for (const QScreen* screen : QGuiApplication::screens())
            desktop |= screen->geometry();
        return desktop;
    }

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QCOMPARE(Desktop(), QRect(0, 0, 2304, 1024));

        mainWindow_ = new QWidget;
        mainWindow_->setWindowTitle(QStringLiteral("Kelvane Numbrel"));
        mainWindow_->setGeometry(227, 71, 452, 436);
        mainButton_ = new QPushButton(QStringLiteral("About"), mainWindow_);
        mainButton_->setGeometry(0, 0, 49, 48);
        connect(mainButton_, &QPushButton::clicked, this, [this] { ++mainClicks_; });
        mainWindow_->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow_));

        AboutFrm = new TAboutFrm(mainWindow_);
    }

    void cleanupTestCase() { delete mainWindow_; }

    void createdHidden() {
        QVERIFY(AboutFrm);
        QVERIFY(!AboutFrm->isVisible());
        QCOMPARE(AboutFrm->parentWidget(), mainWindow_);
        QVERIFY(AboutFrm->isWindow());
    }

    void window() {
        TAboutFrm& w = *AboutFrm;
        QCOMPARE(w.windowTitle(), QStringLiteral("About Kelvane Numbrel"));
        QCOMPARE(w.size(), QSize(329, 299));
        QCOMPARE(w.minimumSize(), QSize(329, 299));
        QCOMPARE(w.maximumSize(), QSize(329, 299));
        QCOMPARE(w.font().pixelSize(), 11);
        QVERIFY(!w.font().bold());

        const Qt::WindowFlags flags = w.windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));

        QCOMPARE(w.windowIcon().pixmap(32, 32).size(), QSize(32, 32));
        QVERIFY(w.GroupBox1->title().isEmpty());
        for (const QWidget* child : w.findChildren<QWidget*>())
            QVERIFY2(child->toolTip().isEmpty(), qPrintable(child->objectName()));
    }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QSize>("size"); // invalid: sized to its text
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");

        const QString window = QStringLiteral("AboutFrm");
        const QString box = QStringLiteral("GroupBox1");
        QTest::newRow("Image1") << "Image1" << window << QPoint(0, 0) << QSize(329, 201) << "" << 11
                                << false;
        QTest::newRow("GroupBox1")
            << "GroupBox1" << window << QPoint(0, 208) << QSize(329, 89) << "" << 11 << false;
        QTest::newRow("Label1") << "Label1" << box << QPoint(64, 8) << QSize()
                                << "Kelvane Numbrel 1.1" << 16 << true;
        QTest::newRow("Label2") << "Label2" << box << QPoint(6, 40) << QSize()
                                << "Suggestions/Buggs:" << 11 << true;
        QTest::newRow("Label3") << "Label3" << box << QPoint(6, 64) << QSize() << "Updates:" << 11
                                << true;
        QTest::newRow("Label4") << "Label4" << box << QPoint(126, 40) << QSize()
                                << "numbrel@kelvane.example" << 11 << false;
        QTest::newRow("Label5") << "Label5" << box << QPoint(126, 64) << QSize()
                                << "https://kelvane.example/numbrel" << 11 << false;
        QTest::newRow("Image2") << "Image2" << box << QPoint(293, 8) << QSize(33, 33) << "" << 11
                                << false;
    }

    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, parentName);
        QFETCH(QPoint, pos);
        QFETCH(QSize, size);
        QFETCH(QString, text);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);

        auto* control = AboutFrm->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget()->objectName(), parentName);
        QCOMPARE(control->pos(), pos);
        if (size.isValid()) QCOMPARE(control->size(), size);
        QCOMPARE(control->font().pixelSize(), pixelSize);
        QCOMPARE(control->font().bold(), bold);

        if (auto* label = qobject_cast<QLabel*>(control)) {
            QCOMPARE(label->text(), text);
            if (!text.isEmpty()) {
                QCOMPARE(label->textFormat(), Qt::PlainText);
                QCOMPARE(label->textInteractionFlags(), Qt::NoTextInteraction);
                // Sized to its text, and the text fits inside the group box.
                QCOMPARE(label->size(), label->sizeHint());
                QVERIFY2(label->geometry().right() < AboutFrm->GroupBox1->width(),
                         qPrintable(QString::number(label->geometry().right())));
            }
        }
    }

    void pictures() {
        // Natural size from the top-left corner: neither stretched nor centred.
        for (QLabel* box : {AboutFrm->Image1, AboutFrm->Image2}) {
            QVERIFY(!box->hasScaledContents());
            QCOMPARE(box->alignment(), Qt::AlignLeft | Qt::AlignTop);
            QCOMPARE(box->margin(), 0);
            QCOMPARE(box->indent(), -1);
            QCOMPARE(box->frameShape(), QFrame::NoFrame);
        }
        QCOMPARE(AboutFrm->Image1->pixmap().size(), QSize(329, 199));
        QCOMPARE(AboutFrm->Image2->pixmap().size(), QSize(32, 32));

        // The banner leaves a strip of window background; the picture boxes and the addresses
        // do not run into each other.
        const QRect groupBox = AboutFrm->GroupBox1->geometry();
        QVERIFY(!AboutFrm->Image1->geometry().intersects(groupBox));
        QVERIFY(!AboutFrm->Label4->geometry().intersects(AboutFrm->Image2->geometry()));
        QVERIFY(!AboutFrm->Label1->geometry().intersects(AboutFrm->Image2->geometry()));
        const char* narrowFace = "captions run into the addresses: a narrow sans-serif face "
                                 "(Debian fonts-liberation2) is missing";
        QVERIFY2(AboutFrm->Label2->geometry().right() < AboutFrm->Label4->x(), narrowFace);
        QVERIFY2(AboutFrm->Label3->geometry().right() < AboutFrm->Label5->x(), narrowFace);
    }

    // Runs on a fresh window, as only the first showing of a window places it.
    void firstShowingCentresOnDesktop() {
        TAboutFrm window(mainWindow_);
        QRect outer;
        QMargins frame;
        const ModalRun run = RunModal(window, [&] {
            outer = window.frameGeometry();
            frame = window.windowHandle()->frameMargins();
        });
        QVERIFY(!run.timedOut);
        QVERIFY(!frame.isNull()); // the outer size really differs from the client size
        QCOMPARE(outer.size(), QSize(329, 299).grownBy(frame));
        const QRect desktop = Desktop();
        QCOMPARE(outer.topLeft(), QPoint((desktop.width() - outer.width()) / 2,
                                         (desktop.height() - outer.height()) / 2));
    }

    void laterShowingKeepsMovedPlace() {
        QPointer<TAboutFrm> window = AboutFrm;
        QPoint first;
        RunModal(*window, [&] {
            first = window->pos();
            window->move(60, 500); // as the user drags it
        });
        QVERIFY(window);
        QVERIFY(!window->isVisible());
        QVERIFY(first != QPoint(60, 500));

        QPoint second;
        const ModalRun run = RunModal(*window, [&] { second = window->pos(); });
        QVERIFY(!run.timedOut);
        QCOMPARE(second, QPoint(60, 500));
        QVERIFY(window); // shown again, never destroyed and made anew
        QVERIFY(!window->isVisible());
    }

    void keysDoNotClose_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void keysDoNotClose() {
        QFETCH(int, key);
        bool openAfterKey = false;
        const ModalRun run = RunModal(*AboutFrm, [&] {
            QTest::keyClick(AboutFrm, Qt::Key(key));
            if (QWidget* focus = QApplication::focusWidget()) QTest::keyClick(focus, Qt::Key(key));
            QCoreApplication::processEvents();
            openAfterKey = AboutFrm->isVisible();
        });
        QVERIFY(openAfterKey);
        QVERIFY(run.closedByTest);
        QVERIFY(!run.timedOut);
    }

    void clicksInsideDoNotClose() {
        bool open = false;
        RunModal(*AboutFrm, [&] {
            for (QWidget* target :
                 {static_cast<QWidget*>(AboutFrm->Image1), static_cast<QWidget*>(AboutFrm->Label4),
                  static_cast<QWidget*>(AboutFrm->Image2)})
                QTest::mouseClick(target, Qt::LeftButton);
            QCoreApplication::processEvents();
            open = AboutFrm->isVisible();
        });
        QVERIFY(open);
    }

    void mainWindowTakesNoInputWhileOpen() {
        mainClicks_ = 0;
        QWidget* modal = nullptr;
        const ModalRun run = RunModal(*AboutFrm, [&] {
            modal = QApplication::activeModalWidget();
            ClickMainButton();
            QCoreApplication::processEvents();
        });
        QVERIFY(!run.timedOut);
        QCOMPARE(modal, AboutFrm);
        QCOMPARE(mainClicks_, 0);

        // The same click reaches the main window once the About window is closed.
        ClickMainButton();
        QCOMPARE(mainClicks_, 1);
    }

    void closesItselfWhenApplicationEnding() {
        TAboutFrm ending(mainWindow_);
        ending.setApplicationEnding(true);
        QVERIFY(ending.applicationEnding());
        const ModalRun run = RunModal(ending, nullptr, false);
        QVERIFY(run.returned);
        QVERIFY(!run.timedOut);
        QVERIFY(!ending.isVisible());

        // The flag is that window's: another About window opens normally.
        QVERIFY(!AboutFrm->applicationEnding());
        bool open = false;
        RunModal(*AboutFrm, [&] {
            QCoreApplication::processEvents();
            open = AboutFrm->isVisible();
        });
        QVERIFY(open);
    }

    void hiddenWhenEventLoopsQuit() {
        // A quit of the event loops also ends the modal loop; the window must not stay up.
        const ModalRun run = RunModal(
            *AboutFrm, [] { QCoreApplication::exit(0); }, false);
        QVERIFY(!run.timedOut);
        QVERIFY(!AboutFrm->isVisible());
    }
};

int main(int argc, char** argv) {
    // Two screens of different sizes side by side, and window frames, on the offscreen
    // platform.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 2;
    file.write(R"({
  "windowFrameMargins": true,
  "screens": [
    {"name": "Left", "x": 0, "y": 0, "width": 1024, "height": 768,
     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "Right", "x": 1024, "y": 0, "width": 1280, "height": 1024,
     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
  ]
})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());

    QApplication app(argc, argv);
    AboutWindowTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_aboutwindow.moc"
