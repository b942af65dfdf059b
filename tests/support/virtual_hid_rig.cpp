/*
 * Builds the transport stack over a private temporary folder and gives tests virtual devices to
 * reach through it. A device added here serves from that folder, the platform lists it, the
 * registry gives it an address, and the transport is built on that registry. Waiting for a device
 * runs the event loop, so its listing can complete while the test blocks. Teardown ends the
 * devices first, while the stack above them still stands.
 */
#include "virtual_hid_rig.h"

#include "test_support.h"
#include "transport/system_hid_platform.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace orvik::test {

VirtualHidRig::VirtualHidRig() {
    m_platform = createSystemHidPlatform(nullptr, m_dir.path(), false);
    m_registry = std::make_unique<HidRegistry>(m_platform.get());
    m_transport = std::make_unique<HidTransport>(*m_registry);
}

VirtualHidRig::~VirtualHidRig() {
    // Let commands still in flight end (each within its reply limit) before the tables go.
    m_devices.clear();
    // Each layer goes before the one it was built on: transport, then registry, then platform.
    m_transport.reset();
    m_registry.reset();
    m_platform.reset();
}

VirtualDeviceIdentity VirtualHidRig::mouseIdentity(int vendorId, int productId, QString name) {
    VirtualDeviceIdentity id;
    id.vendorId = vendorId;
    id.productId = productId;
    id.productName = std::move(name);
    id.collections = std::vector<HidCollection>{{0x01, 0x02}, {0xFF01, 0x10}};
    return id;
}

VirtualDeviceServer& VirtualHidRig::addDevice(VirtualDeviceIdentity identity) {
    auto server = std::make_unique<VirtualDeviceServer>(std::move(identity), m_dir.path());
    QString error;
    // A device that cannot start is recorded as a failure but still stored and returned, so the
    // caller always gets a valid reference.
    EXPECT_TRUE(server->start(&error)) << error.toStdString();
    m_devices.push_back(std::move(server));
    return *m_devices.back();
}

HidDevicePtr VirtualHidRig::platformDevice(const DeviceEndpoint& device) {
    for (auto& d : run(m_platform->getDevices()))
        if (d->nodePath() == device.location())
            return d;
    return nullptr;
}

QString VirtualHidRig::addressOf(const DeviceEndpoint& device) {
    HidDevicePtr found;
    // The result is ignored because `found` tells the same; each poll makes a fresh listing.
    waitUntil([&] { return (found = platformDevice(device)) != nullptr; });
    if (!found) {
        ADD_FAILURE() << "virtual device " << device.location().toStdString() << " never appeared";
        return {};
    }
    return m_registry->registerDevice(found).address;
}

void VirtualHidRig::passOwedReplies() {
    // The new clock starts 10,000 ms ahead and then runs in real time: 300 ms after this call it
    // reads 10,300 ms past the old value.
    m_transport->setClock(
        [origin = m_transport->now() + 10'000, start = QDateTime::currentMSecsSinceEpoch()] {
            return origin + QDateTime::currentMSecsSinceEpoch() - start;
        });
}

} // namespace orvik::test
