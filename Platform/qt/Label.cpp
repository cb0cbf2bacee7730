#include "Platform/qt/Label.h"

#include <QFontMetrics>
#include <QPainter>

TLabel::TLabel(QWidget* owner) : TGraphicControl(owner)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void TLabel::SetCaption(const String& caption)
{
    if (caption == FCaption)
        return;
    FCaption = caption;
    Invalidate();
    if (FAnnounced)
        AnnounceNameChange();
}

void TLabel::SetAlignment(TextAlignment alignment)
{
    FAlignment = alignment;
    Invalidate();
}

void TLabel::SetFont(const QFont& font)
{
    FFont = font;
    Invalidate();
}

void TLabel::SetFontColor(const QColor& color)
{
    FFontColor = color;
    Invalidate();
}

void TLabel::Paint(QPainter& canvas)
{
    canvas.setFont(FFont);
    canvas.setPen(FFontColor);
    // The reading order is the layout's, whatever script the text starts with: a right-to-left
    // line that begins with a path or a number still reads from the right, and a left-to-right
    // one with Arabic in it from the left.
    const int direction = layoutDirection() == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
    // The alignment is the label's own, left or right whatever the direction (the toolkit
    // would otherwise swap them in a right-to-left layout).
    const int flags = Qt::AlignTop | Qt::AlignAbsolute | Qt::TextSingleLine | direction
        | (FAlignment == taRightJustify ? Qt::AlignRight : Qt::AlignLeft);
    // A line too long for the label loses its middle, not its end: a status's end is the
    // file name the player wants to read. The caption itself stays whole. The cut is made in
    // the same reading order, so the "..." lands between the two kept parts as they show.
    const QString shown =
        QFontMetrics(FFont).elidedText(QString::fromStdU16String(FCaption), Qt::ElideMiddle, width(), direction);
    canvas.drawText(rect(), flags, shown);
}
