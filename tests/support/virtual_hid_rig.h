#pragma once

// The transport stack over virtual devices in a private temporary folder: the platform (virtual
// backend only), registry and per-address tables, plus the devices the test offers.

#include "transport/hid_registry.h"
#include "transport/hid_transport.h"
#include "transport/virtual_device_server.h"

#include <QTemporaryDir>

#include <deque>
#include <memory>

namespace orvik::test {

class VirtualHidRig {
public:
    VirtualHidRig();
    ~VirtualHidRig();

    QString deviceDir() const { return m_dir.path(); }
    HidPlatform& platform() { return *m_platform; }
    HidRegistry& registry() { return *m_registry; }
    HidTransport& transport() { return *m_transport; }

    // A mouse configuration interface (Generic Desktop mouse + 0xFF01/0x10).
    static VirtualDeviceIdentity mouseIdentity(int vendorId = 0xA8A4, int productId = 0x5001,
                                               QString name = QStringLiteral("Orvik Mouse"));

    // Offers a device in the folder; the rig owns it. Fails the test when it cannot start.
    VirtualDeviceServer& addDevice(VirtualDeviceIdentity identity);
    // Lists the platform until the device is present and registers it; its registry address.
    QString addressOf(const DeviceEndpoint& device);
    // The platform's object for the device, nullptr when it is not present.
    HidDevicePtr platformDevice(const DeviceEndpoint& device);
    // Moves the transport's clock 10 s on, as when the next action comes well after a read that
    // timed out: its reply is no longer owed, so the next one of its kind is taken.
    void passOwedReplies();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<HidPlatform> m_platform;
    std::unique_ptr<HidRegistry> m_registry;
    std::unique_ptr<HidTransport> m_transport;
    std::deque<std::unique_ptr<VirtualDeviceServer>> m_devices;
};

} // namespace orvik::test
