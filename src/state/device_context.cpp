/*
 * Keeps a page's picture of the connected mouse and tells the screens of each difference through
 * signals. connectMouse opens the device, takes the product's definition, lets initAllMouseData
 * read the mouse out and then installs the notification listeners, which feed later changes into
 * the same members. Nearly all of these changes pass through assign, which compares, stores and
 * then signals. The coroutines hold a QPointer to the context and test it after a suspension
 * before they touch members again, since the page may have gone meanwhile. The resets share
 * writeWithDefinition, which loads the definition and passes a plan made from it to the write
 * rule.
 */
#include "state/device_context.h"

#include "common/async.h"
#include "state/button_rules.h"
#include "state/config_rules.h"
#include "state/profile_manager.h"
#include "state/state_log.h"
#include "transport/hid_transport.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace orvik {

namespace {

constexpr int kDpiValueLimit = 65000; // a first level at or above this is an unreadable configuration
const QString kMacroType4Version = QStringLiteral("2.0.0");

DeviceContextError noDefinition(const char* operation) {
    return DeviceContextError(std::string(operation) + ": the product's definition could not be loaded");
}

} // namespace

DeviceContext::DeviceContext(HidTransport& transport, KeyValueStore& storage, Translator translate,
                             QObject* parent)
    : QObject(parent), m_transport(transport), m_t(std::move(translate)),
      m_profile(new ProfileStore(storage, this)), m_macro(new MacroStore(storage, this)),
      m_writes(new WriteQueue(this)) {
    // Without a translator the ids themselves serve as the texts, so code that calls m_t needs no
    // test of its own.
    if (!m_t)
        m_t = [](const QString& id) { return id; };
}

DeviceContext::~DeviceContext() = default;

template <class T> bool DeviceContext::take(T& field, T value) {
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

// The value is stored before either signal goes out, so a slot reading the context finds the new
// one, and the finer signal comes before changed(). An equal value raises neither, so a slot that
// sets the same value back does not start a loop.
template <class T> void DeviceContext::assign(T& field, T value, void (DeviceContext::*signal)()) {
    if (!take(field, std::move(value)))
        return;
    Q_EMIT(this->*signal)();
    Q_EMIT changed();
}

void DeviceContext::setCurrentTab(const QString& tab) {
    assign(m_currentTab, tab, &DeviceContext::currentTabChanged);
}
void DeviceContext::setSelKeyIndex(int index) {
    assign(m_selKeyIndex, index, &DeviceContext::selKeyIndexChanged);
}
void DeviceContext::setMouseKeys(const KeyList& keys) {
    assign(m_mouseKeys, keys, &DeviceContext::mouseKeysChanged);
}
void DeviceContext::setMouseConfigInfo(const std::optional<MouseConfig>& config) {
    assign(m_mouseConfigInfo, config, &DeviceContext::mouseConfigInfoChanged);
}
void DeviceContext::setDpiSyncData(bool sync) {
    assign(m_dpiSyncData, sync, &DeviceContext::dpiSyncDataChanged);
}
void DeviceContext::setProfileIndex(int index) {
    assign(m_profileIndex, index, &DeviceContext::profileIndexChanged);
}

void DeviceContext::takeDefinition(const DefinitionSummary& summary) {
    // One signal for the three lists: a screen rebuilds the picture and the levels together.
    const bool layout = take(m_mouseLayout, summary.keysLayout);
    // Each take stands in a statement of its own; written straight into the condition below, the
    // || would skip the remaining ones after the first that changed, and their members would keep
    // old values.
    const bool range = take(m_mouseDPIInfo, summary.dpiConfig);
    const bool groups = take(m_mouseDPIGroups, summary.dpi);
    if (layout || range || groups) {
        Q_EMIT definitionChanged();
        Q_EMIT changed();
    }
    // On a new connection the product's default buttons fill the map first. initAllMouseData
    // replaces them only when the mouse reports its own map.
    setMouseKeys(summary.keys);
}

// The level, report rate and light mode are signalled before the configuration is replaced, so a
// slot on those signals still reads the earlier mouseConfigInfo. When both level and report rate
// differ, dpiStatusChanged goes out twice.
void DeviceContext::takeConfiguration(const MouseConfig& config) {
    assign(m_mouseDpi, config.get("dpi_index"), &DeviceContext::dpiStatusChanged);
    assign(m_mouseReportRate, config.get("report_rate"), &DeviceContext::dpiStatusChanged);
    assign(m_mouseLight, config.get("light_mode"), &DeviceContext::mouseLightChanged);
    setMouseConfigInfo(config);
}

void DeviceContext::followMouseLevel(int dpi, int reportRate) {
    assign(m_mouseDpi, dpi, &DeviceContext::dpiStatusChanged);
    assign(m_mouseReportRate, reportRate, &DeviceContext::dpiStatusChanged);
    if (!m_mouseConfigInfo)
        return;
    // The configuration is what the next write carries: it must hold the level the mouse's own
    // button chose, or that write would take the mouse back.
    const CheckedConfig next =
        applyConfigChanges(*m_mouseConfigInfo, {{"dpi_index", dpi}, {"report_rate", reportRate}});
    // Level and rate enter the configuration together or not at all. With dpi_count 3 the levels
    // in use are 0 to 2: a report of level 3 is refused, and the rate that came with it stays out
    // too, although m_mouseDpi and m_mouseReportRate already follow the mouse.
    if (next.ok())
        setMouseConfigInfo(next.config);
    else
        qCWarning(lcState) << "statu: level" << dpi << "or report rate" << reportRate
                           << "is not one the configuration has";
}

// The same table drives installListeners and the removal in readOutAgain, so a name added here is
// both installed and removed. The handler may be null, which the installed lambda tests before
// calling.
const std::vector<DeviceContext::Listener>& DeviceContext::listeners() {
    static const std::vector<Listener> table{
        {"statu", &DeviceContext::onStatus},
        {"mouse_light", &DeviceContext::onLight},
        {"battery", &DeviceContext::onBattery},
        {"mouse_status", &DeviceContext::onMouseStatus},
        {"match", nullptr}, // taken so that no later listener sees it; nothing follows from it
    };
    return table;
}

// The present values are handed over as fallbacks, so a record that lacks one of the two leaves
// that one unchanged.
void DeviceContext::onStatus(const JsonRecord& r) {
    followMouseLevel(r.intOr("dpi", m_mouseDpi), r.intOr("reportRate", m_mouseReportRate));
}

void DeviceContext::onLight(const JsonRecord& r) {
    assign(m_mouseLight, r.intOr("light", m_mouseLight), &DeviceContext::mouseLightChanged);
}

void DeviceContext::onBattery(const JsonRecord& r) {
    assign(m_battery, r.intOr("battery", m_battery), &DeviceContext::batteryChanged);
    assign(m_chargeFlag, r.intOr("charge_flag", m_chargeFlag), &DeviceContext::batteryChanged);
}

void DeviceContext::onMouseStatus(const JsonRecord& r) {
    qCInfo(lcState) << "mouse_status" << r.json().dump().c_str();
    assign(m_mouseStatus, r.intOr("mouse_status", m_mouseStatus), &DeviceContext::mouseStatusChanged);
}

// This only appends. On a mouse that already carries these listeners they have to be removed
// first, as readOutAgain does, or each name would be there twice.
void DeviceContext::installListeners(MouseDevice& mouse) {
    QPointer<DeviceContext> self(this);
    // The listeners may outlive the page; each one checks that its context is still there.
    for (const Listener& l : listeners())
        mouse.onListeners.push_back({l.name, [self, take = l.take](const Json& record) {
                                         if (self && take)
                                             (self.data()->*take)(JsonRecord(record));
                                     }});
}

QCoro::Task<bool> DeviceContext::connectMouse(std::vector<HidFilter> filters, QString productName) {
    QPointer<DeviceContext> self(this);
    MouseDevicePtr mouse = co_await openMouseDevice(m_transport, std::move(filters), std::move(productName));
    if (!self)
        co_return false;
    if (!mouse) {
        qCInfo(lcState) << "connectedMouse undefined, not find device!";
        co_return false;
    }
    // From here the mouse counts as connected. A closed gate or a missing definition further down
    // ends the attempt but leaves the status true and the pointer held.
    m_deviceStatus = true;
    m_connectedMouse = mouse;
    Q_EMIT deviceStatusChanged(true);
    Q_EMIT changed();

    const auto summary = co_await mouse->loadDefaultConfig();
    if (!self)
        co_return false;
    if (!summary)
        throw noDefinition("connectMouse");
    takeDefinition(*summary);

    // The definition is already taken at this point, so a closed gate leaves the product's default
    // buttons on show with nothing read from this mouse. With no gate set the read-out follows at
    // once.
    if (m_readOutGate) {
        QCoro::Task<bool> gate = m_readOutGate();
        const bool go = co_await std::move(gate);
        if (!self || !go)
            co_return false;
    }
    co_await initAllMouseData(mouse);
    if (!self)
        co_return false;

    co_await mouse->getMouseConfigInfo(); // the result is not used; the read keeps the device's sequence
    if (!self)
        co_return false;

    setDpiSyncData(true);
    // Installed after the read-out, because an earlier battery listener of ours would take the
    // report that getBatteryInfo waits for.
    installListeners(*mouse);
    co_return true;
}

void DeviceContext::disconnectMouse() {
    // The listeners stay on the dropped object; they check that the context is alive.
    const bool wasConnected = m_deviceStatus;
    // Both members are cleared before the signals, so slots find no mouse. The values read from it
    // stay until the next read-out replaces them, and a read-out under way holds its own pointer
    // and is not stopped here.
    m_deviceStatus = false;
    m_connectedMouse.reset();
    if (wasConnected) {
        Q_EMIT deviceStatusChanged(false);
        Q_EMIT changed();
    }
}

// Asks the mouse one question after another and stores each answer as it comes. A missing battery
// report, button map or configuration is tolerated and remembered as not read, while a missing
// definition throws. The pointer is taken by value so that the coroutine keeps the device object
// alive across its suspensions, even after disconnectMouse.
QCoro::Task<void> DeviceContext::initAllMouseData(MouseDevicePtr mouse) {
    if (!mouse)
        throw DeviceContextError("initAllMouseData: no mouse");
    QPointer<DeviceContext> self(this);
    assign(m_readingOut, true, &DeviceContext::readingOutChanged);
    // Cleared however the read-out ends, so a screen never waits on one that is gone.
    struct Done {
        // The destructor also runs on early returns and exceptions, when the context may already
        // be destroyed; hence a QPointer here and not a plain pointer.
        QPointer<DeviceContext> self;
        ~Done() {
            if (self)
                self->assign(self->m_readingOut, false, &DeviceContext::readingOutChanged);
        }
    } done{self};

    const QString name = mouse->api.getHID().productName;
    assign(m_deviceId, name, &DeviceContext::deviceInfoChanged);

    // Profiles and macros are loaded before the mouse is first asked anything: namedButtons needs
    // the library further down, and settleProfileSwitch needs the profile list and the active
    // position.
    m_profile->initProfiles(name);
    setProfileIndex(profiles::activePosition(m_profile->profiles()));

    const MacroList library = m_macro->initMacro(name);
    assign(m_deviceName, name, &DeviceContext::deviceInfoChanged);

    const QString mode = co_await mouse->getConnectMode();
    if (!self)
        co_return;
    assign(m_connectMode, mode, &DeviceContext::deviceInfoChanged);

    const VersionInfo version = co_await mouse->getVersionInfo();
    if (!self)
        co_return;
    const QString versionText = QString::fromStdString(version.version);
    assign(m_deviceVersion, versionText, &DeviceContext::deviceInfoChanged);
    assign(m_dongleVersion, versionText, &DeviceContext::deviceInfoChanged);

    // These two flags and the configuration are what mouseAnswered looks at. They are cleared
    // together before the first of the three reads, so an answer from an earlier read-out cannot
    // count for this one.
    m_batteryRead = false;
    m_mouseKeysRead = false;
    setMouseConfigInfo(std::nullopt); // a value from an earlier read-out is not this one's
    const auto battery = co_await mouse->getBatteryInfo();
    if (!self)
        co_return;
    m_batteryRead = battery.has_value();
    // A report of 0 still counts as an answer in m_batteryRead, but the level and charge flag
    // shown stay as they were.
    if (battery && battery->battery_value > 0) {
        assign(m_battery, battery->battery_value, &DeviceContext::batteryChanged);
        assign(m_chargeFlag, battery->charge_flag, &DeviceContext::batteryChanged);
    }

    // Only -1 means older: 2.0.0 itself gives 0 and 2.1.0 gives 1, so both turn this on, while
    // 1.9.9 gives -1 at its first position.
    assign(m_hasMacroType4, compareVersions(versionText, kMacroType4Version) != -1,
           &DeviceContext::deviceInfoChanged);

    // Needed here as well as in connectMouse, because readOutAgain comes in without it and the
    // page state does not keep the default buttons apart from the mouse's.
    const auto summary = co_await mouse->loadDefaultConfig();
    if (!self)
        co_return;
    if (!summary)
        throw noDefinition("initAllMouseData");
    const KeyList& defaults = summary->keys;

    const auto reported = co_await mouse->getMouseKeys();
    if (!self)
        co_return;
    m_mouseKeysRead = reported.has_value();
    // reported stays raw for the comparison in settleProfileSwitch, while keys gets the named map
    // that the screens and the profile receive. It stays empty when the mouse sent no map.
    std::optional<KeyList> keys;
    if (reported) {
        keys = namedButtons(defaults, *reported, library, m_t);
        setMouseKeys(*keys);
    }

    auto config = co_await mouse->getMouseConfigInfo();
    if (!self)
        co_return;
    // A first level from 1 to 64999 passes; 0 or 65000 drops the whole configuration. It then
    // counts as not read: m_mouseConfigInfo stays empty, so no write is built on it, and the
    // profile keeps its stored one.
    if (config && (config->get("dpi1_value") <= 0 || config->get("dpi1_value") >= kDpiValueLimit))
        config.reset();
    if (config) {
        setDpiSyncData(true);
        takeConfiguration(*config);
    }

    // A read-out goes into the profile it belongs to, never into one the mouse does not hold.
    const auto owner = settleProfileSwitch(reported, config);
    if (!owner) {
        qCWarning(lcState) << "the mouse holds parts of two profiles (a switch was cut short); the read-out "
                              "is stored in neither";
        co_return;
    }
    // Each half is stored only if it was read, so a missing answer leaves that half of the profile
    // as it was.
    if (keys)
        m_profile->updateMouseKeys(*owner, *keys);
    if (config)
        m_profile->updateMouseConfig(*owner, *config);
}

QCoro::Task<bool> DeviceContext::readOutAgain() {
    MouseDevicePtr mouse = m_connectedMouse;
    // Nothing suspends between this test and the point where initAllMouseData sets m_readingOut,
    // so of two calls in a row the second is turned away.
    if (!mouse || m_readingOut)
        co_return false;
    QPointer<DeviceContext> self(this);
    // A notification goes to the first listener of its name only: the read-out's own battery
    // listener must come before ours, and ours come back after it.
    std::erase_if(mouse->onListeners, [](const NotificationListener& installed) {
        const auto& ours = listeners();
        return std::any_of(ours.begin(), ours.end(),
                           [&](const Listener& l) { return installed.name == l.name; });
    });
    co_await initAllMouseData(mouse);
    if (!self)
        co_return false;
    // Put back even when the mouse gave no answer, so that its later notifications are still
    // followed.
    installListeners(*mouse);
    co_return mouseAnswered();
}

std::optional<int> DeviceContext::settleProfileSwitch(const std::optional<KeyList>& reported,
                                                      const std::optional<MouseConfig>& config) {
    if (!m_profile->switchUnderWay())
        return m_profileIndex;
    // A cut-short switch can leave the buttons of one profile beside the configuration of another,
    // so one half alone cannot tell which profile the mouse holds.
    if (!reported || !config)
        return std::nullopt;
    const ProfileList profiles = m_profile->profiles();
    const auto holds = [&](int i) {
        const Profile& p = profiles[static_cast<std::size_t>(i)];
        return holdsButtons(*reported, p.mouseKeys()) && holdsConfiguration(*config, p.defaultConfig());
    };
    std::optional<int> owner;
    // The active profile is tried before the others, so that it wins among equal ones. If profiles
    // 1 and 3 hold the same values and 3 is active, the owner is 3; the loop alone would settle on
    // 1.
    if (m_profileIndex >= 0 && m_profileIndex < static_cast<int>(profiles.size()) && holds(m_profileIndex))
        owner = m_profileIndex;
    for (int i = 0; !owner && i < static_cast<int>(profiles.size()); ++i)
        if (holds(i))
            owner = i;
    if (!owner)
        return std::nullopt;
    qCInfo(lcState) << "the cut-short profile switch settled on profile" << *owner;
    m_profile->activeProfile(*owner);
    // Cleared after the owner is made active; the other way round, the switch would count as
    // settled while the former profile was still the active one.
    m_profile->setSwitchUnderWay(false);
    setProfileIndex(*owner);
    return owner;
}

// Returns the raw map for comparison and gives the page the named one. The definition is loaded
// first because the names depend on it, and the members are touched only once both answers are
// there, so a failure leaves the page as it was.
QCoro::Task<std::optional<KeyList>> DeviceContext::readBackButtons(MouseDevicePtr mouse) {
    QPointer<DeviceContext> self(this);
    const auto summary = co_await mouse->loadDefaultConfig();
    if (!self || !summary)
        co_return std::nullopt;
    auto reported = co_await mouse->getMouseKeys();
    if (!self || !reported)
        co_return std::nullopt;
    m_mouseKeysRead = true;
    setMouseKeys(namedButtons(summary->keys, *reported, m_macro->macroList(), m_t));
    co_return reported;
}

QCoro::Task<std::optional<MouseConfig>> DeviceContext::readBackConfiguration(MouseDevicePtr mouse) {
    QPointer<DeviceContext> self(this);
    auto config = co_await mouse->getMouseConfigInfo();
    if (!self || !config)
        co_return std::nullopt;
    const int first = config->get("dpi1_value");
    // The same bounds as in initAllMouseData, but here a configuration outside them leaves the one
    // already held in place, where the read-out has emptied it beforehand.
    if (first <= 0 || first >= kDpiValueLimit)
        co_return std::nullopt;
    takeConfiguration(*config);
    co_return config;
}

// operation is kept as a bare pointer across the suspension, so callers must pass text that
// outlives the task, such as the literals the resets use. control and planner are taken by value
// for the same reason.
QCoro::Task<WriteResult> DeviceContext::writeWithDefinition(const char* operation, QString control,
                                                            DefinitionPlanner planner) {
    const MouseDevicePtr mouse = m_connectedMouse;
    if (!mouse)
        co_return WriteResult{WriteResult::Outcome::NoMouse};
    QPointer<DeviceContext> self(this);
    const auto summary = co_await mouse->loadDefaultConfig();
    if (!self)
        co_return WriteResult{WriteResult::Outcome::NotWritten};
    if (!summary) {
        qCWarning(lcState) << operation << ": the product's definition could not be loaded";
        co_return WriteResult{WriteResult::Outcome::Refused};
    }
    // The definition is copied into the plan, while the context comes in as an argument when the
    // plan is called, so the planner works from the page state of that moment.
    const auto plan = [definition = *summary, planner = std::move(planner)](const DeviceContext& c) {
        return planner(definition, c);
    };
    co_return co_await runWrite(*this, std::move(control), plan);
}

// Not a coroutine itself: it returns the task of writeWithDefinition, and the plan runs after this
// function may have returned, so slot is captured by value.
QCoro::Task<WriteResult> DeviceContext::resetSingleKey(int slot) {
    const auto plan = [slot](const DefinitionSummary& definition, const DeviceContext& c) {
        return buttonResetPlan(definition, c, slot);
    };
    return writeWithDefinition("resetSingleKey", write_control::button(slot), plan);
}

QCoro::Task<WriteResult> DeviceContext::resetAllMouseKeys() {
    const auto plan = [](const DefinitionSummary& definition, const DeviceContext&) {
        return allButtonsResetPlan(definition);
    };
    return writeWithDefinition("resetAllMouseKeys", write_control::kAllButtons, plan);
}

// The plan is made from the definition alone; nothing the page shows or has read enters into it.
QCoro::Task<WriteResult> DeviceContext::restoreFactorySettings() {
    const auto plan = [](const DefinitionSummary& definition, const DeviceContext&) {
        return factoryRestorePlan(definition);
    };
    return writeWithDefinition("restoreFactorySettings", write_control::kFactory, plan);
}

// Positions are compared as numbers from the left and the first difference decides: 1.10 against
// 1.9 gives 1, as 10 is above 9. Only the positions of a are walked, so 2 against 2.0.5 gives 0.
int DeviceContext::compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < left.size(); ++i) {
        // A position that b lacks decides nothing: 2.0.1 against 2.0 ends as 0, not 1.
        if (i >= right.size())
            continue;
        bool okLeft = false, okRight = false;
        const qlonglong x = left[i].toLongLong(&okLeft);
        const qlonglong y = right[i].toLongLong(&okRight);
        // A part that is no number on either side is passed over and the next one is still
        // compared: 2.x.1 against 2.0.0 gives 1 through its last position.
        if (!okLeft || !okRight)
            continue;
        if (x < y)
            return -1;
        if (x > y)
            return 1;
    }
    return 0;
}

} // namespace orvik
