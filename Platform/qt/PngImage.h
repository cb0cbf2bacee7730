#pragma once
// A PNG image with row and alpha access, over QImage. Pixels are kept as 32-bit words:
// ARGB32 with straight (not premultiplied) alpha when the image has transparency, RGB32
// otherwise.
#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>

class TPngImage {
public:
    TPngImage() = default;
    // Adopts an image already in memory (a generated or converted picture).
    explicit TPngImage(const QImage& image);

    // Decodes one complete PNG stream; throws Exception when the bytes are not one.
    void LoadFromStream(const char* data, size_t size);
    void LoadFromFile(const QString& path);

    bool Empty() const { return FImage.isNull(); }
    int Width() const { return FImage.width(); }
    int Height() const { return FImage.height(); }
    bool HasAlpha() const { return FImage.format() == QImage::Format_ARGB32; }

    // Row y as 32-bit pixels 0xAARRGGBB (alpha 0xFF throughout when HasAlpha is false).
    const uint32_t* Scanline(int y) const;
    uint32_t* Scanline(int y);
    uint8_t Alpha(int x, int y) const { return Scanline(y)[x] >> 24; }

    // Drops the alpha samples; the colour samples stay as stored, nothing is composited.
    void RemoveTransparency();

    // Draws the image into target on canvas, scaled to the rectangle: straight alpha is
    // composited source-over, an opaque image is copied. canvas is RGB32 or ARGB32.
    void Draw(QImage& canvas, const QRect& target) const;

    const QImage& Image() const { return FImage; }

private:
    void Adopt(QImage image);

    QImage FImage;
};
