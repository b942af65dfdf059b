/*
 * Gathers battery readings of wireless mice from two sources and turns them into low-battery
 * notices. A timer starts round(), which lists the devices and queries, one after another, those
 * that no page holds; for the others, follow() listens to the page's device context. Both ways end
 * in consider(), which keeps one alert rule per address, so a mouse that moves between page and
 * query keeps its alert state. The rounds are coroutines that can outlast this object, so they
 * check a guarded pointer after each wait.
 */
#include "host/battery_watch.h"

#include "common/async.h"
#include "host/battery_notifier.h"
#include "host/host_log.h"
#include "i18n/language_service.h"
#include "protocol/mouse_device.h"
#include "state/device_context.h"
#include "transport/device_api.h"
#include "transport/device_lock.h"
#include "transport/hid_registry.h"
#include "transport/hid_transport.h"

#include <algorithm>
#include <memory>

namespace orvik {

namespace {

bool wireless(const HidDeviceEntry& entry) {
    return connectModeFor(entry.productName.value_or(QString()), entry.vendorId, entry.productId) ==
           kReceiverConnection;
}

} // namespace

BatteryWatch::BatteryWatch(HidRegistry& registry, HidTransport& transport, KeyValueStore& storage,
                           LanguageService& language, DesktopNotifier& notifier, BatteryWatchOptions options,
                           QObject* parent)
    : QObject(parent), m_registry(registry), m_transport(transport), m_storage(storage), m_language(language),
      m_notifier(notifier), m_options(std::move(options)) {
    m_timer.setInterval(m_options.interval);
    // A tick that finds the previous round still waiting on a device is dropped, not queued, so
    // two rounds never overlap.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_running)
            startDetached(round(), "battery watch");
    });
    m_timer.start();
}

BatteryWatch::~BatteryWatch() = default;

void BatteryWatch::followPage(QObject* pageScope) {
    if (!pageScope)
        return;
    for (DeviceContext* context : pageScope->findChildren<DeviceContext*>(Qt::FindDirectChildrenOnly))
        follow(context);
}

void BatteryWatch::follow(DeviceContext* context) {
    // Pages come and go during a run; clearing the dead entries here keeps the list from growing
    // with each load.
    std::erase_if(m_pages, [](const QPointer<DeviceContext>& page) { return page.isNull(); });
    m_pages.emplace_back(context);
    // Queued: the level and the charging flag of one report arrive as two changes, and the rule
    // must see them together.
    connect(
        context, &DeviceContext::batteryChanged, this,
        [this, page = QPointer<DeviceContext>(context)] {
            // A queued call outlives its sender: the page may have gone since.
            if (!page)
                return;
            const DeviceContext* context = page.data();
            // The state is read when the queued call runs, not when the signal was sent, so the
            // mouse may be disconnected by now.
            const MouseDevicePtr mouse = context->connectedMouse();
            if (!context->deviceStatus() || !mouse || context->connectMode() != kReceiverConnection)
                return;
            // Two changes from one report queue two calls, and both see the final state: level 15
            // with charge flag 1 is considered twice as {15, true}, never as 15 without charging.
            consider(mouse->api.address(), context->deviceName(),
                     {context->battery(), context->chargeFlag() == 1});
        },
        Qt::QueuedConnection);
}

// True only while a living page has a connected mouse at this address; a page that is open but
// disconnected leaves the mouse to the queries.
bool BatteryWatch::heldByPage(const QString& address) const {
    return std::any_of(m_pages.begin(), m_pages.end(), [&](const QPointer<DeviceContext>& page) {
        const MouseDevicePtr mouse = page ? page->connectedMouse() : nullptr;
        return page && page->deviceStatus() && mouse && mouse->api.address() == address;
    });
}

QCoro::Task<void> BatteryWatch::round() {
    QPointer<BatteryWatch> self(this);
    // Ends the round however it ends, so a failed one does not stop the next.
    struct Running {
        // Guarded as well, because this destructor may run after the watch has been destroyed.
        QPointer<BatteryWatch> watch;
        ~Running() {
            if (watch)
                watch->m_running = false;
        }
    } running{self};
    // Set before the first co_await, so the next timer tick already sees it.
    m_running = true;
    const std::vector<HidDeviceEntry> entries = co_await m_registry.devices(false, kConfigInterfaceFilters);
    for (const HidDeviceEntry& entry : entries) {
        // The watch may have been destroyed during the wait before this point; `entries` lives in
        // the coroutine frame and stays valid, the members do not.
        if (!self)
            co_return;
        // Asked anew for each entry, so a page that took a mouse during an earlier query of this
        // round is respected.
        if (!wireless(entry) || self->heldByPage(entry.address))
            continue;
        const std::optional<BatteryReading> reading = co_await self->query(entry);
        if (self && reading)
            self->consider(entry.address, entry.productName.value_or(QString()), *reading);
    }
    if (self)
        Q_EMIT self->roundFinished();
}

// Takes the entry by value so that the coroutine frame keeps its own copy across the wait. A busy
// lock and a failed query both give nullopt, and the mouse gets another chance in the next round.
QCoro::Task<std::optional<BatteryReading>> BatteryWatch::query(HidDeviceEntry entry) {
    std::unique_ptr<DeviceLock> lock;
    // An entry without `_device` offers nothing to derive a lock key from and is queried without a
    // lock.
    if (entry._device) {
        lock = std::make_unique<DeviceLock>(DeviceLock::keyFor(*entry._device), m_options.runtimeDir);
        if (!lock->tryLock()) {
            const auto holder = lock->holder();
            qCInfo(lcHost).noquote() << "battery: skipping" << entry.address << "this turn; in use by"
                                     << (holder ? DeviceLock::describe(*holder) : QStringLiteral("?"));
            co_return std::nullopt;
        }
    }
    auto mouse = std::make_shared<MouseDevice>(DeviceApi(m_transport, entry.address));
    std::optional<BatteryInfo> info;
    try {
        // From this wait on, only locals of this function are used, so it can finish even if the
        // watch has gone.
        info = co_await mouse->getBatteryInfo();
    } catch (const std::exception& e) {
        qCInfo(lcHost).noquote() << "battery: query failed for" << entry.address << ":" << e.what();
    }
    // Frees the mouse for others as soon as the query is over, whether it succeeded or threw.
    lock.reset();
    if (!info)
        co_return std::nullopt;
    co_return BatteryReading{info->battery_value, info->charge_flag == 1};
}

void BatteryWatch::consider(const QString& address, const QString& name, const BatteryReading& reading) {
    Q_EMIT readingTaken(address, reading.level, reading.charging);
    // The first reading for an address creates its rule. The rule is given every reading along
    // with the current setting, instead of being skipped while alerts are off; it returns a
    // threshold only when a notice is due.
    const std::optional<int> threshold = m_rules[address].take(reading, battery_alerts::enabled(m_storage));
    if (!threshold)
        return;
    const QVariantMap values{{QStringLiteral("name"), name}, {QStringLiteral("level"), reading.level}};
    // Only the last entry of kThresholds makes the notice critical; the others give a normal one.
    m_notifier.notify({m_language.t(QStringLiteral("batteryLowTitle"), values),
                       m_language.t(QStringLiteral("batteryLowBody"), values),
                       *threshold == BatteryAlertRule::kThresholds.back()});
    qCInfo(lcHost).noquote() << "battery: told" << name << "at" << reading.level << "%";
    Q_EMIT noticeSent(address, *threshold);
}

} // namespace orvik
