/*
 * Turns Qt's mouse, key, focus and paint events into the hooks and handlers that derived controls
 * use. A press or release gets the program's own button type and goes to MouseDown or MouseUp; a
 * left release and the keyboard both end in OnClick. Painting runs the derived Paint first and
 * lays the focus mark over it, so a focus change has to ask for a repaint.
 */
#include "Platform/qt/GraphicControl.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

namespace {

// The skin's gold, as the Website word shows it, over a dark line, so that the focus mark
// shows on light and dark art alike.
const QColor FocusGold(0xf0, 0xcc, 0x78);
const QColor FocusShade(0x1e, 0x14, 0x0a);

// Leaves button unset when it returns false, so callers read it only after true.
bool ToButton(Qt::MouseButton qtButton, MouseButton& button)
{
    switch (qtButton) {
    case Qt::LeftButton: button = MouseButton::mbLeft; return true;
    case Qt::RightButton: button = MouseButton::mbRight; return true;
    case Qt::MiddleButton: button = MouseButton::mbMiddle; return true;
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
    if (!hasFocus())
        return;
    canvas.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, a one-pixel pen covers whole pixels: at width 100 the line's centre runs
    // from 0.5 to 99.5.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    canvas.setPen(QPen(FocusShade, 1));
    canvas.drawRoundedRect(outer, 3, 3);
    canvas.setPen(QPen(FocusGold, 1, Qt::DotLine));
    canvas.drawRoundedRect(outer.adjusted(1, 1, -1, -1), 2, 2);
}

void TGraphicControl::MouseDown(MouseButton, int, int) {}

void TGraphicControl::MouseUp(MouseButton button, int x, int y)
{
    // Qt sends the release to the pressed widget even when the pointer has left it, so the
    // position decides: at width 100, x 99 clicks and x 100 does not.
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

void TGraphicControl::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Auto-repeats go to the base class, so a held key clicks once.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && focusPolicy() != Qt::NoFocus
        && isEnabled() && !event->isAutoRepeat()) {
        if (OnClick)
            OnClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TGraphicControl::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void TGraphicControl::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TGraphicControl::AnnounceNameChange()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}
