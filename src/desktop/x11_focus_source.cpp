/*
 * Watches _NET_ACTIVE_WINDOW on the root window and turns the window it names into a FocusedApp
 * from its WM_CLASS and _NET_WM_PID. The constructor connects, asks for property events on the
 * root and takes the starting state; afterwards a socket notifier calls readEvents(), which drains
 * xcb's queue and calls refresh() when the active window changed. Property reads block for their
 * replies, and a missing reply counts as an absent value, so a window that closes midway gives
 * fewer names or none. A failure sets m_problem, which support() and description() read.
 */
#include "desktop/x11_focus_source.h"

#include "desktop/desktop_log.h"
#include "desktop/focused_app_ids.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace orvik {

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// xcb replies are allocated with malloc, so free() must release them, not delete.
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    // The 0 asks the server to create the atom if it does not exist yet, so a window manager
    // started later uses the same one.
    const auto cookie = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name);
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

XcbReply<xcb_get_property_reply_t> getProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                               xcb_atom_t type, std::uint32_t longs) {
    // The length is in 32-bit units: 1 fetches 4 bytes, 256 up to 1024.
    const auto cookie = xcb_get_property(c, 0, window, property, type, 0, longs);
    return XcbReply<xcb_get_property_reply_t>(xcb_get_property_reply(c, cookie, nullptr));
}

std::optional<std::uint32_t> cardinal(const xcb_get_property_reply_t* reply) {
    // An absent property comes back with format 0 and no bytes, so it ends here like a failed
    // request.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4)
        return std::nullopt;
    std::uint32_t value;
    std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
    return value;
}

// WM_CLASS is two NUL-terminated Latin-1 strings, instance then class; a client may leave out the
// last NUL.
QStringList wmClass(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8)
        return {};
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
    const int length = xcb_get_property_value_length(reply);
    QStringList names;
    // code NUL Code NUL splits into code, Code and an empty part, and the loop below cuts that
    // third one; without the last NUL there are just two.
    for (const QByteArray& part : QByteArray(data, length).split('\0'))
        names.append(QString::fromLatin1(part));
    while (names.size() > 2)
        names.removeLast();
    return names;
}

} // namespace

X11FocusSource::X11FocusSource(const QString& displayName, QObject* parent) : FocusSource(parent) {
    const QByteArray name = displayName.toLocal8Bit();
    int screenNumber = 0;
    m_connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    // xcb_connect() returns an object even on failure, so the error has to be asked for; the
    // destructor must release that object too.
    if (xcb_connection_has_error(m_connection)) {
        fail("cannot connect to the X server");
        return;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // The iterator has to be stepped, as screen records vary in size; for display :0.1 it moves
    // once.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        fail("the X server has no such screen");
        return;
    }
    m_root = screens.data->root;
    m_activeWindowAtom = internAtom(m_connection, "_NET_ACTIVE_WINDOW");
    m_pidAtom = internAtom(m_connection, "_NET_WM_PID");
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Asked for before the first read, so that a change in between arrives as an event instead of
    // being lost.
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);

    m_notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11FocusSource::readEvents);
    m_current = readActiveApp();
    // The replies above may have brought events along; they wait in xcb's queue, not on the socket.
    readEvents();
    qCDebug(lcDesktop) << "X11 focus source on root" << Qt::hex << m_root << "focused" << m_current.ids;
}

X11FocusSource::~X11FocusSource() {
    m_notifier.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
}

FocusSource::Support X11FocusSource::support() const {
    return m_problem.isEmpty() ? Support::Available : Support::NotOnThisDesktop;
}

QString X11FocusSource::description() const {
    return m_problem.isEmpty() ? QStringLiteral("X11") : QStringLiteral("X11: ") + m_problem;
}

void X11FocusSource::fail(const char* what) {
    m_problem = QString::fromLatin1(what);
    qCWarning(lcDesktop) << "X11 focus source:" << what;
    if (m_notifier)
        m_notifier->setEnabled(false);
}

void X11FocusSource::readEvents() {
    // Reading the new window's properties can queue further events inside xcb, where the socket
    // notifier cannot see them: go round until the queue is empty.
    for (;;) {
        bool activeChanged = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            // The top bit marks events sent by other clients with SendEvent; masking it leaves the
            // type.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                // Several changes in one drain lead to a single refresh(), which reads the latest
                // value anyway.
                activeChanged |= notify->window == m_root && notify->atom == m_activeWindowAtom;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection)) {
            // A closed connection keeps its socket readable; without this the notifier would spin.
            fail("lost the connection to the X server");
            return;
        }
        if (!activeChanged)
            return;
        refresh();
    }
}

void X11FocusSource::refresh() {
    FocusedApp app = readActiveApp();
    if (app == m_current)
        return;
    m_current = std::move(app);
    qCDebug(lcDesktop) << "X11 focus:" << m_current.ids;
    Q_EMIT focusChanged(m_current);
}

FocusedApp X11FocusSource::readActiveApp() {
    const auto active = getProperty(m_connection, m_root, m_activeWindowAtom, XCB_ATOM_WINDOW, 1);
    const std::optional<std::uint32_t> window = cardinal(active.get());
    // Window managers may set the property to 0 when no window is active.
    if (!window || *window == XCB_WINDOW_NONE)
        return {};
    const auto classReply = getProperty(m_connection, *window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
    const auto pidReply = getProperty(m_connection, *window, m_pidAtom, XCB_ATOM_CARDINAL, 1);
    const std::optional<std::uint32_t> pid = cardinal(pidReply.get());
    return focusedAppFrom(wmClass(classReply.get()), pid ? std::optional<qint64>(*pid) : std::nullopt);
}

} // namespace orvik
