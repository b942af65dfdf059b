/*
 * Follows the focused window on a Wayland connection of its own, using the wlroots toplevel list.
 * libwayland calls the C listeners with a Toplevel or the source as data; they fill pending
 * fields, which commit() takes over when the compositor sends done, moving m_focused. update()
 * then compares the focused app with m_current and emits focusChanged. The constructor does two
 * blocking round trips for the starting state; after that a socket notifier drives readEvents().
 * The source owns the toplevel handles and destroys them before the manager, the registry and the
 * display.
 */
#include "desktop/wlr_focus_source.h"

#include "desktop/desktop_log.h"
#include "desktop/focused_app_ids.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace orvik {

namespace {

// The newest version whose events this source handles.
constexpr std::uint32_t kManagerVersion = 3;

using Toplevel = WlrFocusSource::Toplevel;

void onTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
void onAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
    // Held back until done, so that a half-sent set of changes is not acted on.
    static_cast<Toplevel*>(data)->pendingAppId = QString::fromUtf8(appId);
}
void onOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void onOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void onState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    const auto* begin = static_cast<const std::uint32_t*>(states->data);
    const auto* end = begin + states->size / sizeof(std::uint32_t);
    static_cast<Toplevel*>(data)->pendingActivated =
        std::find(begin, end, ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) != end;
}
void onDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* toplevel = static_cast<Toplevel*>(data);
    toplevel->source->commit(toplevel);
}
void onClosed(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* toplevel = static_cast<Toplevel*>(data);
    toplevel->source->remove(toplevel);
}
void onParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
void onResponsiveness(void*, zwlr_foreign_toplevel_handle_v1*, std::uint32_t) {}

// The entries are positional and must keep the protocol's event order; events that don't matter
// still need a function, since libwayland calls through the pointer and aborts on a null one.
const zwlr_foreign_toplevel_handle_v1_listener kToplevelListener = {
    onTitle, onAppId, onOutputEnter, onOutputLeave, onState, onDone, onClosed, onParent, onResponsiveness,
};

void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
    static_cast<WlrFocusSource*>(data)->addToplevel(handle);
}
void onFinished(void* data, zwlr_foreign_toplevel_manager_v1*) {
    static_cast<WlrFocusSource*>(data)->managerFinished();
}
const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {onToplevel, onFinished};

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0)
        static_cast<WlrFocusSource*>(data)->bindManager(registry, name, version);
}
void onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    static_cast<WlrFocusSource*>(data)->globalRemoved(name);
}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

} // namespace

WlrFocusSource::WlrFocusSource(const QString& displayName, QObject* parent) : FocusSource(parent) {
    const QByteArray name = displayName.toLocal8Bit();
    m_display = wl_display_connect(name.isEmpty() ? nullptr : name.constData());
    if (!m_display) {
        fail(QStringLiteral("cannot connect to the Wayland compositor"));
        return;
    }
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &kRegistryListener, this);
    // The first round trip brings the globals, the second the toplevels that already exist.
    if (wl_display_roundtrip(m_display) < 0 || (m_manager && wl_display_roundtrip(m_display) < 0)) {
        fail(QStringLiteral("lost the connection to the Wayland compositor"));
        return;
    }
    if (!m_manager) {
        fail(QStringLiteral("the compositor offers no wlr foreign-toplevel list"));
        return;
    }
    update();
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &WlrFocusSource::readEvents);
    qCDebug(lcDesktop) << "wlroots focus source:" << m_toplevels.size() << "toplevels, focused"
                       << m_current.ids;
}

WlrFocusSource::~WlrFocusSource() {
    // Destroyed first, while the descriptor it watches is still open; disconnecting closes it.
    m_notifier.reset();
    if (!m_display)
        return;
    // Each proxy goes before the connection it belongs to. After a failed constructor some of
    // these are still null or empty, hence the checks.
    for (const auto& toplevel : m_toplevels)
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    if (m_manager)
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_disconnect(m_display);
}

FocusSource::Support WlrFocusSource::support() const {
    return m_problem.isEmpty() ? Support::Available : Support::NotOnThisDesktop;
}

QString WlrFocusSource::description() const {
    return m_problem.isEmpty() ? QStringLiteral("wlroots") : QStringLiteral("wlroots: ") + m_problem;
}

void WlrFocusSource::fail(const QString& what) {
    // Keeps the first cause: if the list ends during the constructor's second round trip, the
    // later message about a missing list does not replace it.
    if (m_problem.isEmpty())
        m_problem = what;
    qCWarning(lcDesktop) << "wlroots focus source:" << what;
    if (m_notifier)
        m_notifier->setEnabled(false);
}

void WlrFocusSource::bindManager(wl_registry* registry, std::uint32_t name, std::uint32_t version) {
    if (m_manager)
        return;
    m_managerName = name;
    // Binding takes the lower of both versions: an offer of 2 binds 2, an offer of 4 binds 3, so
    // no event arrives that kToplevelListener has no entry for.
    m_manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
        registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, kManagerVersion)));
    zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &kManagerListener, this);
}

void WlrFocusSource::globalRemoved(std::uint32_t name) {
    if (m_manager && name == m_managerName)
        managerFinished();
}

// Reached from the finished event or from the global's removal. Clearing m_manager makes a later
// globalRemoved() do nothing, and clearing m_focused lets the update() after the dispatch report
// that nothing is focused.
void WlrFocusSource::managerFinished() {
    fail(QStringLiteral("the compositor closed its toplevel list"));
    for (const auto& toplevel : m_toplevels)
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    m_toplevels.clear();
    if (m_manager)
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
    m_manager = nullptr;
    m_focused = nullptr;
}

void WlrFocusSource::addToplevel(zwlr_foreign_toplevel_handle_v1* handle) {
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->source = this;
    toplevel->handle = handle;
    // The raw pointer stays valid when the vector grows, since the unique_ptr moves and the
    // Toplevel does not.
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kToplevelListener, toplevel.get());
    m_toplevels.push_back(std::move(toplevel));
}

void WlrFocusSource::commit(Toplevel* toplevel) {
    // Only the change to active moves the focus; a done for a new title on an already active
    // toplevel leaves m_focused alone. If B's activation comes before A's deactivation, m_focused
    // is already B and A's done does not clear it.
    const bool becameActive = toplevel->pendingActivated && !toplevel->activated;
    toplevel->appId = toplevel->pendingAppId;
    toplevel->activated = toplevel->pendingActivated;
    if (becameActive)
        m_focused = toplevel;
    else if (m_focused == toplevel && !toplevel->activated)
        m_focused = nullptr;
    if (!m_focused) {
        // With several seats another toplevel may still be active.
        for (const auto& other : m_toplevels)
            if (other->activated)
                m_focused = other.get();
    }
}

void WlrFocusSource::remove(Toplevel* toplevel) {
    zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    // Cleared before the erase below frees the Toplevel, or update() would read a dangling
    // pointer.
    if (m_focused == toplevel)
        m_focused = nullptr;
    std::erase_if(m_toplevels, [toplevel](const auto& t) { return t.get() == toplevel; });
}

void WlrFocusSource::update() {
    // This protocol gives no process id, so the app id is the sole name.
    FocusedApp app = m_focused ? focusedAppFrom({m_focused->appId}, std::nullopt) : FocusedApp{};
    if (app == m_current)
        return;
    m_current = std::move(app);
    qCDebug(lcDesktop) << "wlroots focus:" << m_current.ids;
    // Without the notifier the constructor is setting the starting point.
    if (m_notifier)
        Q_EMIT focusChanged(m_current);
}

void WlrFocusSource::readEvents() {
    // A nonzero result means events are already queued and must be dispatched before reading; the
    // socket stays readable, so the notifier calls again for the rest.
    if (wl_display_prepare_read(m_display) == 0) {
        if (wl_display_read_events(m_display) < 0) {
            // A closed connection keeps its socket readable; without this the notifier would spin.
            fail(QStringLiteral("lost the connection to the Wayland compositor"));
            return;
        }
    }
    const bool lost = wl_display_dispatch_pending(m_display) < 0;
    // Judged once per batch: a focus move comes as the old toplevel's deactivation, then the new
    // one's activation, each with its own done.
    update();
    if (lost) {
        fail(QStringLiteral("lost the connection to the Wayland compositor"));
        return;
    }
    // Sends requests queued by the handlers, such as the destroy of a closed toplevel's handle.
    wl_display_flush(m_display);
}

} // namespace orvik
