#include "Units/window/MainWnd.h"

#include <QMouseEvent>

bool FGDragHit = false;

bool TMainForm::DragHit(const QPoint& point)
{
    if (!isEnabled())
        return false;
    if (this == MainFormFG)
        FGDragHit = HitMask.valid(point) && HitMask.constScanLine(point.y())[point.x()] != 0;
    else
        FGDragHit = false;
    return this != MainFormFG || FGDragHit;
}

// The windows are moved by hand rather than by the window manager: a manager's move tells
// the application only at the end, and the other window would lag behind all the way.
bool TMainForm::DragMouse(QMouseEvent* event, const QPoint& point)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (event->button() != Qt::LeftButton || !DragHit(point))
            return false;
        FDragging = true;
        FDragOffset = event->globalPosition().toPoint() - pos();
        return true;
    case QEvent::MouseMove:
        if (!FDragging)
            return false;
        move(event->globalPosition().toPoint() - FDragOffset);
        return true;
    case QEvent::MouseButtonRelease:
        if (!FDragging || event->button() != Qt::LeftButton)
            return false;
        FDragging = false;
        return true;
    default:
        return false;
    }
}

void TMainForm::mousePressEvent(QMouseEvent* event)
{
    if (!DragMouse(event, event->position().toPoint()))
        QWidget::mousePressEvent(event);
}

void TMainForm::mouseMoveEvent(QMouseEvent* event)
{
    if (!DragMouse(event, event->position().toPoint()))
        QWidget::mouseMoveEvent(event);
}

void TMainForm::mouseReleaseEvent(QMouseEvent* event)
{
    if (!DragMouse(event, event->position().toPoint()))
        QWidget::mouseReleaseEvent(event);
}

// The controls see the mouse only where the hit mask leaves it to them.
bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
        auto* control = static_cast<QWidget*>(watched);
        auto* mouse = static_cast<QMouseEvent*>(event);
        return DragMouse(mouse, control->mapTo(this, mouse->position().toPoint()));
    }
    return QWidget::eventFilter(watched, event);
}

// Whatever moved either window (a drag here, the window manager, a program), the other
// follows.
void TMainForm::moveEvent(QMoveEvent*)
{
    if (!isEnabled())
        return;
    TMainForm* partner = this == MainForm ? MainFormFG : MainForm;
    // Each window follows the other only when it is not already there, so the two
    // handlers never bounce a move back and forth.
    if (partner && partner != this && partner->pos() != pos())
        partner->move(pos());
}
