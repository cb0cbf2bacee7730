/*
 * Checks an image widget by grabbing its parent's pixels and by reading its size. A picture goes
 * in as a QImage wrapped in a TPngImage and a PictureObject, and the widget draws it over whatever
 * the parent painted. The fixture's application object has to exist before any widget is made.
 */
#include "Platform/qt/Image.h"

#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace {

class ImageTest : public ::testing::Test {
protected:
    TestApplication<QApplication> app{"Image"};
};

TEST_F(ImageTest, DrawsAtTheTopLeftBlendingOverTheParent)
{
    QWidget parent;
    parent.resize(40, 40);
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 200));
    parent.setPalette(palette);
    TImage image(&parent);
    image.move(10, 10);
    image.resize(20, 20);
    QImage picture(8, 6, QImage::Format_ARGB32);
    picture.fill(qRgba(255, 0, 0, 128));
    // Fully transparent yet green, so a drawing that ignored alpha would show it.
    picture.setPixel(0, 0, qRgba(0, 255, 0, 0));
    image.SetPicture(PictureObject(TPngImage(picture)));
    EXPECT_EQ(image.size(), QSize(20, 20)); // no AutoSize

    const QImage shown = parent.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb blended = shown.pixel(11, 11);
    // At alpha 128 red gives 255 * 128 / 255 = 128, and the blue behind gives 200 * 127 / 255,
    // about 100.
    EXPECT_NEAR(qRed(blended), 128, 1);
    EXPECT_EQ(qGreen(blended), 0);
    EXPECT_NEAR(qBlue(blended), 100, 1);
    EXPECT_EQ(shown.pixel(10, 10), qRgb(0, 0, 200)); // fully transparent: the parent shows
    // The picture covers x 10 to 17 and y 10 to 15, so these are the first pixels past its edges,
    // still inside the widget.
    EXPECT_EQ(shown.pixel(18, 11), qRgb(0, 0, 200)); // beyond the picture's natural size
    EXPECT_EQ(shown.pixel(11, 16), qRgb(0, 0, 200));
}

TEST_F(ImageTest, AutoSizeTakesEveryPicturesSize)
{
    QWidget parent;
    TImage image(&parent);
    image.SetPicture(PictureObject(TPngImage(QImage(8, 6, QImage::Format_RGB32))));
    image.SetAutoSize(true);
    EXPECT_EQ(image.size(), QSize(8, 6));
    image.SetPicture(PictureObject(TPngImage(QImage(162, 1665, QImage::Format_RGB32))));
    EXPECT_EQ(image.size(), QSize(162, 1665));
}

} // namespace
