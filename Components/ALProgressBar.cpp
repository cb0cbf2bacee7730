/*
 * Paints a skinned progress bar into an off-screen buffer and reports its progress to assistive
 * technology. The setters store their value and ask for a repaint; Paint then runs Compose, which
 * layers background, revealed bar, peak and decoration in that order, and copies the result to the
 * widget. Position, minimum and maximum are kept as given, so the code that uses them does its own
 * range checks. SetPosition also follows which tenth of the range the value is in and notifies
 * when that changes.
 */
#include "Components/ALProgressBar.h"

#include <QAccessible>
#include <QPainter>

#include <algorithm>

TALProgressBar::TALProgressBar(QWidget* owner) : TGraphicControl(owner)
{
    resize(200, 20);
}

void TALProgressBar::SetProgressDirection(TProgressDirection direction)
{
    FDirection = direction;
    Invalidate();
}

void TALProgressBar::SetBackground(const TPngImage& image)
{
    FBackground = image;
    FBackground.RemoveTransparency();
    resize(FBackground.Width(), FBackground.Height());
    Invalidate();
}

void TALProgressBar::SetBar(const TPngImage& image)
{
    FBar = image;
    FBar.RemoveTransparency();
    Invalidate();
}

void TALProgressBar::SetDecoration(const TPngImage& image)
{
    FDecoration = image;
    Invalidate();
}

void TALProgressBar::SetPeak(const TPngImage& image)
{
    FPeak = image;
    // DrawPeak checks its scaled copy by size alone, so a new peak with the same target size would
    // otherwise be drawn with the old pixels.
    FPeakScaled = TPngImage();
    Invalidate();
}

void TALProgressBar::SetDecorX(int32_t x)
{
    FDecorationOffsetX = x;
    Invalidate();
}

void TALProgressBar::SetDecorY(int32_t y)
{
    FDecorationOffsetY = y;
    Invalidate();
}

void TALProgressBar::SetPeakX(int32_t x)
{
    FPeakOffsetX = x;
    Invalidate();
}

void TALProgressBar::SetPeakY(int32_t y)
{
    FPeakOffsetY = y;
    Invalidate();
}

void TALProgressBar::SetMin(int64_t value)
{
    FMin = value;
    Invalidate();
}

void TALProgressBar::SetMax(int64_t value)
{
    FMax = value;
    Invalidate();
}

void TALProgressBar::SetPosition(int64_t value)
{
    FPosition = value;
    Invalidate();
    // A screen reader hears of the progress every tenth, not at every block of data.
    const int tenth = Tenth();
    if (tenth == FTenth)
        return;
    // Stored before the notifications, so a handler that sets the position again is compared with
    // the new tenth.
    FTenth = tenth;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, static_cast<qlonglong>(FPosition));
        QAccessible::updateAccessibility(&changed);
    }
    if (OnTenth)
        OnTenth();
}

// With a range of 0 to 100, position 37 gives 370 / 100 = 3; 10 is reached only at the maximum.
// Positions outside the range count as its nearest end, and an empty or reversed range gives 0
// instead of a division by zero.
int TALProgressBar::Tenth() const
{
    if (FMax <= FMin)
        return 0;
    const __int128 done = std::clamp<__int128>(static_cast<__int128>(FPosition) - FMin, 0, static_cast<__int128>(FMax) - FMin);
    return static_cast<int>(done * 10 / (static_cast<__int128>(FMax) - FMin));
}

// Pixels of extent to reveal, rounded down: position 37 of 0 to 100 over 200 pixels gives 7400 /
// 100 = 74. Needs FMax above FMin and a position above FMin, which Compose checks first; a
// position past the maximum is held at extent.
int64_t TALProgressBar::FilledLength(int64_t extent) const
{
    // Differences and the product can leave 64 bits for extreme values; 128 bits keep the
    // proportion exact, and within 64 bits the result is the same.
    const __int128 done = static_cast<__int128>(FPosition) - FMin;
    const __int128 range = static_cast<__int128>(FMax) - FMin;
    return static_cast<int64_t>(std::min<__int128>(done * extent / range, extent));
}

// Reveals the bar rather than stretching it: source and destination use the same coordinates.
// QRect's corner points are inclusive, hence the - 1; in a control 200 wide, 74 pixels from the
// right are columns 126 to 199. With filled at 0 the intersection is empty and no row is copied.
void TALProgressBar::DrawBar(int32_t filled)
{
    const int w = width();
    const int h = height();
    QRect rect;
    switch (FDirection) {
    case pdLeftToRight: rect = QRect(QPoint(0, 0), QPoint(filled - 1, h - 1)); break;
    case pdRightToLeft: rect = QRect(QPoint(w - filled, 0), QPoint(w - 1, h - 1)); break;
    case pdTopToBottom: rect = QRect(QPoint(0, 0), QPoint(w - 1, filled - 1)); break;
    default: rect = QRect(QPoint(0, h - filled), QPoint(w - 1, h - 1)); break;
    }
    // A 1:1 copy of the bar's own pixels; where the bar image is smaller nothing is copied.
    rect = rect.intersected(FBar.Image().rect()).intersected(FBuffer.rect());
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        std::copy_n(FBar.Scanline(y) + rect.left(), rect.width(),
                    reinterpret_cast<uint32_t*>(FBuffer.scanLine(y)) + rect.left());
}

// Centres the peak on the bar's moving end, then shifts it by the offsets. Left to right with l =
// 74, a peak 10 wide and no offset spans 69 to 79.
void TALProgressBar::DrawPeak(int32_t l)
{
    const int w = width();
    const int h = height();
    const int pw = FPeak.Width();
    const int ph = FPeak.Height();
    const int dx = FPeakOffsetX;
    const int dy = FPeakOffsetY;
    int left, top, right, bottom;
    switch (FDirection) {
    case pdLeftToRight:
        left = l + dx - pw / 2, top = (h - ph) / 2 + dy, right = l + pw / 2 + dx, bottom = (ph + h) / 2 + dy;
        break;
    case pdRightToLeft:
        left = w + dx - l - pw / 2, top = (h - ph) / 2 + dy, right = pw / 2 + w + dx - l, bottom = (ph + h) / 2 + dy;
        break;
    case pdTopToBottom:
        left = (w - pw) / 2 + dx, top = l + dy - ph / 2, right = (pw + w) / 2 + dx, bottom = l + ph / 2 + dy;
        break;
    default:
        left = (w - pw) / 2 + dx, top = h + dy - l - ph / 2, right = (pw + w) / 2 + dx, bottom = ph / 2 + h + dy - l;
        break;
    }
    const QRect target(left, top, right - left, bottom - top);
    // Halving rounds down, so a peak one pixel long in the bar's direction ends up with no extent
    // here.
    if (target.isEmpty())
        return;
    // An odd length loses a pixel to the two halves: 11 wide at l = 74 also spans 69 to 79, which
    // is 10, so it takes the scaled path below.
    if (target.size() == QSize(pw, ph)) {
        FPeak.Draw(FBuffer, target);
        return;
    }
    if (FPeakScaled.Image().size() != target.size())
        FPeakScaled = TPngImage(FPeak.Image().scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    FPeakScaled.Draw(FBuffer, target);
}

void TALProgressBar::Compose()
{
    const int w = width();
    const int h = height();
    // The buffer is cleared only when its size changes; on other calls the background has to paint
    // over the previous bar and peak.
    if (FBuffer.size() != QSize(w, h)) {
        FBuffer = QImage(w, h, QImage::Format_RGB32);
        FBuffer.fill(Qt::black);
    }
    FBackground.Draw(FBuffer, QRect(0, 0, FBackground.Width(), FBackground.Height()));
    // These strict comparisons give FilledLength a positive numerator and divisor.
    if (FPosition > FMin && FMax > FMin) {
        const bool horizontal = FDirection == pdLeftToRight || FDirection == pdRightToLeft;
        const auto filled = static_cast<int32_t>(FilledLength(horizontal ? w : h));
        DrawBar(filled);
        // The peak marks a moving end, so it goes once the position reaches the maximum.
        if (!FPeak.Empty() && FPosition < FMax)
            DrawPeak(filled);
    }
    if (!FDecoration.Empty())
        FDecoration.Draw(FBuffer, QRect(FDecorationOffsetX, FDecorationOffsetY, FDecoration.Width(), FDecoration.Height()));
}

void TALProgressBar::Paint(QPainter& canvas)
{
    Compose();
    canvas.drawImage(0, 0, FBuffer);
}
