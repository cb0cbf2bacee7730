#include "Units/window/MainWndSkin.h"

#include <QRect>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// MulDiv(value, alpha, 255): the product of two bytes over 255 is never exactly halfway.
uint32_t Premultiply(uint32_t sample, uint32_t alpha)
{
    return (sample * alpha + 127) / 255;
}

// The pixels for which test holds, as one rectangle per run of a row.
QRegion PixelsWhere(const TPngImage& image, const QPoint& offset, const std::function<bool(uint32_t)>& test)
{
    std::vector<QRect> runs;
    for (int y = 0; y < image.Height(); ++y) {
        const uint32_t* row = image.Scanline(y);
        int x = 0;
        while (x < image.Width()) {
            if (!test(row[x])) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.Width() && test(row[x]))
                ++x;
            runs.emplace_back(offset.x() + start, offset.y() + y, x - start, 1);
        }
    }
    QRegion region;
    region.setRects(runs.data(), static_cast<int>(runs.size()));
    return region;
}

} // namespace

QImage PremultipliedSkin(const TPngImage& skin)
{
    QImage out(skin.Width(), skin.Height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < skin.Height(); ++y) {
        const uint32_t* in = skin.Scanline(y);
        auto* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < skin.Width(); ++x) {
            const uint32_t a = in[x] >> 24;
            row[x] = (a << 24) | (Premultiply((in[x] >> 16) & 0xFF, a) << 16)
                | (Premultiply((in[x] >> 8) & 0xFF, a) << 8) | Premultiply(in[x] & 0xFF, a);
        }
    }
    return out;
}

QImage OpaqueSkin(const TPngImage& skin)
{
    QImage out(skin.Width(), skin.Height(), QImage::Format_RGB32);
    for (int y = 0; y < skin.Height(); ++y) {
        const uint32_t* in = skin.Scanline(y);
        auto* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < skin.Width(); ++x)
            row[x] = in[x] | 0xFF000000u;
    }
    return out;
}

QRegion AlphaRegion(const TPngImage& image, uint8_t minAlpha, const QPoint& offset)
{
    return PixelsWhere(image, offset, [minAlpha](uint32_t pixel) { return (pixel >> 24) >= minAlpha; });
}

QRegion TransparentRegion(const TPngImage& image, const QPoint& offset)
{
    return PixelsWhere(image, offset, [](uint32_t pixel) { return (pixel >> 24) == 0; });
}

QRegion WhiteOverWhite(const TPngImage& image, const QPoint& offset)
{
    return PixelsWhere(image, offset, [](uint32_t pixel) {
        const uint32_t a = pixel >> 24;
        for (const int shift : {16, 8, 0})
            if (Premultiply((pixel >> shift) & 0xFF, a) + 255 - a != 255)
                return false;
        return true;
    });
}

QRegion FallbackRegion(const TPngImage& skin)
{
    return PixelsWhere(skin, {}, [](uint32_t pixel) {
        const uint32_t a = pixel >> 24;
        if (a < 128)
            return false;
        // The shadow is black made translucent: drawn opaque it would be a dark rim. The
        // art's own soft edges are coloured, even where dark: cut where their alpha is half,
        // they keep their round outline.
        const uint32_t brightest = std::max({(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF});
        return a == 255 || brightest >= 16;
    });
}
