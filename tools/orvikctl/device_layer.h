#pragma once

// How the command-line tool shows a device.

#include "transport/device_layer.h"

namespace orvik::ctl {

using orvik::DeviceLayer;
using orvik::DeviceLayerOptions;

// One text line for a device: name, 0x-hex vendor and product id, address.
QString describe(const HidDeviceEntry& entry);

} // namespace orvik::ctl
