/*
 * Keeps the detail page connected to its mouse and publishes the frame around the tabs: header,
 * tab bar, read-out status, battery and connection mode. Context changes and plug events lead to
 * connectNow(), which allows a single attempt at a time; a removal disconnects and sends the page
 * back. Handlers change members or the context and then ask for an update, and update() rebuilds
 * the whole state from both. Callbacks that can outlast the object hold a QPointer and check it
 * before touching members.
 */
#include "ui/detail/detail_view_model.h"

#include "common/async.h"
#include "i18n/language_service.h"
#include "protocol/mouse_device.h"
#include "state/device_context.h"
#include "state/device_lock_keeper.h"
#include "transport/hid_registry.h"
#include "ui/kit/ui_log.h"

#include <QJsonArray>
#include <QPointer>

#include <utility>

namespace orvik {

namespace {

// `value` is null unless the text is "lessThan". In that case `icon` is just the step's number,
// and update() builds the file name from `value` instead.
struct BatteryLook {
    const char* icon;
    const char* text;
    const char* value; // for "lessThan"
};

// Charging wins over the level, and a wired mouse counts as charging whatever its flag says.
// Otherwise the first step not below the level is taken: 5 gives "5", 6 gives "25", and 76 passes
// every step and shows as full.
BatteryLook batteryLook(int battery, int chargeFlag, const QString& connectMode) {
    if (chargeFlag == 1 || connectMode == kWiredConnection)
        return {"battery_charge", "charging", nullptr};
    // Must stay in ascending order, since the loop stops at the first limit that fits.
    static constexpr std::pair<int, const char*> kSteps[] = {{5, "5"}, {25, "25"}, {50, "50"}, {75, "75"}};
    for (const auto& [limit, name] : kSteps)
        if (battery <= limit)
            return {name, "lessThan", name};
    return {"battery_100", "sufficientCharge", nullptr};
}

} // namespace

// The first entry has a double role: it is the tab selected at the start, and update() takes it to
// be the one that edits the button map. Moving another tab to the front needs a change there too.
const std::vector<std::pair<QString, QString>>& DetailViewModel::tabs() {
    static const std::vector<std::pair<QString, QString>> kTabs{
        {QStringLiteral("mousekey"), QStringLiteral("keySetting")},
        {QStringLiteral("mousedpi"), QStringLiteral("dpiSetting")},
        {QStringLiteral("mouseconfig"), QStringLiteral("performanceSetting")},
        {QStringLiteral("mousesetting"), QStringLiteral("otherSetting")}};
    return kTabs;
}

DetailViewModel::DetailViewModel(DeviceContext& context, HidMonitor& monitor, LanguageService& language,
                                 QString productName, QObject* parent)
    : ViewModel(parent), m_context(context), m_monitor(monitor), m_language(language),
      m_productName(std::move(productName)), m_selectedTab(tabs().front().first) {
    QPointer guard(this);
    // The id returned by on() is kept with its event name, because the destructor needs both to
    // unregister.
    m_monitorListeners.emplace_back(QStringLiteral("remove"),
                                    m_monitor.on(QStringLiteral("remove"), [guard](const HidDevicePtr&) {
                                        // In match mode a removal is ignored, so the page stays
                                        // open and the context is left alone.
                                        if (!guard || guard->m_context.matchMode())
                                            return;
                                        guard->m_context.disconnectMouse();
                                        Q_EMIT guard->unplugged();
                                        // A slot connected to unplugged() may have deleted this
                                        // object, so the guard is checked again before the second
                                        // signal.
                                        if (guard)
                                            Q_EMIT guard->navigateBack();
                                    }));
    m_monitorListeners.emplace_back(QStringLiteral("connect"),
                                    m_monitor.on(QStringLiteral("connect"), [guard](const HidDevicePtr&) {
                                        if (!guard)
                                            return;
                                        qCInfo(lcUi) << "handleUSBConnect" << guard->m_context.matchMode();
                                        guard->pluggedIn();
                                    }));
    // Started after both listeners are registered, so they are in place for the first event it
    // reports. The destructor makes the matching stop call.
    m_monitor.startMonitoring();

    // Each context change is also a chance to connect again. connectNow() returns at once while
    // connected or connecting, so frequent changes do not pile up attempts.
    connect(&m_context, &DeviceContext::changed, this, [this] {
        requestUpdate();
        if (!m_productName.isEmpty())
            tryConnect();
    });
    connect(&m_language, &LanguageService::langChanged, this, &DetailViewModel::requestUpdate);
    requestUpdate();
    tryConnect();
}

DetailViewModel::~DetailViewModel() {
    for (const auto& [kind, id] : m_monitorListeners)
        m_monitor.off(kind, id);
    m_monitor.stopMonitoring();
}

// Without a product name only the first automatic attempt is made, as a later one could pick up a
// different mouse. pluggedIn() goes past this check and calls connectNow() directly.
void DetailViewModel::tryConnect() {
    if (m_productName.isEmpty() && m_connectedOnce)
        return;
    connectNow();
}

void DetailViewModel::pluggedIn() {
    // Another mouse plugged in never takes this page over, and a second connection never runs
    // beside the first: both would read one mouse into the other's page. The attempt under way may
    // have listed the devices before this one came: it tries once more.
    if (m_connecting)
        m_pluggedWhileConnecting = true;
    else
        connectNow();
}

void DetailViewModel::connectNow() {
    if (m_context.deviceStatus() || m_connecting)
        return;
    // Set before the coroutine starts: it can run and emit context changes before it first
    // suspends, and those come back here through tryConnect().
    m_connecting = true;
    m_connectedOnce = true;
    QPointer guard(this);
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine frame, while captures would live in the lambda object, which is gone once
    // connectNow() returns.
    auto attempt = [](QPointer<DetailViewModel> self, DeviceContext* context,
                      QString name) -> QCoro::Task<void> {
        // The flag is cleared however the attempt ends, so the next change may try again.
        struct Clear {
            QPointer<DetailViewModel> self;
            ~Clear() {
                if (!self)
                    return;
                self->m_connecting = false;
                // The mark is taken down before the new attempt, so one plug-in during an attempt
                // leads to one more try and not to a loop. If the finished attempt did connect,
                // connectNow() returns without doing anything.
                if (std::exchange(self->m_pluggedWhileConnecting, false))
                    self->connectNow();
            }
        } clear{self};
        const bool found = co_await context->connectMouse(kConfigInterfaceFilters, name);
        // The page may have been closed during the wait, so the members are reached only through
        // `self`.
        if (found && self) {
            self->m_ready = true;
            self->requestUpdate();
        }
    };
    startDetached(attempt(guard, &m_context, m_productName), "detail: connectMouse");
}

void DetailViewModel::selectTab(const QString& key) {
    const auto& all = tabs();
    // An unknown key is logged and leaves the current tab as it was.
    if (std::none_of(all.begin(), all.end(), [&](const auto& t) { return t.first == key; })) {
        qCWarning(lcUi) << "no tab" << key;
        return;
    }
    m_selectedTab = key;
    m_context.setCurrentTab(key);
    qCInfo(lcUi) << "current tab:" << key;
    requestUpdate();
}

void DetailViewModel::goBack() {
    Q_EMIT navigateBack();
}

// Reads the present holder first and then listens for changes, so a wait that began before this
// call is shown too.
void DetailViewModel::followLock(DeviceLockKeeper& keeper) {
    m_lockHolder = keeper.waitingFor(); // the wait may have begun already
    requestUpdate();
    connect(&keeper, &DeviceLockKeeper::waitingForChanged, this, [this](const QString& holder) {
        m_lockHolder = holder;
        requestUpdate();
    });
    connect(&keeper, &DeviceLockKeeper::changedElsewhere, this, [this] {
        // Nothing to repeat when no mouse is connected, and a read-out already under way must not
        // get a second one beside it.
        if (!m_context.deviceStatus() || m_connecting || m_context.readingOut())
            return;
        showNotice(QStringLiteral("info"), m_language.t(QStringLiteral("mouseChangedElsewhere")));
        startDetached(m_context.readOutAgain(), "detail: read the mouse again after another program");
    });
}

void DetailViewModel::retry() {
    if (!m_context.deviceStatus() || m_connecting || m_context.readingOut())
        return;
    startDetached(m_context.readOutAgain(), "detail: read the mouse again");
}

// The page may report more than one frame; the flag lets only the first one through as a signal.
void DetailViewModel::reportFrameDrawn() {
    if (m_frameReported)
        return;
    m_frameReported = true;
    Q_EMIT frameDrawn();
}

void DetailViewModel::update() {
    const auto t = [this](const char* id, const QVariantMap& values = {}) {
        return m_language.t(QString::fromLatin1(id), values);
    };
    // The button tab edits the button map; the others edit the configuration.
    const auto tabRead = [this](const QString& key) {
        return key == tabs().front().first ? m_context.mouseKeysRead() : m_context.mouseConfigRead();
    };
    QJsonArray tabList;
    for (const auto& [key, label] : tabs())
        tabList.append(QJsonObject{{"key", key},
                                   {"label", m_language.t(label)},
                                   {"selected", key == m_selectedTab},
                                   {"read", tabRead(key)}});
    // The order of the cases decides. A connection attempt can be waiting for the lock, so the
    // holder is tested before `reading`; otherwise the page would say it reads while another
    // program has the mouse.
    const QString readOut = !m_lockHolder.isEmpty()                  ? QStringLiteral("waiting")
                            : m_connecting || m_context.readingOut() ? QStringLiteral("reading")
                            : m_context.mouseAnswered()              ? QStringLiteral("read")
                                                                     : QStringLiteral("noAnswer");

    const BatteryLook look =
        batteryLook(m_context.battery(), m_context.chargeFlag(), m_context.connectMode());
    // A level of 20 gives "../svgs/battery_25.svg", charging gives "../svgs/battery_charge.svg",
    // and a battery that was not read shows the error icon whatever the level says.
    const QString batteryIcon =
        QStringLiteral("%1/svgs/%2.svg")
            .arg(kAssetBase, !m_context.batteryRead() ? QStringLiteral("icon_error")
                             : look.value ? QStringLiteral("battery_%1").arg(QLatin1String(look.value))
                                          : QLatin1String(look.icon));
    const bool batteryRead = m_context.batteryRead();
    // For a step the text gets its limit as a percentage, so a level of 20 is worded with "25%".
    const QString batteryText =
        !batteryRead ? t("notRead")
        : look.value
            ? t(look.text, {{QStringLiteral("val"), QStringLiteral("%1%").arg(QLatin1String(look.value))}})
            : t(look.text);
    const bool wired = m_context.connectMode() == kWiredConnection;

    // `ready` also asks for a connected device, because m_ready stays set after a disconnect. A
    // holder of "?" is shown as the translated "another program" text.
    setState(QJsonObject{
        {"visible", m_context.deviceStatus()},
        {"ready", m_ready && m_context.deviceStatus()},
        {"assetBase", kAssetBase},
        {"title", t("myEquipment")},
        {"backAlt", t("retreat")},
        {"logo", kAssetBase + QStringLiteral("/logo.png")},
        {"readOut", readOut},
        {"readOutText",
         QJsonObject{{"waiting", t("mouseInUse", {{QStringLiteral("holder"),
                                                   m_lockHolder == QStringLiteral("?") ? t("anotherProgram")
                                                                                       : m_lockHolder}})},
                     {"reading", t("mouseReading")},
                     {"noAnswer", t("mouseNoAnswer")},
                     {"noAnswerHint", t("mouseNoAnswerHint")},
                     {"retry", t("retry")},
                     {"notRead", t("notReadPart")}}},
        {"tabs", tabList},
        {"tabsLabel", t("settingsTabs")},
        {"battery", QJsonObject{{"icon", batteryIcon},
                                {"text", batteryText},
                                {"alt", t("batteryStatus")},
                                {"read", batteryRead}}},
        {"mode", QJsonObject{{"icon", kAssetBase + (wired ? QStringLiteral("/svgs/mode_usb.svg")
                                                          : QStringLiteral("/svgs/mode_dongle.svg"))},
                             {"text", wired ? t("wiredConnect") : t("2.4GConnect")},
                             {"alt", t("connectionMode")}}},
    });
}

} // namespace orvik
