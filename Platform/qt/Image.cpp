/*
 * Draws a picture unscaled from the control's top-left corner and, while AutoSize is on, resizes
 * the control to fit it.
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

void TImage::FitToPicture()
{
    // An empty picture leaves the control at its present size instead of collapsing it.
    if (FAutoSize && !FPicture.Empty())
        resize(FPicture.Width(), FPicture.Height());
}

void TImage::Paint(QPainter& canvas)
{
    if (!FPicture.Empty())
        canvas.drawImage(0, 0, FPicture.Graphic().Image());
}
