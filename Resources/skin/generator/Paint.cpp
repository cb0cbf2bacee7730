/*
 * Supplies the canvases, blur, grain, text outlines and colour mixing that pictures are painted
 * with, and writes the results as PNG files. Canvases hold premultiplied pixels, which Blurred and
 * AddGrain rely on; ForSaving turns them into straight alpha only at the end, on a copy.
 */
#include "Paint.h"

#include <QPainter>

#include <algorithm>
#include <random>
#include <vector>

QImage Canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage ForSaving(const QImage& canvas)
{
    QImage image = canvas.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The mask lowers each colour sample from 255 to 254 and keeps the alpha, so translucent
        // white is changed as well.
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] & 0x00FFFFFFu) == 0x00FFFFFFu)
                row[x] &= 0xFFFEFEFEu;
    }
    return image;
}

void Save(const QImage& canvas, const QString& path)
{
    // A failed write ends the program through qFatal, so callers get no result to check.
    if (!ForSaving(canvas).save(path, "PNG", 0))
        qFatal("cannot write %s", qPrintable(path));
}

namespace {

// Averages each row or column with a sliding sum instead of adding up the whole window for every
// pixel. Positions outside the line add nothing while the divisor stays 2 * radius + 1, so edges
// fade: with radius 1 and a line of 255s the first value is 510 / 3 = 170.
void BoxPass(const QImage& source, QImage& target, int radius, bool horizontal)
{
    const int w = source.width();
    const int h = source.height();
    const int outer = horizontal ? h : w;
    const int inner = horizontal ? w : h;
    std::vector<QRgb> line(inner);
    for (int o = 0; o < outer; ++o) {
        for (int i = 0; i < inner; ++i)
            line[i] = horizontal ? source.pixel(i, o) : source.pixel(o, i);
        long sum[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= inner)
                return;
            const QRgb p = line[i];
            sum[0] += sign * qAlpha(p), sum[1] += sign * qRed(p), sum[2] += sign * qGreen(p), sum[3] += sign * qBlue(p);
        };
        for (int i = -radius; i <= radius; ++i)
            add(i, 1);
        const long n = 2 * radius + 1;
        for (int i = 0; i < inner; ++i) {
            const QRgb p = qRgba(int(sum[1] / n), int(sum[2] / n), int(sum[3] / n), int(sum[0] / n));
            if (horizontal)
                target.setPixel(i, o, p);
            else
                target.setPixel(o, i, p);
            // The window moves on only after pixel i is written: the sample leaving on the left
            // goes out and the next on the right comes in.
            add(i - radius, -1);
            add(i + radius + 1, 1);
        }
    }
}

} // namespace

QImage Blurred(const QImage& image, int radius)
{
    QImage a = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage b = a;
    // Each pass goes from a to b by rows and back by columns, so the result ends in a.
    for (int pass = 0; pass < 3; ++pass) {
        BoxPass(a, b, radius, true);
        BoxPass(b, a, radius, false);
    }
    return a;
}

void AddGrain(QImage& canvas, const QPainterPath& path, int strength, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-strength, strength);
    const QRect box = path.boundingRect().toAlignedRect().intersected(canvas.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            // Drawn before the path test, so a pixel's noise depends on the seed and its place in
            // the box, not on how many earlier pixels lay inside the path.
            const int n = noise(random);
            if (!path.contains(QPointF(x + 0.5, y + 0.5)))
                continue;
            const QRgb p = canvas.pixel(x, y);
            const int a = qAlpha(p);
            // Noise is scaled by alpha, and the clamp keeps samples within 0 to a, as
            // premultiplied pixels require. With n = 10 and a = 128 the shift is 5.
            auto shift = [&](int c) { return std::clamp(c + n * a / 255, 0, a); };
            canvas.setPixel(x, y, qRgba(shift(qRed(p)), shift(qGreen(p)), shift(qBlue(p)), a));
        }
}

QFont PixelFont(const QString& family, int pixelSize, QFont::Weight weight, bool condensed)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    if (condensed)
        font.setStretch(QFont::SemiCondensed);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QPainterPath CentredText(const QString& text, const QFont& font, const QRectF& box)
{
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF ink = path.boundingRect();
    path.translate(box.center() - ink.center());
    return path;
}

// Linear in all four channels, alpha included: t = 0 gives a, t = 1 gives b.
QColor Mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}
