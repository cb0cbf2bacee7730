#pragma once
// A message box in the skin's look (SkinnedBox): the text (selectable, so that an address
// can be copied) beside the message's icon, and an OK button. It is a window of its own,
// never modal: the windows behind it stay usable.
#include "Platform/Dialogs.h"
#include "Platform/qt/SkinnedBox.h"

class MessageWindow : public SkinnedBox {
    Q_OBJECT

public:
    // owner: the window the box belongs to (it stays above it); null for none.
    MessageWindow(const QString& text, const QString& caption, MsgIcon icon, QWidget* owner);

    QString Text() const;

private:
    class QLabel* FText;
};
