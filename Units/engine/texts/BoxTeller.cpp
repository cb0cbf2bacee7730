/*
 * Hands each box's text, caption and icon to MessageBox unchanged.
 */
#include "Units/engine/texts/BoxTeller.h"

#include "Platform/Dialogs.h"

void PresentedBoxes::Tell(const BoxText& box)
{
    MessageBox(box.text, box.caption, box.icon);
}
