#pragma once

// The settings tabs' view models over a device context connected to the firmware emulator through
// the real registry, channel and command queue; every configuration frame that reaches the mouse
// is recorded as the configuration bytes it left behind, and every notice of a tab that records.

#include "barrier.h"
#include "config_bytes.h"
#include "data/key_value_store.h"
#include "i18n/language_service.h"
#include "notice_recorder.h"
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
    void SetUp() override { language.start(); }

    void plug(VirtualDeviceIdentity identity = wiredIdentity()) {
        mouse = std::make_unique<VirtualMouse>(std::move(identity), VirtualMouseOptions{}, rig.deviceDir());
        QString error;
        ASSERT_TRUE(mouse->plug(&error)) << error.toStdString();
        writes.follow(mouse->endpoint(), mouse->firmware());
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
        runPosted();
        writes.clear();
    }
    // Rewrites the mouse's memory as if another program had configured it.
    void setMouseConfig(const MouseConfig& config) {
        const auto f = frame::configWrite(config);
        ASSERT_TRUE(mouse->firmware().handle(0, Bytes(f.begin(), f.end())));
    }
    ConfigBytes bytes() const { return mouse->firmware().config(); }
    bool waitWrites(std::size_t n) {
        return test::waitUntil([&] { return writes.size() >= n; });
    }
    // Every write started has settled: taken or not, and the tab has heard of it.
    bool settled() {
        return test::waitUntil([&] { return context->writes().idle(); });
    }
    // Nothing is on its way to the mouse: the writes started have settled and a query sent after
    // them was answered (a write claimed meanwhile is waited for too).
    testing::AssertionResult quiet() {
        do {
            if (!settled())
                return testing::AssertionFailure() << "a write did not settle";
            if (auto answered = mouseRoundTrip(rig.transport(), rig.addressOf(mouse->endpoint())); !answered)
                return answered;
        } while (!context->writes().idle());
        return testing::AssertionSuccess();
    }
    // The notices a tab shows go to `notices`.
    void recordNotices(ViewModel& tab) { notices.listen(tab); }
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
    ConfigWrites writes;
    NoticeRecorder notices;
};

} // namespace orvik::test
