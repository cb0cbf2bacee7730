#pragma once
// A control that shows a picture at its top-left corner at natural size, blending a PNG's
// transparency over its parent; with AutoSize it takes the size of every picture it gets.
#include "Platform/qt/GraphicControl.h"
#include "Platform/qt/Picture.h"

class TImage : public TGraphicControl {
public:
    explicit TImage(QWidget* owner);

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool autoSize);
    const PictureObject& Picture() const { return FPicture; }
    void SetPicture(const PictureObject& picture);
    // The same picture at twice the size, drawn instead on a screen of more than one pixel
    // per point; null for none. The picture itself keeps the control's size and shape.
    void SetLargePicture(const QImage& large);

protected:
    void Paint(QPainter& canvas) override;

private:
    void FitToPicture();

    PictureObject FPicture;
    QImage FLarge;
    bool FAutoSize = false;
};
