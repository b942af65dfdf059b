// The profile that follows the focused application, over the emulated mouse: bound, unbound (the
// earlier profile comes back), chosen by hand, mouse absent, failed switches, merged changes.

#include "state/application_profile_switch.h"

#include "device_context_fixture.h"
#include "fake_focus_source.h"

#include "barrier.h"
#include "state/app_bindings.h"
#include "state/profile_actions.h"
#include "state/profile_manager.h"
#include "transport/device_lock.h"

using namespace orvik;
using namespace std::chrono_literals;

namespace {

// A test makes a switch with makeSwitch, moves the fake focus, waits for the switch to settle, and
// then compares three things: the active profile in storage, the DPI value in the mouse, and the
// number of configuration frames sent. The signals of the switch are recorded in settled,
// switchedTo and failedAt.
class FollowFocus : public test::DeviceContextTest {
protected:
    void SetUp() override {
        DeviceContextTest::SetUp();
        // Each profile has its own first DPI level, so the mouse's memory says which one it holds.
        ProfileList list = builtinDefaultProfiles();
        // Takes the keys and settings of the built-in profile and changes only the first DPI
        // value. The ids are written straight into the record, without app_bindings::bind, so they
        // must already be in the stored form.
        const auto add = [&](const char* name, int dpi, QStringList apps) {
            MouseConfig config = list[0].defaultConfig();
            config.set("dpi1_value", dpi);
            Profile p = Profile::make(name, false, list[0].mouseKeys(), config);
            if (!apps.isEmpty()) {
                Json ids = Json::array();
                for (const QString& a : apps)
                    ids.push_back(a.toStdString());
                p.set(app_bindings::kMember, ids);
            }
            list.push_back(p);
        };
        add("games", 400, {"shooter", "launcher"});
        add("work", 1600, {"editor"});
        // "games" is stored at position 1 and "work" at position 2; the expected positions in the
        // tests rest on this order.
        storage.setItem(ProfileStore::storageKey(kProduct), serializeList(toJsonList(list)));
        // Counts configuration writes as they arrive at the emulated mouse, whoever sends them and
        // whether or not they are acknowledged. The size check comes first because the code is in
        // the second byte.
        QObject::connect(&mouse.endpoint(), &DeviceEndpoint::outputReport, &mouse.endpoint(),
                         [this](std::uint8_t, const Bytes& data) {
                             if (data.size() > 1 && data[1] == kConfigWriteCode)
                                 ++configWrites;
                         });
    }

    // The caller has to keep the result in follow, since focusAndSettle asks that member whether
    // it is busy. The source is a parameter so that a test can pass one that does not support the
    // desktop.
    std::unique_ptr<ApplicationProfileSwitch> makeSwitch(test::FakeFocusSource& source) {
        auto s = std::make_unique<ApplicationProfileSwitch>(
            source, storage, rig.transport(), test::markedTranslation,
            ApplicationProfileSwitch::Options{runtime.path()});
        QObject::connect(s.get(), &ApplicationProfileSwitch::settled, s.get(), [this] { ++settled; });
        QObject::connect(s.get(), &ApplicationProfileSwitch::switched, s.get(),
                         [this](const QString&, int position) { switchedTo.push_back(position); });
        QObject::connect(s.get(), &ApplicationProfileSwitch::switchFailed, s.get(),
                         [this](const QString&, int position) { failedAt.push_back(position); });
        return s;
    }
    // Moves the focus and waits until the switch handled it.
    void focusAndSettle(QStringList ids, const char* what) {
        // Read before the focus moves, so that a settled signal sent during the call is counted
        // too.
        const int before = settled;
        focus.focus(std::move(ids));
        // Both conditions are needed: a new settled signal shows that this change was handled, and
        // busy() that no work is left over. A timeout is reported as a failure but returns only
        // from this helper, not from the test.
        ASSERT_TRUE(test::waitUntil([&] { return settled > before && !follow->busy(); }, 10s)) << what;
    }
    int storedActive() const { return profiles::activePosition(storedProfiles()); }
    // Reads the mouse rather than storage, so a switch that was stored but never reached the mouse
    // shows up as a difference from storedActive.
    int mouseDpi1() { return deviceConfig().get("dpi1_value"); }

    static inline const QString kProduct = QStringLiteral("Orvik");
    // Taken from a real encoded frame, so the test follows the encoder instead of repeating its
    // code.
    static inline const int kConfigWriteCode = test::bytesOf(frame::configWrite(MouseConfig()))[1];
    QTemporaryDir runtime;
    test::FakeFocusSource focus;
    // Declared after runtime and focus, so it is destroyed before the directory and the source it
    // was given.
    std::unique_ptr<ApplicationProfileSwitch> follow;
    int configWrites = 0;
    int settled = 0;
    std::vector<int> switchedTo;
    std::vector<int> failedAt;
};

TEST_F(FollowFocus, TheBoundProfileFollowsAndTheEarlierOneComesBack) {
    follow = makeSwitch(focus);
    const struct {
        QStringList focused;
        int active; // stored and in the mouse afterwards
        // A running total, so a step that repeats the number of the step before it wrote nothing.
        int writes; // configuration frames so far
        const char* what;
    } steps[] = {
        {{"browser"}, 0, 0, "unbound, nothing automatic yet: nothing"},
        {{"shooter", "Shooter"}, 1, 1, "bound"},
        {{"Launcher"}, 1, 1, "bound to the profile already active: no write"},
        {{"editor"}, 2, 2, "bound to another profile"},
        {{"terminal"}, 0, 3, "unbound: the profile from before the first switch"},
        {{"browser"}, 0, 3, "unbound again: nothing"},
        {{}, 0, 3, "nothing focused: nothing"},
        {{"steam_app_1", "shooter"}, 1, 4, "a less specific id finds the profile"},
        {{}, 0, 5, "nothing focused ends the run too"},
    };
    // The first read-out stores what the mouse holds into the active profile 0.
    const std::map<int, int> dpiOf{{0, mouseDpi1()}, {1, 400}, {2, 1600}};
    // From "editor" on profile 2, "terminal" leads back to 0 and not to 1: the profile that
    // returns is the one from before the run of automatic switches, not the one before the last
    // switch.
    for (const auto& s : steps) {
        focusAndSettle(s.focused, s.what);
        EXPECT_EQ(storedActive(), s.active) << s.what;
        EXPECT_EQ(mouseDpi1(), dpiOf.at(s.active)) << s.what;
        EXPECT_EQ(configWrites, s.writes) << s.what;
    }
    // One entry for each of the five writes; the steps that changed nothing reported nothing.
    EXPECT_EQ(switchedTo, (std::vector<int>{1, 2, 0, 1, 0}));
    EXPECT_TRUE(failedAt.empty());
}

// Alt+Tab through several windows: one switch, to where the focus came to rest.
TEST_F(FollowFocus, ChangesWithinTheMergeWindowWriteOnce) {
    follow = makeSwitch(focus);
    const int before = settled;
    // The changes are made without waiting in between, so they all fall into one merge window.
    // Only the last, "editor", counts, and it is bound to profile 2.
    for (const char* app : {"shooter", "editor", "browser", "shooter", "editor"})
        focus.focus({QString::fromLatin1(app)});
    ASSERT_TRUE(test::waitUntil([&] { return settled > before && !follow->busy(); }, 10s));
    EXPECT_EQ(settled, before + 1);
    EXPECT_EQ(configWrites, 1);
    EXPECT_EQ(storedActive(), 2);
    EXPECT_EQ(switchedTo, std::vector<int>{2});

    // There and back within the window: the profile would not change, so nothing is written.
    focus.focus({"browser"});
    focus.focus({"editor"});
    // Waits for exactly one more settled signal: the pair of changes is handled once, and the
    // handling ends without a write.
    ASSERT_TRUE(test::waitUntil([&] { return settled == before + 2 && !follow->busy(); }, 10s));
    EXPECT_EQ(configWrites, 1);
}

// A profile chosen by hand stays until the focus changes, and is the one unbound applications keep.
TEST_F(FollowFocus, AProfileChosenByHandEndsTheAutomaticRun) {
    follow = makeSwitch(focus);
    focusAndSettle({"shooter"}, "bound");
    ASSERT_EQ(storedActive(), 1);

    // The choice by hand is made through the page's context, which gives the mouse up again before
    // the focus moves on.
    ASSERT_TRUE(connect());
    ASSERT_EQ(test::run(activateProfile(*context, 2)).outcome, ProfileActivation::Outcome::Activated);
    context->disconnectMouse();
    // Read after the choice by hand, so that frames sent for it are not charged to the focus
    // change that follows.
    const int writes = configWrites;

    focusAndSettle({"browser"}, "unbound after a hand choice");
    // Without the choice by hand, "browser" would have brought back profile 0, which was active
    // before "shooter".
    EXPECT_EQ(storedActive(), 2);
    EXPECT_EQ(configWrites, writes);
    focusAndSettle({"launcher"}, "bound again");
    EXPECT_EQ(storedActive(), 1);
    focusAndSettle({"terminal"}, "unbound: back to the one chosen by hand");
    // The new run began at profile 2, so it also ends there; the earlier starting point 0 is
    // forgotten.
    EXPECT_EQ(storedActive(), 2);
    EXPECT_EQ(mouseDpi1(), 1600);
}

TEST_F(FollowFocus, OnlyConnectedMiceOfTheBoundProduct) {
    // Another product binds the same application; it is not connected.
    ProfileList other = builtinDefaultProfiles();
    other.push_back(Profile::make("x", false, other[0].mouseKeys(), other[0].defaultConfig()));
    // Position 1 exists for both products, so a switch that mixed them up would activate "games"
    // on the connected mouse.
    other[1].set(app_bindings::kMember, Json::array({"painter"}));
    storage.setItem(ProfileStore::storageKey(QStringLiteral("Other Mouse")),
                    serializeList(toJsonList(other)));
    follow = makeSwitch(focus);

    focusAndSettle({"painter"}, "bound only for a mouse that is not there");
    EXPECT_EQ(configWrites, 0);
    EXPECT_EQ(storedActive(), 0);

    // "shooter" is bound for this product, but there is no mouse to write to. That counts neither
    // as a switch nor as a failure, and the active profile in storage stays at 0.
    mouse.unplug();
    focusAndSettle({"shooter"}, "the bound mouse is unplugged");
    EXPECT_EQ(storedActive(), 0);
    EXPECT_TRUE(switchedTo.empty());
    EXPECT_TRUE(failedAt.empty());
}

// Not acknowledged (through the page that has the mouse open), or the mouse held by another
// program: logged, not reported done, and tried again at the next focus change.
TEST_F(FollowFocus, AFailedSwitchIsTriedAgainAtTheNextChange) {
    follow = makeSwitch(focus);
    ASSERT_TRUE(connect());
    // From here on the switch goes through the open page, so the profile the page shows has to
    // move with it.
    follow->followPage(*context);

    mouse.setSilent(true);
    focusAndSettle({"shooter"}, "not acknowledged");
    EXPECT_EQ(failedAt, std::vector<int>{1});
    EXPECT_TRUE(switchedTo.empty());
    // Neither the page nor storage may run ahead of the mouse: without an acknowledgement both
    // stay at 0.
    EXPECT_EQ(context->profileIndex(), 0);
    EXPECT_EQ(storedActive(), 0);

    mouse.setSilent(false);
    // "launcher" is bound to the same profile as "shooter". Had the failed attempt been remembered
    // as done, this change would write nothing.
    focusAndSettle({"launcher"}, "the next change, to the same profile");
    EXPECT_EQ(switchedTo, std::vector<int>{1});
    EXPECT_EQ(context->profileIndex(), 1) << "the page shows the switch";
    EXPECT_EQ(mouseDpi1(), 400);

    context->disconnectMouse();
    // Uses the same key and the same directory as the switch, so holding this lock looks to it
    // like another program with the mouse open. The page has to let go first.
    DeviceLock other(DeviceLock::keyFor(*rig.platformDevice(mouse.endpoint())), runtime.path());
    ASSERT_TRUE(other.tryLock());
    focusAndSettle({"editor"}, "held by another program");
    EXPECT_EQ(failedAt, (std::vector<int>{1, 2}));
    EXPECT_EQ(storedActive(), 1);
    other.unlock();
    // The focus is already on "editor", so it has to move away and back to make the change that
    // brings the next attempt. Profile 1 is still active, so this step needs no write.
    focusAndSettle({"shooter"}, "back to a profile already active");
    focusAndSettle({"editor"}, "free again");
    EXPECT_EQ(storedActive(), 2);
    EXPECT_EQ(mouseDpi1(), 1600);
}

TEST_F(FollowFocus, NothingWhereTheDesktopCannotSay) {
    test::FakeFocusSource unknown(FocusSource::Support::NotOnThisDesktop, QStringLiteral("GNOME"));
    follow = makeSwitch(unknown);
    unknown.focus({"shooter"});
    // focusAndSettle cannot be used, as it would wait for a settled signal that is not expected.
    // The merge window has to pass before the checks, or they would hold simply because it was too
    // early.
    test::timersDue(ApplicationProfileSwitch::kMergeWindow);
    EXPECT_FALSE(follow->busy());
    EXPECT_EQ(settled, 0);
    EXPECT_EQ(configWrites, 0);
}

} // namespace
