#pragma once
// A control without a window of its own: it paints on its parent's surface (a Qt child
// widget that is not native) and passes mouse input to the handlers a layout assigns. A
// control given a focus policy is pressed with Enter or Space too, and shows the focus with
// a mark in the skin's gold.
#include "Platform/Text.h"

#include <QWidget>

#include <cstdint>
#include <functional>

enum class MouseButton { mbLeft, mbRight, mbMiddle };

class TGraphicControl : public QWidget {
public:
    explicit TGraphicControl(QWidget* owner);

    // The component's name, as a layout gives it.
    String Name() const { return objectName().toStdU16String(); }
    void SetName(const String& name) { setObjectName(QString::fromStdU16String(name)); }
    int32_t Tag() const { return FTag; }
    void SetTag(int32_t tag) { FTag = tag; }
    bool Enabled() const { return isEnabled(); }
    // The control's own flag, whether or not its parent is shown yet.
    bool Visible() const { return !isHidden(); }

    // The role a screen reader is told (QAccessible::Role); 0: the control's own.
    int AccessibleRole() const { return FAccessibleRole; }
    void SetAccessibleRole(int role) { FAccessibleRole = role; }
    // Tells a screen reader that the control's name changed (when one listens).
    void AnnounceNameChange();

    // Assigned by the owner; a control may hook its own handlers in first.
    std::function<void()> OnClick;
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;

protected:
    virtual void Paint(QPainter& canvas) = 0;
    // Called before the default handling; MouseUp's default handling ends with the click
    // when the left button is released over the control.
    virtual void MouseDown(MouseButton button, int x, int y);
    virtual void MouseUp(MouseButton button, int x, int y);
    // Asks for a repaint from the event loop.
    void Invalidate() { update(); }

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Enter, Return and Space press a control that takes the focus, as a click would.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int32_t FTag = 0;
    int FAccessibleRole = 0;
};
