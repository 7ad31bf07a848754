// The main window under other desktops' colours: every text the window paints navy keeps a
// readable contrast with what is behind it, and the tool-bar pictures stay visible.
#include "AboutU.h"
#include "MainU.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QColor kNavy(0, 0, 128);

double Luminance(QRgb rgb) {
    auto linear = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of the area have: what the text or picture stands on.
QRgb Background(const QImage& area) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            ++counts[area.pixel(x, y) | 0xff000000];
    return std::max_element(counts.begin(), counts.end()).key();
}

// A dark colour scheme as desktops ship it (the "darker" scheme of the Qt settings tools).
QPalette DarkPalette() {
    QPalette dark(QColor(53, 53, 53), QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Base, QColor(42, 42, 42));
    dark.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    return dark;
}

struct OpenGroupBox : QGroupBox {
    using QGroupBox::initStyleOption;
};
struct OpenCheckBox : QCheckBox {
    using QCheckBox::initStyleOption;
};

// Where a control paints its navy text, in the window's coordinates.
QRect TextArea(const numbrel::TForm1& form, const QWidget* control) {
    QRect area = control->rect();
    if (auto* box = qobject_cast<const QGroupBox*>(control)) {
        QStyleOptionGroupBox option;
        (box->*(&OpenGroupBox::initStyleOption))(&option);
        area = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel,
                                            box);
    } else if (auto* check = qobject_cast<const QCheckBox*>(control)) {
        QStyleOptionButton option;
        (check->*(&OpenCheckBox::initStyleOption))(&option);
        area = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
    }
    return QRect(control->mapTo(&form, area.topLeft()), area.size());
}

} // namespace

class WindowLookTest : public QObject {
    Q_OBJECT

private:
    QPalette light_;
    QList<int> lightVisible_; // per tool-bar picture, on the light desktop

    static QList<QWidget*> NavyTexts(const numbrel::TForm1& form) {
        return {form.GroupBox1, form.GroupBox2, form.GroupBox3, form.GroupBox4,
                form.FastCb,    form.SlowCb,    form.Label1,    form.Label2};
    }

    static QList<int> VisiblePixels(const numbrel::TForm1& form, const QImage& shot) {
        QList<int> counts;
        for (const QToolButton* button :
             {form.OpenBtn, form.ClearBtn, form.StartBtn, form.StopBtn, form.QuickPickBtn,
              form.SaveBtn, form.PrintBtn, form.AboutBtn, form.ExitBtn}) {
            const QImage pixels =
                shot.copy(QRect(button->mapTo(&form, QPoint(3, 3)), QSize(42, 42)));
            const QRgb behind = Background(pixels);
            int visible = 0;
            for (int y = 0; y < pixels.height(); ++y)
                for (int x = 0; x < pixels.width(); ++x)
                    visible += Contrast(pixels.pixel(x, y), behind) >= 3.0;
            counts << visible;
        }
        return counts;
    }

    void CheckReadable(numbrel::TForm1& form, const QImage& shot, bool pictures = true) {
        for (const QWidget* control : NavyTexts(form)) {
            const QRect area = TextArea(form, control);
            QVERIFY2(!area.isEmpty(), qPrintable(control->objectName()));
            const QImage pixels = shot.copy(area);
            const QRgb behind = Background(pixels);
            // The text's own colour is navy, and the most strongly drawn pixel shows it.
            QCOMPARE(control->palette().color(QPalette::WindowText), kNavy);
            double strongest = 0;
            for (int y = 0; y < pixels.height(); ++y)
                for (int x = 0; x < pixels.width(); ++x)
                    strongest = std::max(strongest, Contrast(pixels.pixel(x, y), behind));
            const QString what = QStringLiteral("%1: navy on #%2, strongest text pixel %3")
                                     .arg(control->objectName())
                                     .arg(behind & 0xffffff, 6, 16, QLatin1Char('0'))
                                     .arg(strongest);
            QVERIFY2(Contrast(kNavy.rgb(), behind) >= 4.5, qPrintable(what));
            QVERIFY2(strongest >= 4.5, qPrintable(what));
        }
        // Every picture of the tool bar stands out from the bar as well as on a light desktop
        // (counted in pixels of the 3:1 contrast asked of shapes).
        if (!pictures) return;
        const QList<int> visible = VisiblePixels(form, shot);
        for (int i = 0; i < visible.size(); ++i)
            QVERIFY2(visible[i] >= lightVisible_[i] * 9 / 10,
                     qPrintable(QStringLiteral("picture %1: %2 pixels stand out, %3 on light")
                                    .arg(i)
                                    .arg(visible[i])
                                    .arg(lightVisible_[i])));
    }

private slots:
    void initTestCase() {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        light_ = QApplication::palette();
        QVERIFY(Contrast(light_.color(QPalette::Window).rgb(), kNavy.rgb()) > 4.5);
        numbrel::TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        lightVisible_ = VisiblePixels(form, form.grab().toImage());
        QCOMPARE(lightVisible_.size(), 9);
        QVERIFY(lightVisible_.last() > 42 * 42 / 8); // the dark Exit picture
    }

    void cleanup() { QApplication::setPalette(light_); }

    void darkThemeFromTheStart() {
        QApplication::setPalette(DarkPalette());
        numbrel::TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        CheckReadable(form, form.grab().toImage());
        // The face behind the navy texts is a light desktop's, for the whole window.
        QCOMPARE(form.palette().color(QPalette::Window), QColor(240, 240, 240));
        QCOMPARE(form.palette().color(QPalette::WindowText), QColor(Qt::black));

        // For the documentation: the main window beside the About window, which takes the
        // theme's own colours, on the theme's background.
        const QByteArray dir = qgetenv("NUMBREL_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            TAboutFrm about(&form);
            const QPixmap main = form.grab(), side = about.grab();
            QImage both(main.width() + side.width() + 36, main.height() + 24, QImage::Format_RGB32);
            both.fill(DarkPalette().color(QPalette::Window).darker(150));
            QPainter painter(&both);
            painter.drawPixmap(12, 12, main);
            painter.drawPixmap(main.width() + 24, 12, side);
            painter.end();
            both.save(QString::fromLocal8Bit(dir) + QStringLiteral("/screenshot-dark.png"));
        }
    }

    void darkThemeWhileShown() {
        numbrel::TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QApplication::setPalette(DarkPalette());
        QCoreApplication::processEvents();
        CheckReadable(form, form.grab().toImage());

        // Back to the light theme: its own colours again.
        QApplication::setPalette(light_);
        QCoreApplication::processEvents();
        QCOMPARE(form.palette().color(QPalette::Window), light_.color(QPalette::Window));
        CheckReadable(form, form.grab().toImage());
    }

    // Light themes keep their own face colour; only faces navy cannot be read on change.
    void faceColour_data() {
        QTest::addColumn<QColor>("face");
        QTest::addColumn<bool>("kept");
        QTest::newRow("fusion light") << QColor(239, 239, 239) << true;
        QTest::newRow("bluish light") << QColor(239, 240, 241) << true;
        QTest::newRow("classic grey") << QColor(192, 192, 192) << true;
        QTest::newRow("mid grey") << QColor(128, 128, 128) << false;
        QTest::newRow("dark") << QColor(53, 53, 53) << false;
        QTest::newRow("black") << QColor(0, 0, 0) << false;
    }

    void faceColour() {
        QFETCH(QColor, face);
        QFETCH(bool, kept);
        QApplication::setPalette(QPalette(face));
        numbrel::TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.palette().color(QPalette::Window), kept ? face : QColor(240, 240, 240));
        QCOMPARE(form.palette().color(QPalette::Button), kept ? face : QColor(240, 240, 240));
        // A light theme's own face may show the pictures less well; it is the user's choice.
        CheckReadable(form, form.grab().toImage(), !kept);
    }
};

QTEST_MAIN(WindowLookTest)
#include "tst_windowlook.moc"
