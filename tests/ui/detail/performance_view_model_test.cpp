// The Performance tab's view model against the firmware emulator: the layouts, each control's
// write changing only its own byte, the sensor bits, the sleep rules, the mouse's rate reports,
// and the controls without a mouse.

#include "ui/detail/performance_view_model.h"

#include "settings_fixture.h"

#include <QJsonArray>

using namespace orvik;
using namespace std::chrono_literals;

namespace {

VirtualDeviceIdentity named(const char* name) {
    VirtualDeviceIdentity identity = wiredIdentity();
    identity.productName = QString::fromLatin1(name);
    return identity;
}

class PerformanceTab : public test::SettingsTabTest {
protected:
    void open(VirtualDeviceIdentity identity, std::optional<MouseConfig> config = std::nullopt) {
        plug(std::move(identity));
        if (config)
            setMouseConfig(*config);
        makeContext();
        tab = std::make_unique<PerformanceViewModel>(*context, language);
        connectContext();
    }
    QJsonObject part(const char* name) { return tab->state().value(QLatin1String(name)).toObject(); }
    std::vector<bool> rowsOn(const char* name) {
        std::vector<bool> out;
        for (const auto& r : part(name).value("rows").toArray())
            out.push_back(r.toObject().value("on").toBool());
        return out;
    }

    std::unique_ptr<PerformanceViewModel> tab;
};

TEST_F(PerformanceTab, TheLayoutFollowsTheProductName) {
    EXPECT_TRUE(PerformanceViewModel::hasExtendedLayout(QStringLiteral("Cobalt Pro")));
    EXPECT_TRUE(PerformanceViewModel::hasExtendedLayout(QStringLiteral("Brisa Mk2 Pro X")));
    EXPECT_FALSE(PerformanceViewModel::hasExtendedLayout(QStringLiteral("Brisa Mk2")));
    EXPECT_FALSE(PerformanceViewModel::hasExtendedLayout(QStringLiteral("Orvik")));
}

TEST_F(PerformanceTab, AWiredStandardMouseOffersOnlyThousandAndWritesNothing) {
    open(wiredIdentity());
    EXPECT_FALSE(tab->state().value("extended").toBool());
    const QJsonObject polling = part("polling");
    EXPECT_EQ(polling.value("title").toString(), QStringLiteral("Polling rate（Hz）"));
    ASSERT_EQ(polling.value("options").toArray().size(), 1);
    EXPECT_EQ(polling.value("options").toArray()[0].toObject().value("label").toString(), "1000");
    EXPECT_EQ(polling.value("value").toInt(), 3);
    EXPECT_TRUE(polling.value("fixed").toBool());
    tab->choosePollingRate(2);
    tab->choosePollingRate(3);
    test::spin(20ms);
    EXPECT_TRUE(writes.empty());
}

TEST_F(PerformanceTab, ThroughTheReceiverTheRateWriteChangesOnlyItsByte) {
    open(receiverIdentity());
    ASSERT_EQ(part("polling").value("options").toArray().size(), 4);
    const ConfigBytes before = bytes();
    tab->choosePollingRate(2);
    EXPECT_EQ(part("polling").value("value").toInt(), 2);
    ASSERT_TRUE(waitWrites(1));
    EXPECT_EQ(changedBytes(before, bytes()), std::vector<int>{10});
    EXPECT_EQ(byteOf(bytes(), 10), 3);
    EXPECT_EQ(activeProfileConfig().get("report_rate"), 2);
    EXPECT_EQ(context->mouseConfigInfo()->get("report_rate"), 2);
}

TEST_F(PerformanceTab, EachExtendedControlWritesOnlyItsField) {
    MouseConfig start = MouseFirmware::productDefaults();
    start.set("sensor_flag", 0x04);
    start.set("light_mode", 2);
    open(named("Cobalt Pro"), start);
    ASSERT_TRUE(tab->state().value("extended").toBool());
    EXPECT_EQ(part("sleep").value("title").toString(), QStringLiteral("Hibernate setting（minutes）"));
    EXPECT_EQ(part("debounce").value("title").toString(), QStringLiteral("Key debounce time（ms）"));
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
        {"debounce 12", [](auto& t) { t.slideDebounce(12); }, 51, 12},
        {"2mm", [](auto& t) { t.chooseLiftOff(1); }, 49, 2},
        {"waveform on", [](auto& t) { t.toggleSensor(QStringLiteral("waveform")); }, 50, 0x10},
        {"e-sports on", [](auto& t) { t.toggleEsports(); }, 53, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ConfigBytes before = bytes();
        writes.clear();
        c.act(*tab);
        ASSERT_TRUE(waitWrites(1));
        EXPECT_EQ(changedBytes(before, bytes()), std::vector<int>{c.frameByte});
        EXPECT_EQ(byteOf(bytes(), c.frameByte), c.value);
        test::spin(0ms);
        EXPECT_EQ(writes.size(), 1u);
    }
    EXPECT_EQ(byteOf(bytes(), 9), 2); // light_mode carried through every write
}

TEST_F(PerformanceTab, SensorRowsFollowTheirBitsAndAToggleDropsTheOthers) {
    MouseConfig start = MouseFirmware::productDefaults();
    start.set("sensor_flag", 0x35);
    start.set("highspeed_mode", 3);
    start.set("lod_value", 2);
    open(named("Cobalt Pro"), start);
    EXPECT_EQ(rowsOn("sensor"), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(rowsOn("mode"), std::vector<bool>{true});
    EXPECT_EQ(part("lod").value("value").toInt(), 1); // "2mm"
    tab->toggleSensor(QStringLiteral("line"));
    ASSERT_TRUE(waitWrites(1));
    EXPECT_EQ(byteOf(bytes(), 50), 0x30);
    EXPECT_EQ(rowsOn("sensor"), (std::vector<bool>{true, false, true}));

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
    tab->slideSleep(0);
    EXPECT_TRUE(part("sleep").value("neverSleep").toBool());
    tab->slideSleep(40);
    EXPECT_FALSE(part("sleep").value("neverSleep").toBool());
    test::spin(10ms);
    EXPECT_TRUE(writes.empty()); // dragging writes nothing

    tab->commitSleep(0);
    ASSERT_TRUE(waitWrites(1));
    EXPECT_EQ(byteOf(bytes(), 52), 0);
    EXPECT_TRUE(part("sleep").value("neverSleep").toBool());
    tab->setNeverSleep(false);
    ASSERT_TRUE(waitWrites(2));
    EXPECT_EQ(byteOf(bytes(), 52), 10);

    tab->commitSleep(25);
    ASSERT_TRUE(waitWrites(3));
    tab->setNeverSleep(true);
    ASSERT_TRUE(waitWrites(4));
    EXPECT_EQ(byteOf(bytes(), 52), 0);
    EXPECT_EQ(part("sleep").value("value").toInt(), 0);
    tab->setNeverSleep(false);
    ASSERT_TRUE(waitWrites(5));
    EXPECT_EQ(byteOf(bytes(), 52), 25);
    EXPECT_EQ(tab->rememberedSleep(), 25);
}

TEST_F(PerformanceTab, TheRememberedSleepTimeComesFromTheFirstConfiguration) {
    MouseConfig start = MouseFirmware::productDefaults();
    start.set("sleep_light", 0);
    open(named("Cobalt Pro"), start);
    EXPECT_TRUE(part("sleep").value("neverSleep").toBool());
    EXPECT_EQ(tab->rememberedSleep(), 10);
    MouseConfig later = *context->mouseConfigInfo();
    later.set("sleep_light", 45);
    context->setMouseConfigInfo(later);
    EXPECT_EQ(tab->rememberedSleep(), 45);
    later.set("sleep_light", 5);
    context->setMouseConfigInfo(later);
    EXPECT_EQ(tab->rememberedSleep(), 45); // taken only while it still holds its first 10
    EXPECT_EQ(part("sleep").value("value").toInt(), 5);
}

TEST_F(PerformanceTab, EveryDebounceValueIsWrittenInOrder) {
    open(named("Cobalt Pro"));
    for (int v : {9, 10, 11, 12, 11})
        tab->slideDebounce(v);
    tab->slideDebounce(11); // no change, no write
    ASSERT_TRUE(waitWrites(5));
    std::vector<int> seen;
    for (const auto& w : writes)
        seen.push_back(byteOf(w, 51));
    EXPECT_EQ(seen, (std::vector<int>{9, 10, 11, 12, 11}));
    tab->commitDebounce(11);
    test::spin(20ms);
    EXPECT_EQ(writes.size(), 5u);
}

TEST_F(PerformanceTab, TheMousesRateReportsMoveTheDisplayOnly) {
    open(receiverIdentity());
    ASSERT_EQ(part("polling").value("value").toInt(), 3);
    // A DPI-button report with level 1 and rate level 1 (250 Hz, stored plus one).
    mouse->sendRaw(Bytes{0xAA, 0xFA, 0, 0, 0, 0, 0, 0, 0x10, 0x01, 0x02});
    EXPECT_TRUE(test::waitUntil([&] { return part("polling").value("value").toInt() == 1; }));
    test::spin(20ms);
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(context->mouseConfigInfo()->get("report_rate"), 3);
}

TEST_F(PerformanceTab, WithoutAMouseTheSwitchesStayAndTheOthersOnlyMove) {
    open(named("Cobalt Pro"));
    context->disconnectMouse();
    tab->toggleSensor(QStringLiteral("waveform"));
    tab->toggleEsports();
    EXPECT_EQ(rowsOn("sensor"), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(rowsOn("mode"), std::vector<bool>{false});
    EXPECT_FALSE(tab->state().value("switchesEnabled").toBool());
    tab->choosePollingRate(0);
    tab->chooseLiftOff(1);
    tab->commitSleep(50);
    tab->slideDebounce(3);
    EXPECT_EQ(part("polling").value("value").toInt(), 0);
    EXPECT_EQ(part("lod").value("value").toInt(), 1);
    EXPECT_EQ(part("sleep").value("value").toInt(), 50);
    EXPECT_EQ(part("debounce").value("value").toInt(), 3);
    test::spin(20ms);
    EXPECT_TRUE(writes.empty());
    // Values from outside the controls' ranges are refused.
    tab->choosePollingRate(7);
    tab->slideDebounce(21);
    EXPECT_EQ(part("polling").value("value").toInt(), 0);
    EXPECT_EQ(part("debounce").value("value").toInt(), 3);
}

} // namespace
