#include "ImageDifference.h"
#include "NumbrelPictures.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QtEndian>

// The pictures are compiled into a static library; these tests run in an executable that only
// links it, so they also show that the resources are registered without any init call.
class PicturesTest : public QObject {
    Q_OBJECT

private:
    struct PngHeader {
        int width = 0;
        int height = 0;
        int bitDepth = 0;
        int colourType = 0;
        int paletteEntries = 0; // from the PLTE chunk, 0 when there is none
    };

    // Reads the header fields straight from the file, as the image loaders hide them.
    static PngHeader ReadPngHeader(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray data = file.readAll();
        if (!data.startsWith("\x89PNG\r\n\x1a\n") || data.size() < 33) return {};
        PngHeader header;
        const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
        header.width = int(qFromBigEndian<quint32>(bytes + 16));
        header.height = int(qFromBigEndian<quint32>(bytes + 20));
        header.bitDepth = bytes[24];
        header.colourType = bytes[25];
        for (qsizetype pos = 8; pos + 8 <= data.size();) {
            const auto length = qsizetype(qFromBigEndian<quint32>(bytes + pos));
            if (data.mid(pos + 4, 4) == "PLTE") header.paletteEntries = int(length / 3);
            pos += 12 + length;
        }
        return header;
    }

private slots:
    void toolBarPictures_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        const char* names[] = {"open", "clear", "start", "stop", "quickpick",
                               "save", "print", "about", "exit"};
        for (int i = 0; i < 9; ++i)
            QTest::newRow(names[i]) << i << QString::fromLatin1(names[i]);
    }

    void toolBarPictures() {
        QFETCH(int, index);
        QFETCH(QString, name);
        const QStringList paths = numbrel::pictures::ToolBarPictures();
        QCOMPARE(paths.size(), 9);
        QCOMPARE(paths.at(index), QStringLiteral(":/toolbar/%1.png").arg(name));

        const QPixmap pixmap(paths.at(index));
        QVERIFY(!pixmap.isNull());
        QCOMPARE(pixmap.size(), QSize(42, 42));
        QVERIFY(pixmap.hasAlphaChannel());

        // The mask is really used: the corners are see-through and the middle is not empty.
        const QImage image = pixmap.toImage();
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(41, 0)), 0);
        int opaque = 0;
        for (int y = 0; y < 42; ++y)
            for (int x = 0; x < 42; ++x)
                opaque += qAlpha(image.pixel(x, y)) == 255;
        QVERIFY2(opaque > 42 * 42 / 5, qPrintable(QString::number(opaque)));
    }

    void programIcon() {
        const QString path = QLatin1String(numbrel::pictures::ProgramIcon);
        QCOMPARE(path, QStringLiteral(":/numbrel.png"));
        const QPixmap pixmap(path);
        QVERIFY(!pixmap.isNull());
        QCOMPARE(pixmap.size(), QSize(32, 32));
        QVERIFY(pixmap.hasAlphaChannel());

        const PngHeader header = ReadPngHeader(path);
        QCOMPARE(header.colourType, 3); // indexed
        QVERIFY(header.bitDepth <= 4);
        QVERIFY(header.paletteEntries >= 2 && header.paletteEntries <= 16);

        const QImage image(path);
        QVERIFY(image.colorCount() <= 16);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(16, 16)), 255);
    }

    void banner() {
        const QString path = QLatin1String(numbrel::pictures::Banner);
        QCOMPARE(path, QStringLiteral(":/banner.png"));
        const QPixmap pixmap(path);
        QVERIFY(!pixmap.isNull());
        QCOMPARE(pixmap.size(), QSize(329, 199));
        QVERIFY(!pixmap.hasAlphaChannel());

        const PngHeader header = ReadPngHeader(path);
        QCOMPARE(header.colourType, 2); // true colour, no alpha
        QCOMPARE(header.bitDepth, 8);   // 3 x 8 = 24 bits per pixel
    }

    // Every picture the windows show has a twin of twice the pixels, of the same art; at one
    // pixel per pixel the picture itself is shown, unchanged.
    void twins_data() {
        QTest::addColumn<QString>("path");
        for (const QString& path : numbrel::pictures::ToolBarPictures())
            QTest::newRow(qPrintable(path)) << path;
        QTest::newRow("banner") << QString::fromLatin1(numbrel::pictures::Banner);
        QTest::newRow("icon") << QString::fromLatin1(numbrel::pictures::ProgramIcon);
    }

    void twins() {
        QFETCH(QString, path);
        const QImage single = QImage(path).convertToFormat(QImage::Format_ARGB32);
        const QString twinPath = numbrel::pictures::DoubleDensityPath(path);
        QCOMPARE(twinPath,
                 QString(path).replace(QStringLiteral(".png"), QStringLiteral("@2x.png")));
        const QImage twin = QImage(twinPath).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(twin.size(), single.size() * 2);
        QCOMPARE(twin.hasAlphaChannel(), single.hasAlphaChannel());

        // (compared as the screen takes them, with premultiplied alpha)
        const QImage shown = numbrel::pictures::PictureAt(path, 1.0).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(shown, single.convertToFormat(QImage::Format_ARGB32_Premultiplied));

        const QImage down =
            twin.scaled(single.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double perPixel = meanPixelDifference(single, down);
        QVERIFY2(perPixel < 40, qPrintable(QString::number(perPixel)));
    }

    // The desktop icons are not compiled in; they wait in the source tree for packaging.
    void desktopIcons_data() {
        QTest::addColumn<int>("size");
        for (int size : {48, 64, 128, 256})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }

    void desktopIcons() {
        QFETCH(int, size);
        const QString path =
            QStringLiteral(NUMBREL_RESOURCES_DIR "/icons/hicolor/%1x%1/apps/numbrel.png").arg(size);
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(image.hasAlphaChannel());
        QVERIFY(QFile::exists(QStringLiteral(NUMBREL_RESOURCES_DIR "/numbrel.svg")));
    }
};

QTEST_MAIN(PicturesTest)
#include "tst_pictures.moc"
