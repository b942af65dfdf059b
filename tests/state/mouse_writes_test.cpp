// The one write rule against the emulated mouse: every kind of write taken only once acknowledged
// (or read back holding the change), nothing of it kept when the mouse takes nothing, one write at
// a time and none twice on a control, the mouse's own DPI level carried into the next write, and
// a profile switch cut short stored in no profile.

#include "state/mouse_writes.h"

#include "device_context_fixture.h"

#include "data/default_keys.h"
#include "state/macro_library.h"
#include "state/profile_actions.h"

#include <functional>

using namespace orvik;

namespace {

using namespace std::chrono_literals;
using Outcome = WriteResult::Outcome;

Macro pressA() {
    return Macro(
        Json{{"name", "A"},
             {"type", 0},
             {"actions", Json::array({Json{{"type", 1}, {"webCode", "KeyA"}, {"action", "keydown"}},
                                      Json{{"type", 1}, {"webCode", "KeyA"}, {"action", "keyup"}}})}});
}

ConfigurationChange setting(std::string field, int value) {
    return [field, value](const MouseConfig& shown) {
        MouseConfig next = shown;
        next.set(field, value);
        return std::optional<MouseConfig>(next);
    };
}

class MouseWrites : public test::DeviceContextTest {
protected:
    // Everything a write may change: the page state, the store and the mouse.
    struct Everything {
        KeyList keys;
        std::optional<MouseConfig> config;
        int profileIndex = 0;
        MacroList library;
        std::optional<QString> storedProfiles;
        std::optional<QString> storedMacros;
        MouseFirmware::Slots buttons;
        MouseFirmware::ConfigBytes configBytes;
        bool operator==(const Everything&) const = default;
    };
    Everything everything() {
        return {context->mouseKeys(),
                context->mouseConfigInfo(),
                context->profileIndex(),
                context->macro().macroList(),
                storage.getItem(ProfileStore::storageKey(QStringLiteral("Orvik"))),
                storage.getItem(MacroStore::storageKey(QStringLiteral("Orvik"))),
                mouse.firmware().buttons(),
                mouse.firmware().config()};
    }
    Profile activeProfile() { return storedProfiles().at(static_cast<std::size_t>(context->profileIndex())); }
};

// Each kind of write from the window, once with the mouse answering and once with the mouse
// asleep: taken, the page state, the store and the mouse agree on the change; not taken, nothing
// anywhere has changed.
TEST_F(MouseWrites, EachKindIsKeptOnlyWhenTheMouseTookIt) {
    using Prepare = std::function<void(DeviceContext&)>;
    using Start = std::function<QCoro::Task<WriteResult>(DeviceContext&)>;
    using Check = std::function<void()>;
    const Prepare nothing = [](DeviceContext&) {};
    const frame::Slot volumeUp{0x30, 0xE9, 0x00, 0x00};
    const struct {
        const char* what;
        Prepare prepare;
        Start start;
        Check taken;
    } cases[] = {
        {"button", nothing,
         [](DeviceContext& c) {
             return writeAssignment(c, 3, ButtonAction{QStringLiteral("Volume +"), 0x30, 0xE9, 0x00, 0x00});
         },
         [&] {
             EXPECT_EQ(mouse.firmware().buttons()[3], volumeUp);
             EXPECT_EQ(context->mouseKeys()[3].keyName(), "Volume +");
             EXPECT_EQ(activeProfile().mouseKeys(), context->mouseKeys());
         }},
        {"button reset", nothing, [](DeviceContext& c) { return c.resetAllMouseKeys(); },
         [&] {
             EXPECT_EQ(mouse.firmware().buttons(), (MouseFirmware::Slots{frame::kResetSlots}));
             EXPECT_EQ(context->mouseKeys(), definitionKeys());
             EXPECT_EQ(activeProfile().mouseKeys(), definitionKeys());
         }},
        {"configuration", nothing,
         [](DeviceContext& c) {
             return writeConfiguration(c, QStringLiteral("t"), setting("dpi1_value", 1600));
         },
         [&] {
             EXPECT_EQ(mouse.firmware().configValue("dpi1_value"), 1600);
             EXPECT_EQ(context->mouseConfigInfo()->get("dpi1_value"), 1600);
             EXPECT_EQ(activeProfile().defaultConfig().get("dpi1_value"), 1600);
         }},
        {"profile switch", nothing,
         [](DeviceContext& c) -> QCoro::Task<WriteResult> {
             const ProfileActivation a = co_await activateProfile(c, 1);
             co_return WriteResult{a.outcome == ProfileActivation::Outcome::Activated ? Outcome::Written
                                                                                      : Outcome::NotWritten};
         },
         [&] {
             EXPECT_EQ(context->profileIndex(), 1);
             EXPECT_TRUE(storedProfiles()[1].active());
             EXPECT_FALSE(storedProfiles()[0].active());
             EXPECT_EQ(mouse.firmware().buttons()[2], volumeUp);
             EXPECT_EQ(mouse.firmware().configValue("dpi1_value"), 400);
             EXPECT_EQ(context->mouseConfigInfo()->get("dpi1_value"), 400);
             EXPECT_FALSE(context->profile().switchUnderWay());
         }},
        {"macro save", nothing,
         [](DeviceContext& c) { return std::move(*macros::saveNewMacro(c, pressA()).written); },
         [&] {
             ASSERT_EQ(context->macro().macroList().size(), 1u);
             EXPECT_EQ(mouse.firmware().decodedMacros().size(), 1u);
             EXPECT_TRUE(storage.getItem(MacroStore::storageKey(QStringLiteral("Orvik"))));
         }},
        {"macro bind", [](DeviceContext& c) { c.macro().setMacroList({pressA()}); },
         [](DeviceContext& c) { return std::move(*macros::bindMacro(c, 4, 0).written); },
         [&] {
             EXPECT_EQ(mouse.firmware().buttons()[4], (frame::Slot{0x70, 0x00, 0x00, 0x00}));
             EXPECT_EQ(activeProfile().mouseKeys()[4].type(), 0x70);
         }},
        {"factory restore", nothing, [](DeviceContext& c) { return c.restoreFactorySettings(); },
         [&] {
             EXPECT_EQ(mouse.firmware().configValue("dpi1_value"), definitionConfig().get("dpi1_value"));
             EXPECT_EQ(mouse.firmware().buttons(), (MouseFirmware::Slots{frame::kResetSlots}));
             EXPECT_EQ(activeProfile().defaultConfig(), *context->mouseConfigInfo());
             EXPECT_EQ(activeProfile().mouseKeys(), definitionKeys());
         }},
    };
    for (const bool asleep : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (asleep ? ", asleep" : ", answering"));
            storage.removeItem(MacroStore::storageKey(QStringLiteral("Orvik")));
            storage.removeItem(ProfileStore::switchKey(QStringLiteral("Orvik")));
            storeTwoProfiles();
            mouse.setSilent(false);
            rig.passOwedReplies();                        // the asleep case before left reads unanswered
            writeDeviceSlot(3, {0x10, 0x00, 0x0A, 0x00}); // G
            MouseConfig changed = definitionConfig();
            changed.set("dpi1_value", 1200);
            writeDeviceConfig(changed);
            context = std::make_unique<DeviceContext>(rig.transport(), storage, test::markedTranslation);
            ASSERT_TRUE(connect());
            c.prepare(*context);
            const Everything before = everything();
            mouse.setSilent(asleep);
            auto task = c.start(*context);
            const WriteResult result = test::run(std::move(task), 10s);
            if (asleep) {
                EXPECT_EQ(result.outcome, Outcome::NotWritten);
                EXPECT_FALSE(result.readBack);
                EXPECT_TRUE(everything() == before);
                EXPECT_FALSE(context->writes().isPending(write_control::kProfile));
            } else {
                EXPECT_EQ(result.outcome, Outcome::Written);
                c.taken();
            }
        }
    }
}

TEST_F(MouseWrites, AReadBackDecidesWhenTheAcknowledgementIsLost) {
    ASSERT_TRUE(connect());
    const ButtonAction copy{QStringLiteral("Ctrl + C"), 0x10, 0x01, 0x06, 0x00};

    // The write reaches the mouse but its reply is lost; the read-back shows the change.
    mouse.setDropEvery(2);
    test::run(context->connectedMouse()->getVersionInfo());
    const WriteResult taken = test::run(writeAssignment(*context, 2, copy));
    EXPECT_EQ(taken.outcome, Outcome::Written);
    EXPECT_EQ(storedProfiles()[0].mouseKeys()[2].code2(), 0x06);
    mouse.setDropEvery(0);

    // The mouse sleeps through the write and wakes for the read-back, which shows another change
    // (made elsewhere): the page shows it, the store keeps what it had.
    const ProfileList stored = storedProfiles();
    QObject probe;
    QObject::connect(&mouse.endpoint(), &DeviceEndpoint::outputReport, &probe,
                     [&](std::uint8_t, const Bytes& f) {
                         if (f.size() > 1 && f[1] == frame::kButtonMapWrite) {
                             mouse.setSilent(false);
                             writeDeviceSlot(4, {0x30, 0xE2, 0x00, 0x00});
                         }
                     });
    mouse.setSilent(true);
    const WriteResult lost = test::run(writeAssignment(*context, 3, copy));
    EXPECT_EQ(lost.outcome, Outcome::NotWritten);
    EXPECT_TRUE(lost.readBack);
    EXPECT_EQ(context->mouseKeys()[3].type(), 0x20); // still Backward
    EXPECT_EQ(context->mouseKeys()[4].type(), 0x30); // what the mouse holds now
    EXPECT_EQ(storedProfiles(), stored);
}

TEST_F(MouseWrites, WritesGoOneAtATimeAndAControlTakesNoSecond) {
    ASSERT_TRUE(connect());
    mouse.setLatency(30);
    std::vector<bool> pending;
    QObject::connect(&context->writes(), &WriteQueue::pendingChanged, context.get(),
                     [&] { pending.push_back(!context->writes().idle()); });
    sent.clear();

    auto rate =
        writeConfiguration(*context, write_control::configField("report_rate"), setting("report_rate", 1));
    auto again =
        writeConfiguration(*context, write_control::configField("report_rate"), setting("report_rate", 2));
    auto roller =
        writeConfiguration(*context, write_control::configField("scroll_flag"), setting("scroll_flag", 1));
    EXPECT_TRUE(context->writes().isPending(write_control::configField("report_rate")));
    EXPECT_TRUE(context->writes().isPending(write_control::configField("scroll_flag")));
    EXPECT_EQ(test::run(std::move(again)).outcome, Outcome::Busy);
    EXPECT_TRUE(test::run(std::move(rate)).written());
    EXPECT_TRUE(test::run(std::move(roller)).written());
    EXPECT_TRUE(context->writes().idle());
    EXPECT_EQ(pending.back(), false);

    // The roller's frame was built after the rate had been taken: it carries both.
    ASSERT_EQ(sent.size(), 2u);
    MouseConfig both = *context->mouseConfigInfo();
    EXPECT_EQ(both.get("report_rate"), 1);
    EXPECT_EQ(both.get("scroll_flag"), 1);
    EXPECT_EQ(sent[1], test::bytesOf(frame::configWrite(both)));
    EXPECT_EQ(deviceConfig().get("report_rate"), 1);
}

TEST_F(MouseWrites, WithoutAMouseOrAChangeNothingIsSent) {
    ASSERT_TRUE(connect());
    sent.clear();
    const auto refuse = [](const KeyList&) { return std::optional<KeyList>(); };
    EXPECT_EQ(test::run(writeButtons(*context, QStringLiteral("t"), refuse)).outcome, Outcome::Refused);
    EXPECT_EQ(test::run(context->resetSingleKey(42)).outcome, Outcome::Refused);
    context->disconnectMouse();
    EXPECT_EQ(test::run(writeConfiguration(*context, QStringLiteral("t"), setting("scroll_flag", 1))).outcome,
              Outcome::NoMouse);
    EXPECT_EQ(test::run(context->restoreFactorySettings()).outcome, Outcome::NoMouse);
    EXPECT_TRUE(sent.empty());
}

// The mouse's DPI button moves its level; the next write, of anything, carries that level.
TEST_F(MouseWrites, TheMousesOwnLevelAndRateGoIntoTheNextWrite) {
    ASSERT_TRUE(connect());
    const int before = deviceConfig().get("dpi_index");
    mouse.notify(firmware().pressDpiButton());
    ASSERT_TRUE(test::waitUntil([&] { return context->mouseDpi() != before; }));
    const int level = context->mouseDpi();
    EXPECT_EQ(context->mouseConfigInfo()->get("dpi_index"), level);
    EXPECT_EQ(deviceConfig().get("dpi_index"), level);

    // A rate report from the mouse goes the same way.
    mouse.sendRaw(Bytes{0xAA, 0xFA, 0, 0, 0, 0, 0, 0, 0x10, static_cast<std::uint8_t>(level + 1), 0x02});
    ASSERT_TRUE(test::waitUntil([&] { return context->mouseReportRate() == 1; }));
    EXPECT_TRUE(
        test::run(writeConfiguration(*context, QStringLiteral("t"), setting("scroll_flag", 1))).written());
    EXPECT_EQ(deviceConfig().get("dpi_index"), level);
    EXPECT_EQ(deviceConfig().get("report_rate"), 1);
    EXPECT_EQ(storedProfiles()[0].defaultConfig().get("dpi_index"), level);
}

// A program ended between the two frames of a switch: the mouse holds the new buttons and the old
// configuration. The next read-out stores that in neither profile, until a switch completes.
TEST_F(MouseWrites, ASwitchCutShortIsStoredInNoProfile) {
    storeTwoProfiles();
    ASSERT_TRUE(connect());
    const ProfileList stored = storedProfiles();
    mouse.setLatency(200);
    const int handled = firmware().commandsHandled();
    auto task = activateProfile(*context, 1);
    ASSERT_TRUE(waitForCommands(handled, 1)); // the button map, not yet the configuration
    context.reset();
    mouse.unplug();
    ASSERT_TRUE(test::waitUntil([&] { return task.isReady(); })); // the switch cut short has ended
    EXPECT_EQ(firmware().buttons()[2], (frame::Slot{0x30, 0xE9, 0x00, 0x00}));
    EXPECT_EQ(storedProfiles(), stored);

    mouse.setLatency(0);
    ASSERT_TRUE(mouse.plug());
    context = std::make_unique<DeviceContext>(rig.transport(), storage, test::markedTranslation);
    ASSERT_TRUE(connect());
    EXPECT_EQ(storedProfiles(), stored);
    EXPECT_EQ(context->profileIndex(), 0);
    EXPECT_TRUE(context->profile().switchUnderWay());

    // The switch done whole settles it.
    ASSERT_EQ(test::run(activateProfile(*context, 1)).outcome, ProfileActivation::Outcome::Activated);
    EXPECT_FALSE(context->profile().switchUnderWay());
    EXPECT_EQ(storedProfiles()[1].mouseKeys(), stored[1].mouseKeys());
    EXPECT_EQ(storedProfiles()[0].mouseKeys(), stored[0].mouseKeys());
    // The cut-short write ends once its reply time is up, with nobody left to take it.
    EXPECT_EQ(test::run(std::move(task)).outcome, ProfileActivation::Outcome::NotAcknowledged);
}

// Cut short after both frames reached the mouse: the read-out finds it holding the new profile
// whole and makes that the active one.
TEST_F(MouseWrites, AReadOutFindingTheNewProfileWholeCompletesTheSwitch) {
    storeTwoProfiles();
    context->profile().initProfiles(QStringLiteral("Orvik"));
    const Profile games = context->profile().profiles()[1];
    context->profile().setSwitchUnderWay(true);
    ASSERT_TRUE(firmware().handle(0, test::bytesOf(frame::buttonMapWrite(games.mouseKeys()))));
    writeDeviceConfig(games.defaultConfig());
    context = std::make_unique<DeviceContext>(rig.transport(), storage, test::markedTranslation);
    ASSERT_TRUE(connect());
    EXPECT_EQ(context->profileIndex(), 1);
    EXPECT_TRUE(storedProfiles()[1].active());
    EXPECT_FALSE(context->profile().switchUnderWay());
}

} // namespace
