/*
 * Wraps a plain image as a picture whose Png() stays null.
 */
#include "Platform/qt/Picture.h"

PictureObject PictureObject::Bitmap(const QImage& image)
{
    PictureObject picture;
    picture.FImage = TPngImage(image);
    return picture;
}
