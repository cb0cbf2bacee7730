#pragma once
// A text label without a window of its own: one line of text in its font and colour, left
// or right aligned, over a transparent background; a line too long loses its middle. The
// line reads in the widget's layout direction (right to left for Arabic).
#include "Platform/qt/GraphicControl.h"

#include <QColor>
#include <QFont>

enum TextAlignment { taLeftJustify, taRightJustify };

class TLabel : public TGraphicControl {
public:
    explicit TLabel(QWidget* owner);

    const String& Caption() const { return FCaption; }
    void SetCaption(const String& caption);
    TextAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TextAlignment alignment);
    // The font's face, size and colour; the colour is the text's.
    const QFont& Font() const { return FFont; }
    void SetFont(const QFont& font);
    const QColor& FontColor() const { return FFontColor; }
    void SetFontColor(const QColor& color);
    // Whether a new caption is told to a screen reader at once (the default), or only when
    // the owner calls AnnounceNameChange.
    void SetAnnounced(bool announced) { FAnnounced = announced; }

protected:
    void Paint(QPainter& canvas) override;

private:
    String FCaption;
    TextAlignment FAlignment = taLeftJustify;
    QFont FFont;
    QColor FFontColor = Qt::black;
    bool FAnnounced = true;
};

// A panel that only marks a rectangle of its window (never painted in this updater).
class TPanel : public QWidget {
public:
    explicit TPanel(QWidget* owner) : QWidget(owner) {}

    const String& Caption() const { return FCaption; }
    void SetCaption(const String& caption) { FCaption = caption; }

private:
    String FCaption;
};
