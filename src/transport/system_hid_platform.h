#pragma once

// The HidPlatform the program runs on: the devices of several backends side by side, and the
// host's chooser for requestDevice.

#include "transport/hid_backend.h"

#include <memory>
#include <vector>

namespace orvik {

class SystemHidPlatform : public HidPlatform {
    Q_OBJECT
public:
    // chooser may be null (no interactive chooser: requestDevice fails).
    SystemHidPlatform(DeviceChooser* chooser, std::vector<std::unique_ptr<HidBackend>> backends);
    ~SystemHidPlatform() override;

    QCoro::Task<std::vector<HidDevicePtr>> getDevices() override;
    QCoro::Task<std::vector<HidDevicePtr>> requestDevice(std::vector<HidFilter> filters) override;

private:
    DeviceChooser* m_chooser;
    std::vector<std::unique_ptr<HidBackend>> m_backends;
};

// A device passes when the filter list is empty or one of its collections matches one filter.
bool matchesFilters(const HidDevice& device, const std::vector<HidFilter>& filters);

// The platform with the virtual-device backend (virtualDir empty: the per-user folder) and,
// when withHidapi, the hidraw backend.
std::unique_ptr<HidPlatform> createSystemHidPlatform(DeviceChooser* chooser, QString virtualDir = {},
                                                     bool withHidapi = true);

} // namespace orvik
