#pragma once
// What the X server's desktop offers the updater's windows. Without a compositing manager
// an X server shows a translucent window's transparent pixels black; without a window
// manager nobody iconifies a window.
//
// On X11 (platform "xcb") a compositing manager owns the selection _NET_WM_CM_S0 and a
// window manager the selection WM_S0. Other platforms compose by themselves (Wayland) or
// have no screen (offscreen): there the answers are true and the window's own state.
// Needs a QGuiApplication.
#include <QObject>

#include <functional>
#include <memory>

class QWidget;

bool CompositorRunning();
bool WindowManagerRunning();
// True when the window manager has really iconified the widget's window (its WM_STATE).
bool Iconified(const QWidget& widget);

// Calls changed on the window thread whenever a compositing manager starts or stops
// (XFixes selection-owner events on _NET_WM_CM_S0), while the object lives.
class CompositorWatch : public QObject {
public:
    explicit CompositorWatch(std::function<void()> changed);
    ~CompositorWatch() override;

private:
    struct Filter;
    std::unique_ptr<Filter> FFilter;
};
