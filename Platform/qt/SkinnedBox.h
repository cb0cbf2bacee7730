#pragma once
// The frame of the updater's own boxes, in the skin's look: a dark frame with a drawn title
// bar (the caption and the application's icon; dragging it moves the box) over a parchment
// body. The boxes lay their content out in Body() and add their buttons with Button.
#include <QColor>
#include <QDialog>
#include <QFont>
#include <QPoint>
#include <QString>

class QPushButton;
class QVBoxLayout;

class SkinnedBox : public QDialog {
    Q_OBJECT

public:
    // owner: the window the box belongs to (it stays above it); null for none.
    SkinnedBox(const QString& caption, QWidget* owner);

    // The ink of the body's text.
    static const QColor Ink;
    // The face the skin's labels use, where it has been registered; Qt falls back otherwise.
    static QFont SkinFont(int pixels);

protected:
    // The body's layout, inside the frame: the content, then a row of buttons.
    QVBoxLayout* Body() const { return FBody; }
    // A push button in the boxes' look, owned by the box.
    QPushButton* Button(const QString& text);

    void paintEvent(QPaintEvent* event) override;
    // The keyboard goes back to the owner when the box goes: the window manager may give it
    // to another window of the program, or to none.
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString FCaption;
    QVBoxLayout* FBody;
    bool FDragging = false;
    QPoint FDragOffset;
};
