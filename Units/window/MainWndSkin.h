#pragma once
// Pixel work for the two windows' skin and shape.
#include "Platform/qt/PngImage.h"

#include <QImage>
#include <QPoint>
#include <QRegion>

#include <cstdint>

// The skin as the compositor takes it: every colour sample multiplied by the pixel's alpha
// (rounded to the nearest integer), alpha kept.
QImage PremultipliedSkin(const TPngImage& skin);
// The skin's colours without their alpha, for a window that cannot be translucent.
QImage OpaqueSkin(const TPngImage& skin);

// Where the skin window exists when nothing composes it: the skin's more opaque half,
// without the translucent dark pixels of its shadow.
QRegion FallbackRegion(const TPngImage& skin);
// The pixels whose alpha is at least minAlpha, moved by offset.
QRegion AlphaRegion(const TPngImage& image, uint8_t minAlpha, const QPoint& offset = {});
// The fully transparent pixels (alpha 0), moved by offset.
QRegion TransparentRegion(const TPngImage& image, const QPoint& offset = {});
// The pixels that come out pure white when the image is drawn over white.
QRegion WhiteOverWhite(const TPngImage& image, const QPoint& offset = {});
