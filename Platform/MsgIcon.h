#pragma once
// The icon of a message box (Dialogs.h shows the boxes).
enum class MsgIcon { None, Error, Warning, Information };
