/*
 * Joins several backends into one platform: their connected and disconnected signals are passed
 * on, and getDevices() strings their lists together in backend order. requestDevice() filters that
 * list and hands what is left to the chooser. createSystemHidPlatform() sets the order, with
 * hidraw devices, when wanted, ahead of the virtual ones.
 */
#include "transport/system_hid_platform.h"

#include "transport/hidapi_backend.h"
#include "transport/transport_log.h"
#include "transport/virtual_hid_backend.h"

#include <QPointer>

namespace orvik {

SystemHidPlatform::SystemHidPlatform(DeviceChooser* chooser,
                                     std::vector<std::unique_ptr<HidBackend>> backends)
    : m_chooser(chooser), m_backends(std::move(backends)) {
    for (auto& backend : m_backends) {
        connect(backend.get(), &HidBackend::connected, this, &HidPlatform::connected);
        connect(backend.get(), &HidBackend::disconnected, this, &HidPlatform::disconnected);
    }
}

SystemHidPlatform::~SystemHidPlatform() = default;

QCoro::Task<std::vector<HidDevicePtr>> SystemHidPlatform::getDevices() {
    QPointer<SystemHidPlatform> self(this);
    // The pointers are copied so that the loop does not touch members after a co_await. The
    // backends die with the platform, hence the check of self before each one.
    std::vector<HidBackend*> backends;
    for (auto& backend : m_backends)
        backends.push_back(backend.get());
    std::vector<HidDevicePtr> all;
    for (std::size_t i = 0; i < backends.size() && self; ++i) {
        // A backend that fails is logged and passed over; the others still count.
        try {
            auto list = co_await backends[i]->enumerate();
            all.insert(all.end(), list.begin(), list.end());
        } catch (const std::exception& e) {
            qCWarning(lcTransport) << "listing HID devices failed:" << e.what();
        }
    }
    co_return all;
}

QCoro::Task<std::vector<HidDevicePtr>> SystemHidPlatform::requestDevice(std::vector<HidFilter> filters) {
    // Checked before anything is awaited: the action that allowed the chooser may be over after that.
    if (!inUserAction())
        throw HidError("the device chooser opens only in response to a user action");
    if (!m_chooser)
        throw HidError("no device chooser is available");
    // Copied because the platform may be gone after the wait; the chooser has to outlive the
    // request.
    DeviceChooser* chooser = m_chooser;
    auto present = co_await getDevices();
    std::vector<ChooserCandidate> candidates;
    for (auto& device : present) {
        if (!matchesFilters(*device, filters))
            continue;
        ChooserCandidate c;
        c.device = device;
        // A device that cannot be accessed stays in the list, with its problem text for the
        // chooser.
        c.problem = device->accessProblem();
        c.accessible = c.problem.isEmpty();
        candidates.push_back(std::move(c));
    }
    co_return co_await chooser->choose(std::move(candidates));
}

bool matchesFilters(const HidDevice& device, const std::vector<HidFilter>& filters) {
    if (filters.empty())
        return true;
    const auto collections = device.collections();
    if (!collections)
        return false;
    // Page and usage must match within one collection: filter 1/6 passes a device with 1/2 and
    // 1/6, but not one with 1/2 and 12/6.
    for (const auto& f : filters)
        for (const auto& c : *collections)
            if (c.usagePage == f.usagePage && c.usage == f.usage)
                return true;
    return false;
}

std::unique_ptr<HidPlatform> createSystemHidPlatform(DeviceChooser* chooser, QString virtualDir,
                                                     bool withHidapi) {
    std::vector<std::unique_ptr<HidBackend>> backends;
    if (withHidapi)
        backends.push_back(std::make_unique<HidapiBackend>());
    backends.push_back(std::make_unique<VirtualHidBackend>(std::move(virtualDir)));
    return std::make_unique<SystemHidPlatform>(chooser, std::move(backends));
}

} // namespace orvik
