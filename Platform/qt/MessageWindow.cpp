/*
 * Lays out a non-modal box: an optional icon beside the text and its details, with a row of
 * buttons below. The short constructor delegates to the long one with a single OK button. A click
 * stores its index in FPressed and then calls accept(), so Pressed is already right when the box
 * reports that it has finished.
 */
#include "Platform/qt/MessageWindow.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QStyle::StandardPixmap IconPixmap(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Error: return QStyle::SP_MessageBoxCritical;
    case MsgIcon::Warning: return QStyle::SP_MessageBoxWarning;
    case MsgIcon::Information: return QStyle::SP_MessageBoxInformation;
    case MsgIcon::None: break;
    }
    // Stands for "no icon": the constructor compares against it and then adds no symbol.
    return QStyle::SP_CustomBase;
}

} // namespace

MessageWindow::MessageWindow(const QString& text, const QString& caption, MsgIcon icon, QWidget* owner)
    : MessageWindow(text, QString(), caption, icon, {QStringLiteral("OK")}, owner)
{
}

// FPressed starts at the last button, so a box closed without a click counts as that answer: with
// two buttons it starts at 1. The harmless choice therefore belongs last.
MessageWindow::MessageWindow(const QString& text, const QString& details, const QString& caption, MsgIcon icon,
                             const QStringList& buttons, QWidget* owner)
    : SkinnedBox(caption, owner), FPressed(static_cast<int>(buttons.size()) - 1)
{
    setWindowModality(Qt::NonModal);
    // The window deletes itself once closed, so it must be created with new, and its result read
    // before then.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* body = new QHBoxLayout; // owned by the box's layout
    if (const QStyle::StandardPixmap standard = IconPixmap(icon); standard != QStyle::SP_CustomBase) {
        auto* symbol = new QLabel(this); // owned by the window
        symbol->setPixmap(style()->standardIcon(standard).pixmap(32, 32));
        symbol->setAlignment(Qt::AlignTop);
        body->addWidget(symbol);
    }
    FText = TextLabel(text, QStringLiteral("text"), 15, Ink);
    FText->setMinimumWidth(260);
    auto* texts = new QVBoxLayout; // owned by the body
    texts->addWidget(FText);
    if (!details.isEmpty()) {
        // What the libraries said: smaller and paler, for whoever helps the player.
        FDetails = TextLabel(details, QStringLiteral("details"), 12, Ink.lighter(160));
        texts->addWidget(FDetails);
    }
    body->addLayout(texts, 1);

    auto* row = new QHBoxLayout; // owned by the box's layout
    row->addStretch();
    for (int i = 0; i < buttons.size(); ++i) {
        QPushButton* button = Button(buttons[i]);
        button->setObjectName(QStringLiteral("button%1").arg(i));
        button->setDefault(i == 0);
        // i is captured by value, so each button keeps its own index after the loop has moved on.
        connect(button, &QPushButton::clicked, this, [this, i] {
            FPressed = i;
            accept();
        });
        row->addWidget(button);
    }

    Body()->addLayout(body);
    Body()->addLayout(row);
}

// A line of the box's text: plain, wrapped, selectable (so that an address can be copied).
QLabel* MessageWindow::TextLabel(const QString& text, const QString& name, int pixels, const QColor& color)
{
    auto* label = new QLabel(text, this); // owned by the window
    label->setObjectName(name);
    // Markup in a message is shown as written, not interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFont(SkinFont(pixels));
    // Longer text wraps at this width; the main text also keeps at least 260 pixels, so a short
    // message does not make a tiny box.
    label->setMaximumWidth(460);
    QPalette ink = label->palette();
    ink.setColor(QPalette::WindowText, color);
    label->setPalette(ink);
    return label;
}

QString MessageWindow::Text() const
{
    return FText->text();
}

QString MessageWindow::Details() const
{
    // FDetails stays null when the box was given no details.
    return FDetails ? FDetails->text() : QString();
}
