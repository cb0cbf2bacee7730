#pragma once
// A message box in the skin's look: a dark frame with the caption and the application's
// icon, a parchment body with the text (selectable, so that an address can be copied) and
// an OK button. It is a window of its own, never modal: the windows behind it stay usable.
#include "Platform/Dialogs.h"

#include <QDialog>
#include <QPoint>

class MessageWindow : public QDialog {
    Q_OBJECT

public:
    // owner: the window the box belongs to (it stays above it); null for none.
    MessageWindow(const QString& text, const QString& caption, MsgIcon icon, QWidget* owner);

    QString Text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString FCaption;
    class QLabel* FText;
    bool FDragging = false;
    QPoint FDragOffset;
};
