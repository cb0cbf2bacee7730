#pragma once
// A box that tells the player what a step of the engine found, and where the engine's rooms
// hand it. The rooms never open a box themselves: a run's rooms tell its report
// (RunReport, a BoxTeller), which shows each box at once through the application's one
// presenter (Platform/Dialogs.h); what reads a list outside a run passes PresentedBoxes.
//
//   void ReadSomething(..., BoxTeller& boxes)
//   {
//       boxes.Tell({MsgTextInvalidPath + path, MsgTextXmlError, MsgIcon::Error});
//   }
#include "Platform/MsgIcon.h"
#include "Platform/Text.h"

struct BoxText {
    String text;
    String caption;
    MsgIcon icon = MsgIcon::None;
};

class BoxTeller {
public:
    virtual ~BoxTeller() = default;
    // Shows box to the player now; returns when it has been dismissed (the presenter
    // decides how: a window's box, a console's line, a test's record).
    virtual void Tell(const BoxText& box) = 0;
};

// Every box shown at once through the application's presenter, as a run's report shows
// them.
class PresentedBoxes : public BoxTeller {
public:
    void Tell(const BoxText& box) override;
};
