/*
 * Builds the layer in member order, platform first: registry and monitor take its pointer,
 * transport takes the registry. Destruction runs in reverse.
 */
#include "transport/device_layer.h"

#include "transport/system_hid_platform.h"

namespace orvik {

DeviceLayer::DeviceLayer(const DeviceLayerOptions& options)
    : m_platform(createSystemHidPlatform(options.chooser, options.virtualDir, options.withHidapi)),
      m_registry(m_platform.get()), m_transport(m_registry), m_monitor(m_platform.get()) {}

DeviceLayer::~DeviceLayer() = default;

} // namespace orvik
