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
    // Reading order stays left to right whatever the text's script; Arabic is still shaped.
    const int flags = Qt::AlignTop | Qt::TextSingleLine | Qt::TextForceLeftToRight
        | (FAlignment == taRightJustify ? Qt::AlignRight : Qt::AlignLeft);
    // A line too long for the label loses its middle, not its end: a status's end is the
    // file name the player wants to read. The caption itself stays whole.
    const QString shown = QFontMetrics(FFont).elidedText(QString::fromStdU16String(FCaption), Qt::ElideMiddle, width());
    canvas.drawText(rect(), flags, shown);
}
