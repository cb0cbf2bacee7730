#pragma once
// A message box in the skin's look (SkinnedBox): the text (selectable, so that an address
// can be copied) beside the message's icon, and an OK button, or a question's buttons and a
// smaller line of details under the text. It is a window of its own, never modal: the
// windows behind it stay usable.
#include "Platform/Dialogs.h"
#include "Platform/qt/SkinnedBox.h"

#include <QStringList>

class MessageWindow : public SkinnedBox {
    Q_OBJECT

public:
    // owner: the window the box belongs to (it stays above it); null for none.
    MessageWindow(const QString& text, const QString& caption, MsgIcon icon, QWidget* owner);
    // A question: details under the text (none when empty), buttons from left to right, the
    // first one the default.
    MessageWindow(const QString& text, const QString& details, const QString& caption, MsgIcon icon,
                  const QStringList& buttons, QWidget* owner);

    QString Text() const;
    QString Details() const;
    // The index of the button pressed; the last button's while none was.
    int Pressed() const { return FPressed; }

private:
    class QLabel* TextLabel(const QString& text, const QString& name, int pixels, const QColor& color);

    class QLabel* FText;
    class QLabel* FDetails = nullptr;
    int FPressed;
};
