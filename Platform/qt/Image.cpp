/*
 * Draws one picture at the control's origin, or a larger rendering of it fitted to the same
 * logical size on dense screens.
 */
#include "Platform/qt/Image.h"

#include <QPainter>

TImage::TImage(QWidget* owner) : TGraphicControl(owner)
{
    // Whatever the picture leaves uncovered shows the parent.
    setAttribute(Qt::WA_TranslucentBackground);
}

void TImage::SetAutoSize(bool autoSize)
{
    FAutoSize = autoSize;
    FitToPicture();
}

void TImage::SetPicture(const PictureObject& picture)
{
    FPicture = picture;
    FitToPicture();
    Invalidate();
}

void TImage::SetLargePicture(const QImage& large)
{
    FLarge = large;
    Invalidate();
}

void TImage::FitToPicture()
{
    // An empty picture leaves the last size in place.
    if (FAutoSize && !FPicture.Empty())
        resize(FPicture.Width(), FPicture.Height());
}

void TImage::Paint(QPainter& canvas)
{
    if (FPicture.Empty())
        return;
    if (!FLarge.isNull() && devicePixelRatioF() > 1) {
        canvas.setRenderHint(QPainter::SmoothPixmapTransform);
        // At a ratio of 2, a 100 by 50 picture covers 200 by 100 device pixels, which a large one
        // of that size fills exactly.
        canvas.drawImage(QRectF(0, 0, FPicture.Width(), FPicture.Height()), FLarge);
        return;
    }
    canvas.drawImage(0, 0, FPicture.Graphic().Image());
}
