/*
 * Wraps the system HID platform in a filter that can be narrowed to one node path. The registry,
 * transport and monitor are all built on that wrapper, so after focus() their device lists hold
 * the picked mouse only. Until then each device passes through.
 */
#include "focused_device_layer.h"

#include "transport/system_hid_platform.h"

#include <algorithm>

namespace orvik::ctl {

class FocusedPlatform : public HidPlatform {
public:
    explicit FocusedPlatform(std::unique_ptr<HidPlatform> inner) : m_inner(std::move(inner)) {
        // Signals are passed on unfiltered, also after focus(), so listeners must check which
        // device a signal is about.
        connect(m_inner.get(), &HidPlatform::connected, this, &HidPlatform::connected);
        connect(m_inner.get(), &HidPlatform::disconnected, this, &HidPlatform::disconnected);
    }

    void focus(const QString& nodePath) { m_node = nodePath; }

    QCoro::Task<std::vector<HidDevicePtr>> getDevices() override {
        co_return keepFocused(co_await m_inner->getDevices());
    }
    QCoro::Task<std::vector<HidDevicePtr>> requestDevice(std::vector<HidFilter> filters) override {
        co_return keepFocused(co_await m_inner->requestDevice(std::move(filters)));
    }

private:
    std::vector<HidDevicePtr> keepFocused(std::vector<HidDevicePtr> devices) const {
        // Without a focus the list is returned untouched; with one, null entries go too.
        if (m_node)
            std::erase_if(devices, [this](const HidDevicePtr& d) { return !d || d->nodePath() != *m_node; });
        return devices;
    }

    std::unique_ptr<HidPlatform> m_inner;
    std::optional<QString> m_node;
};

FocusedDeviceLayer::FocusedDeviceLayer(bool withHidapi)
    : m_platform(std::make_unique<FocusedPlatform>(createSystemHidPlatform(nullptr, {}, withHidapi))),
      m_registry(m_platform.get()), m_transport(m_registry), m_monitor(m_platform.get()) {}

// Defined here because unique_ptr needs the complete FocusedPlatform to delete it.
FocusedDeviceLayer::~FocusedDeviceLayer() = default;

HidPlatform& FocusedDeviceLayer::platform() {
    return *m_platform;
}

void FocusedDeviceLayer::focus(const QString& nodePath) {
    m_platform->focus(nodePath);
}

QString nodeOf(const HidDeviceEntry& entry) {
    return entry._device ? entry._device->nodePath() : QString();
}

QString idText(int vendorId, int productId) {
    const auto hex = [](int id) {
        // Pads to four hex digits: 1 becomes "0001".
        return id < 0 ? QStringLiteral("????") : QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
    };
    return hex(vendorId) + QLatin1Char(':') + hex(productId);
}

QString jsonId(int id) {
    return id < 0 ? QString() : QStringLiteral("0x%1").arg(id, 4, 16, QLatin1Char('0'));
}

} // namespace orvik::ctl
