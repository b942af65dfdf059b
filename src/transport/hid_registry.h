#pragma once

// Which HID devices the program offers (mouse configuration interfaces), the registry of entries
// by address, and the hot-plug relay.

#include "transport/hid_platform.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orvik {

namespace HidUsagePage {
inline constexpr int GENERIC_DESKTOP = 0x01;
inline constexpr int KEYBOARD = 0x07;
inline constexpr int BUTTON = 0x09;
inline constexpr int VENDOR_DEFINED_START = 0xFF00;
} // namespace HidUsagePage

namespace HidUsage { // within Generic Desktop
inline constexpr int MOUSE = 2;
inline constexpr int JOYSTICK = 4;
inline constexpr int GAMEPAD = 5;
inline constexpr int KEYBOARD = 6;
} // namespace HidUsage

enum class DeviceType { Unknown, Mouse, Keyboard, Gamepad, Joystick };
// "unknown", "mouse", "keyboard", "gamepad", "joystick"
QString deviceTypeText(DeviceType type);

inline constexpr int kMouseVendorIds[] = {0xA8A4, 0xA8A5, 0x3837};
inline constexpr int kKeyboardVendorIds[] = {0xA8A6, 0x3837};

// The mouse's configuration interface, as a chooser filter.
inline constexpr int kConfigUsagePage = 0xFF01;
inline constexpr int kConfigUsage = 0x10;
inline const std::vector<HidFilter> kConfigInterfaceFilters{{kConfigUsagePage, kConfigUsage}};

struct HidDeviceEntry {
    HidDevicePtr _device;
    int vendorId = -1;
    int productId = -1;
    QString address;
    std::optional<QString> productName; // normalised
};

// A name containing "USB DONGLE" becomes exactly "USB DONGLE"; anything else stays as it is.
std::optional<QString> normalizeProductName(const std::optional<QString>& name);
QString normalizeProductName(const QString& name);

class HidRegistry {
public:
    // platform null: no HID access at all (every listing is empty).
    explicit HidRegistry(HidPlatform* platform);

    HidPlatform* platform() const { return m_platform; }

    DeviceType getDeviceType(const HidDevice& device) const;
    QCoro::Task<std::vector<HidDevicePtr>> getFilteredDevices();
    // Throws what the chooser throws; completes with nullptr when nothing was chosen.
    QCoro::Task<HidDevicePtr> requestDevice(std::vector<HidFilter> filters = {});
    QCoro::Task<std::vector<HidDeviceEntry>> devices(bool force = false, std::vector<HidFilter> filters = {});

    // Address -> entry; entries are never removed.
    const std::map<QString, HidDeviceEntry>& hid_cache() const { return m_cache; }
    const HidDeviceEntry* entry(const QString& address) const;

    // Gives the device its address (keeping one it already has) and writes a fresh entry.
    HidDeviceEntry registerDevice(const HidDevicePtr& device);

private:
    HidPlatform* m_platform;
    std::map<QString, HidDeviceEntry> m_cache;
};

class HidMonitor : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void(const HidDevicePtr&)>;

    explicit HidMonitor(HidPlatform* platform, QObject* parent = nullptr);

    void startMonitoring();
    void stopMonitoring();
    // kind "connect" or "remove"; returns the listener's id for off(), or -1 for an unknown kind.
    int on(const QString& kind, Listener listener);
    void off(const QString& kind, int listenerId);

    bool shouldMonitor() const { return m_shouldMonitor; }
    bool hasMonitored() const { return m_hasMonitored; }

private:
    using List = std::vector<std::pair<int, Listener>>;
    std::shared_ptr<const List>* listFor(const QString& kind);
    void relay(const std::shared_ptr<const List>& list, const HidDevicePtr& device);

    HidPlatform* m_platform;
    bool m_shouldMonitor = false;
    bool m_hasMonitored = false;
    int m_nextId = 1;
    std::shared_ptr<const List> m_connect = std::make_shared<List>();
    std::shared_ptr<const List> m_remove = std::make_shared<List>();
};

} // namespace orvik
