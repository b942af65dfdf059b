#pragma once

// A device context over the firmware emulator, through the real registry, channel and command
// queue; records every frame the mouse receives.

#include "state/device_context.h"

#include "data/key_value_store.h"
#include "protocol/frames.h"
#include "state/profile.h"
#include "state/stored_list.h"
#include "test_support.h"
#include "transport/hid_registry.h"
#include "virtual_hid_rig.h"
#include "virtual_mouse.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvik::test {

using namespace std::chrono_literals;

inline Bytes bytesOf(const frame::Frame& f) {
    return Bytes(f.begin(), f.end());
}

// Ids come back marked, so a test sees which texts went through the translate function.
inline QString markedTranslation(const QString& id) {
    return QLatin1Char('<') + id + QLatin1Char('>');
}

class DeviceContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(mouse.plug(&error)) << error.toStdString();
        QObject::connect(&mouse.endpoint(), &DeviceEndpoint::outputReport, &mouse.endpoint(),
                         [this](std::uint8_t, const Bytes& data) { sent.push_back(data); });
        context = std::make_unique<DeviceContext>(rig.transport(), storage, markedTranslation);
    }

    MouseFirmware& firmware() { return mouse.firmware(); }

    bool connect() { return test::run(context->connectMouse(kConfigInterfaceFilters, {}), 10s); }

    // Command codes (byte 1) of the frames the mouse received, in order.
    std::vector<int> sentCodes() const {
        std::vector<int> codes;
        for (const auto& f : sent)
            codes.push_back(f.size() > 1 ? f[1] : -1);
        return codes;
    }
    // Waits until the emulator has handled `count` more commands than it had at `before`.
    bool waitForCommands(int before, int count) {
        return test::waitUntil([&] { return firmware().commandsHandled() >= before + count; });
    }

    // The emulator's memory as the program would read it, without going over the wire.
    MouseConfig deviceConfig() {
        return *frame::decodeConfig(bytesOf(*firmware().handle(0, bytesOf(frame::configRead()))));
    }
    void writeDeviceConfig(const MouseConfig& config) {
        ASSERT_TRUE(firmware().handle(0, bytesOf(frame::configWrite(config))));
    }
    void writeDeviceSlot(int slot, ActionCode code) {
        KeyList keys = definitionKeys();
        keys[slot] = KeyAssignment::make(slot, slot, "", "", code.type, code.code1, code.code2, code.code3);
        ASSERT_TRUE(firmware().handle(0, bytesOf(frame::buttonMapWrite(keys))));
    }
    static DefinitionSummary definitionSummary() {
        const auto loaded = loadDefinition(findProduct(QStringLiteral("Orvik")));
        return *summarizeDefinition(*loaded.definition).summary;
    }
    static KeyList definitionKeys() { return definitionSummary().keys; }
    static MouseConfig definitionConfig() { return definitionSummary().config; }

    ProfileList storedProfiles() const {
        const auto text = storage.getItem(ProfileStore::storageKey(QStringLiteral("Orvik")));
        if (!text)
            return {};
        ProfileList out;
        for (const auto& p : Json::parse(text->toStdString()))
            out.emplace_back(p);
        return out;
    }
    // The built-in profile, active, and "games", inactive, with Volume + on slot 2, 400 on the
    // first level and light mode 2; gives "games".
    Profile storeTwoProfiles() {
        ProfileList profiles = builtinDefaultProfiles();
        KeyList keys = profiles[0].mouseKeys();
        keys[2] = KeyAssignment::make(2, 2, "Volume +", "105", 0x30, 0xE9, 0x00, 0x00);
        MouseConfig config = profiles[0].defaultConfig();
        config.set("dpi1_value", 400);
        config.set("light_mode", 2);
        profiles.push_back(Profile::make("games", false, keys, config));
        storage.setItem(ProfileStore::storageKey(QStringLiteral("Orvik")),
                        serializeList(toJsonList(profiles)));
        return profiles[1];
    }
    void storeMacros(int count) {
        std::vector<Json> macros;
        for (int i = 0; i < count; ++i)
            macros.push_back(
                Json{{"name", "macro " + std::to_string(i)}, {"type", 0}, {"actions", Json::array()}});
        storage.setItem(MacroStore::storageKey(QStringLiteral("Orvik")), serializeList(macros));
    }

    test::VirtualHidRig rig;
    VirtualMouse mouse{wiredIdentity(), {}, rig.deviceDir()};
    MemoryKeyValueStore storage;
    std::vector<Bytes> sent;
    std::unique_ptr<DeviceContext> context;
};

} // namespace orvik::test
