/*
 * Checks a PNG image class on pixels built in memory: blending onto a canvas, dropping the alpha
 * channel and refusing foreign data. The blending is compared with integer arithmetic written out
 * in the test, with no tolerance.
 */
#include "Platform/qt/PngImage.h"

#include <gtest/gtest.h>

namespace {

// Every source sample over every background sample at every alpha, in all three channels.
TEST(PngImageTest, DrawCompositesStraightAlphaSourceOverExactly)
{
    QImage source(256, 256, QImage::Format_ARGB32);
    QImage background(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            background.setPixel(x, y, qRgb(y, 255 - y, y ^ 0x5A));
    // x picks the source sample and y the background sample. Subtracting from 255 and XOR with a
    // constant are one-to-one on 0 to 255, so the other channels meet every pair too.
    for (int a = 0; a < 256; ++a) {
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                source.setPixel(x, y, qRgba(x, x ^ 0xA5, 255 - x, a));
        QImage canvas = background.copy();
        TPngImage(source).Draw(canvas, canvas.rect());
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const QRgb s = source.pixel(x, y), d = background.pixel(x, y), got = canvas.pixel(x, y);
                // Adding 127 before dividing rounds to the nearest value: 255 over 0 at alpha 128
                // is (32640 + 127) / 255 = 128.
                auto over = [a](int sv, int dv) { return (sv * a + dv * (255 - a) + 127) / 255; };
                ASSERT_EQ(got, qRgb(over(qRed(s), qRed(d)), over(qGreen(s), qGreen(d)), over(qBlue(s), qBlue(d))))
                    << "alpha " << a << " at " << x << "," << y;
            }
    }
}

TEST(PngImageTest, RemoveTransparencyKeepsTheColourSamples)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(200, 100, 50, 0));
    image.setPixel(1, 0, qRgba(10, 20, 30, 128));
    TPngImage png(image);
    ASSERT_TRUE(png.HasAlpha());
    png.RemoveTransparency();
    EXPECT_FALSE(png.HasAlpha());
    // qRgb sets alpha to 255, so this also checks that a pixel once fully transparent is now
    // opaque, with its colour unchanged.
    EXPECT_EQ(png.Scanline(0)[0], qRgb(200, 100, 50));
    EXPECT_EQ(png.Scanline(0)[1], qRgb(10, 20, 30));
}

TEST(PngImageTest, RefusesBytesThatAreNoPng)
{
    TPngImage png;
    EXPECT_ANY_THROW(png.LoadFromStream("GIF89a", 6));
    EXPECT_TRUE(png.Empty());
}

} // namespace
