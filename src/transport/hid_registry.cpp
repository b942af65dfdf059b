/*
 * Sorts HID devices into kinds by their collections, picks out the mouse configuration interfaces,
 * and keeps an entry for each registered device under a generated address. HidRegistry::devices is
 * the full path: it filters the platform's listing, brings up the chooser when the result is empty
 * or the caller forces it, filters again and registers what is left. HidMonitor is separate from
 * that cache and passes the platform's connect and disconnect signals to listeners, whose lists
 * are replaced rather than edited so that they can change during a relay.
 */
#include "transport/hid_registry.h"

#include "transport/transport_log.h"

#include <QUuid>

#include <algorithm>

namespace orvik {

namespace {

enum class Kind { Mouse, Keyboard, Gamepad, Joystick };

// On the Generic Desktop page the usage decides. Off it the page alone does, and just for two
// kinds: a Button page collection counts as a mouse and a Keyboard page one as a keyboard,
// whatever their usage.
bool usageTest(const HidCollection& c, Kind kind) {
    if (c.usagePage == HidUsagePage::GENERIC_DESKTOP) {
        switch (kind) {
        case Kind::Mouse:
            return c.usage == HidUsage::MOUSE;
        case Kind::Keyboard:
            return c.usage == HidUsage::KEYBOARD;
        case Kind::Gamepad:
            return c.usage == HidUsage::GAMEPAD;
        case Kind::Joystick:
            return c.usage == HidUsage::JOYSTICK;
        }
        return false;
    }
    switch (kind) {
    case Kind::Mouse:
        return c.usagePage == HidUsagePage::BUTTON;
    case Kind::Keyboard:
        return c.usagePage == HidUsagePage::KEYBOARD;
    default:
        return false;
    }
}

template <std::size_t N> bool contains(const int (&list)[N], int value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// A vendor-defined page says nothing about the kind, so it counts only together with a listed
// vendor id. 0x3837 is in both lists: with a 0xFF01 collection such a device passes for mouse and
// keyboard alike, and getDeviceType's order settles it.
bool vendorTest(const HidDevice& device, const std::vector<HidCollection>& collections, Kind kind) {
    bool listed = false;
    if (kind == Kind::Mouse)
        listed = contains(kMouseVendorIds, device.vendorId());
    else if (kind == Kind::Keyboard)
        listed = contains(kKeyboardVendorIds, device.vendorId());
    if (!listed)
        return false;
    return std::any_of(collections.begin(), collections.end(), [](const HidCollection& c) {
        return c.usagePage >= HidUsagePage::VENDOR_DEFINED_START;
    });
}

bool isKind(const HidDevice& device, const std::vector<HidCollection>& collections, Kind kind) {
    const bool usage = std::any_of(collections.begin(), collections.end(),
                                   [kind](const auto& c) { return usageTest(c, kind); });
    return usage || vendorTest(device, collections, kind);
}

QString newAddress() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

QString deviceTypeText(DeviceType type) {
    switch (type) {
    case DeviceType::Mouse:
        return QStringLiteral("mouse");
    case DeviceType::Keyboard:
        return QStringLiteral("keyboard");
    case DeviceType::Gamepad:
        return QStringLiteral("gamepad");
    case DeviceType::Joystick:
        return QStringLiteral("joystick");
    case DeviceType::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString normalizeProductName(const QString& name) {
    return name.contains(QLatin1String("USB DONGLE")) ? QStringLiteral("USB DONGLE") : name;
}

std::optional<QString> normalizeProductName(const std::optional<QString>& name) {
    if (!name)
        return std::nullopt;
    return normalizeProductName(*name);
}

HidRegistry::HidRegistry(HidPlatform* platform) : m_platform(platform) {}

DeviceType HidRegistry::getDeviceType(const HidDevice& device) const {
    const auto collections = device.collections();
    if (!collections) {
        qCWarning(lcTransport).noquote()
            << QStringLiteral("设备 %1 没有 collections 属性").arg(device.productName().value_or(QString()));
        return DeviceType::Unknown;
    }
    // The first match wins, so a device with both mouse and keyboard collections is a Mouse. An
    // empty collections list matches nothing and ends as Unknown.
    if (isKind(device, *collections, Kind::Mouse))
        return DeviceType::Mouse;
    if (isKind(device, *collections, Kind::Keyboard))
        return DeviceType::Keyboard;
    if (isKind(device, *collections, Kind::Gamepad))
        return DeviceType::Gamepad;
    if (isKind(device, *collections, Kind::Joystick))
        return DeviceType::Joystick;
    return DeviceType::Unknown;
}

QCoro::Task<std::vector<HidDevicePtr>> HidRegistry::getFilteredDevices() {
    std::vector<HidDevicePtr> out;
    if (!m_platform)
        co_return out;
    std::vector<HidDevicePtr> all;
    try {
        all = co_await m_platform->getDevices();
    } catch (const std::exception& e) {
        qCWarning(lcTransport) << "listing HID devices failed:" << e.what();
        co_return out;
    }
    for (auto& device : all) {
        if (!device || getDeviceType(*device) != DeviceType::Mouse)
            continue;
        const auto collections = device->collections();
        // Page and usage must match in one collection. A plain mouse interface, page 0x01 with
        // usage 2, is a Mouse too but is left out here.
        const bool config = std::any_of(collections->begin(), collections->end(), [](const HidCollection& c) {
            return c.usage == kConfigUsage && c.usagePage == kConfigUsagePage;
        });
        if (config)
            out.push_back(device);
    }
    co_return out;
}

HidDeviceEntry HidRegistry::registerDevice(const HidDevicePtr& device) {
    // The address stays with the object, so registering it again overwrites the same entry. A
    // replugged device is a new object and gets a new address, while the old entry remains.
    if (!device->_address)
        device->_address = newAddress();
    HidDeviceEntry entry;
    entry._device = device;
    entry.vendorId = device->vendorId();
    entry.productId = device->productId();
    entry.address = *device->_address;
    entry.productName = normalizeProductName(device->productName());
    m_cache.insert_or_assign(entry.address, entry);
    return entry;
}

// The pointer stays good as long as the registry, since std::map nodes do not move and nothing is
// erased; a later registerDevice changes the entry behind it.
const HidDeviceEntry* HidRegistry::entry(const QString& address) const {
    auto it = m_cache.find(address);
    return it == m_cache.end() ? nullptr : &it->second;
}

QCoro::Task<HidDevicePtr> HidRegistry::requestDevice(std::vector<HidFilter> filters) {
    if (!m_platform)
        throw HidError("no HID access on this system");
    auto chosen = co_await m_platform->requestDevice(std::move(filters));
    chosen.erase(std::remove(chosen.begin(), chosen.end(), nullptr), chosen.end());
    for (auto& device : chosen)
        registerDevice(device);
    // Every chosen device is registered, but the one with the lowest vendor id is returned; equal
    // ids keep the chooser's order, and an unknown id, -1, sorts first.
    std::stable_sort(chosen.begin(), chosen.end(), [](const HidDevicePtr& a, const HidDevicePtr& b) {
        return a->vendorId() < b->vendorId();
    });
    co_return chosen.empty() ? nullptr : chosen.front();
}

QCoro::Task<std::vector<HidDeviceEntry>> HidRegistry::devices(bool force, std::vector<HidFilter> filters) {
    auto list = co_await getFilteredDevices();
    if (list.empty() || force) {
        try {
            // The platform checks for a user action at this call, which comes after the first
            // listing, so the caller's UserAction must still be alive by then.
            co_await requestDevice(std::move(filters));
        } catch (const std::exception& e) {
            qCDebug(lcTransport) << "device chooser failed:" << e.what();
            co_return std::vector<HidDeviceEntry>{};
        }
        list = co_await getFilteredDevices();
    }
    std::vector<HidDeviceEntry> entries;
    entries.reserve(list.size());
    for (auto& device : list)
        entries.push_back(registerDevice(device));
    co_return entries;
}

HidMonitor::HidMonitor(HidPlatform* platform, QObject* parent) : QObject(parent), m_platform(platform) {}

void HidMonitor::startMonitoring() {
    m_shouldMonitor = true;
    // Stopping just clears m_shouldMonitor and leaves the connections, so connecting again after a
    // restart would relay each event twice.
    if (m_hasMonitored)
        return;
    m_hasMonitored = true;
    if (!m_platform)
        return;
    connect(m_platform, &HidPlatform::connected, this, [this](const HidDevicePtr& device) {
        if (m_shouldMonitor)
            relay(m_connect, device);
    });
    connect(m_platform, &HidPlatform::disconnected, this, [this](const HidDevicePtr& device) {
        if (m_shouldMonitor)
            relay(m_remove, device);
    });
}

void HidMonitor::stopMonitoring() {
    m_shouldMonitor = false;
}

std::shared_ptr<const HidMonitor::List>* HidMonitor::listFor(const QString& kind) {
    if (kind == QLatin1String("connect"))
        return &m_connect;
    if (kind == QLatin1String("remove"))
        return &m_remove;
    qCWarning(lcTransport) << "unknown HID event kind" << kind;
    return nullptr;
}

int HidMonitor::on(const QString& kind, Listener listener) {
    auto* list = listFor(kind);
    if (!list)
        return -1;
    // Edit a copy and swap it in: a relay in progress iterates over the old list, and adding to
    // that one would invalidate its iterators.
    auto next = std::make_shared<List>(**list);
    const int id = m_nextId++;
    next->emplace_back(id, std::move(listener));
    *list = std::move(next);
    return id;
}

void HidMonitor::off(const QString& kind, int listenerId) {
    auto* list = listFor(kind);
    if (!list)
        return;
    auto next = std::make_shared<List>(**list);
    std::erase_if(*next, [listenerId](const auto& item) { return item.first == listenerId; });
    *list = std::move(next);
}

void HidMonitor::relay(const std::shared_ptr<const List>& list, const HidDevicePtr& device) {
    const auto snapshot = list; // on/off during the relay replace the list, not this one
    for (const auto& [id, listener] : *snapshot) {
        // One throwing listener does not keep the event from the rest. A listener removed during
        // this round is still called in it if its turn has not come.
        try {
            listener(device);
        } catch (const std::exception& e) {
            qCWarning(lcTransport) << "HID event listener failed:" << e.what();
        }
    }
}

} // namespace orvik
