// The Performance tab's view model against the firmware emulator: the layouts, each control's
// write changing only its own byte, the sensor bits, the sleep rules, the mouse's rate reports,
// writes the mouse did not take, and the controls without a mouse.

#include "ui/detail/performance_view_model.h"

#include "settings_fixture.h"

#include <QJsonArray>

using namespace orvik;
using namespace std::chrono_literals;
using test::byteOf;
using test::changedBytes;
using test::ConfigBytes;

namespace {

// Exercises the polling, roller, sleep, debounce, lift-off and sensor controls against an emulated
// mouse, comparing the JSON state shown, the bytes the firmware ends up with and the configuration
// the context holds. named() gives a wired identity another product name, which is how the tests
// reach the extended layout. open() has to run first, and a starting configuration must be handed
// to it. After a write, the tests wait for the frame with waitWrites() and then for settled()
// before they read the bytes.
VirtualDeviceIdentity named(const char* name) {
    VirtualDeviceIdentity identity = wiredIdentity();
    identity.productName = QString::fromLatin1(name);
    return identity;
}

class PerformanceTab : public test::SettingsTabTest {
protected:
    // The configuration is set after the mouse is plugged in and before the context connects, so
    // it is what the first read returns. Without one, the emulator keeps its own.
    void open(VirtualDeviceIdentity identity, std::optional<MouseConfig> config = std::nullopt) {
        plug(std::move(identity));
        if (config)
            setMouseConfig(*config);
        makeContext();
        tab = std::make_unique<PerformanceViewModel>(*context, language);
        recordNotices(*tab);
        connectContext();
    }
    // An unknown name gives an empty object, whose values read as 0, false or an empty string; a
    // misspelled key can therefore satisfy an EXPECT_FALSE.
    QJsonObject part(const char* name) { return tab->state().value(QLatin1String(name)).toObject(); }
    // One flag for each row, in the order the state lists them, so the expected vectors depend on
    // the row order.
    std::vector<bool> rowsOn(const char* name) {
        std::vector<bool> out;
        for (const auto& r : part(name).value("rows").toArray())
            out.push_back(r.toObject().value("on").toBool());
        return out;
    }

    std::unique_ptr<PerformanceViewModel> tab;
};

TEST_F(PerformanceTab, AWiredStandardMouseOffersOnlyThousandAndWritesNothing) {
    open(wiredIdentity());
    EXPECT_FALSE(tab->state().value("extended").toBool());
    const QJsonObject polling = part("polling");
    EXPECT_EQ(polling.value("title").toString(), QStringLiteral("Polling rate（Hz）"));
    ASSERT_EQ(polling.value("options").toArray().size(), 1);
    EXPECT_EQ(polling.value("options").toArray()[0].toObject().value("label").toString(), "1000");
    EXPECT_EQ(polling.value("value").toInt(), 3);
    // Neither call may write: 2 is not among the options offered here, and 3 is the rate already
    // set.
    tab->choosePollingRate(2);
    tab->choosePollingRate(3);
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(writes.empty());
}

TEST_F(PerformanceTab, ThroughTheReceiverTheRateWriteChangesOnlyItsByte) {
    open(receiverIdentity());
    ASSERT_EQ(part("polling").value("options").toArray().size(), 4);
    const ConfigBytes before = bytes();
    tab->choosePollingRate(2);
    // The new choice shows at once and is marked pending; the mouse has not confirmed it yet.
    EXPECT_EQ(part("polling").value("value").toInt(), 2);
    EXPECT_TRUE(part("polling").value("pending").toBool());
    ASSERT_TRUE(waitWrites(1));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(part("polling").value("pending").toBool());
    EXPECT_EQ(changedBytes(before, bytes()), std::vector<int>{10});
    // The frame stores the rate level plus one: level 2 becomes 3, while the profile and the
    // context below keep 2.
    EXPECT_EQ(byteOf(bytes(), 10), 3);
    EXPECT_EQ(activeProfileConfig().get("report_rate"), 2);
    EXPECT_EQ(context->mouseConfigInfo()->get("report_rate"), 2);
}

TEST_F(PerformanceTab, EachExtendedControlWritesOnlyItsField) {
    MouseConfig start = MouseFirmware::productDefaults();
    // Values off the defaults: a write that rebuilt the frame from defaults instead of the current
    // configuration would change these bytes too.
    start.set("sensor_flag", 0x04);
    start.set("light_mode", 2);
    open(named("Cobalt Pro"), start);
    ASSERT_TRUE(tab->state().value("extended").toBool());
    EXPECT_EQ(part("sleep").value("title").toString(), QStringLiteral("Hibernate setting（minutes）"));
    EXPECT_EQ(part("debounce").value("title").toString(), QStringLiteral("Key debounce time（ms）"));
    // The cases run in order on one tab and build on each other: "never sleep" follows the 30
    // minutes and turns byte 52 from 30 to 0. The value is what the frame holds, which can differ
    // from the argument: polling level 2 is stored as 3 and lift-off choice 1 as 2.
    const struct {
        const char* what;
        std::function<void(PerformanceViewModel&)> act;
        int frameByte;
        int value;
    } cases[] = {
        {"polling 500", [](auto& t) { t.choosePollingRate(2); }, 10, 3},
        {"reverse", [](auto& t) { t.chooseRollerDirection(1); }, 48, 1},
        {"sleep released at 30", [](auto& t) { t.commitSleep(30); }, 52, 30},
        {"never sleep", [](auto& t) { t.setNeverSleep(true); }, 52, 0},
        {"debounce 12", [](auto& t) { t.commitDebounce(12); }, 51, 12},
        {"2mm", [](auto& t) { t.chooseLiftOff(1); }, 49, 2},
        {"waveform on", [](auto& t) { t.toggleSensor(QStringLiteral("waveform")); }, 50, 0x10},
        {"e-sports on", [](auto& t) { t.toggleEsports(); }, 53, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken afresh for each case, so the difference holds this control's change and not those
        // made before it.
        const ConfigBytes before = bytes();
        // Cleared so that the counts below cover this case alone.
        writes.clear();
        c.act(*tab);
        ASSERT_TRUE(waitWrites(1));
        ASSERT_TRUE(settled());
        EXPECT_EQ(changedBytes(before, bytes()), std::vector<int>{c.frameByte});
        EXPECT_EQ(byteOf(bytes(), c.frameByte), c.value);
        // Waits again before counting, so that a second write following the first would be seen.
        ASSERT_TRUE(quiet());
        EXPECT_EQ(writes.size(), 1u);
    }
    EXPECT_EQ(byteOf(bytes(), 9), 2); // light_mode carried through every write
}

TEST_F(PerformanceTab, SensorRowsFollowTheirBitsAndAToggleDropsTheOthers) {
    MouseConfig start = MouseFirmware::productDefaults();
    // 0x35 is 0x10 for waveform, 0x01 for line, 0x20 for motion and a further 0x04 that no row
    // shows.
    start.set("sensor_flag", 0x35);
    // The mode row counts as on for a stored 3, not just for 1.
    start.set("highspeed_mode", 3);
    start.set("lod_value", 2);
    open(named("Cobalt Pro"), start);
    EXPECT_EQ(rowsOn("sensor"), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(rowsOn("mode"), std::vector<bool>{true});
    EXPECT_EQ(part("lod").value("value").toInt(), 1); // "2mm"
    tab->toggleSensor(QStringLiteral("line"));
    ASSERT_TRUE(waitWrites(1));
    ASSERT_TRUE(settled());
    // Switching line off leaves 0x10 + 0x20 = 0x30. The 0x04 is gone as well, because the flag is
    // rebuilt from the three rows rather than edited bit by bit.
    EXPECT_EQ(byteOf(bytes(), 50), 0x30);
    EXPECT_EQ(rowsOn("sensor"), (std::vector<bool>{true, false, true}));

    // Each bit alone, none, and all together: 0x10 + 0x01 + 0x20 = 0x31.
    const struct {
        bool waveform, line, motion;
        int flag;
    } table[] = {{false, false, false, 0x00},
                 {true, false, false, 0x10},
                 {false, true, false, 0x01},
                 {false, false, true, 0x20},
                 {true, true, true, 0x31}};
    for (const auto& r : table)
        EXPECT_EQ(PerformanceViewModel::sensorFlag(r.waveform, r.line, r.motion), r.flag);
}

TEST_F(PerformanceTab, SleepRemembersTheLastTimeForNeverSleep) {
    open(named("Cobalt Pro"));
    ASSERT_EQ(part("sleep").value("value").toInt(), 10);
    EXPECT_EQ(part("sleep").value("valueText").toString(), "10 minutes");
    tab->slideSleep(0);
    EXPECT_TRUE(part("sleep").value("neverSleep").toBool());
    // This 40 is only dragged to, never committed, so it must not be remembered: ending
    // never-sleep further down brings back 10.
    tab->slideSleep(40);
    EXPECT_FALSE(part("sleep").value("neverSleep").toBool());
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(writes.empty()); // dragging writes nothing

    // The write count is read after act() has run, so this relies on the write being recorded
    // later, while waiting. A failed ASSERT leaves only the lambda, and the test goes on to its
    // next step.
    const auto step = [&](const std::function<void()>& act, int written) {
        act();
        ASSERT_TRUE(waitWrites(writes.size() + 1));
        ASSERT_TRUE(settled());
        EXPECT_EQ(byteOf(bytes(), 52), written);
    };
    step([&] { tab->commitSleep(0); }, 0);
    // Never sleeping, the slider shows the catalogue's text and looks inactive; it still moves.
    EXPECT_TRUE(part("sleep").value("neverSleep").toBool());
    EXPECT_TRUE(part("sleep").value("inactive").toBool());
    EXPECT_EQ(part("sleep").value("valueText").toString(), "Never sleep");
    // Returns to 10, the time held before the 0 was committed; a 0 does not replace the remembered
    // time.
    step([&] { tab->setNeverSleep(false); }, 10);
    EXPECT_FALSE(part("sleep").value("inactive").toBool());
    step([&] { tab->commitSleep(25); }, 25);
    step([&] { tab->setNeverSleep(true); }, 0);
    // The slider stands at 0 while never sleeping; the remembered 25 is kept apart from the value
    // shown.
    EXPECT_EQ(part("sleep").value("value").toInt(), 0);
    step([&] { tab->commitSleep(5); }, 5); // a time chosen on the slider ends never-sleeping
    EXPECT_FALSE(part("sleep").value("neverSleep").toBool());
    step([&] { tab->setNeverSleep(true); }, 0);
    // Brings back 5 and not 25: the latest non-zero time committed wins.
    step([&] { tab->setNeverSleep(false); }, 5);
    EXPECT_EQ(tab->rememberedSleep(), 5);
}

TEST_F(PerformanceTab, TheRememberedSleepTimeComesFromTheFirstConfiguration) {
    MouseConfig start = MouseFirmware::productDefaults();
    start.set("sleep_light", 0);
    open(named("Cobalt Pro"), start);
    EXPECT_TRUE(part("sleep").value("neverSleep").toBool());
    // The stored 0 is not taken as a time to remember, so the initial 10 stays.
    EXPECT_EQ(tab->rememberedSleep(), 10);
    MouseConfig later = *context->mouseConfigInfo();
    later.set("sleep_light", 45);
    // Handed straight to the context, so the view model sees a new configuration without any
    // control having been used.
    context->setMouseConfigInfo(later);
    EXPECT_EQ(tab->rememberedSleep(), 45);
    later.set("sleep_light", 5);
    context->setMouseConfigInfo(later);
    EXPECT_EQ(tab->rememberedSleep(), 45); // taken only while it still holds its first 10
    // The slider still follows the configuration; only the remembered time stays at 45.
    EXPECT_EQ(part("sleep").value("value").toInt(), 5);
}

TEST_F(PerformanceTab, TheDebounceSliderWritesOnceWhenReleased) {
    open(named("Cobalt Pro"));
    // The drag ends on the value released below, so that write cannot depend on the shown value
    // changing at release.
    for (int v : {9, 10, 11, 12, 11})
        tab->slideDebounce(v);
    EXPECT_EQ(part("debounce").value("valueText").toString(), "11 ms");
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(writes.empty());
    tab->commitDebounce(11);
    ASSERT_TRUE(waitWrites(1));
    ASSERT_TRUE(settled());
    EXPECT_EQ(byteOf(bytes(), 51), 11);
    tab->commitDebounce(11); // no change, no write
    ASSERT_TRUE(quiet());
    EXPECT_EQ(writes.size(), 1u);
}

TEST_F(PerformanceTab, TheMousesRateReportsMoveTheDisplayAndTheConfiguration) {
    open(receiverIdentity());
    ASSERT_EQ(part("polling").value("value").toInt(), 3);
    // A DPI-button report with level 1 and rate level 1 (250 Hz, stored plus one).
    mouse->sendRaw(Bytes{0xAA, 0xFA, 0, 0, 0, 0, 0, 0, 0x10, 0x01, 0x02});
    // The report arrives on its own time, so the display is polled.
    EXPECT_TRUE(test::waitUntil([&] { return part("polling").value("value").toInt() == 1; }));
    ASSERT_TRUE(quiet());
    // Following a report must not send the rate back to the mouse.
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(context->mouseConfigInfo()->get("report_rate"), 1); // the next write carries it
}

TEST_F(PerformanceTab, WithoutAMouseNothingChanges) {
    open(named("Cobalt Pro"));
    context->disconnectMouse();
    // Taken after disconnecting, so the comparison at the end covers only what the calls below do.
    // The whole state is compared, so a control left pending would show too.
    const QJsonObject before = tab->state();
    tab->toggleSensor(QStringLiteral("waveform"));
    tab->toggleEsports();
    EXPECT_FALSE(tab->state().value("switchesEnabled").toBool());
    tab->choosePollingRate(0);
    tab->chooseLiftOff(1);
    tab->commitSleep(50);
    tab->commitDebounce(3);
    // Values from outside the controls' ranges are refused.
    tab->choosePollingRate(7);
    tab->commitDebounce(21);
    ASSERT_TRUE(quiet());
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(tab->state(), before);
}

// 250 Hz chosen while the mouse sleeps: pending, then 1000 Hz again with the notice; the roller,
// another control, is queued behind it and fails the same way.
TEST_F(PerformanceTab, AChangeTheMouseDidNotTakeGoesBackToWhatItHolds) {
    open(receiverIdentity());
    // A copy, to compare with once both changes have failed.
    const MouseConfig before = *context->mouseConfigInfo();
    mouse->setSilent(true);
    tab->choosePollingRate(1);
    tab->choosePollingRate(2); // the same control: ignored
    tab->chooseRollerDirection(1);
    // Shows the first choice, 1, and not 2: while a control is pending, its second choice is
    // dropped, not queued.
    EXPECT_EQ(part("polling").value("value").toInt(), 1);
    EXPECT_TRUE(part("polling").value("pending").toBool());
    EXPECT_TRUE(part("roller").value("pending").toBool());
    // Waits for the whole queue to drain, since the roller's write fails only after the polling
    // rate's.
    ASSERT_TRUE(test::waitUntil([&] { return context->writes().idle(); }, 5s));
    // One notice for each control, in the order queued; the ignored second choice adds none. Level
    // 3 is the 1000 Hz named here.
    EXPECT_EQ(notices.errors(),
              (QStringList{"The mouse did not take the change / The mouse does not answer; Polling rate "
                           "shows 1000 Hz, as last read",
                           "The mouse did not take the change / The mouse does not answer; Roller "
                           "direction shows Forward, as last read"}));
    EXPECT_EQ(part("polling").value("value").toInt(), 3);
    EXPECT_EQ(part("roller").value("value").toInt(), 0);
    // The failed values reached neither the context's configuration nor the active profile, so a
    // later write cannot carry them along.
    EXPECT_EQ(*context->mouseConfigInfo(), before);
    EXPECT_EQ(activeProfileConfig(), before);
}

} // namespace
