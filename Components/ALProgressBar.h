#pragma once
// The skinned progress bar: a background, a bar image revealed in proportion to the value,
// a peak image riding on the bar's moving end and a decoration over everything.
#include "Platform/qt/GraphicControl.h"
#include "Platform/qt/PngImage.h"

#include <QImage>

#include <cstdint>
#include <functional>

enum TProgressDirection : int32_t {
    pdLeftToRight = 0,
    pdRightToLeft = 1,
    pdBottomToTop = 2,
    pdTopToBottom = 3,
};

class TALProgressBar : public TGraphicControl {
public:
    explicit TALProgressBar(QWidget* owner);

    TProgressDirection Direction() const { return FDirection; }
    const TPngImage& Background() const { return FBackground; }
    const TPngImage& Bar() const { return FBar; }
    const TPngImage& Decoration() const { return FDecoration; }
    int32_t DecorationOffsetX() const { return FDecorationOffsetX; }
    int32_t DecorationOffsetY() const { return FDecorationOffsetY; }
    int64_t Min() const { return FMin; }
    int64_t Max() const { return FMax; }
    const TPngImage& Peak() const { return FPeak; }
    int32_t PeakOffsetX() const { return FPeakOffsetX; }
    int32_t PeakOffsetY() const { return FPeakOffsetY; }
    int64_t Position() const { return FPosition; }

    void SetProgressDirection(TProgressDirection direction);
    void SetBackground(const TPngImage& image); // the control takes the image's size
    void SetBar(const TPngImage& image);
    void SetDecoration(const TPngImage& image);
    void SetDecorX(int32_t x);
    void SetDecorY(int32_t y);
    void SetMin(int64_t value);
    void SetMax(int64_t value);
    void SetPeak(const TPngImage& image);
    void SetPeakX(int32_t x);
    void SetPeakY(int32_t y);
    void SetPosition(int64_t value);

    // Called when the position passes a tenth of the range, up or down: what a screen
    // reader is told of the progress (and the owner may tell more then).
    std::function<void()> OnTenth;
    // The tenth of the range the position is in, 0 to 10.
    int Tenth() const;

    // Composes the current state into the off-screen buffer; a repaint then copies it.
    void Compose();
    const QImage& Buffer() const { return FBuffer; }

protected:
    void Paint(QPainter& canvas) override;

private:
    int64_t FilledLength(int64_t extent) const;
    void DrawBar(int32_t filled);
    void DrawPeak(int32_t filled);

    TProgressDirection FDirection = pdLeftToRight;
    int FTenth = 0;
    TPngImage FBackground;
    TPngImage FBar;
    TPngImage FDecoration;
    TPngImage FPeak;
    int32_t FDecorationOffsetX = 0;
    int32_t FDecorationOffsetY = 0;
    int32_t FPeakOffsetX = 0;
    int32_t FPeakOffsetY = 0;
    int64_t FMin = 0;
    int64_t FMax = 100;
    int64_t FPosition = 0;
    QImage FBuffer; // opaque colour, alpha ignored
    TPngImage FPeakScaled; // Peak at the size of its rectangle, made once per size
};
