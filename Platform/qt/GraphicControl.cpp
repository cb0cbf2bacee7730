/*
 * Turns Qt's paint and mouse events into the control's own virtual methods and handlers. A press
 * or release goes through ToButton and on to MouseDown or MouseUp in whole pixels, and the base
 * MouseUp raises OnClick.
 */
#include "Platform/qt/GraphicControl.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

bool ToButton(Qt::MouseButton qtButton, MouseButton& button)
{
    switch (qtButton) {
    case Qt::LeftButton: button = MouseButton::mbLeft; return true;
    case Qt::RightButton: button = MouseButton::mbRight; return true;
    case Qt::MiddleButton: button = MouseButton::mbMiddle; return true;
    // Other buttons leave button unset, so a caller must test the result before reading it.
    default: return false;
    }
}

} // namespace

TGraphicControl::TGraphicControl(QWidget* owner) : QWidget(owner)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void TGraphicControl::paintEvent(QPaintEvent*)
{
    QPainter canvas(this);
    Paint(canvas);
}

void TGraphicControl::MouseDown(MouseButton, int, int) {}

void TGraphicControl::MouseUp(MouseButton button, int x, int y)
{
    // A press dragged off the control and released there is no click: on a control 100 pixels
    // wide, x = 100 is already outside.
    if (button == MouseButton::mbLeft && rect().contains(x, y) && OnClick)
        OnClick();
}

void TGraphicControl::mousePressEvent(QMouseEvent* event)
{
    MouseButton button;
    if (ToButton(event->button(), button))
        MouseDown(button, event->position().toPoint().x(), event->position().toPoint().y());
}

void TGraphicControl::mouseReleaseEvent(QMouseEvent* event)
{
    MouseButton button;
    if (ToButton(event->button(), button))
        MouseUp(button, event->position().toPoint().x(), event->position().toPoint().y());
}

void TGraphicControl::enterEvent(QEnterEvent*)
{
    if (OnMouseEnter)
        OnMouseEnter();
}

void TGraphicControl::leaveEvent(QEvent*)
{
    if (OnMouseLeave)
        OnMouseLeave();
}
