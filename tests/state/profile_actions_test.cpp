// Activating a stored profile: the profile's buttons and configuration into the mouse, then, once
// it took both, the position, the store's only active flag and the page state.

#include "state/profile_actions.h"

#include "device_context_fixture.h"

#include "data/default_keys.h"

using namespace orvik;

namespace {

using ActivateProfile = test::DeviceContextTest;

// Runs one activation in two halves: the checks before `test::run` see the state while the mouse
// has yet to answer, those after it the finished switch. Position, store flags and page state must
// change only in the second half.
TEST_F(ActivateProfile, LoadsTheProfileIntoTheMouseThenThePageState) {
    const Profile second = storeTwoProfiles();
    ASSERT_TRUE(connect());
    ASSERT_EQ(context->profileIndex(), 0);
    context->setDpiSyncData(false);
    // Connecting sends frames of its own; clearing them here lets the later size check count only
    // what the activation writes.
    sent.clear();
    const int before = firmware().commandsHandled();

    // The task starts working as soon as it is created, so the profile write is already pending
    // although nothing has waited for the result yet.
    auto task = activateProfile(*context, 1);
    EXPECT_EQ(context->profileIndex(), 0) << "nothing is taken before the mouse answered";
    EXPECT_TRUE(storedProfiles()[0].active());
    EXPECT_TRUE(context->writes().isPending(write_control::kProfile));
    const ProfileActivation activation = test::run(std::move(task));
    EXPECT_EQ(activation.outcome, ProfileActivation::Outcome::Activated);
    ASSERT_TRUE(activation.profile);
    EXPECT_EQ(activation.profile->name(), "games");
    EXPECT_EQ(context->profileIndex(), 1);
    EXPECT_EQ(context->mouseKeys(), second.mouseKeys());
    EXPECT_EQ(*context->mouseConfigInfo(), second.defaultConfig());
    // It was set to false before the activation, so true here can only come from the switch.
    EXPECT_TRUE(context->dpiSyncData());
    const ProfileList stored = storedProfiles();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_FALSE(stored[0].active());
    EXPECT_TRUE(stored[1].active());

    ASSERT_TRUE(waitForCommands(before, 2));
    ASSERT_EQ(sent.size(), 2u);
    // The order matters as well as the content: the button map goes out first, the configuration
    // second.
    EXPECT_EQ(sent[0], test::bytesOf(frame::buttonMapWrite(second.mouseKeys())));
    EXPECT_EQ(sent[1], test::bytesOf(frame::configWrite(second.defaultConfig())));
    EXPECT_EQ(deviceConfig().get("dpi1_value"), 400);
}

// Neither case is an error for the caller to repair: the active profile is still returned, while a
// position outside the list returns no profile but tells how many are stored.
TEST_F(ActivateProfile, TheActiveProfileAndPositionsOutsideTheListChangeNothing) {
    storeTwoProfiles();
    ASSERT_TRUE(connect());
    const KeyList keys = context->mouseKeys();
    const ProfileList stored = storedProfiles();
    sent.clear();

    const ProfileActivation active = test::run(activateProfile(*context, 0));
    EXPECT_EQ(active.outcome, ProfileActivation::Outcome::AlreadyActive);
    ASSERT_TRUE(active.profile);
    EXPECT_EQ(active.profile->name(), "onboardConfig");

    // Two profiles occupy positions 0 and 1, so -1 lies below the list, 2 is the first position
    // past its end and 6 is well beyond it.
    for (int position : {-1, 2, 6}) {
        const ProfileActivation none = test::run(activateProfile(*context, position));
        EXPECT_EQ(none.outcome, ProfileActivation::Outcome::NoSuchProfile) << position;
        EXPECT_FALSE(none.profile) << position;
        EXPECT_EQ(none.stored, 2u);
    }
    EXPECT_EQ(context->profileIndex(), 0);
    EXPECT_EQ(context->mouseKeys(), keys);
    EXPECT_EQ(storedProfiles(), stored);
    // The queue keeps order: a write started by mistake would reach the mouse before this read.
    test::run(context->connectedMouse()->getVersionInfo());
    EXPECT_EQ(sentCodes(), std::vector<int>{0x03});
}

// Imported profiles are stored unchecked; loading one the mouse cannot take writes nothing at all.
TEST_F(ActivateProfile, AProfileTheMouseCannotTakeChangesNothing) {
    // Each record is stored after the built-in profile and has its own reason to be refused.
    const struct {
        const char* what;
        Json record;
    } cases[] = {
        {"empty lists",
         Json{{"name", "Broken"}, {"mouseKeys", Json::array()}, {"defaultConfig", Json::object()}}},
        {"no DPI members", Json{{"name", "NoDpi"},
                                {"mouseKeys", builtinDefaultProfiles()[0].json()["mouseKeys"]},
                                {"defaultConfig", Json{{"report_rate", 3}}}}},
        {"report rate out of range",
         [] {
             // Starting from the valid built-in record and changing one setting leaves the report
             // rate as the only ground for refusal. The value still fits a signed 32-bit integer.
             Json j = builtinDefaultProfiles()[0].json();
             j["name"] = "Fast";
             j["active"] = false;
             j["defaultConfig"]["report_rate"] = 2147483647;
             return j;
         }()},
        {"button code as text",
         [] {
             Json j = builtinDefaultProfiles()[0].json();
             j["name"] = "Text";
             j["active"] = false;
             // Button codes have to be numbers here, although a configuration value stored as
             // text, such as "400", can be read as a number.
             j["mouseKeys"][1]["code1"] = "2";
             return j;
         }()},
    };
    ProfileList profiles = builtinDefaultProfiles();
    for (const auto& c : cases)
        profiles.emplace_back(c.record);
    // The list goes into storage before connecting, because connecting is what reads it.
    storage.setItem(ProfileStore::storageKey(QStringLiteral("Orvik")), serializeList(toJsonList(profiles)));
    ASSERT_TRUE(connect());
    const ProfileList stored = storedProfiles();
    const KeyList keys = context->mouseKeys();
    sent.clear();
    // Position 0 is the built-in profile, so case n sits at position n + 1 and its label is
    // `cases[position - 1]`.
    for (int position = 1; position <= static_cast<int>(std::size(cases)); ++position) {
        const auto activation = test::run(activateProfile(*context, position));
        EXPECT_EQ(activation.outcome, ProfileActivation::Outcome::Unwritable) << cases[position - 1].what;
        EXPECT_FALSE(activation.reason.isEmpty());
    }
    EXPECT_EQ(context->profileIndex(), 0);
    EXPECT_EQ(context->mouseKeys(), keys);
    EXPECT_EQ(storedProfiles(), stored);
    test::run(context->connectedMouse()->getVersionInfo());
    EXPECT_EQ(sentCodes(), std::vector<int>{0x03});
}

TEST_F(ActivateProfile, AnUnansweredLoadIsReportedAndChangesNothing) {
    storeTwoProfiles();
    ASSERT_TRUE(connect());
    const KeyList keys = context->mouseKeys();
    const ProfileList stored = storedProfiles();
    // The mouse falls silent only now, since connecting needs its answers.
    mouse.setSilent(true);
    const auto activation = test::run(activateProfile(*context, 1), std::chrono::seconds(5));
    EXPECT_EQ(activation.outcome, ProfileActivation::Outcome::NotAcknowledged);
    EXPECT_FALSE(activation.readBack);
    EXPECT_EQ(context->profileIndex(), 0);
    EXPECT_EQ(context->mouseKeys(), keys);
    EXPECT_EQ(storedProfiles(), stored);
    // Unanswered, the mouse may hold part of it: the switch stays unsettled.
    EXPECT_TRUE(context->profile().switchUnderWay());
}

// The built-in profile lacks light_mode: the mouse gets 0 there.
TEST_F(ActivateProfile, TheBuiltInProfileIsWrittenWithLightModeZero) {
    // The mouse reports light mode 2 before connecting, and the assertion below confirms it, so
    // the 0 read at the end must have been written by the activation.
    mouse.notify(firmware().lightReport(2));
    ProfileList profiles = builtinDefaultProfiles();
    MouseConfig other = profiles[0].defaultConfig();
    other.set("light_mode", 2);
    profiles[0].setActive(false);
    // The second profile is the active one; otherwise activating position 0 would end as
    // AlreadyActive and write nothing.
    profiles.push_back(Profile::make("lit", true, profiles[0].mouseKeys(), other));
    storage.setItem(ProfileStore::storageKey(QStringLiteral("Orvik")), serializeList(toJsonList(profiles)));
    ASSERT_TRUE(connect());
    ASSERT_EQ(deviceConfig().get("light_mode"), 2);
    EXPECT_EQ(test::run(activateProfile(*context, 0)).outcome, ProfileActivation::Outcome::Activated);
    EXPECT_EQ(deviceConfig().get("light_mode"), 0);
    EXPECT_EQ(deviceConfig().get("dpi1_value"), profiles[0].defaultConfig().get("dpi1_value"));
    EXPECT_FALSE(context->profile().switchUnderWay());
}

} // namespace
