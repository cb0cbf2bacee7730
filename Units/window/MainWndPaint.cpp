#include "Units/window/MainWnd.h"

#include <QCoreApplication>

namespace {

// A run hands its progress over thousands of times a second; the screen shows 60 frames.
constexpr int FrameMilliseconds = 16;

} // namespace

void TMainForm::SetUpDeferredPaint()
{
    FDeferredPaint.setSingleShot(true);
    FDeferredPaint.callOnTimeout(this, [this] {
        QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest)); // owned by Qt
    });
}

// Painting follows the hand-overs at most once a frame, so that the window thread is free
// again at once when the run hands over the next change.
bool TMainForm::event(QEvent* event)
{
    if (event->type() == QEvent::UpdateRequest) {
        if (FLastPaint.isValid() && FLastPaint.elapsed() < FrameMilliseconds) {
            if (!FDeferredPaint.isActive())
                FDeferredPaint.start(FrameMilliseconds - static_cast<int>(FLastPaint.elapsed()));
            return true;
        }
        FLastPaint.restart();
    }
    return QWidget::event(event);
}
