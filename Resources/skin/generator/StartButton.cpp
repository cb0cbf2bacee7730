/*
 * Paints the Start button as an animation and as still pictures, and packs the animation into one
 * tall image. Button draws a single picture from a language, a look, a glow strength and a light
 * band position; StartFrames varies the last two over 45 frames, while StartStill holds them
 * fixed. DifferenceStrip then stores frame 0 followed by colour differences, so its bands can only
 * be decoded in order from the top.
 */
#include "Pictures.h"

#include "Paint.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace {

constexpr int Width = 162;
constexpr int Height = 37;
constexpr int FrameCount = 45;
constexpr int SweepFrames = 30;

QPainterPath Shape(double inset, double radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, Width, Height).adjusted(inset, inset, -inset, -inset), radius, radius);
    return path;
}

QString Caption(int language)
{
    return language == 100 ? QStringLiteral("ابدأ") : QStringLiteral("START");
}

// PaletteFor fills this by position, so a change in the order of the fields must be made in its
// three lists too.
struct Palette {
    QColor rimTop, rimBottom, top, bottom, text, glow;
};

Palette PaletteFor(Look look)
{
    switch (look) {
    case Look::Over:
        return {QColor(255, 232, 160), QColor(176, 120, 48), QColor(214, 66, 38), QColor(120, 24, 14),
                QColor(255, 246, 220), QColor(255, 190, 110)};
    case Look::Disabled:
        return {QColor(150, 140, 120), QColor(90, 82, 70), QColor(92, 80, 76), QColor(54, 48, 46),
                QColor(170, 160, 146), QColor(0, 0, 0, 0)};
    case Look::Normal:
        break;
    }
    return {QColor(246, 214, 140), QColor(142, 96, 40), QColor(178, 44, 28), QColor(96, 18, 12),
            QColor(255, 236, 196), QColor(255, 170, 90)};
}

// One picture of the button; pulse (0..1) brightens the caption's glow, sweep is the
// light band's centre in pixels (none when outside the button).
QImage Button(int language, Look look, double pulse, double sweep)
{
    const Palette c = PaletteFor(look);
    QImage image = Canvas(Width, Height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient rim(0, 0, 0, Height);
    rim.setColorAt(0, c.rimTop);
    rim.setColorAt(0.5, c.rimBottom);
    rim.setColorAt(1, c.rimTop.darker(130));
    p.setPen(QPen(QColor(20, 12, 8), 1));
    p.setBrush(rim);
    p.drawPath(Shape(0.5, 8));

    QLinearGradient body(0, 3, 0, Height - 3);
    body.setColorAt(0, c.top);
    body.setColorAt(1, c.bottom);
    p.setPen(QPen(QColor(30, 10, 6, 200), 1));
    p.setBrush(body);
    const QPainterPath inner = Shape(3.5, 6);
    p.drawPath(inner);

    // The clip stays on for the rest of the picture. Glow, caption and light band land only where
    // the button is already opaque, so from frame to frame they change colours but not alpha,
    // which DifferenceStrip relies on.
    p.setClipPath(inner);
    QLinearGradient gloss(0, 3, 0, Height / 2.0);
    gloss.setColorAt(0, QColor(255, 255, 255, look == Look::Disabled ? 30 : 70));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawRect(QRectF(0, 3, Width, Height / 2.0 - 3));

    const QFont font = language == 100 ? PixelFont("DejaVu Sans", 19, QFont::Bold)
                                       : PixelFont("DejaVu Serif", 17, QFont::Bold);
    QPainterPath text = CentredText(Caption(language), font, QRectF(0, 0, Width, Height));
    if (look != Look::Disabled) {
        QImage halo = Canvas(Width, Height);
        QPainter h(&halo);
        h.setRenderHint(QPainter::Antialiasing);
        QColor glow = c.glow;
        // This replaces the palette's alpha: 90 at pulse 0, 210 at pulse 1.
        glow.setAlpha(int(90 + 120 * pulse));
        h.setPen(QPen(glow, 3));
        h.setBrush(glow);
        h.drawPath(text);
        h.end();
        p.drawImage(0, 0, Blurred(halo, 3));
    }
    p.setBrush(QColor(30, 8, 4, 200));
    p.drawPath(text.translated(0, 1.2));
    p.setBrush(c.text);
    p.drawPath(text);

    if (sweep > -40 && sweep < Width + 40) {
        QLinearGradient band(sweep - 22, 0, sweep + 22, 0);
        band.setColorAt(0, QColor(255, 240, 200, 0));
        band.setColorAt(0.5, QColor(255, 240, 200, 120));
        band.setColorAt(1, QColor(255, 240, 200, 0));
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        // Shears the band about its own centre, so the button's top edge sees it 11.1 pixels
        // further right and the bottom edge as much further left. With the half width of 22 it
        // reaches 33.1 pixels from its centre, less than the margin of 40 tested above, so it
        // enters and leaves without a jump.
        QTransform skew;
        skew.translate(sweep, Height / 2.0);
        skew.shear(-0.6, 0);
        skew.translate(-sweep, -Height / 2.0);
        p.setTransform(skew);
        p.setBrush(band);
        p.drawRect(QRectF(sweep - 22, -10, 44, Height + 20));
    }
    return image;
}

} // namespace

std::vector<QImage> StartFrames(int language)
{
    std::vector<QImage> frames;
    for (int k = 0; k < FrameCount; ++k) {
        // One full cosine wave over the 45 frames: 0 at frame 0, almost 1 at frame 22, and back to
        // 0 where frame 45 would be, so the loop closes smoothly.
        const double pulse = 0.5 - 0.5 * std::cos(2 * M_PI * k / FrameCount);
        // The centre runs from -40 at frame 0 to 202 at frame 29. Both ends fail Button's strict
        // test, so a band is drawn in frames 1 to 28 and the button rests for the others.
        const double sweep = k < SweepFrames ? -40 + (Width + 80.0) * k / (SweepFrames - 1) : -1000;
        frames.push_back(Button(language, Look::Normal, pulse, sweep));
    }
    return frames;
}

QImage StartStill(int language, Look look)
{
    return Button(language, look, look == Look::Over ? 1 : 0, -1000);
}

// Needs at least one frame, and all of them the size of the first. For 45 frames of 37 rows the
// strip is 1665 rows high.
QImage DifferenceStrip(const std::vector<QImage>& frames)
{
    const int w = frames.front().width();
    const int h = frames.front().height();
    QImage strip(w, h * int(frames.size()), QImage::Format_ARGB32);
    QImage previous;
    for (size_t i = 0; i < frames.size(); ++i) {
        const QImage frame = ForSaving(frames[i]);
        for (int y = 0; y < h; ++y) {
            const auto* now = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            auto* band = reinterpret_cast<QRgb*>(strip.scanLine(int(i) * h + y));
            for (int x = 0; x < w; ++x) {
                if (i == 0) {
                    band[x] = now[x];
                } else {
                    // Colour samples only: every frame keeps frame 0's alpha.
                    const QRgb before = reinterpret_cast<const QRgb*>(previous.constScanLine(y))[x];
                    // XOR undoes itself: a sample going from 0x40 to 0x48 is stored as 0x08, and
                    // 0x40 ^ 0x08 gives 0x48 again. An unchanged pixel is stored as opaque black.
                    band[x] = 0xFF000000u | ((now[x] ^ before) & 0x00FFFFFFu);
                }
            }
        }
        if (i == 0) {
            previous = frame;
        } else {
            // What the updater reconstructs: frame i's colours over frame 0's alpha.
            for (int y = 0; y < h; ++y) {
                auto* row = reinterpret_cast<QRgb*>(previous.scanLine(y));
                const auto* now = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
                for (int x = 0; x < w; ++x)
                    row[x] = (row[x] & 0xFF000000u) | (now[x] & 0x00FFFFFFu);
            }
        }
    }
    return strip;
}
