#pragma once
// Whether translucent windows are composed over what lies below them. Without a compositing
// manager an X server shows a translucent window's transparent pixels black.
//
// On X11 (platform "xcb") a compositing manager owns the selection _NET_WM_CM_S0. Other
// platforms compose by themselves (Wayland) or have no screen (offscreen): true there.
// Needs a QGuiApplication.
bool CompositorRunning();
