#pragma once

// The device layer as orvikctl wires it, and how it names a device. Once a command has picked its
// mouse, the layer lists that one device only, so whatever opens "the mouse" afterwards (the
// device context does it by product name) opens the one that was picked, also beside another
// mouse of the same name.

#include "transport/hid_registry.h"
#include "transport/hid_transport.h"

#include <memory>

namespace orvik::ctl {

class FocusedPlatform;

class FocusedDeviceLayer {
public:
    explicit FocusedDeviceLayer(bool withHidapi);
    ~FocusedDeviceLayer();
    FocusedDeviceLayer(const FocusedDeviceLayer&) = delete;
    FocusedDeviceLayer& operator=(const FocusedDeviceLayer&) = delete;

    HidPlatform& platform();
    HidRegistry& registry() { return m_registry; }
    HidTransport& transport() { return m_transport; }
    HidMonitor& monitor() { return m_monitor; }

    // From now on only the device at this node is present.
    void focus(const QString& nodePath);

private:
    std::unique_ptr<FocusedPlatform> m_platform;
    HidRegistry m_registry;
    HidTransport m_transport;
    HidMonitor m_monitor;
};

// The node path of an entry's device ("" when the entry has none).
QString nodeOf(const HidDeviceEntry& entry);

// "a8a4:0001", the id form --device takes; "????" for an id the platform does not give.
QString idText(int vendorId, int productId);
// "0xa8a4", the id form of every JSON output; null for an id the platform does not give.
QString jsonId(int id);

} // namespace orvik::ctl
