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
    return QStyle::SP_CustomBase;
}

} // namespace

MessageWindow::MessageWindow(const QString& text, const QString& caption, MsgIcon icon, QWidget* owner)
    : SkinnedBox(caption, owner)
{
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* body = new QHBoxLayout; // owned by the box's layout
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
    body->addWidget(FText, 1);

    QPushButton* ok = Button(QStringLiteral("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout; // owned by the box's layout
    buttons->addStretch();
    buttons->addWidget(ok);

    Body()->addLayout(body);
    Body()->addLayout(buttons);
}

QString MessageWindow::Text() const
{
    return FText->text();
}
