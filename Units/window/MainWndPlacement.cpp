#include "Units/window/MainWndPlacement.h"

#include <algorithm>

namespace {

// The least shift along one axis that brings [low, high] inside [first, last], or its low
// end to first when it cannot fit.
int Shift(int low, int high, int first, int last)
{
    if (high > last)
        return std::max(last - high, first - low);
    return std::max(0, first - low);
}

} // namespace

QPoint FormPlace(const QSize& form, const QRect& controls, const QRect& available)
{
    const QPoint centred = available.center() - QRect(QPoint(0, 0), form).center();
    const QRect placed = controls.translated(centred);
    return centred
        + QPoint(Shift(placed.left(), placed.right(), available.left(), available.right()),
                 Shift(placed.top(), placed.bottom(), available.top(), available.bottom()));
}
