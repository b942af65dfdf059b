#pragma once

// The process-wide device layer as a program wires it: the system platform (hidraw and virtual
// devices), the registry, the per-address tables and the hot-plug monitor.

#include "transport/hid_registry.h"
#include "transport/hid_transport.h"

#include <memory>

namespace orvik {

struct DeviceLayerOptions {
    QString virtualDir; // empty: the per-user device folder
    bool withHidapi = true;
    DeviceChooser* chooser = nullptr; // none: requestDevice always fails
};

class DeviceLayer {
public:
    explicit DeviceLayer(const DeviceLayerOptions& options = {});
    ~DeviceLayer();
    DeviceLayer(const DeviceLayer&) = delete;
    DeviceLayer& operator=(const DeviceLayer&) = delete;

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

} // namespace orvik
