/*
 * Switches the profile of each connected mouse to the one bound to the focused application, and
 * back when the focus moves to an application bound to nothing. Focus changes restart a timer;
 * when it runs out, handle() lists the mice and calls handleProduct() for each product, which
 * picks the target and lets activate() write it. One handle() runs at a time, and changes that
 * arrive meanwhile are served by another round of its loop. m_runs remembers, for each product,
 * the profile to come back to and the one last seen active.
 */
#include "state/application_profile_switch.h"

#include "common/async.h"
#include "state/app_bindings.h"
#include "state/device_context.h"
#include "state/profile_actions.h"
#include "state/profile_manager.h"
#include "state/state_log.h"
#include "state/stored_list.h"
#include "transport/device_lock.h"
#include "transport/hid_registry.h"
#include "transport/hid_transport.h"

#include <algorithm>
#include <memory>
#include <set>

namespace orvik {

ApplicationProfileSwitch::ApplicationProfileSwitch(FocusSource& focus, KeyValueStore& storage,
                                                   HidTransport& transport, Translator translate,
                                                   Options options, QObject* parent)
    : QObject(parent), m_focus(focus), m_storage(storage), m_transport(transport), m_t(std::move(translate)),
      m_options(std::move(options)) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(m_options.mergeWindow);
    connect(&m_timer, &QTimer::timeout, this, &ApplicationProfileSwitch::mergeWindowClosed);
    if (m_focus.support() == FocusSource::Support::Available)
        connect(&m_focus, &FocusSource::focusChanged, this, &ApplicationProfileSwitch::focusChanged);
    else
        qCInfo(lcState).noquote() << "profiles do not follow the focused application:"
                                  << m_focus.description();
}

ApplicationProfileSwitch::~ApplicationProfileSwitch() = default;

void ApplicationProfileSwitch::followPage(DeviceContext& context) {
    // A page that has been destroyed leaves a null QPointer behind; these are cleared out here so
    // the list does not grow with each new page.
    std::erase_if(m_pages, [](const QPointer<DeviceContext>& p) { return p.isNull(); });
    m_pages.emplace_back(&context);
}

void ApplicationProfileSwitch::focusChanged(const FocusedApp& app) {
    m_latest = app;
    // start() on a running timer begins the interval again. With a window of 100 ms, changes at 0
    // and 60 ms lead to one switch at 160 ms, for the second application.
    m_timer.start();
}

void ApplicationProfileSwitch::mergeWindowClosed() {
    if (m_running) {
        m_again = true; // handled with the latest application once the running switch ends
        return;
    }
    startDetached(handle(m_latest), "following the focused application");
}

// A page counts once its mouse is connected and its read-out has ended. Until then the caller gets
// null and works from the stored list instead.
DeviceContext* ApplicationProfileSwitch::pageFor(const QString& product) const {
    for (const auto& page : m_pages)
        if (page && page->deviceStatus() && !page->readingOut() && page->deviceId() == product)
            return page.data();
    return nullptr;
}

// The object can be destroyed during any co_await, so self is checked after each one before a
// member is touched. If listing the mice fails, entries stays empty and the round does nothing.
QCoro::Task<void> ApplicationProfileSwitch::handle(FocusedApp app) {
    QPointer<ApplicationProfileSwitch> self(this);
    m_running = true;
    for (;;) {
        std::vector<HidDeviceEntry> entries;
        try {
            entries = co_await m_transport.registry().devices(false, kConfigInterfaceFilters);
        } catch (const std::exception& e) {
            qCWarning(lcState) << "the connected mice could not be listed:" << e.what();
        }
        if (!self)
            co_return;
        std::set<QString> products;
        for (const HidDeviceEntry& entry : entries) {
            const QString product = entry.productName.value_or(QString());
            // Several entries can carry the same product name. The first one stands for the
            // product, so it is not switched twice in a round.
            if (product.isEmpty() || !products.insert(product).second)
                continue;
            co_await handleProduct(app, entry);
            if (!self)
                co_return;
        }
        if (!m_again)
            break;
        m_again = false;
        app = m_latest;
    }
    m_running = false;
    Q_EMIT settled();
}

// An example: profile 0 is active and the application is bound to profile 2. restore becomes 0,
// the switch is made and lastSeen becomes 2. The next unbound application gives target 0, and
// after that switch the run is cleared with lastSeen 0. Going from one bound application to
// another leaves restore as it is.
QCoro::Task<void> ApplicationProfileSwitch::handleProduct(FocusedApp app, HidDeviceEntry entry) {
    const QString product = *entry.productName;
    ProfileList profiles;
    int active = 0;
    if (DeviceContext* page = pageFor(product)) {
        profiles = page->profile().profiles();
        active = page->profileIndex();
    } else {
        // Read only: the page or orvikctl that loads the product writes its list.
        const auto stored = readStoredList(m_storage, ProfileStore::storageKey(product));
        if (stored)
            profiles = fromJsonList<Profile>(*stored);
        active = profiles::activePosition(profiles);
    }
    Run& run = m_runs[product];
    // An active profile other than the one last seen was changed from outside. With lastSeen 2 and
    // active 1, the run is cleared, so 1 stays for unbound applications and is what a later bound
    // one returns to.
    if (run.inEffect && run.lastSeen && *run.lastSeen != active) {
        qCInfo(lcState).noquote() << product << ": profile" << active
                                  << "was chosen by hand; it stays for applications bound to nothing";
        run = {};
    }
    const auto bound = app_bindings::boundProfile(profiles, app.ids);
    int target = active;
    bool restoring = false;
    if (bound) {
        if (!run.inEffect) {
            run.inEffect = true;
            run.restore = active;
        }
        target = *bound;
    } else if (run.inEffect) {
        target = run.restore;
        restoring = true;
        // restore is a position, so a list that has become shorter can leave it past the end.
        if (target >= static_cast<int>(profiles.size())) {
            run = {}; // deleted meanwhile: nothing to come back to
            co_return;
        }
    }
    if (target == active) {
        if (restoring)
            run = {};
        run.lastSeen = active;
        co_return;
    }
    // Set before the attempt: if the switch fails and the active profile stays the same, the next
    // focus change does not take it for a choice made by hand.
    run.lastSeen = active;
    qCInfo(lcState).noquote() << product << ": switching to profile" << target << "for"
                              << (app.ids.isEmpty() ? QStringLiteral("(nothing focused)") : app.ids.first());
    QPointer<ApplicationProfileSwitch> self(this);
    const bool done = co_await activate(entry, target);
    if (!self)
        co_return;
    // Looked up again, so that no reference into the map has to stay valid across the co_await.
    Run& after = m_runs[product];
    if (!done) {
        qCWarning(lcState).noquote() << product << ": the switch to profile" << target
                                     << "was not made; it is tried again at the next focus change";
        Q_EMIT switchFailed(product, target);
        co_return;
    }
    // Clearing the run also clears lastSeen, so this has to come before the assignment below.
    if (restoring)
        after = {};
    after.lastSeen = target;
    Q_EMIT switched(product, target);
}

// An open page does the write itself, so its own state follows the switch. Without one, a
// temporary context connects, activates and disconnects. An exception on that second path is
// logged and becomes false.
QCoro::Task<bool> ApplicationProfileSwitch::activate(HidDeviceEntry entry, int position) {
    const QString product = *entry.productName;
    if (DeviceContext* page = pageFor(product)) {
        QPointer<DeviceContext> context(page);
        const ProfileActivation result = co_await activateProfile(*page, position);
        co_return context&& result.outcome == ProfileActivation::Outcome::Activated;
    }
    // Declared before the context so that it is destroyed after it: the lock is held until the
    // temporary connection is gone.
    std::unique_ptr<DeviceLock> lock;
    if (entry._device) {
        lock = std::make_unique<DeviceLock>(DeviceLock::keyFor(*entry._device), m_options.runtimeDir);
        if (!lock->tryLock()) {
            const auto holder = lock->holder();
            qCInfo(lcState).noquote() << product << "is in use by"
                                      << (holder ? DeviceLock::describe(*holder) : QStringLiteral("?"));
            co_return false;
        }
    }
    // The page state of a page that is not there: only for this one write.
    auto context = std::make_unique<DeviceContext>(m_transport, m_storage, m_t);
    try {
        const bool connected = co_await context->connectMouse(kConfigInterfaceFilters, product);
        if (!connected)
            co_return false;
        const ProfileActivation result = co_await activateProfile(*context, position);
        context->disconnectMouse();
        co_return result.outcome == ProfileActivation::Outcome::Activated;
    } catch (const std::exception& e) {
        qCWarning(lcState).noquote() << product << ":" << e.what();
    }
    co_return false;
}

} // namespace orvik
