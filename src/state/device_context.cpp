#include "state/device_context.h"

#include "data/action_codes.h"
#include "state/button_rules.h"
#include "state/config_rules.h"
#include "state/profile_manager.h"
#include "state/state_log.h"
#include "transport/async.h"
#include "transport/hid_transport.h"

#include <QPointer>
#include <QStringList>

#include <utility>

namespace orvik {

namespace {

constexpr int kDpiValueLimit = 65000; // a first level at or above this is an unreadable configuration
const QString kMacroType4Version = QStringLiteral("2.0.0");

// The factory record's members, in the order the mouse's defaults are laid out for it.
constexpr std::string_view kFactoryTail[] = {
    "dpi_count",      "dpi1_value",  "dpi2_value",      "dpi3_value",  "dpi4_value",  "dpi5_value",
    "dpi6_value",     "scroll_flag", "lod_value",       "sensor_flag", "key_respond", "sleep_light",
    "highspeed_mode", "wakeup_flag", "move_light_flag", "light_mode"};

MouseConfig factoryRecord(const MouseConfig& defaults) {
    const Json& c = defaults.json();
    Json out = Json::object();
    const auto copy = [&](std::string_view from, std::string_view to) {
        if (auto it = c.find(from); it != c.end())
            out[std::string(to)] = *it;
    };
    copy("report_rate", "report_rate");
    copy("dpi_index", "dpi_index");
    copy("dpi_count", "dpi_flag");
    for (auto member : kFactoryTail)
        copy(member, member);
    return MouseConfig(std::move(out));
}

DeviceContextError noDefinition(const char* operation) {
    return DeviceContextError(std::string(operation) + ": the product's definition could not be loaded");
}

} // namespace

DeviceContext::DeviceContext(HidTransport& transport, KeyValueStore& storage, Translator translate,
                             QObject* parent)
    : QObject(parent), m_transport(transport), m_t(std::move(translate)),
      m_profile(new ProfileStore(storage, this)), m_macro(new MacroStore(storage, this)),
      m_writes(new WriteQueue(this)) {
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

template <class T> void DeviceContext::assign(T& field, T value, void (DeviceContext::*signal)()) {
    if (!take(field, std::move(value)))
        return;
    emit(this->*signal)();
    emit changed();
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
    const bool range = take(m_mouseDPIInfo, summary.dpiConfig);
    const bool groups = take(m_mouseDPIGroups, summary.dpi);
    if (layout || range || groups) {
        emit definitionChanged();
        emit changed();
    }
    setMouseKeys(summary.keys);
}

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
    if (next.ok())
        setMouseConfigInfo(next.config);
    else
        qCWarning(lcState) << "statu: level" << dpi << "or report rate" << reportRate
                           << "is not one the configuration has";
}

void DeviceContext::installListeners(MouseDevice& mouse) {
    QPointer<DeviceContext> self(this);
    // The listeners may outlive the page; each one checks that its context is still there.
    mouse.onListeners.push_back({"statu", [self](const Json& record) {
                                     if (!self)
                                         return;
                                     const JsonRecord r(record);
                                     self->followMouseLevel(r.intOr("dpi", self->m_mouseDpi),
                                                            r.intOr("reportRate", self->m_mouseReportRate));
                                 }});
    mouse.onListeners.push_back({"mouse_light", [self](const Json& record) {
                                     if (!self)
                                         return;
                                     self->assign(self->m_mouseLight,
                                                  JsonRecord(record).intOr("light", self->m_mouseLight),
                                                  &DeviceContext::mouseLightChanged);
                                 }});
    mouse.onListeners.push_back({"battery", [self](const Json& record) {
                                     if (!self)
                                         return;
                                     const JsonRecord r(record);
                                     self->assign(self->m_battery, r.intOr("battery", self->m_battery),
                                                  &DeviceContext::batteryChanged);
                                     self->assign(self->m_chargeFlag,
                                                  r.intOr("charge_flag", self->m_chargeFlag),
                                                  &DeviceContext::batteryChanged);
                                 }});
    mouse.onListeners.push_back(
        {"mouse_status", [self](const Json& record) {
             qCInfo(lcState) << "mouse_status" << record.dump().c_str();
             if (!self)
                 return;
             self->assign(self->m_mouseStatus, JsonRecord(record).intOr("mouse_status", self->m_mouseStatus),
                          &DeviceContext::mouseStatusChanged);
         }});
    mouse.onListeners.push_back({"match", [](const Json&) {}});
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
    m_deviceStatus = true;
    m_connectedMouse = mouse;
    emit deviceStatusChanged(true);
    emit changed();

    const auto summary = co_await mouse->loadDefaultConfig();
    if (!self)
        co_return false;
    if (!summary)
        throw noDefinition("connectMouse");
    takeDefinition(*summary);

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
    installListeners(*mouse);
    co_return true;
}

void DeviceContext::disconnectMouse() {
    // The listeners stay on the dropped object; they check that the context is alive.
    const bool wasConnected = m_deviceStatus;
    m_deviceStatus = false;
    m_connectedMouse.reset();
    if (wasConnected) {
        emit deviceStatusChanged(false);
        emit changed();
    }
}

QCoro::Task<void> DeviceContext::initAllMouseData(MouseDevicePtr mouse) {
    if (!mouse)
        throw DeviceContextError("initAllMouseData: no mouse");
    QPointer<DeviceContext> self(this);
    assign(m_readingOut, true, &DeviceContext::readingOutChanged);
    // Cleared however the read-out ends, so a screen never waits on one that is gone.
    struct Done {
        QPointer<DeviceContext> self;
        ~Done() {
            if (self)
                self->assign(self->m_readingOut, false, &DeviceContext::readingOutChanged);
        }
    } done{self};

    const QString name = mouse->api.getHID().productName;
    assign(m_deviceId, name, &DeviceContext::deviceInfoChanged);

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

    m_batteryRead = false;
    m_mouseKeysRead = false;
    setMouseConfigInfo(std::nullopt); // a value from an earlier read-out is not this one's
    const auto battery = co_await mouse->getBatteryInfo();
    if (!self)
        co_return;
    m_batteryRead = battery.has_value();
    if (battery && battery->battery_value > 0) {
        assign(m_battery, battery->battery_value, &DeviceContext::batteryChanged);
        assign(m_chargeFlag, battery->charge_flag, &DeviceContext::batteryChanged);
    }

    assign(m_hasMacroType4, compareVersions(versionText, kMacroType4Version) != -1,
           &DeviceContext::deviceInfoChanged);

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
    std::optional<KeyList> keys;
    if (reported) {
        keys = namedButtons(defaults, *reported, library);
        setMouseKeys(*keys);
    }

    auto config = co_await mouse->getMouseConfigInfo();
    if (!self)
        co_return;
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
    if (keys)
        m_profile->updateMouseKeys(*owner, *keys);
    if (config)
        m_profile->updateMouseConfig(*owner, *config);
}

KeyList DeviceContext::namedButtons(const KeyList& defaults, const KeyList& reported,
                                    const MacroList& library) const {
    const SystemList systemList = translatedSystemList(m_t);
    KeyList keys;
    keys.reserve(defaults.size());
    for (std::size_t n = 0; n < defaults.size(); ++n) {
        KeyAssignment d = defaults[n];
        if (n >= reported.size() || isUnassignedType(reported[n].type())) {
            keys.push_back(std::move(d));
            continue;
        }
        const KeyAssignment& m = reported[n];
        d.set("type", m.type());
        d.set("code1", m.code1());
        d.set("code2", m.code2());
        d.set("code3", m.code3());
        QString keyName = actionName(systemList, m.type(), m.code1(), m.code2(), m.code3(), m_t);
        if (m.type() == toByte(ActionType::MacroKey) && !library.empty() && m.code1() >= 0 &&
            m.code1() < static_cast<int>(library.size()))
            keyName = QString::fromStdString(library[static_cast<std::size_t>(m.code1())].name());
        d.set("keyName", keyName.toStdString());
        keys.push_back(std::move(d));
    }
    return keys;
}

QCoro::Task<bool> DeviceContext::readOutAgain() {
    MouseDevicePtr mouse = m_connectedMouse;
    if (!mouse || m_readingOut)
        co_return false;
    QPointer<DeviceContext> self(this);
    // A notification goes to the first listener of its name only: the read-out's own battery
    // listener must come before ours, and ours come back after it.
    std::erase_if(mouse->onListeners, [](const auto& l) {
        return l.name == "statu" || l.name == "mouse_light" || l.name == "battery" ||
               l.name == "mouse_status" || l.name == "match";
    });
    co_await initAllMouseData(mouse);
    if (!self)
        co_return false;
    installListeners(*mouse);
    co_return mouseAnswered();
}

std::optional<int> DeviceContext::settleProfileSwitch(const std::optional<KeyList>& reported,
                                                      const std::optional<MouseConfig>& config) {
    if (!m_profile->switchUnderWay())
        return m_profileIndex;
    if (!reported || !config)
        return std::nullopt;
    const ProfileList profiles = m_profile->profiles();
    const auto holds = [&](int i) {
        const Profile& p = profiles[static_cast<std::size_t>(i)];
        return holdsButtons(*reported, p.mouseKeys()) && holdsConfiguration(*config, p.defaultConfig());
    };
    std::optional<int> owner;
    if (m_profileIndex >= 0 && m_profileIndex < static_cast<int>(profiles.size()) && holds(m_profileIndex))
        owner = m_profileIndex;
    for (int i = 0; !owner && i < static_cast<int>(profiles.size()); ++i)
        if (holds(i))
            owner = i;
    if (!owner)
        return std::nullopt;
    qCInfo(lcState) << "the cut-short profile switch settled on profile" << *owner;
    m_profile->activeProfile(*owner);
    m_profile->setSwitchUnderWay(false);
    setProfileIndex(*owner);
    return owner;
}

QCoro::Task<std::optional<KeyList>> DeviceContext::readBackButtons(MouseDevicePtr mouse) {
    QPointer<DeviceContext> self(this);
    const auto summary = co_await mouse->loadDefaultConfig();
    if (!self || !summary)
        co_return std::nullopt;
    auto reported = co_await mouse->getMouseKeys();
    if (!self || !reported)
        co_return std::nullopt;
    m_mouseKeysRead = true;
    setMouseKeys(namedButtons(summary->keys, *reported, m_macro->macroList()));
    co_return reported;
}

QCoro::Task<std::optional<MouseConfig>> DeviceContext::readBackConfiguration(MouseDevicePtr mouse) {
    QPointer<DeviceContext> self(this);
    auto config = co_await mouse->getMouseConfigInfo();
    if (!self || !config)
        co_return std::nullopt;
    const int first = config->get("dpi1_value");
    if (first <= 0 || first >= kDpiValueLimit)
        co_return std::nullopt;
    takeConfiguration(*config);
    co_return config;
}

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
    const auto plan = [definition = *summary, planner = std::move(planner)](const DeviceContext& c) {
        return planner(definition, c);
    };
    co_return co_await runWrite(*this, std::move(control), plan);
}

QCoro::Task<WriteResult> DeviceContext::resetSingleKey(int slot) {
    const auto plan = [slot](const DefinitionSummary& definition,
                             const DeviceContext& c) -> std::optional<WritePlan> {
        if (!c.mouseKeysRead()) {
            qCWarning(lcState) << "button map not read; nothing written";
            return std::nullopt;
        }
        const KeyList& defaults = definition.keys;
        const KeyList shown = c.mouseKeys();
        if (slot < 0 || slot >= static_cast<int>(shown.size()) || slot >= static_cast<int>(defaults.size())) {
            qCWarning(lcState) << "resetSingleKey ignored: no slot" << slot;
            return std::nullopt;
        }
        const KeyAssignment& def = defaults[static_cast<std::size_t>(slot)];
        KeyAssignment record = shown[static_cast<std::size_t>(slot)];
        for (const char* member : {"keyName", "type", "code1", "code2", "code3"})
            record.set(member, def.json().value(member, Json()));
        KeyList keys = shown;
        for (auto& k : keys)
            if (k.index() == slot)
                k = record;
        WritePlan p;
        p.keys = keys;
        p.send = [keys](MouseDevice& m) { return m.setMouseKeys(keys); };
        return p;
    };
    return writeWithDefinition("resetSingleKey", write_control::button(slot), plan);
}

QCoro::Task<WriteResult> DeviceContext::resetAllMouseKeys() {
    const auto plan = [](const DefinitionSummary& definition,
                         const DeviceContext&) -> std::optional<WritePlan> {
        WritePlan p;
        p.keys = definition.keys;
        p.send = [](MouseDevice& m) { return m.resetAllMouseKeys(); };
        return p;
    };
    return writeWithDefinition("resetAllMouseKeys", write_control::kAllButtons, plan);
}

QCoro::Task<WriteResult> DeviceContext::restoreFactorySettings() {
    const auto plan = [](const DefinitionSummary& definition,
                         const DeviceContext&) -> std::optional<WritePlan> {
        WritePlan p;
        p.definition = definition;
        p.keys = definition.keys;
        p.config = factoryRecord(definition.config);
        p.syncDpi = true;
        p.send = [config = *p.config](MouseDevice& m) {
            std::vector<QCoro::Task<bool>> frames;
            frames.push_back(m.setMouseConfigData(config));
            frames.push_back(m.resetAllMouseKeys());
            return allAcknowledged(std::move(frames));
        };
        return p;
    };
    return writeWithDefinition("restoreFactorySettings", write_control::kFactory, plan);
}

int DeviceContext::compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < left.size(); ++i) {
        if (i >= right.size())
            continue;
        bool okLeft = false, okRight = false;
        const qlonglong x = left[i].toLongLong(&okLeft);
        const qlonglong y = right[i].toLongLong(&okRight);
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
