#pragma once

// hidraw devices through hidapi, with hot-plug from a libudev monitor.

#include "transport/hid_backend.h"

#include <QSocketNotifier>

#include <memory>

class QThreadPool;
struct udev;
struct udev_monitor;

namespace orvik {

class HidapiDevice;

// The udev rule that grants the logged-in user access to the mouse's hidraw nodes.
inline constexpr char kUdevRuleName[] = "70-driver-orvik.rules";

class HidapiBackend : public HidBackend {
    Q_OBJECT
public:
    HidapiBackend();
    ~HidapiBackend() override;

    QCoro::Task<std::vector<HidDevicePtr>> enumerate() override;

    // One device as hidapi lists it (entries of one path merged: one collection each).
    struct Info {
        QByteArray path;
        int vendorId = -1;
        int productId = -1;
        std::optional<QString> productName;
        std::optional<std::vector<HidCollection>> collections;
    };

private:
    void onUdevEvent();
    QCoro::Task<void> deviceAdded(QByteArray node);
    void deviceRemoved(const QByteArray& node);
    std::shared_ptr<HidapiDevice> findPresent(const QByteArray& path) const;
    std::shared_ptr<HidapiDevice> makeDevice(const Info& info);

    std::shared_ptr<QThreadPool> m_pool; // every hidapi call runs here, one at a time
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<std::shared_ptr<HidapiDevice>> m_present;
};

} // namespace orvik
