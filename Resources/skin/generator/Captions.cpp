#include "Pictures.h"

#include "Paint.h"

#include <QPainter>

namespace {

// Dark ink on the parchment plaque, like the status labels; red when pointed at.
QImage Caption(const QString& text, int width, int language, Look look)
{
    constexpr int Height = 10;
    QImage image = Canvas(width, Height);
    // A nearly invisible ground under the whole caption: the button's shape is cut from its
    // transparent pixels, and a caption of letters alone would react only on their pixels.
    // The same ground in every state gives every state the same footprint.
    image.fill(QColor(255, 250, 232, 1));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = language == 100 ? PixelFont("DejaVu Sans", 10, QFont::Bold)
                                       : PixelFont("DejaVu Sans", 9, QFont::Bold, true);
    const QPainterPath path = CentredText(text, font, QRectF(0, 0, width, Height));
    QColor ink(77, 60, 32);
    if (look == Look::Over)
        ink = QColor(164, 40, 18);
    else if (look == Look::Disabled)
        ink = QColor(77, 60, 32, 95);
    if (look != Look::Disabled) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 250, 232, 110));
        p.drawPath(path.translated(0, 0.8));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(path);
    return image;
}

} // namespace

QImage FullCheckCaption(int language, Look look)
{
    return Caption(language == 100 ? QStringLiteral("فحص كامل") : QStringLiteral("FULL CHECK"), 74, language, look);
}

QImage SoftCheckCaption(int language, Look look)
{
    return Caption(language == 100 ? QStringLiteral("فحص سريع") : QStringLiteral("QUICK CHECK"), 78, language, look);
}
