#include "Platform/qt/Label.h"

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

void TLabel::SetAlignment(TAlignment alignment)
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
    canvas.drawText(rect(), flags, QString::fromStdU16String(FCaption));
}
