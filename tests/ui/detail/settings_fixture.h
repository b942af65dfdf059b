#pragma once

// The settings tabs' view models over a device context connected to the firmware emulator through
// the real registry, channel and command queue; every configuration frame that reaches the mouse
// is recorded as the configuration bytes it left behind.

#include "data/key_value_store.h"
#include "i18n/language_service.h"
#include "protocol/frames.h"
#include "state/device_context.h"
#include "test_support.h"
#include "transport/hid_registry.h"
#include "ui/kit/view_model.h"
#include "virtual_hid_rig.h"
#include "virtual_mouse.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orvik::test {

class SettingsTabTest : public ::testing::Test {
protected:
    using ConfigBytes = MouseFirmware::ConfigBytes;

    void SetUp() override { language.start(); }

    void plug(VirtualDeviceIdentity identity = wiredIdentity()) {
        mouse = std::make_unique<VirtualMouse>(std::move(identity), VirtualMouseOptions{}, rig.deviceDir());
        QString error;
        ASSERT_TRUE(mouse->plug(&error)) << error.toStdString();
        QObject::connect(
            &mouse->endpoint(), &DeviceEndpoint::outputReport, [this](std::uint8_t, const Bytes& data) {
                if (data.size() > frame::kCode && data[frame::kMarker] == frame::kCommandMarker &&
                    data[frame::kCode] == frame::kConfigWrite)
                    writes.push_back(mouse->firmware().config());
            });
    }
    // A context as the detail page makes it, before it connects (the tabs are made with it).
    void makeContext() {
        context = std::make_unique<DeviceContext>(rig.transport(), storage,
                                                  [this](const QString& id) { return language.t(id); });
    }
    // Connected and read out; the tabs have taken what the read-out brought.
    void connectContext(const QString& productName = {}) {
        if (!context)
            makeContext();
        ASSERT_TRUE(test::run(context->connectMouse(kConfigInterfaceFilters, productName), 10s));
        test::spin(std::chrono::milliseconds(0));
        writes.clear();
    }
    // Rewrites the mouse's memory as if another program had configured it.
    void setMouseConfig(const MouseConfig& config) {
        const auto f = frame::configWrite(config);
        ASSERT_TRUE(mouse->firmware().handle(0, Bytes(f.begin(), f.end())));
    }
    ConfigBytes bytes() const { return mouse->firmware().config(); }
    static int byteOf(const ConfigBytes& b, int frameByte) {
        return b[static_cast<std::size_t>(frameByte - 9)];
    }
    bool waitWrites(std::size_t n) {
        return test::waitUntil([&] { return writes.size() >= n; });
    }
    // Every write started has settled: taken or not, and the tab has heard of it.
    bool settled() {
        return test::waitUntil([&] { return context->writes().idle(); });
    }
    // The error notices a tab shows, as "title / description".
    void recordErrors(ViewModel& tab) {
        QObject::connect(&tab, &ViewModel::notice, context.get(),
                         [this](const QString& kind, const QString& title, const QString& description) {
                             if (kind == QLatin1String("error"))
                                 errors << title + QStringLiteral(" / ") + description;
                         });
    }
    // The frame bytes in which two configurations differ.
    static std::vector<int> changedBytes(const ConfigBytes& a, const ConfigBytes& b) {
        std::vector<int> out;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                out.push_back(static_cast<int>(i) + 9);
        return out;
    }
    MouseConfig activeProfileConfig() const {
        return context->profile()
            .profiles()[static_cast<std::size_t>(context->profileIndex())]
            .defaultConfig();
    }

    VirtualHidRig rig;
    MemoryKeyValueStore storage;
    LanguageService language{storage, nullptr};
    std::unique_ptr<VirtualMouse> mouse;
    std::unique_ptr<DeviceContext> context;
    std::vector<ConfigBytes> writes;
    QStringList errors;
};

} // namespace orvik::test
