#pragma once
// Drawing helpers shared by the skin's pictures.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QString>

// A transparent canvas to paint on (premultiplied, as QPainter likes it).
QImage Canvas(int width, int height);
// Straight-alpha copy for saving, with pure white nudged off white: the foreground window
// treats pure white as see-through.
QImage ForSaving(const QImage& canvas);
void Save(const QImage& canvas, const QString& path);

// Box blur, three passes, of a premultiplied image.
QImage Blurred(const QImage& image, int radius);
// Faint per-pixel grain inside path, for stone and parchment.
void AddGrain(QImage& canvas, const QPainterPath& path, int strength, unsigned seed);

QFont PixelFont(const QString& family, int pixelSize, QFont::Weight weight, bool condensed = false);
// Text as a path centred in the rectangle (by its ink, not its line box).
QPainterPath CentredText(const QString& text, const QFont& font, const QRectF& box);

QColor Mix(const QColor& a, const QColor& b, double t);
