#pragma once

// One source of HID devices (hidraw through hidapi, or virtual devices). The system platform
// combines several of them behind HidPlatform.

#include "transport/hid_platform.h"

namespace orvik {

class HidBackend : public QObject {
    Q_OBJECT
public:
    // The devices present now, in a stable order; the same physical device keeps its object
    // until it is unplugged.
    virtual QCoro::Task<std::vector<HidDevicePtr>> enumerate() = 0;

Q_SIGNALS:
    void connected(orvik::HidDevicePtr device);
    void disconnected(orvik::HidDevicePtr device);
};

} // namespace orvik
