#pragma once

// How the command-line tool shows a device.

#include "transport/hid_registry.h"

#include <QString>

namespace orvik::ctl {

// One text line for a device: name, 0x-hex vendor and product id, address.
QString describe(const HidDeviceEntry& entry);

} // namespace orvik::ctl
