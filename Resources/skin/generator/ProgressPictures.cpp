/*
 * Paints the layers of a progress bar: the groove behind it, the fill, an overlay with gloss and
 * rounded ends, and the glowing head. The first three share one size, so they can lie exactly over
 * each other. The overlay also needs the finished skin, because it hides the bar's square corners
 * under a colour sampled from there.
 */
#include "Pictures.h"

#include "Layout.h"
#include "Paint.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace {

// The same size as Layout::FileProgress, beside which ProgressDecoration samples the skin.
constexpr int Width = 352;
constexpr int Height = 10;

} // namespace

QImage ProgressBackground()
{
    QImage image = Canvas(Width, Height);
    QPainter p(&image);
    QLinearGradient groove(0, 0, 0, Height);
    groove.setColorAt(0, QColor(44, 34, 22));
    groove.setColorAt(1, QColor(86, 70, 46));
    p.fillRect(image.rect(), groove);
    p.fillRect(QRect(0, 0, Width, 1), QColor(30, 22, 14));
    p.fillRect(QRect(0, Height - 1, Width, 1), QColor(178, 156, 112));
    // Seven marks, at 44, 88 and so on to 308, divide the 352 pixels into eight equal parts.
    for (int x = 44; x < Width; x += 44)
        p.fillRect(QRect(x, 2, 1, Height - 4), QColor(104, 86, 58));
    return image;
}

QImage ProgressBar(bool total)
{
    QImage image = Canvas(Width, Height);
    QPainter p(&image);
    QLinearGradient fill(0, 0, 0, Height);
    if (total) {
        fill.setColorAt(0, QColor(176, 250, 226));
        fill.setColorAt(0.35, QColor(52, 188, 160));
        fill.setColorAt(1, QColor(12, 84, 78));
    } else {
        fill.setColorAt(0, QColor(255, 236, 160));
        fill.setColorAt(0.35, QColor(236, 168, 56));
        fill.setColorAt(1, QColor(136, 72, 16));
    }
    p.fillRect(image.rect(), fill);
    p.setRenderHint(QPainter::Antialiasing);
    // Slanted bands give the moving bar some texture.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 22));
    // Each band is 6 wide with a gap of 6 and leans 12 to the right. The first runs from -10 at
    // the bottom to 2 at the top; one a step earlier would lie wholly outside the left edge.
    for (int x = -10; x < Width + 10; x += 12) {
        QPolygonF band;
        band << QPointF(x, Height) << QPointF(x + 6, Height) << QPointF(x + 12, 0) << QPointF(x + 6, 0);
        p.drawPolygon(band);
    }
    p.fillRect(QRect(0, 1, Width, 1), QColor(255, 255, 240, 90));
    return image;
}

QImage ProgressDecoration(const QImage& skin)
{
    QImage image = Canvas(Width, Height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gloss(0, 0, 0, Height);
    gloss.setColorAt(0, QColor(255, 255, 255, 70));
    gloss.setColorAt(0.45, QColor(255, 255, 255, 12));
    gloss.setColorAt(0.5, QColor(255, 255, 255, 0));
    gloss.setColorAt(1, QColor(0, 0, 0, 30));
    p.fillRect(image.rect(), gloss);
    // Round the ends: outside the rounded groove the plaque shows, inside a dark rim.
    QPainterPath outside;
    outside.addRect(QRectF(0, 0, Width, Height));
    QPainterPath groove;
    groove.addRoundedRect(QRectF(0, 0, Width, Height), 4, 4);
    // Source mode replaces the gloss already painted in the corners; blending over it would tint
    // the plaque's colour.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setPen(Qt::NoPen);
    // This is skin pixel (91, 392), two left of the bar and halfway down, so the skin must be in
    // window coordinates and already have its plaque.
    const QColor plaque = skin.pixelColor(Layout::FileProgress.left() - 2, Layout::FileProgress.top() + 5);
    p.setBrush(QColor(plaque.red(), plaque.green(), plaque.blue()));
    p.drawPath(outside.subtracted(groove));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(52, 38, 22, 200), 1));
    // The half-pixel inset centres the 1-pixel pen on the outermost pixels, so the rim is not cut
    // off.
    p.drawRoundedRect(QRectF(0.5, 0.5, Width - 1, Height - 1), 4, 4);
    return image;
}

QImage ProgressPeak(bool total)
{
    // The bar ends 53 pixels into the picture (peak offset -19 on a 69-pixel picture):
    // a bright head there, a fading trail behind it.
    constexpr int PeakWidth = 69;
    constexpr double Head = 53;
    // Colour and alpha are computed separately here, so the pixels are written as straight alpha
    // and premultiplied only on return.
    QImage image(PeakWidth, Height, QImage::Format_ARGB32);
    const QColor head = total ? QColor(220, 255, 246) : QColor(255, 248, 214);
    const QColor trail = total ? QColor(120, 240, 210) : QColor(255, 204, 110);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < PeakWidth; ++x) {
            const double dy = (y + 0.5 - Height / 2.0);
            const double dx = x + 0.5 - Head;
            const double spot = std::exp(-(dx * dx) / (2 * 5.0 * 5.0) - dy * dy / (2 * 2.6 * 2.6));
            // The trail exists only left of the head and grows towards it. At x = 26 on a middle
            // row it is about 0.22 * 0.96 = 0.21, which the 0.55 below turns into an alpha of 29.
            const double tail = dx < 0 ? std::pow((x + 0.5) / Head, 2.2) * std::exp(-dy * dy / (2 * 1.8 * 1.8)) : 0;
            const double a = std::min(1.0, spot + 0.55 * tail);
            // The head colour is reached in full once spot passes about 0.71, giving the glow a
            // solid core.
            const QColor c = Mix(trail, head, std::min(1.0, spot * 1.4));
            image.setPixel(x, y, qRgba(c.red(), c.green(), c.blue(), int(std::lround(a * 255))));
        }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
