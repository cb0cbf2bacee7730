#include "Platform/qt/Picture.h"

TPicture TPicture::Bitmap(const QImage& image)
{
    TPicture picture;
    picture.FImage = TPngImage(image);
    return picture;
}
