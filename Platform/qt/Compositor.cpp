/*
 * Asks the X server about compositor, window manager and iconified state, and watches for a change
 * of compositor. The first two are told by whether a selection has an owner. The queries and the
 * watch's constructor start from Connection; when it is null, the queries give a fallback answer
 * and the watch stays idle.
 */
#include "Platform/qt/Compositor.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWidget>
#include <qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace {

// xcb replies are allocated with malloc and belong to the caller, hence free.
const auto FreeReply = [](void* reply) { std::free(reply); };
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(FreeReply)>;

// The X connection; null on other platforms.
xcb_connection_t* Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    // The 0 for only_if_exists makes the server create a missing atom, so none comes back only
    // when the request fails.
    const ReplyPtr<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
                              nullptr),
        FreeReply);
    return atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

bool SelectionOwned(xcb_connection_t* connection, const char* selection)
{
    const xcb_atom_t atom = Atom(connection, selection);
    if (atom == XCB_ATOM_NONE)
        return false;
    const ReplyPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom), nullptr), FreeReply);
    return owner && owner->owner != XCB_NONE;
}

// The suffix 0 is the screen number, matching the first root window that CompositorWatch selects
// on.
constexpr char CompositorSelection[] = "_NET_WM_CM_S0";

} // namespace

bool CompositorRunning()
{
    xcb_connection_t* connection = Connection();
    // Without X there is nothing to ask, and a compositor is taken to be there.
    return !connection || SelectionOwned(connection, CompositorSelection);
}

bool WindowManagerRunning()
{
    xcb_connection_t* connection = Connection();
    return !connection || SelectionOwned(connection, "WM_S0");
}

bool Iconified(const QWidget& widget)
{
    xcb_connection_t* connection = Connection();
    if (!connection)
        return widget.isMinimized();
    const xcb_atom_t wmState = Atom(connection, "WM_STATE");
    const ReplyPtr<xcb_get_property_reply_t> state(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, static_cast<xcb_window_t>(widget.winId()), wmState,
                                                wmState, 0, 2),
                               nullptr),
        FreeReply);
    constexpr uint32_t IconicState = 3;
    // A window without WM_STATE gives an empty value, so the length is checked before the first
    // 32-bit word is read, and the window counts as not iconified.
    return state && xcb_get_property_value_length(state.get()) >= 4
        && *static_cast<const uint32_t*>(xcb_get_property_value(state.get())) == IconicState;
}

struct CompositorWatch::Filter final : QAbstractNativeEventFilter {
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events sent by a client and is masked off; the extension's events are
        // numbered from firstEvent, which the server assigns. The call is queued, so changed runs
        // from the event loop and not inside the filter.
        if ((event->response_type & 0x7F) == firstEvent + XCB_XFIXES_SELECTION_NOTIFY
            && reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event)->selection == selection)
            QMetaObject::invokeMethod(QCoreApplication::instance(), changed, Qt::QueuedConnection);
        // False lets Qt handle the event too.
        return false;
    }

    std::function<void()> changed;
    uint8_t firstEvent = 0;
    xcb_atom_t selection = XCB_ATOM_NONE;
};

CompositorWatch::CompositorWatch(std::function<void()> changed) : FFilter(std::make_unique<Filter>())
{
    FFilter->changed = std::move(changed);
    xcb_connection_t* connection = Connection();
    if (!connection)
        return;
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return;
    // XFIXES wants the version negotiated before other requests; the reply itself is not used.
    const ReplyPtr<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 5, 0), nullptr), FreeReply);
    FFilter->firstEvent = xfixes->first_event;
    FFilter->selection = Atom(connection, CompositorSelection);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_xfixes_select_selection_input(connection, root, FFilter->selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // xcb buffers requests; without the flush the selection request could wait unsent.
    xcb_flush(connection);
    QCoreApplication::instance()->installNativeEventFilter(FFilter.get());
}

CompositorWatch::~CompositorWatch()
{
    // The application may already be gone; otherwise the filter must be taken out before FFilter
    // frees it.
    if (auto* app = QCoreApplication::instance())
        app->removeNativeEventFilter(FFilter.get());
}
