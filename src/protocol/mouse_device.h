#pragma once

// The protocol object for one connected mouse: queries, writes, the macro area and the
// notification listeners, all over the device's command queue.

#include "data/device_definition.h"
#include "data/records.h"
#include "protocol/frames.h"
#include "transport/device_api.h"
#include "transport/hid_platform.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvik {

class HidTransport;

// A failure the caller can show; nothing was sent when it is thrown.
struct ProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// setMacro: the encoded library does not fit the bank.
struct MacroAreaFull : ProtocolError {
    MacroAreaFull(std::size_t required, std::size_t available);
    std::size_t required;
    std::size_t available;
};

inline const QString kWiredConnection = QStringLiteral("有线连接");
inline const QString kReceiverConnection = QStringLiteral("2.4G连接");

struct VersionInfo {
    std::string version; // "X.Y.Z"
};

struct BatteryInfo {
    int battery_value = 0;
    int charge_flag = 0;
};

struct NotificationListener {
    std::string name;
    std::function<void(const Json& record)> fb;
};

// The connection-mode rules on a product name and the channel's ids.
QString connectModeFor(const QString& productName, int vendorId, int productId);

class MouseDevice : public std::enable_shared_from_this<MouseDevice> {
public:
    static constexpr int kBatteryWaitMs = 1500;

    // Copies the ids and name from the api's channel and installs the notification handler,
    // replacing the handler of any earlier MouseDevice of the same device.
    explicit MouseDevice(DeviceApi api);
    ~MouseDevice();
    MouseDevice(const MouseDevice&) = delete;
    MouseDevice& operator=(const MouseDevice&) = delete;

    DeviceApi api;
    int vendorId = -1;
    int productId = -1;
    QString productName;
    // Only the first entry of a name is ever called. Listeners may change the list.
    std::vector<NotificationListener> onListeners;

    QCoro::Task<QString> getConnectMode();
    QCoro::Task<VersionInfo> getVersionInfo();
    // Nothing when no battery report came within kBatteryWaitMs; throws when the query fails outright.
    QCoro::Task<std::optional<BatteryInfo>> getBatteryInfo();
    // Nothing when the reply is not a button-map reply.
    QCoro::Task<std::optional<KeyList>> getMouseKeys();
    // Nothing when no reply came; the built-in default record for a blank configuration.
    QCoro::Task<std::optional<MouseConfig>> getMouseConfigInfo();
    static int validateDpiValue(int value);
    QCoro::Task<std::optional<DefinitionSummary>> loadDefaultConfig();

    // Writes complete with whether the mouse acknowledged them (false: no reply within the limit,
    // so the mouse may or may not hold the change).
    // Throws ProtocolError (nothing sent) for fewer than six assignments.
    QCoro::Task<bool> setMouseKeys(KeyList keys);
    QCoro::Task<bool> resetAllMouseKeys();
    QCoro::Task<bool> setMouseConfigData(MouseConfig config);
    // Rewrites the whole macro area of the bank; true only when every frame was acknowledged.
    // Throws MacroAreaFull (nothing sent) when the library's image is larger than the bank,
    // ProtocolError for a bank outside 0 to 31.
    QCoro::Task<bool> setMacro(MacroList library, int bank = 0);

    // The notification handler; public so tests can feed reports directly.
    void handleReport(const Bytes& report);

private:
    void removeListeners(const std::string& name);
    QCoro::Task<Bytes> send(const frame::Frame& f);

    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>(); // scopes timers to this object
};
using MouseDevicePtr = std::shared_ptr<MouseDevice>;

// Picks the device to connect to among the registry's entries and builds a MouseDevice over it;
// nullptr when there is none to pick.
QCoro::Task<MouseDevicePtr> openMouseDevice(HidTransport& transport, std::vector<HidFilter> filters = {},
                                            QString productName = {});

} // namespace orvik
