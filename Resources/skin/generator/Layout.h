#pragma once
// Where the window's layout puts its controls, in skin pixels (1050 x 545).
#include <QRect>

namespace Layout {
constexpr int SkinWidth = 1050;
constexpr int SkinHeight = 545;
const QRect Panel(70, 88, 575, 367);
const QRect News(88, 142, 542, 208);
const QRect Plaque(84, 358, 550, 86);
const QPointF ArtCentre(800, 258);
constexpr int TitleCentreX = 357;
const QRect FileProgress(93, 387, 352, 10);
} // namespace Layout
