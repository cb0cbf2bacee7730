/*
 * Paints the window's small pictures: the close and minimise buttons, the website link and the
 * language flag. The two buttons share Plate for their frame and GlyphColour for their strokes,
 * then draw the glyph over the returned image with a painter of their own. The link and the flag
 * start from a bare canvas and take their lettering from CentredText. Sizes and coordinates are
 * literal pixels, so a picture's size and its drawing have to change together.
 */
#include "Pictures.h"

#include "Paint.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

// The danger flag matters only together with Look::Over, where it turns the fill red. Disabled
// gets the same colours as Normal.
QImage Plate(Look look, bool danger)
{
    QImage image = Canvas(28, 22);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 22);
    if (look == Look::Over && danger) {
        fill.setColorAt(0, QColor(176, 46, 30));
        fill.setColorAt(1, QColor(84, 16, 10));
    } else if (look == Look::Over) {
        fill.setColorAt(0, QColor(70, 80, 104));
        fill.setColorAt(1, QColor(34, 40, 56));
    } else {
        fill.setColorAt(0, QColor(44, 50, 66));
        fill.setColorAt(1, QColor(20, 23, 32));
    }
    p.setPen(QPen(QColor(8, 8, 12), 1));
    p.setBrush(fill);
    // A one-pixel pen is centred on its path, so starting at 0.5 and spanning 27 by 21 covers
    // exactly the outermost pixels of the 28 by 22 canvas.
    p.drawRoundedRect(QRectF(0.5, 0.5, 27, 21), 5, 5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(look == Look::Over ? QColor(246, 214, 146) : QColor(164, 128, 70), 1));
    p.drawRoundedRect(QRectF(1.5, 1.5, 25, 19), 4, 4);
    return image;
}

QColor GlyphColour(Look look)
{
    return look == Look::Over ? QColor(255, 244, 214) : QColor(226, 190, 118);
}

} // namespace

QImage CloseButton(Look look)
{
    QImage image = Plate(look, true);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(GlyphColour(look), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 7), QPointF(18, 15));
    p.drawLine(QPointF(18, 7), QPointF(10, 15));
    return image;
}

QImage MinimiseButton(Look look)
{
    QImage image = Plate(look, false);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(GlyphColour(look), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 14), QPointF(18.5, 14));
    return image;
}

QImage WebsiteLink(Look look)
{
    QImage image = Canvas(61, 15);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = look == Look::Over ? QColor(255, 232, 168) : QColor(214, 178, 104);
    // The box is 13 high on a canvas of 15, which leaves row 13 free for the underline of
    // Look::Over.
    const QPainterPath text = CentredText(QStringLiteral("Website"), PixelFont("DejaVu Sans", 11, QFont::Bold, true),
                                          QRectF(0, 0, 61, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 160));
    p.drawPath(text.translated(0, 1));
    p.setBrush(ink);
    p.drawPath(text);
    if (look == Look::Over)
        p.fillRect(QRectF(text.boundingRect().left(), 13, text.boundingRect().width(), 1), ink);
    return image;
}

// Only 100 is told apart; any other number gets the blue EN flag.
QImage LanguageFlag(int language)
{
    QImage image = Canvas(19, 12);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(164, 128, 70), 1));
    p.setBrush(language == 100 ? QColor(22, 96, 58) : QColor(30, 44, 96));
    p.drawRoundedRect(QRectF(0.5, 0.5, 18, 11), 2, 2);
    const QString mark = language == 100 ? QStringLiteral("ع") : QStringLiteral("EN");
    const QFont font = language == 100 ? PixelFont("DejaVu Sans", 11, QFont::Bold)
                                       : PixelFont("DejaVu Sans", 8, QFont::Bold, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(246, 230, 190));
    p.drawPath(CentredText(mark, font, QRectF(0, 0, 19, 12)));
    return image;
}
