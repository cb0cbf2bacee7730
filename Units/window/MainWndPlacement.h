#pragma once
// Where the two windows open on a screen.
#include <QPoint>
#include <QRect>
#include <QSize>

// The part of a window that holds every button, bar and line, in the window's own
// coordinates: the player must reach all of it. The rest is the skin's art.
inline constexpr QRect ControlsArea(QPoint(91, 104), QPoint(626, 434));

// The top-left corner of a window of size form on a screen whose free area (without its
// panels) is available: centred, then moved as little as needed for its controls to lie
// inside the area. The art may then run off the edge. A controls area larger than the
// screen keeps its top-left corner on it, where the title and "_" are.
QPoint FormPlace(const QSize& form, const QRect& controls, const QRect& available);
