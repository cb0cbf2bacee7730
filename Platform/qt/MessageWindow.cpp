#include "Platform/qt/MessageWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int FrameWidth = 3;
constexpr int TitleHeight = 26;
const QColor FrameColor(0x1e, 0x14, 0x0a);
const QColor TitleTop(0x4a, 0x33, 0x1a);
const QColor TitleBottom(0x24, 0x18, 0x0c);
const QColor ParchmentLight(0xf1, 0xe4, 0xc3);
const QColor ParchmentDark(0xdc, 0xc6, 0x95);
const QColor Ink(0x3c, 0x2a, 0x14);
const QColor TitleInk(0xee, 0xdf, 0xb8);

// The face the skin's labels use, where it has been registered; Qt falls back otherwise.
QFont SkinFont(int pixels)
{
    QFont font(QStringLiteral("Doved"));
    font.setPixelSize(pixels);
    return font;
}

QStyle::StandardPixmap IconPixmap(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Error: return QStyle::SP_MessageBoxCritical;
    case MsgIcon::Warning: return QStyle::SP_MessageBoxWarning;
    case MsgIcon::Information: return QStyle::SP_MessageBoxInformation;
    case MsgIcon::None: break;
    }
    return QStyle::SP_CustomBase;
}

} // namespace

MessageWindow::MessageWindow(const QString& text, const QString& caption, MsgIcon icon, QWidget* owner)
    : MessageWindow(text, QString(), caption, icon, {QStringLiteral("OK")}, owner)
{
}

MessageWindow::MessageWindow(const QString& text, const QString& details, const QString& caption, MsgIcon icon,
                             const QStringList& buttons, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), FCaption(caption), FPressed(static_cast<int>(buttons.size()) - 1)
{
    setWindowTitle(caption);
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* body = new QHBoxLayout; // owned by the outer layout
    if (const QStyle::StandardPixmap standard = IconPixmap(icon); standard != QStyle::SP_CustomBase) {
        auto* symbol = new QLabel(this); // owned by the window
        symbol->setPixmap(style()->standardIcon(standard).pixmap(32, 32));
        symbol->setAlignment(Qt::AlignTop);
        body->addWidget(symbol);
    }
    FText = new QLabel(text, this); // owned by the window
    FText->setObjectName(QStringLiteral("text"));
    FText->setTextFormat(Qt::PlainText);
    FText->setWordWrap(true);
    FText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    FText->setFont(SkinFont(15));
    FText->setMinimumWidth(260);
    FText->setMaximumWidth(460);
    QPalette ink = FText->palette();
    ink.setColor(QPalette::WindowText, Ink);
    FText->setPalette(ink);
    auto* texts = new QVBoxLayout; // owned by the body
    texts->addWidget(FText);
    if (!details.isEmpty()) {
        // What the libraries said: smaller and paler, for whoever helps the player.
        FDetails = new QLabel(details, this); // owned by the window
        FDetails->setObjectName(QStringLiteral("details"));
        FDetails->setTextFormat(Qt::PlainText);
        FDetails->setWordWrap(true);
        FDetails->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        FDetails->setFont(SkinFont(12));
        FDetails->setMaximumWidth(460);
        QPalette pale = FDetails->palette();
        pale.setColor(QPalette::WindowText, Ink.lighter(160));
        FDetails->setPalette(pale);
        texts->addWidget(FDetails);
    }
    body->addLayout(texts, 1);

    auto* row = new QHBoxLayout; // owned by the outer layout
    row->addStretch();
    for (int i = 0; i < buttons.size(); ++i) {
        auto* button = new QPushButton(buttons[i], this); // owned by the window
        button->setObjectName(QStringLiteral("button%1").arg(i));
        button->setDefault(i == 0);
        button->setFont(SkinFont(14));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { color: #eedfb8; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5a3e20, "
            "stop:1 #2c1d0e); border: 1px solid #1e140a; border-radius: 3px; padding: 4px 22px; }"
            "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #74522b, stop:1 #3a2713); }"
            "QPushButton:pressed { background: #2c1d0e; }"));
        connect(button, &QPushButton::clicked, this, [this, i] {
            FPressed = i;
            accept();
        });
        row->addWidget(button);
    }

    auto* layout = new QVBoxLayout(this); // owned by the window
    layout->setContentsMargins(FrameWidth + 14, FrameWidth + TitleHeight + 12, FrameWidth + 14, FrameWidth + 10);
    layout->setSpacing(12);
    layout->addLayout(body);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString MessageWindow::Text() const
{
    return FText->text();
}

QString MessageWindow::Details() const
{
    return FDetails ? FDetails->text() : QString();
}

void MessageWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect all = rect();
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

// The frame has no title bar from the window manager: the drawn one moves the box.
void MessageWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && event->position().y() < FrameWidth + TitleHeight) {
        FDragging = true;
        FDragOffset = event->globalPosition().toPoint() - pos();
        return;
    }
    QDialog::mousePressEvent(event);
}

void MessageWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (FDragging) {
        move(event->globalPosition().toPoint() - FDragOffset);
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void MessageWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (FDragging && event->button() == Qt::LeftButton) {
        FDragging = false;
        return;
    }
    QDialog::mouseReleaseEvent(event);
}
