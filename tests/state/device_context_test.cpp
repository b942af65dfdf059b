// DeviceContext against the firmware emulator, through the real registry, channel and command queue.

#include "device_context_fixture.h"

#include "data/action_codes.h"
#include "data/default_keys.h"

using namespace orvik;
using namespace std::chrono_literals;

namespace {

using test::bytesOf;
using test::DeviceContextTest;

// --- connection and read-out ----------------------------------------------------------------

class FirstConnection : public DeviceContextTest, public ::testing::WithParamInterface<const char*> {};

// Runs once with empty storage and once with text that cannot be parsed; both must end in the same
// state, with the built-in profile stored and filled from the mouse.
TEST_P(FirstConnection, StoresTheBuiltInProfileThenHoldsTheReadOut) {
    if (GetParam())
        storage.setItem(ProfileStore::storageKey(QStringLiteral("Orvik")), QString::fromUtf8(GetParam()));
    // Goes straight into the emulator's memory, so it adds no frame to the list of sent codes
    // checked below.
    writeDeviceSlot(1, {0x10, 0x00, 0x04, 0x00}); // "A"
    ASSERT_TRUE(connect());

    EXPECT_TRUE(context->deviceStatus());
    ASSERT_TRUE(context->connectedMouse());
    EXPECT_EQ(context->deviceId(), QStringLiteral("Orvik"));
    EXPECT_EQ(context->deviceName(), QStringLiteral("Orvik"));
    EXPECT_EQ(context->connectMode(), kWiredConnection);
    EXPECT_EQ(context->deviceVersion(), QStringLiteral("1.0.1"));
    EXPECT_EQ(context->battery(), 80);
    EXPECT_TRUE(context->dpiSyncData());
    EXPECT_EQ(context->mouseDPIInfo().max, definitionSummary().dpiConfig.max); // replaced the initial range
    EXPECT_FALSE(context->mouseLayout().empty());
    EXPECT_EQ(context->mouseDPIGroups().size(), 6u);

    // The read-out on the wire: version, battery, button map, configuration twice.
    EXPECT_EQ(sentCodes(), (std::vector<int>{0x03, 0x30, 0x08, 0x0E, 0x0E}));

    // Stops the test if the map has another size, because the next lines index into it.
    ASSERT_EQ(context->mouseKeys().size(), 6u);
    EXPECT_EQ(context->mouseKeys()[1].keyName(), "A");
    EXPECT_EQ(context->mouseKeys()[1].lang(), "104"); // lang and index stay the default's
    ASSERT_TRUE(context->mouseConfigInfo());
    // The right-hand side is read directly from the emulator, so this compares the context with
    // the device and not with its own copy.
    EXPECT_EQ(*context->mouseConfigInfo(), deviceConfig());
    EXPECT_EQ(context->mouseDpi(), deviceConfig().get("dpi_index"));
    EXPECT_EQ(context->mouseReportRate(), deviceConfig().get("report_rate"));

    EXPECT_EQ(context->profileIndex(), 0);
    // Parsed afresh from storage, which shows that the read-out was saved and not just held in
    // memory.
    const ProfileList stored = storedProfiles();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name(), "onboardConfig");
    EXPECT_TRUE(stored[0].active());
    EXPECT_EQ(stored[0].mouseKeys(), context->mouseKeys());
    EXPECT_EQ(stored[0].defaultConfig(), *context->mouseConfigInfo());
    EXPECT_EQ(context->profile().profiles().size(), 1u);
}

// Nothing stored, and a stored list that is not JSON (the store sets it aside and starts afresh).
INSTANTIATE_TEST_SUITE_P(StoredLists, FirstConnection, ::testing::Values(nullptr, "[{\"name\":"));

TEST_F(DeviceContextTest, ReadOutGoesIntoTheStoredActiveProfile) {
    ProfileList profiles;
    // Only "travel", the last of the three, is active, so an index of 2 can only come from the
    // active flag and not from a default of 0.
    for (const char* name : {"work", "games", "travel"})
        profiles.push_back(Profile::make(name, std::string(name) == "travel", builtInButtonList(),
                                         builtinDefaultProfiles()[0].defaultConfig()));
    storage.setItem(ProfileStore::storageKey(QStringLiteral("Orvik")), serializeList(toJsonList(profiles)));
    ASSERT_TRUE(connect());

    EXPECT_EQ(context->profileIndex(), 2);
    const ProfileList stored = storedProfiles();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[2].mouseKeys(), context->mouseKeys());
    EXPECT_EQ(stored[2].defaultConfig(), *context->mouseConfigInfo());
    // The inactive profiles are compared whole: the read-out must leave their keys and
    // configuration as they were stored.
    for (int i : {0, 1})
        EXPECT_EQ(stored[i], profiles[i]) << i;
}

struct SlotCase {
    const char* what;
    int slot;
    ActionCode reported;
    // Number of macros put into storage before connecting; they are named "macro 0", "macro 1" and
    // so on.
    int libraryMacros;
    std::string keyName;
    // googletest finds this by argument-dependent lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.what; }
};

class ReportedSlot : public DeviceContextTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(ReportedSlot, IsNamedFromTheReportOrKeepsTheDefault) {
    const SlotCase& c = GetParam();
    // The library has to be in storage before the connection, since the slot's name is expected to
    // be settled once the read-out is done.
    storeMacros(c.libraryMacros);
    writeDeviceSlot(c.slot, c.reported);
    ASSERT_TRUE(connect());

    const KeyAssignment got = context->mouseKeys().at(c.slot);
    const KeyAssignment def = definitionKeys()[c.slot];
    EXPECT_EQ(got.keyName(), c.keyName);
    // Index, key value and lang belong to the slot and stay those of the definition, whatever
    // action the mouse reports.
    EXPECT_EQ(got.index(), def.index());
    EXPECT_EQ(got.keyValue(), def.keyValue());
    EXPECT_EQ(got.lang(), def.lang());
    // For an unassigned type, such as 0x00 or 0xFF in the cases below, the whole default
    // assignment stays. For other types the type and all three codes come from the report.
    if (isUnassignedType(c.reported.type)) {
        EXPECT_EQ(got, def);
    } else {
        EXPECT_EQ(got.type(), c.reported.type);
        EXPECT_EQ(got.code1(), c.reported.code1);
        EXPECT_EQ(got.code2(), c.reported.code2);
        EXPECT_EQ(got.code3(), c.reported.code3);
    }
    EXPECT_EQ(storedProfiles()[0].mouseKeys(), context->mouseKeys());
}

// For type 0x70 the first code is a zero-based index into the library: 0x01 finds "macro 1".
// Without a macro at that index the name is translated text 530 followed by the index plus one, so
// 0x01 gives 2 and 0x05 gives 6. The angle brackets show that a text went through the translate
// function.
INSTANTIATE_TEST_SUITE_P(
    Slots, ReportedSlot,
    ::testing::Values(SlotCase{"empty00", 3, {0x00, 0x00, 0x00, 0x00}, 0, "backward"},
                      SlotCase{"emptyFF", 3, {0xFF, 0xFF, 0xFF, 0xFF}, 0, "backward"},
                      SlotCase{"macroFromLibrary", 2, {0x70, 0x01, 0x00, 0x02}, 3, "macro 1"},
                      SlotCase{"macroWithoutLibrary", 2, {0x70, 0x01, 0x00, 0x02}, 0, "<530>2"},
                      SlotCase{"macroBeyondLibrary", 2, {0x70, 0x05, 0x00, 0x00}, 3, "<530>6"},
                      SlotCase{"catalogueShortcut", 4, {0x10, modifier::LeftCtrl, 0x06, 0x00}, 0, "<copy>"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(DeviceContextTest, FirmwareVersionGatesMacroType4) {
    // The rows share one context, so the last one, back at 1.0.1, shows that a new connection also
    // clears the flag again and does not just set it.
    const std::pair<const char*, bool> cases[] = {
        {"1.9.9", false}, {"2.0.0", true}, {"2.1.0", true}, {"1.0.1", false}};
    for (const auto& [version, expected] : cases) {
        firmware().setFirmware(version);
        ASSERT_TRUE(connect()) << version;
        EXPECT_EQ(context->hasMacroType4(), expected) << version;
        EXPECT_EQ(context->deviceVersion(), QString::fromLatin1(version));
        EXPECT_EQ(context->dongleVersion(), QString::fromLatin1(version));
    }
}

TEST_F(DeviceContextTest, BatteryReadingOfZeroKeepsTheEarlierValue) {
    firmware().setBattery(0, true);
    ASSERT_TRUE(connect());
    // A reading of zero is ignored as a whole: the charge flag stays 0 as well, although the
    // emulator reports charging.
    EXPECT_EQ(context->battery(), 0);
    EXPECT_EQ(context->chargeFlag(), 0);

    firmware().setBattery(55, true);
    ASSERT_TRUE(connect());
    EXPECT_EQ(context->battery(), 55);
    EXPECT_EQ(context->chargeFlag(), 1);

    firmware().setBattery(0, false);
    ASSERT_TRUE(connect()); // a reconnection
    // Level and flag are kept together. Taking only the flag from the ignored reading would turn
    // it to 0 here.
    EXPECT_EQ(context->battery(), 55);
    EXPECT_EQ(context->chargeFlag(), 1);
}

TEST_F(DeviceContextTest, MissingConfigurationIsNotTaken) {
    // The mouse leaves the first configuration read unanswered.
    mouse.unplug();
    VirtualMouseOptions options;
    options.dropEvery = 4; // version, battery, button map, then the configuration
    // Uses the same identity and device directory as the fixture's mouse, so the same filters find
    // it; the other one had to be unplugged first.
    VirtualMouse silent(wiredIdentity(), options, rig.deviceDir());
    ASSERT_TRUE(silent.plug());
    // An unanswered configuration read does not make the connection fail. It only leaves the
    // configuration empty and the DPI index at 0.
    ASSERT_TRUE(connect());
    EXPECT_FALSE(context->mouseConfigInfo());
    EXPECT_EQ(context->mouseDpi(), 0);
    // The stored profile keeps its built-in configuration instead of being overwritten with an
    // empty one.
    EXPECT_EQ(storedProfiles()[0].defaultConfig(), builtinDefaultProfiles()[0].defaultConfig());
    EXPECT_EQ(storedProfiles()[0].mouseKeys(), context->mouseKeys()); // the button map was still taken
}

TEST_F(DeviceContextTest, NoDeviceLeavesTheContextAlone) {
    mouse.unplug();
    EXPECT_FALSE(connect());
    EXPECT_FALSE(context->deviceStatus());
    EXPECT_FALSE(context->connectedMouse());
    EXPECT_TRUE(context->mouseKeys().empty());
    // The built-in profile is stored only once a mouse has been found, so a failed attempt leaves
    // storage empty.
    EXPECT_FALSE(storage.getItem(ProfileStore::storageKey(QStringLiteral("Orvik"))));
}

TEST_F(DeviceContextTest, NotificationsReachTheStateInListenerOrder) {
    ASSERT_TRUE(connect());
    std::vector<std::string> names;
    for (const auto& l : context->connectedMouse()->onListeners)
        names.push_back(l.name);
    // The listeners sit on the device in the order they were added, and the names are compared by
    // position, so adding or moving one means changing this list.
    EXPECT_EQ(names, (std::vector<std::string>{"statu", "mouse_light", "battery", "mouse_status", "match"}));

    int changes = 0;
    QObject::connect(context.get(), &DeviceContext::changed, [&] { ++changes; });
    // Changes the emulator first, because batteryReport() takes no value and reports what the
    // emulator holds.
    firmware().setBattery(42, true);
    mouse.notify(firmware().batteryReport());
    mouse.notify(firmware().lightReport(3));
    mouse.notify(firmware().statusReport(1));
    const frame::Frame dpi = firmware().pressDpiButton();
    mouse.notify(dpi);
    // Notifications arrive through the event loop, so the values are waited for and not read right
    // after notify().
    ASSERT_TRUE(test::waitUntil([&] { return context->mouseStatus() == 1 && context->mouseLight() == 3; }));
    ASSERT_TRUE(test::waitUntil([&] { return context->battery() == 42; }));
    EXPECT_EQ(context->chargeFlag(), 1);
    // The level in the frame counts from one and mouseDpi() from zero, hence the minus one.
    EXPECT_TRUE(test::waitUntil([&] { return context->mouseDpi() == dpi[frame::note::kValue2] - 1; }))
        << context->mouseDpi();
    EXPECT_GT(changes, 0);
    // Still the five frames of the read-out: notifications update the state without sending a
    // command to the mouse.
    EXPECT_EQ(sentCodes().size(), 5u); // nothing written back
}

TEST_F(DeviceContextTest, TheDefinitionIsSignalledOnceAndNotAgainWhenUnchanged) {
    int definitions = 0;
    // Connected before the first connection, so that the one signal it is expected to give is
    // counted.
    QObject::connect(context.get(), &DeviceContext::definitionChanged, [&] { ++definitions; });
    ASSERT_TRUE(connect());
    EXPECT_EQ(definitions, 1);
    const auto layout = context->mouseLayout();

    // The same product again: equal lists, so no signal, and the state keeps equal values.
    ASSERT_TRUE(connect());
    EXPECT_EQ(definitions, 1);
    EXPECT_EQ(context->mouseLayout(), layout);
    EXPECT_EQ(context->mouseDPIInfo(), definitionSummary().dpiConfig);
    EXPECT_EQ(context->mouseDPIGroups(), definitionSummary().dpi);
}

TEST_F(DeviceContextTest, DroppingTheContextMidReadOutIsSafe) {
    // Slows the answers, so that the read-out is still under way when the context is dropped
    // below.
    mouse.setLatency(20);
    auto task = context->connectMouse(kConfigInterfaceFilters, {});
    // With two of the five read-out frames sent, the task has started and is waiting inside the
    // read-out.
    ASSERT_TRUE(test::waitUntil([&] { return sent.size() >= 2; }));
    // Taken before the reset, as the device can no longer be asked for once the context is gone.
    MouseDevicePtr device = context->connectedMouse();
    context.reset();
    // The task outlives its context. It has to finish with false, without hanging and without
    // using the destroyed object.
    EXPECT_FALSE(test::run(std::move(task), 10s));
    // The dropped context's listeners were never installed; a notification reaches no one.
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->onListeners.empty());
}

// --- after connection -----------------------------------------------------------------------

TEST_F(DeviceContextTest, FactoryRestoreSendsTheDefinitionConfigurationThenTheButtonReset) {
    // Includes move_light_flag, which the definition does not have, next to members that it does.
    // The two kinds are reset in different ways, as checked below.
    MouseConfig changed = definitionConfig();
    changed.set("dpi1_value", 400);
    changed.set("light_mode", 2);
    changed.set("move_light_flag", 3);
    changed.set("wakeup_flag", 1);
    writeDeviceConfig(changed);
    writeDeviceSlot(1, {0x10, 0x00, 0x04, 0x00});
    ASSERT_TRUE(connect());
    // Turned off on purpose, so that finding it on again at the end can only be the work of the
    // restore.
    context->setDpiSyncData(false);
    // Drops the read-out frames, so that the count of two and the positions below refer to the
    // restore alone.
    sent.clear();

    EXPECT_TRUE(test::run(context->restoreFactorySettings()).written());
    ASSERT_EQ(sent.size(), 2u);
    const MouseConfig def = definitionConfig();
    // The frame is built again from the record the context now holds, so what was sent and what is
    // remembered have to agree. The button reset must follow it, not come first.
    EXPECT_EQ(sent[0], Bytes(bytesOf(frame::configWrite(*context->mouseConfigInfo()))));
    EXPECT_EQ(sent[1], bytesOf(frame::buttonMapReset()));

    const MouseConfig onDevice = deviceConfig();
    // The flag on the mouse equals the definition's level count, the same rule that factoryConfig
    // follows.
    EXPECT_EQ(onDevice.get("dpi_flag"), def.get("dpi_count"));
    // The record leaves this member out, yet the written frame sets it to 0 on the mouse, where it
    // was 3 before.
    EXPECT_EQ(onDevice.get("move_light_flag"), 0);
    EXPECT_EQ(onDevice.get("wakeup_flag"), def.get("wakeup_flag"));
    EXPECT_EQ(onDevice.get("dpi1_value"), def.get("dpi1_value"));
    EXPECT_EQ(onDevice.get("light_mode"), def.get("light_mode"));
    EXPECT_EQ(firmware().buttons(), (MouseFirmware::Slots{frame::kResetSlots}));

    std::vector<std::string> members;
    // A named copy keeps the json alive for the whole loop, as items() only refers to it.
    const MouseConfig record = *context->mouseConfigInfo();
    for (const auto& [k, v] : record.json().items())
        members.push_back(k);
    // Compared by position, so this fixes the order of the record as well as its members.
    EXPECT_EQ(members,
              (std::vector<std::string>{"report_rate", "dpi_index", "dpi_flag", "dpi_count", "dpi1_value",
                                        "dpi2_value", "dpi3_value", "dpi4_value", "dpi5_value", "dpi6_value",
                                        "scroll_flag", "lod_value", "sensor_flag", "key_respond",
                                        "sleep_light", "highspeed_mode", "wakeup_flag", "light_mode"}));
    EXPECT_EQ(record.get("dpi_flag"), def.get("dpi_count"));
    EXPECT_FALSE(record.has("move_light_flag"));
    EXPECT_TRUE(context->dpiSyncData());
    EXPECT_EQ(context->mouseKeys(), definitionKeys());
    // Memory and storage must agree after the restore, and it is the active profile that takes the
    // new values.
    const Profile active = storedProfiles()[static_cast<std::size_t>(context->profileIndex())];
    EXPECT_EQ(active.mouseKeys(), context->mouseKeys());
    EXPECT_EQ(active.defaultConfig(), *context->mouseConfigInfo());
}

TEST_F(DeviceContextTest, ResetsTakeTheDefinitionDefaults) {
    // Two slots differ from the defaults, so resetting one can be told apart from resetting all.
    writeDeviceSlot(1, {0x10, 0x00, 0x04, 0x00});
    writeDeviceSlot(3, {0x30, 0xE9, 0x00, 0x00});
    ASSERT_TRUE(connect());
    const KeyList defaults = definitionKeys();
    sent.clear();
    int before = firmware().commandsHandled();

    EXPECT_TRUE(test::run(context->resetSingleKey(1)).written());
    EXPECT_EQ(context->mouseKeys()[1], defaults[1]);
    EXPECT_NE(context->mouseKeys()[3], defaults[3]); // only the one slot
    EXPECT_EQ(storedProfiles()[0].mouseKeys(), context->mouseKeys());
    ASSERT_TRUE(waitForCommands(before, 1));
    // Resetting one key still sends the whole button map, with that slot back at its default and
    // slot 3 still changed.
    EXPECT_EQ(sent.back(), bytesOf(frame::buttonMapWrite(context->mouseKeys())));

    before = firmware().commandsHandled();
    EXPECT_TRUE(test::run(context->resetAllMouseKeys()).written());
    EXPECT_EQ(context->mouseKeys(), defaults);
    EXPECT_EQ(storedProfiles()[0].mouseKeys(), defaults);
    // Resetting all keys uses the mouse's own reset command instead of writing the default map,
    // and the count below shows that this is the only command.
    EXPECT_EQ(sent.back(), bytesOf(frame::buttonMapReset()));
    EXPECT_EQ(firmware().commandsHandled(), before + 1);
}

TEST_F(DeviceContextTest, DisconnectKeepsTheLastValues) {
    writeDeviceSlot(1, {0x10, 0x00, 0x04, 0x00});
    ASSERT_TRUE(connect());
    const KeyList keys = context->mouseKeys();
    const auto config = context->mouseConfigInfo();
    const int battery = context->battery();
    std::vector<bool> statuses;
    // Connected after the mouse is up, so the list holds only what the disconnection signals: a
    // single false.
    QObject::connect(context.get(), &DeviceContext::deviceStatusChanged,
                     [&](bool s) { statuses.push_back(s); });
    sent.clear();

    context->disconnectMouse();
    EXPECT_FALSE(context->deviceStatus());
    EXPECT_FALSE(context->connectedMouse());
    // The values are compared with copies taken while connected: disconnecting clears the status
    // and the device but not what was last read.
    EXPECT_EQ(context->mouseKeys(), keys);
    EXPECT_EQ(context->mouseConfigInfo(), config);
    EXPECT_EQ(context->battery(), battery);
    EXPECT_EQ(context->deviceName(), QStringLiteral("Orvik"));
    EXPECT_EQ(statuses, std::vector<bool>{false});
}

TEST_F(DeviceContextTest, SettersReportChanges) {
    std::vector<std::string> seen;
    // A generic lambda, because the signals have different types; Qt lets a slot without
    // parameters take any of them. The name is captured by value, as the parameter is gone once
    // track returns.
    const auto track = [&](auto signal, const char* name) {
        QObject::connect(context.get(), signal, [&seen, name] { seen.push_back(name); });
    };
    track(&DeviceContext::currentTabChanged, "tab");
    track(&DeviceContext::selKeyIndexChanged, "sel");
    track(&DeviceContext::profileIndexChanged, "profile");
    track(&DeviceContext::dpiSyncDataChanged, "sync");
    EXPECT_EQ(context->currentTab(), QStringLiteral("home"));
    EXPECT_EQ(context->selKeyIndex(), -1);
    context->setCurrentTab(QStringLiteral("mousekey"));
    context->setCurrentTab(QStringLiteral("mousekey")); // no change, no signal
    context->setSelKeyIndex(2);
    context->setProfileIndex(1);
    context->setDpiSyncData(false);
    // Six setter calls would be one too many to expect: five are made and four names recorded, as
    // the repeated tab gives no signal.
    EXPECT_EQ(seen, (std::vector<std::string>{"tab", "sel", "profile", "sync"}));
    EXPECT_EQ(context->currentTab(), QStringLiteral("mousekey"));
    EXPECT_EQ(context->selKeyIndex(), 2);
    EXPECT_EQ(context->profileIndex(), 1);
    EXPECT_FALSE(context->dpiSyncData());
}

// Parts are compared as numbers, so 10.0.0 is above 9.9.9. A version with fewer than three parts
// compares as equal, as "2.0" against "2.0.1" shows. A part that is no number decides nothing and
// the next one does: "2.x.1" is above "2.0.0" because of its last part.
TEST(CompareVersions, Table) {
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"2.0.0", "2.0", 0},   {"2.0", "2.0.1", 0},    {"1.9.9", "2.0.0", -1},
        {"2.0.0", "2.0.0", 0}, {"2.0.1", "2.0.0", 1},  {"10.0.0", "9.9.9", 1},
        {"2.x.1", "2.0.0", 1}, {"1.2.3", "1.x.4", -1}, {"", "1.0.0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceContext::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)),
                  c.expected)
            << c.a << " vs " << c.b;
}

} // namespace
