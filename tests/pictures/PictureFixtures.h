/*
 * Makes test pictures and turns them into bytes and back. Scene draws a reproducible photo-like
 * picture from a seed; Recoloured maps each pixel through a function, which Clamped helps write by
 * rounding and clamping components; Encoded writes an image to a byte array in a named format, and
 * Decoded reads one back. Nothing touches the disk; callers write the bytes where they need them.
 */
#pragma once

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <functional>
#include <random>

namespace cdk::test {

// A picture with a photo's kind of content: a lit background and overlapping soft shapes of
// several colours, laid out anew for each `seed`.
inline QImage Scene(unsigned seed, QSize size = QSize(640, 480))
{
    // A fixed seed gives the same sequence of draws, so equal seeds and sizes draw the same
    // picture with the same standard library; pick's bounds are both inclusive.
    std::mt19937 random(seed);
    const auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The light's centre falls anywhere in the picture with a radius of the full width, fading
    // from a bright colour (each part 120 to 255) to a dark one (0 to 100).
    QRadialGradient light(pick(0, size.width()), pick(0, size.height()), size.width());
    light.setColorAt(0, QColor(pick(120, 255), pick(120, 255), pick(120, 255)));
    light.setColorAt(1, QColor(pick(0, 100), pick(0, 100), pick(0, 100)));
    painter.fillRect(image.rect(), light);
    painter.setPen(Qt::NoPen);
    // Twelve shapes, ellipses on even turns and rectangles on odd ones, each mostly opaque (alpha
    // 160 to 255); a box may start up to an eighth of a side beyond the top or left and spans an
    // eighth to half of each side.
    for (int shape = 0; shape < 12; ++shape) {
        painter.setBrush(QColor(pick(0, 255), pick(0, 255), pick(0, 255), pick(160, 255)));
        const QRect box(pick(-size.width() / 8, size.width()), pick(-size.height() / 8, size.height()),
                        pick(size.width() / 8, size.width() / 2), pick(size.height() / 8, size.height() / 2));
        if (shape % 2 == 0)
            painter.drawEllipse(box);
        else
            painter.drawRect(box);
    }
    return image;
}

// Each pixel's components through `change`, each clamped to 0 to 255.
inline QImage Recoloured(const QImage &image, const std::function<QRgb(int r, int g, int b)> &change)
{
    // Converting to RGB32 first makes every scanline an array of QRgb, whatever the input's
    // format.
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = change(qRed(line[x]), qGreen(line[x]), qBlue(line[x]));
    }
    return out;
}

inline QRgb Clamped(double r, double g, double b)
{
    // Adds 0.5 and truncates, then clamps: 254.6 gives 255, and -3 becomes -2.5, truncated to -2,
    // clamped to 0.
    const auto level = [](double value) { return std::clamp(int(value + 0.5), 0, 255); };
    return qRgb(level(r), level(g), level(b));
}

inline QByteArray Encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // The default quality of -1 leaves the writer's own default.
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

inline QImage Decoded(const QByteArray &bytes)
{
    QImage image;
    // Bytes that cannot be decoded leave a null image, which callers test with isNull.
    image.loadFromData(bytes);
    return image;
}

} // namespace cdk::test
