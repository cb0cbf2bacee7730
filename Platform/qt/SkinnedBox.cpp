/*
 * Draws a frameless dialog's border, title bar and parchment by hand and does for it what a window
 * manager's title bar would. The layout margins, paintEvent and the drag test all count from
 * FrameWidth and TitleHeight, so content, picture and drag area stay aligned when either changes.
 * A drag lives in FDragging and FDragOffset from press to release. Hiding the box starts a short
 * delay, after which the owner may get the focus back.
 */
#include "Platform/qt/SkinnedBox.h"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int FrameWidth = 3;
constexpr int TitleHeight = 26;
const QColor FrameColor(0x1e, 0x14, 0x0a);
const QColor TitleTop(0x4a, 0x33, 0x1a);
const QColor TitleBottom(0x24, 0x18, 0x0c);
const QColor ParchmentLight(0xf1, 0xe4, 0xc3);
const QColor ParchmentDark(0xdc, 0xc6, 0x95);
const QColor TitleInk(0xee, 0xdf, 0xb8);

} // namespace

const QColor SkinnedBox::Ink(0x3c, 0x2a, 0x14);

QFont SkinnedBox::SkinFont(int pixels)
{
    // Sized in pixels, not points, so the text keeps its fit in the 26-pixel title whatever the
    // screen's font DPI.
    QFont font(QStringLiteral("Doved"));
    font.setPixelSize(pixels);
    return font;
}

SkinnedBox::SkinnedBox(const QString& caption, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), FCaption(caption)
{
    setWindowTitle(caption);
    FBody = new QVBoxLayout(this); // owned by the box
    // Keeps the content clear of the painted frame: 17 pixels at the sides, 3 + 26 + 12 = 41 at
    // the top and 13 below.
    FBody->setContentsMargins(FrameWidth + 14, FrameWidth + TitleHeight + 12, FrameWidth + 14, FrameWidth + 10);
    FBody->setSpacing(12);
    // The box follows its layout's size hint and cannot be resized by hand.
    FBody->setSizeConstraint(QLayout::SetFixedSize);
}

QPushButton* SkinnedBox::Button(const QString& text)
{
    auto* button = new QPushButton(text, this); // owned by the box
    button->setFont(SkinFont(14));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: #eedfb8; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5a3e20, "
        "stop:1 #2c1d0e); border: 1px solid #1e140a; border-radius: 3px; padding: 4px 22px; }"
        "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #74522b, stop:1 #3a2713); }"
        "QPushButton:pressed { background: #2c1d0e; }"));
    return button;
}

void SkinnedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect all = rect();
    // The whole box is filled first; title and body then cover all but a 3-pixel border. In a 300
    // x 200 box the title is 294 x 26 at (3, 3) and the body 294 x 168 at (3, 29).
    painter.fillRect(all, FrameColor);
    const QRect title(FrameWidth, FrameWidth, width() - 2 * FrameWidth, TitleHeight);
    QLinearGradient titleShade(title.topLeft(), title.bottomLeft());
    titleShade.setColorAt(0, TitleTop);
    titleShade.setColorAt(1, TitleBottom);
    painter.fillRect(title, titleShade);
    const QRect body(FrameWidth, FrameWidth + TitleHeight, title.width(), height() - 2 * FrameWidth - TitleHeight);
    QLinearGradient parchment(body.topLeft(), body.bottomLeft());
    parchment.setColorAt(0, ParchmentLight);
    parchment.setColorAt(1, ParchmentDark);
    painter.fillRect(body, parchment);

    int textLeft = title.left() + 8;
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        icon.paint(&painter, QRect(textLeft, title.top() + 4, 18, 18));
        textLeft += 24;
    }
    painter.setPen(TitleInk);
    painter.setFont(SkinFont(14));
    painter.drawText(QRect(textLeft, title.top(), title.right() - textLeft - 6, title.height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, FCaption);
}

void SkinnedBox::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Once the window manager has handled the box's going, which may hand the focus on to
    // a window of its own choice.
    const QPointer<QWidget> owner = parentWidget();
    // The state is tested when the delay ends, not when the box hides: by then another dialog may
    // be open and must keep the keyboard, or the owner may be gone, hidden or minimized.
    QTimer::singleShot(100, owner, [owner] {
        if (owner && owner->isVisible() && !owner->isMinimized() && !QApplication::activeModalWidget()
            && !qobject_cast<QDialog*>(QApplication::activeWindow()))
            owner->activateWindow();
    });
}

// The frame has no title bar from the window manager: the drawn one moves the box.
void SkinnedBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && event->position().y() < FrameWidth + TitleHeight) {
        FDragging = true;
        // Where the box was gripped, in screen coordinates: pressed at (510, 310) with the box at
        // (500, 300), the offset is (10, 10), and a pointer at (600, 400) later puts the box at
        // (590, 390).
        FDragOffset = event->globalPosition().toPoint() - pos();
        return;
    }
    QDialog::mousePressEvent(event);
}

void SkinnedBox::mouseMoveEvent(QMouseEvent* event)
{
    if (FDragging) {
        move(event->globalPosition().toPoint() - FDragOffset);
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void SkinnedBox::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button in mid-drag does not end the drag.
    if (FDragging && event->button() == Qt::LeftButton) {
        FDragging = false;
        return;
    }
    QDialog::mouseReleaseEvent(event);
}
