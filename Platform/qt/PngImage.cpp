/*
 * Decodes PNG bytes, brings them to one of two 32-bit layouts and draws them pixel by pixel.
 * Images enter through Adopt, whose choice of format is what HasAlpha later reads, so Scanline,
 * RemoveTransparency and Draw can treat each pixel as one 32-bit word.
 */
#include "Platform/qt/PngImage.h"

#include "Platform/Exception.h"

#include <QFile>

TPngImage::TPngImage(const QImage& image)
{
    Adopt(image);
}

void TPngImage::Adopt(QImage image)
{
    if (image.isNull()) {
        FImage = QImage();
        return;
    }
    FImage = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

void TPngImage::LoadFromStream(const char* data, size_t size)
{
    QImage image;
    // The size is tested first because Qt takes the length as an int. Both failures throw before
    // Adopt, so a failed load leaves the previous image in place.
    if (size > static_cast<size_t>(INT32_MAX)
        || !image.loadFromData(reinterpret_cast<const uchar*>(data), static_cast<int>(size), "PNG"))
        throw Exception(std::string("Not a PNG image"));
    Adopt(std::move(image));
}

void TPngImage::LoadFromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(file.errorString().toStdString() + ": " + path.toStdString());
    const QByteArray bytes = file.readAll();
    LoadFromStream(bytes.constData(), static_cast<size_t>(bytes.size()));
}

const uint32_t* TPngImage::Scanline(int y) const
{
    return reinterpret_cast<const uint32_t*>(FImage.constScanLine(y));
}

uint32_t* TPngImage::Scanline(int y)
{
    return reinterpret_cast<uint32_t*>(FImage.scanLine(y));
}

void TPngImage::RemoveTransparency()
{
    if (!HasAlpha())
        return;
    for (int y = 0; y < Height(); ++y) {
        uint32_t* row = Scanline(y);
        for (int x = 0; x < Width(); ++x)
            row[x] |= 0xFF000000u;
    }
    // This only relabels the pixels, so the loop must already have set each alpha byte to 0xFF.
    // From here on HasAlpha is false.
    FImage.reinterpretAsFormat(QImage::Format_RGB32);
}

namespace {

// Straight-alpha source-over onto an opaque pixel: (s * a + d * (255 - a) + 127) / 255 per
// colour sample, red and blue side by side in one word; (t + 128 + ((t + 128) >> 8)) >> 8 is
// that quotient exactly for every t a byte product can give.
uint32_t Blend(uint32_t source, uint32_t destination)
{
    const uint32_t a = source >> 24;
    if (a == 255)
        return source;
    if (a == 0)
        return destination;
    const uint32_t ia = 255 - a;
    // The largest sum, 255 * 255 + 128 = 65153, fits in 16 bits, so blue never carries into red.
    // With s = 200, d = 100 and a = 128 the sum is 38300 + 128 = 38428; adding its high byte, 150,
    // and shifting gives 150.
    uint32_t rb = (source & 0x00FF00FFu) * a + (destination & 0x00FF00FFu) * ia + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t g = ((source >> 8) & 0xFFu) * a + ((destination >> 8) & 0xFFu) * ia + 0x80u;
    g = ((g + (g >> 8)) >> 8) & 0xFFu;
    return (destination & 0xFF000000u) | rb | (g << 8);
}

} // namespace

void TPngImage::Draw(QImage& canvas, const QRect& target) const
{
    if (Empty() || target.isEmpty())
        return;
    const QImage scaled = target.size() == FImage.size()
        ? FImage
        : FImage.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Clipping keeps both row pointers in range. With target.left() at -5, canvas column 0 reads
    // scaled column 5.
    const QRect visible = target.intersected(canvas.rect());
    const bool opaque = !HasAlpha();
    for (int y = visible.top(); y <= visible.bottom(); ++y) {
        const auto* source = reinterpret_cast<const uint32_t*>(scaled.constScanLine(y - target.top()));
        auto* destination = reinterpret_cast<uint32_t*>(canvas.scanLine(y));
        for (int x = visible.left(); x <= visible.right(); ++x) {
            const uint32_t s = source[x - target.left()];
            destination[x] = opaque ? (s | 0xFF000000u) : Blend(s, destination[x]);
        }
    }
}
