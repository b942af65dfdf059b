#include "state/device_context.h"

#include "data/action_codes.h"
#include "state/button_rules.h"
#include "state/config_rules.h"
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
      m_profile(new ProfileStore(storage, this)), m_macro(new MacroStore(storage, this)) {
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

void DeviceContext::writeKeysToActiveProfile(const KeyList& keys) {
    m_profile->updateMouseKeys(m_profileIndex, keys);
}

void DeviceContext::writeConfigToActiveProfile(const MouseConfig& config) {
    m_profile->updateMouseConfig(m_profileIndex, config);
}

void DeviceContext::installListeners(MouseDevice& mouse) {
    QPointer<DeviceContext> self(this);
    // The listeners may outlive the page; each one checks that its context is still there.
    mouse.onListeners.push_back({"statu", [self](const Json& record) {
                                     if (!self)
                                         return;
                                     const JsonRecord r(record);
                                     self->assign(self->m_mouseDpi, r.intOr("dpi", self->m_mouseDpi),
                                                  &DeviceContext::dpiStatusChanged);
                                     self->assign(self->m_mouseReportRate,
                                                  r.intOr("reportRate", self->m_mouseReportRate),
                                                  &DeviceContext::dpiStatusChanged);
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
    {
        const ProfileList profiles = m_profile->profiles();
        int active = 0;
        for (int i = 0; i < static_cast<int>(profiles.size()); ++i)
            if (profiles[i].active()) {
                active = i;
                break;
            }
        setProfileIndex(active);
    }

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
    if (reported) {
        const SystemList systemList = translatedSystemList(m_t);
        KeyList keys;
        keys.reserve(defaults.size());
        for (std::size_t n = 0; n < defaults.size(); ++n) {
            KeyAssignment d = defaults[n];
            if (n >= reported->size() || isUnassignedType((*reported)[n].type())) {
                keys.push_back(std::move(d));
                continue;
            }
            const KeyAssignment& m = (*reported)[n];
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
        setMouseKeys(keys);
        writeKeysToActiveProfile(keys);
    }

    const auto config = co_await mouse->getMouseConfigInfo();
    if (!self)
        co_return;
    if (config) {
        const int first = config->get("dpi1_value");
        if (first > 0 && first < kDpiValueLimit) {
            setDpiSyncData(true);
            assign(m_mouseDpi, config->get("dpi_index"), &DeviceContext::dpiStatusChanged);
            assign(m_mouseReportRate, config->get("report_rate"), &DeviceContext::dpiStatusChanged);
            assign(m_mouseLight, config->get("light_mode"), &DeviceContext::mouseLightChanged);
            setMouseConfigInfo(*config);
            writeConfigToActiveProfile(*config);
        }
    }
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

QCoro::Task<bool> DeviceContext::resetSingleKey(MouseDevicePtr mouse, int slot) {
    if (!mouse)
        throw DeviceContextError("resetSingleKey: no mouse");
    QPointer<DeviceContext> self(this);
    const auto summary = co_await mouse->loadDefaultConfig();
    if (!self)
        co_return false;
    if (!summary)
        throw noDefinition("resetSingleKey");
    if (slot < 0 || slot >= static_cast<int>(m_mouseKeys.size()) ||
        slot >= static_cast<int>(summary->keys.size())) {
        qCWarning(lcState) << "resetSingleKey ignored: no slot" << slot;
        co_return false;
    }
    const KeyAssignment& def = summary->keys[static_cast<std::size_t>(slot)];
    KeyAssignment record = m_mouseKeys[static_cast<std::size_t>(slot)];
    record.set("keyName", def.json().value("keyName", Json()));
    record.set("type", def.json().value("type", Json()));
    record.set("code1", def.json().value("code1", Json()));
    record.set("code2", def.json().value("code2", Json()));
    record.set("code3", def.json().value("code3", Json()));

    KeyList keys = m_mouseKeys;
    for (auto& k : keys)
        if (k.index() == slot)
            k = record;
    co_return co_await applyButtons(*this, std::move(keys), mouse);
}

QCoro::Task<bool> DeviceContext::resetAllMouseKeys(MouseDevicePtr mouse) {
    if (!mouse)
        throw DeviceContextError("resetAllMouseKeys: no mouse");
    QPointer<DeviceContext> self(this);
    const auto summary = co_await mouse->loadDefaultConfig();
    if (!self)
        co_return false;
    if (!summary)
        throw noDefinition("resetAllMouseKeys");
    setMouseKeys(summary->keys);
    writeKeysToActiveProfile(summary->keys);
    co_return co_await mouse->resetAllMouseKeys();
}

QCoro::Task<bool> DeviceContext::restoreFactorySettings(MouseDevicePtr mouse) {
    if (!mouse)
        throw DeviceContextError("restoreFactorySettings: no mouse");
    QPointer<DeviceContext> self(this);
    const auto summary = co_await mouse->loadDefaultConfig();
    if (!self)
        co_return false;
    if (!summary)
        throw noDefinition("restoreFactorySettings");

    const auto again = co_await mouse->loadDefaultConfig();
    if (!self)
        co_return false;
    if (!again)
        throw noDefinition("restoreFactorySettings");
    takeDefinition(*again);

    const MouseConfig record = factoryRecord(summary->config);
    setDpiSyncData(true);
    const bool configAcknowledged = co_await applyConfiguration(*this, record, mouse);
    if (!self)
        co_return false;

    setMouseKeys(summary->keys);
    writeKeysToActiveProfile(summary->keys);
    const bool keysAcknowledged = co_await mouse->resetAllMouseKeys();
    co_return configAcknowledged&& keysAcknowledged;
}

QCoro::Task<bool> DeviceContext::loadCustomProfile(const Profile& profile) {
    const KeyList keys = profile.mouseKeys();
    const MouseConfig config = profile.defaultConfig();
    setMouseConfigInfo(config);
    setMouseKeys(keys);
    setDpiSyncData(true);
    MouseDevicePtr mouse = m_connectedMouse;
    if (!mouse)
        co_return false;
    // Both are queued before either is awaited, so nothing of another caller falls between them.
    auto keysWritten = mouse->setMouseKeys(keys);
    auto configWritten = mouse->setMouseConfigData(config);
    bool acknowledged = true;
    try {
        acknowledged = co_await keysWritten;
    } catch (const std::exception& e) {
        qCWarning(lcState) << "loadCustomProfile: setMouseKeys:" << e.what();
        acknowledged = false;
    }
    acknowledged = co_await configWritten && acknowledged;
    co_return acknowledged;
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
