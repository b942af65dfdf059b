#pragma once

// The device layer as the command-line tool wires it: system platform (hidraw and virtual
// devices), registry, per-address tables and the hot-plug monitor.

#include "transport/hid_registry.h"
#include "transport/hid_transport.h"

#include <memory>

namespace orvik::ctl {

struct DeviceLayerOptions {
    QString virtualDir; // empty: the per-user device folder
    bool withHidapi = true;
};

class DeviceLayer {
public:
    explicit DeviceLayer(const DeviceLayerOptions& options = {});
    ~DeviceLayer();

    HidPlatform& platform() { return *m_platform; }
    HidRegistry& registry() { return m_registry; }
    HidTransport& transport() { return m_transport; }
    HidMonitor& monitor() { return m_monitor; }

private:
    std::unique_ptr<HidPlatform> m_platform;
    HidRegistry m_registry;
    HidTransport m_transport;
    HidMonitor m_monitor;
};

// One text line for a device: name, 0x-hex vendor and product id, address.
QString describe(const HidDeviceEntry& entry);

} // namespace orvik::ctl
