// Both windows on a screen of higher density (QT_SCALE_FACTOR, 2 unless the environment
// says otherwise): the layout keeps its sizes in pixels, and every picture is shown from
// source pixels of the screen's own density, never blown up from the 1x pictures.
#include "AboutU.h"
#include "ImageDifference.h"
#include "MainU.h"
#include "NumbrelPictures.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

QImage Pixels(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage Pixels(const QString& path) {
    QImage image(path);
    image.setDevicePixelRatio(1);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

class HiDpiTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<numbrel::TForm1> form_;
    TAboutFrm* AboutFrm = nullptr; // the main window's child
    qreal ratio_ = 0;

    // A shown picture: the screen's density, the natural size in pixels and, at 2, exactly the
    // pixels of the picture's "@2x" twin.
    void CheckShown(const QPixmap& shown, const QString& path, const QSize& natural) {
        const QString what = QStringLiteral("%1 at %2").arg(path).arg(ratio_);
        QVERIFY2(!shown.isNull(), qPrintable(what));
        QCOMPARE(shown.devicePixelRatio(), ratio_);
        QCOMPARE(shown.deviceIndependentSize().toSize(), natural);
        QCOMPARE(shown.size(), natural * ratio_);
        const QString twin = numbrel::pictures::DoubleDensityPath(path);
        QVERIFY2(QImage(twin).size() == natural * 2, qPrintable(twin));
        if (ratio_ == 2) {
            QVERIFY2(Pixels(shown) == Pixels(twin), qPrintable(what));
        } else {
            // In between, drawn down from the twin rather than blown up from the 1x picture.
            const QImage down =
                Pixels(twin).scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const QImage up =
                Pixels(path).scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const QImage seen = Pixels(shown);
            QVERIFY2(meanPixelDifference(seen, down) < meanPixelDifference(seen, up),
                     qPrintable(what));
        }
    }

private slots:
    void initTestCase() {
        ratio_ = qApp->devicePixelRatio();
        QVERIFY2(ratio_ > 1, "the test runs at a scale factor above 1");
        form_ = std::make_unique<numbrel::TForm1>();
        AboutFrm = new TAboutFrm(form_.get());
        form_->setAboutWindow(AboutFrm);
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QCOMPARE(form_->devicePixelRatioF(), ratio_);
    }

    void cleanupTestCase() {
        form_.reset(); // and the About window it holds
    }

    void layoutInPixels() {
        QCOMPARE(form_->size(), QSize(452, 436));
        QCOMPARE(form_->Grid->geometry(), QRect(8, 16, 425, 153));
        QCOMPARE(form_->ExitBtn->geometry(), QRect(392, 4, 49, 48));
        QCOMPARE(AboutFrm->size(), QSize(329, 299));
    }

    void toolBarPictures() {
        const QStringList paths = numbrel::pictures::ToolBarPictures();
        const QList<QToolButton*> buttons = {form_->OpenBtn,  form_->ClearBtn,     form_->StartBtn,
                                             form_->StopBtn,  form_->QuickPickBtn, form_->SaveBtn,
                                             form_->PrintBtn, form_->AboutBtn,     form_->ExitBtn};
        for (int i = 0; i < buttons.size(); ++i) {
            QToolButton* button = buttons[i];
            QCOMPARE(button->iconSize(), QSize(42, 42));
            // What the button paints: its icon at its size, for its own density.
            CheckShown(button->icon().pixmap(button->iconSize(), button->devicePixelRatioF()),
                       paths[i], QSize(42, 42));
        }

        // The painted window holds the twin's pixels where the Exit picture sits.
        if (ratio_ == 2) {
            const QImage shot = form_->grab().toImage();
            QCOMPARE(shot.size(), QSize(904, 872));
            const QImage twin = Pixels(numbrel::pictures::DoubleDensityPath(paths[8]));
            const QPoint at = form_->ExitBtn->mapTo(form_.get(), QPoint(3, 3)) * 2;
            int same = 0, opaque = 0;
            for (int y = 0; y < 84; ++y)
                for (int x = 0; x < 84; ++x) {
                    if (qAlpha(twin.pixel(x, y)) < 255) continue;
                    ++opaque;
                    same += (shot.pixel(at.x() + x, at.y() + y) | 0xff000000) == twin.pixel(x, y);
                }
            QVERIFY2(same > opaque * 9 / 10,
                     qPrintable(QStringLiteral("%1 of %2").arg(same).arg(opaque)));
            const QByteArray dir = qgetenv("NUMBREL_SCREENSHOT_DIR");
            if (!dir.isEmpty()) shot.save(QString::fromLocal8Bit(dir) + "/screenshot-2x.png");
        }
    }

    void aboutPictures() {
        bool checked = false;
        QTimer::singleShot(0, AboutFrm, [&] {
            CheckShown(AboutFrm->Image1->pixmap(), QLatin1String(numbrel::pictures::Banner),
                       QSize(329, 199));
            CheckShown(AboutFrm->Image2->pixmap(), QLatin1String(numbrel::pictures::ProgramIcon),
                       QSize(32, 32));
            checked = true;
            const QByteArray dir = qgetenv("NUMBREL_SCREENSHOT_DIR");
            if (!dir.isEmpty() && ratio_ == 2)
                AboutFrm->grab().save(QString::fromLocal8Bit(dir) + "/screenshot-about-2x.png");
            AboutFrm->close();
        });
        AboutFrm->ShowModal();
        QVERIFY(checked);
    }

    // Every size the package installs, the 32 in its 16 colours.
    void windowIcon() {
        for (const QIcon& icon : {form_->windowIcon(), AboutFrm->windowIcon()}) {
            QCOMPARE(icon.availableSizes(),
                     (QList<QSize>{{32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
            for (const QSize& size : icon.availableSizes()) {
                const QPixmap pixmap = icon.pixmap(size, 1.0);
                QCOMPARE(pixmap.size(), size);
                QVERIFY(Pixels(pixmap).pixel(size.width() / 2, size.height() / 2) != 0);
            }
            QCOMPARE(Pixels(icon.pixmap(QSize(32, 32), 1.0)),
                     Pixels(QLatin1String(numbrel::pictures::ProgramIcon)));
        }
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    HiDpiTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidpi.moc"
