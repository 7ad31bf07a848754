#include "NumbrelPictures.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPainter>

namespace numbrel::pictures {

QStringList ToolBarPictures() {
    return {
        QStringLiteral(":/toolbar/open.png"),      QStringLiteral(":/toolbar/clear.png"),
        QStringLiteral(":/toolbar/start.png"),     QStringLiteral(":/toolbar/stop.png"),
        QStringLiteral(":/toolbar/quickpick.png"), QStringLiteral(":/toolbar/save.png"),
        QStringLiteral(":/toolbar/print.png"),     QStringLiteral(":/toolbar/about.png"),
        QStringLiteral(":/toolbar/exit.png"),
    };
}

QString DoubleDensityPath(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? path + QStringLiteral("@2x")
                   : path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

namespace {

// Draws a picture at any density from the nearest of its two files: the file itself where a
// pixel is a pixel, the "@2x" twin where a pixel is two, and the twin smoothly scaled down
// for the densities in between (1.25, 1.5, ...), so nothing is ever blown up.
class PictureEngine final : public QIconEngine {
public:
    explicit PictureEngine(const QString& path) : path_(path) {}

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal) override {
        if (cached_.size() == size) return cached_;
        const QImage single(path_);
        QImage picture = single;
        if (size != single.size()) {
            const QImage twin(DoubleDensityPath(path_));
            picture = twin.isNull() || size.width() < single.width() ? single : twin;
            if (picture.size() != size)
                picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        picture.setDevicePixelRatio(1);
        cached_ = QPixmap::fromImage(picture);
        return cached_;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio = painter->device()->devicePixelRatio();
        QPixmap picture = scaledPixmap(rect.size() * ratio, mode, state, ratio);
        picture.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, picture);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QImageReader(path_).size()};
    }
    QString key() const override { return QStringLiteral("numbrel-picture"); }
    QIconEngine* clone() const override { return new PictureEngine(path_); }

private:
    QString path_;
    QPixmap cached_; // the last size asked for: a window asks for one size again and again
};

} // namespace

QIcon Picture(const QString& path) {
    return QIcon(new PictureEngine(path));
}

QPixmap PictureAt(const QString& path, qreal ratio) {
    return Picture(path).pixmap(QImageReader(path).size(), ratio);
}

QIcon ProgramIconSet() {
    QIcon icon;
    for (const char* path : {ProgramIcon, ":/icons/48/numbrel.png", ":/numbrel@2x.png",
                             ":/icons/128/numbrel.png", ":/icons/256/numbrel.png"}) {
        // Added as plain pictures of their size, whatever density their names suggest.
        QImage image(QString::fromLatin1(path));
        image.setDevicePixelRatio(1);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace numbrel::pictures
