#pragma once

#include <QImage>

#include <cstdlib>

// How far apart two images of the same size are: the mean over their pixels of the summed
// absolute differences of red, green, blue and alpha (0 when equal, at most 1020).
inline double meanPixelDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    return sum / (a.width() * a.height());
}
