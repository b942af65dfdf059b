/*
 * Runs MouseDevice against an emulated mouse through the real transport. The fixture plugs in a
 * virtual mouse, records the command code of each report it receives and builds the device on the
 * mouse's address; tests then run device calls to completion and compare the results with the wire
 * record, the frame log and the firmware's own state. Start must come before any use of mouse or
 * device. The later tests need no fixture: they feed malformed replies, classify connections and
 * choose among several devices.
 */
#include "common/async.h"
#include "protocol/macro_image.h"
#include "protocol/mouse_device.h"
#include "virtual_mouse.h"

#include "barrier.h"
#include "test_support.h"
#include "virtual_hid_rig.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvik;
using namespace std::chrono_literals;

namespace {

KeyList keysOf(std::initializer_list<std::array<int, 4>> slotList) {
    KeyList out;
    int i = 0;
    for (const auto& s : slotList) {
        out.push_back(KeyAssignment::make(i, i, "k", "", s[0], s[1], s[2], s[3]));
        ++i;
    }
    return out;
}

VirtualMouseOptions withLatency(int ms) {
    VirtualMouseOptions o;
    o.latencyMs = ms;
    return o;
}
// dropEvery = 1 withholds each reply to a command; reports the mouse sends by itself still arrive.
VirtualMouseOptions silent() {
    VirtualMouseOptions o;
    o.dropEvery = 1;
    return o;
}

// The image of this macro is 76 bytes, so setMacro needs two piece frames and a commit.
Macro keyAMacro() {
    return Macro(
        Json{{"name", "A"},
             {"type", 0},
             {"actions", Json::array({Json{{"type", 1}, {"webCode", "KeyA"}, {"action", "keydown"}},
                                      Json{{"type", 2}, {"delay", 50}},
                                      Json{{"type", 1}, {"webCode", "KeyA"}, {"action", "keyup"}}})}});
}

// The protocol against the emulator through the real queue: rig (platform, registry, transport)
// and a virtual mouse in its device folder.
class MouseDeviceTest : public ::testing::Test {
protected:
    // The order matters: the mouse is plugged in before its address is looked up, and the device
    // needs that address. The recorder is connected before the device exists, so no command
    // escapes it. A second call replaces mouse and device, but wire keeps its earlier entries.
    void start(VirtualMouseOptions options = {}) {
        options.frameLog = m_logDir.filePath("frames.log");
        mouse = std::make_unique<VirtualMouse>(wiredIdentity(), options, rig.deviceDir());
        QString error;
        ASSERT_TRUE(mouse->plug(&error)) << error.toStdString();
        QObject::connect(
            &mouse->endpoint(), &DeviceEndpoint::outputReport,
            [this](std::uint8_t, const Bytes& data) { wire.push_back(data.size() > 1 ? data[1] : -1); });
        address = rig.addressOf(mouse->endpoint());
        device = std::make_shared<MouseDevice>(DeviceApi(rig.transport(), address));
    }
    QStringList logLines() {
        QFile f(m_logDir.filePath("frames.log"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Members are destroyed in reverse order, so device and mouse go before the rig and the log
    // folder they use.
    QTemporaryDir m_logDir;
    test::VirtualHidRig rig;
    std::unique_ptr<VirtualMouse> mouse;
    QString address;
    MouseDevicePtr device;
    std::vector<int> wire; // command codes as the mouse received them
};

} // namespace

// The wire record at the end shows which calls talk to the mouse: loadDefaultConfig and
// getConnectMode send nothing, and two configuration reads send 0x0E twice, so nothing is served
// from a cache.
TEST_F(MouseDeviceTest, ReadOutAtConnection) {
    start(withLatency(1));
    mouse->firmware().setBattery(64, true);
    const auto summary = test::run(device->loadDefaultConfig());
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->keys.size(), 6u);
    EXPECT_EQ(test::run(device->getConnectMode()), kWiredConnection);
    EXPECT_EQ(test::run(device->getVersionInfo()).version, "1.0.1");
    const auto battery = test::run(device->getBatteryInfo());
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->battery_value, 64);
    EXPECT_EQ(battery->charge_flag, 1);
    // The battery query must not leave a listener of its own behind.
    EXPECT_TRUE(device->onListeners.empty());
    const auto keys = test::run(device->getMouseKeys());
    ASSERT_TRUE(keys);
    EXPECT_EQ((*keys)[0].type(), 0x20);
    EXPECT_EQ((*keys)[5].code1(), 0x55);
    const auto config = test::run(device->getMouseConfigInfo());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->get("dpi1_value"), summary->config.get("dpi1_value"));
    EXPECT_EQ(config->get("dpi_index"), 2);
    EXPECT_TRUE(test::run(device->getMouseConfigInfo()));
    EXPECT_EQ(wire, (std::vector<int>{0x03, 0x30, 0x08, 0x0E, 0x0E}));
}

// What the mouse really holds, read from its own bytes.
MouseConfig trueConfig(MouseFirmware& fw) {
    const auto reply = fw.handle(0, [] {
        const auto f = frame::configRead();
        return Bytes(f.begin(), f.end());
    }());
    return *frame::decodeConfig(Bytes(reply->begin(), reply->end()));
}

TEST_F(MouseDeviceTest, LateRepliesAndNotificationsNeverBecomeRecords) {
    // Every third reply comes 600 ms after its command: past the limit, during the next one.
    VirtualMouseOptions lossy = withLatency(200);
    lossy.dropEvery = 3;
    lossy.lateMs = 400;
    start(lossy);
    // The held values differ from the defaults, with dpi1 at 1200 instead of 800, so a default
    // record returned in place of a real reply would fail the comparison.
    MouseConfig held = frame::defaultMouseConfig();
    held.set("dpi1_value", 1200);
    held.set("report_rate", 2);
    test::run(device->setMouseConfigData(held));
    const MouseConfig expected = trueConfig(mouse->firmware());
    int readConfigs = 0;
    for (int round = 0; round < 3; ++round) {
        const auto version = test::run(device->getVersionInfo()).version;
        EXPECT_TRUE(version == "1.0.1" || version == "0.0.0") << version;
        // A read may come back empty when its reply was late; what is checked is that any record
        // returned is the right one.
        if (auto keys = test::run(device->getMouseKeys())) {
            EXPECT_EQ((*keys)[0].type(), 0x20);
            EXPECT_EQ((*keys)[5].code1(), 0x55);
        }
        if (auto config = test::run(device->getMouseConfigInfo())) {
            ++readConfigs;
            EXPECT_EQ(*config, expected);
        }
    }
    // Without this the test would also pass if every configuration read came back empty.
    EXPECT_GT(readConfigs, 0);
}

// A mouse that slept through a read sends no late reply: the answers to the reads after it, even
// at once, are theirs and none is lost.
TEST_F(MouseDeviceTest, AfterASilenceEveryReadGetsItsAnswer) {
    start(withLatency(1));
    const MouseConfig expected = trueConfig(mouse->firmware());
    mouse->setSilent(true);
    // This read must run out without a record. The reads after it start at once, so if the device
    // still set aside a reply for the timed-out command, the first of them would lose its answer.
    EXPECT_FALSE(test::run(device->getMouseConfigInfo()));
    mouse->setSilent(false);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto config = test::run(device->getMouseConfigInfo());
        ASSERT_TRUE(config);
        EXPECT_EQ(*config, expected);
    }
}

TEST_F(MouseDeviceTest, ADpiPressDuringTheConfigurationReadIsANotificationOnly) {
    start(withLatency(5));
    std::vector<Json> status;
    device->onListeners.push_back({"statu", [&](const Json& r) { status.push_back(r); }});
    // The press is triggered by the arrival of the read command, so its report falls into the time
    // when the device waits for the configuration reply. It must reach the listener and must not
    // be taken as that reply.
    QObject::connect(&mouse->endpoint(), &DeviceEndpoint::outputReport,
                     [this](std::uint8_t, const Bytes& data) {
                         if (data.size() > 1 && data[1] == frame::kConfigRead)
                             mouse->notify(mouse->firmware().pressDpiButton());
                     });
    // The firmware answers with what it held when the read came in; the press only follows.
    const MouseConfig before = trueConfig(mouse->firmware());
    const auto config = test::run(device->getMouseConfigInfo());
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, before);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0]["dpi"], trueConfig(mouse->firmware()).get("dpi_index"));
}

// Four writes are started back to back and just the last is awaited. Because the queue works in
// order, its completion means the earlier ones are done, and the checks below can look at the
// final state.
TEST_F(MouseDeviceTest, WritesStartedWithoutWaitingKeepOrderAndPacing) {
    start(withLatency(1));
    const KeyList keys = keysOf({{0x20, 1, 0, 0},
                                 {0x10, 0x01, 0x06, 0},
                                 {0x30, 0xE9, 0, 0},
                                 {0x70, 0, 0, 3},
                                 {0xF0, 1, 2, 0},
                                 {0x21, 0x55, 0, 0},
                                 {0x10, 0, 9, 0}});
    const MouseConfig config(
        Json{{"report_rate", 3}, {"dpi_index", 0}, {"dpi_count", 4}, {"dpi1_value", 800}});
    startDetached(device->setMouseKeys(keys), "test");
    startDetached(device->setMouseConfigData(config), "test");
    startDetached(device->setMacro({keyAMacro()}), "test");
    test::run(device->resetAllMouseKeys());
    // setMacro accounts for 0x0D, 0x0D, 0x10: two pieces, then the commit. Its frames stay
    // together although another write is already queued.
    EXPECT_EQ(wire, (std::vector<int>{0x09, 0x0F, 0x0D, 0x0D, 0x10, 0x09}));

    // Each command went out only after the previous one's reply.
    const QStringList lines = logLines();
    // Six commands and six replies. Strict alternation of out and in proves the pacing; with
    // overlapping commands two out lines would follow each other.
    ASSERT_EQ(lines.size(), 12);
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(i % 2 ? QLatin1String("in ") : QLatin1String("out "))) << i;
    // The direction word plus 64 bytes.
    EXPECT_EQ(lines[0].split(QLatin1Char(' ')).size(), 65);
    EXPECT_TRUE(lines[2].startsWith(QLatin1String("out 55 0f ae 0a 2f 01 01 01 00 00 04 04 01 20 03 00")));
    EXPECT_TRUE(lines[4].startsWith(QLatin1String("out 55 0d 00 7c 38 00 00 00 44 00")));
    EXPECT_TRUE(lines[6].startsWith(QLatin1String("out 55 0d 00 cc 14 38 00 00")));

    const auto& fw = mouse->firmware();
    EXPECT_EQ(fw.macroCommits(), 1);
    EXPECT_EQ(fw.area()[0], 0x44);
    // The first record begins at 68 and the second at 72; offset 2 holds the flags, 0x42 for key
    // down and 0x82 for the final key up, and offset 3 the usage.
    EXPECT_EQ(fw.area()[68 + 2], 0x42);
    EXPECT_EQ(fw.area()[68 + 3], 0x04);
    EXPECT_EQ(fw.area()[72 + 2], 0x82);
    EXPECT_EQ(fw.buttons()[1], (frame::Slot{0x20, 0x02, 0, 0})); // the reset came last
    EXPECT_EQ(fw.buttons()[9], (frame::Slot{0x21, 0x61, 0, 0})); // the fixed slot, as in every write
    // The record said 0, and the firmware stores the level one higher. The byte number counts from
    // the frame start, so kFirst is subtracted to index the config area.
    EXPECT_EQ(fw.config()[frame::cfg::field("dpi_index")->byte - frame::cfg::kFirst], 1);
}

// Invalid input is turned down before the first frame goes out, so the mouse is never left with
// half a write. A list with fewer than six keys, a library too large for its bank and bank 32 all
// throw, and wire stays empty.
TEST_F(MouseDeviceTest, RefusedWritesSendNothing) {
    start();
    EXPECT_THROW(test::run(device->setMouseKeys(keysOf({{0x20, 1, 0, 0}}))), ProtocolError);
    // 496 events need 68 + 4 * 496 = 2052 bytes, one record more than the 2048 of a bank.
    const Macro huge(
        Json{{"actions",
              Json(std::vector<Json>(496, Json{{"type", 1}, {"webCode", "KeyA"}, {"action", "keydown"}}))}});
    try {
        test::run(device->setMacro({huge}));
        ADD_FAILURE() << "a library larger than the bank was accepted";
    } catch (const MacroAreaFull& e) {
        EXPECT_EQ(e.required, 2052u);
        EXPECT_EQ(e.available, 2048u);
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_THROW(test::run(device->setMacro({}, 32)), ProtocolError);
    EXPECT_TRUE(wire.empty());
    // 495 records fit exactly: 37 pieces and the closing frame.
    const Macro full(
        Json{{"actions",
              Json(std::vector<Json>(495, Json{{"type", 1}, {"webCode", "KeyA"}, {"action", "keydown"}}))}});
    test::run(device->setMacro({full}, 1));
    EXPECT_EQ(wire.size(), 38u);
    // The last record starts at 2044, so its flags are at 2046: 0xC2 is key down, 0x42, with the
    // end mark 0x80. Bank 0 must remain untouched.
    EXPECT_EQ(mouse->firmware().area(1)[2046], 0xC2);
    EXPECT_EQ(mouse->firmware().area(1)[2047], 0x04);
    EXPECT_EQ(mouse->firmware().area(0)[0], 0x00);
}

// No call may hang or throw when replies fail to come: the version falls back to 0.0.0 and the
// reads return nothing.
TEST_F(MouseDeviceTest, SilentMouseGivesTheFallbacks) {
    start(silent());
    EXPECT_EQ(test::run(device->getVersionInfo()).version, "0.0.0");
    EXPECT_FALSE(test::run(device->getMouseKeys()));
    EXPECT_FALSE(test::run(device->getMouseConfigInfo()));
    EXPECT_FALSE(test::run(device->getBatteryInfo()));
    EXPECT_TRUE(device->onListeners.empty());
    // A later battery report reaches a listener registered afterwards, not the finished query.
    int calls = 0;
    // Counting reports with value 33 alone shows that this very report arrived.
    device->onListeners.push_back({"battery", [&](const Json& r) { calls += r.value("battery", 0) == 33; }});
    ASSERT_TRUE(mouse->runCommand(QStringLiteral("battery 33 0")));
    EXPECT_TRUE(test::waitUntil([&] { return calls == 1; }));
}

// Writes say whether the mouse acknowledged them; a caller must never report an unanswered one as done.
TEST_F(MouseDeviceTest, WritesReportWhetherTheMouseAcknowledged) {
    // Six entries are the minimum setMouseKeys accepts; fewer would throw instead of reporting
    // false.
    const KeyList keys = keysOf({{0x20, 1, 0, 0},
                                 {0x20, 2, 0, 0},
                                 {0x20, 4, 0, 0},
                                 {0x20, 8, 0, 0},
                                 {0x20, 16, 0, 0},
                                 {0x21, 0x55, 0, 0}});
    // The second round calls start again, so the silent mouse takes the place of the answering one
    // within the same test.
    for (bool answering : {true, false}) {
        SCOPED_TRACE(answering);
        start(answering ? withLatency(1) : silent());
        EXPECT_EQ(test::run(device->setMouseKeys(keys)), answering);
        EXPECT_EQ(test::run(device->resetAllMouseKeys()), answering);
        EXPECT_EQ(test::run(device->setMouseConfigData(frame::defaultMouseConfig())), answering);
        EXPECT_EQ(test::run(device->setMacro({keyAMacro()})), answering);
    }
}

// Each kind of report is looked up by listener name, and the first match takes it: the second
// battery listener must stay at 0.
TEST_F(MouseDeviceTest, NotificationsReachTheFirstListenerOfEachName) {
    start();
    std::vector<std::pair<std::string, Json>> seen;
    int second = 0;
    for (const char* name : {"statu", "mouse_light", "battery", "mouse_status", "match"})
        device->onListeners.push_back(
            {name, [&seen, n = std::string(name)](const Json& r) { seen.emplace_back(n, r); }});
    device->onListeners.push_back({"battery", [&](const Json&) { ++second; }});
    for (const char* cmd : {"dpi-button", "light 2", "battery 50 1", "status 1", "match"})
        ASSERT_TRUE(mouse->runCommand(QString::fromLatin1(cmd)));
    // Reports arrive asynchronously, so the test waits for five calls. They come in the order the
    // commands were run, which lets seen be checked by position.
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 5; }));
    EXPECT_EQ(seen[0], (std::pair<std::string, Json>{"statu", Json{{"dpi", 3}, {"reportRate", 3}}}));
    EXPECT_EQ(seen[1], (std::pair<std::string, Json>{"mouse_light", Json{{"light", 2}}}));
    EXPECT_EQ(seen[2], (std::pair<std::string, Json>{"battery", Json{{"battery", 50}, {"charge_flag", 1}}}));
    EXPECT_EQ(seen[3], (std::pair<std::string, Json>{"mouse_status", Json{{"mouse_status", 1}}}));
    EXPECT_EQ(seen[4], (std::pair<std::string, Json>{"match", Json::object()}));
    EXPECT_EQ(second, 0);
}

// An exception from a listener must not break the receive path: the round trip afterwards succeeds
// over the same transport.
TEST_F(MouseDeviceTest, ThrowingListenerAndNewerDeviceReplaceHandler) {
    start();
    device->onListeners.push_back({"match", [](const Json&) { throw std::runtime_error("listener bug"); }});
    ASSERT_TRUE(mouse->runCommand(QStringLiteral("match")));
    ASSERT_TRUE(test::mouseRoundTrip(rig.transport(), address)); // the report came before its reply
    int oldCalls = 0, newCalls = 0;
    device->onListeners.push_back({"mouse_status", [&](const Json&) { ++oldCalls; }});
    // The newer object takes over the reports for this address while the older one still exists.
    // Dropping the older one afterwards must not remove the handler the newer one installed.
    auto newer = std::make_shared<MouseDevice>(DeviceApi(rig.transport(), address));
    newer->onListeners.push_back({"mouse_status", [&](const Json&) { ++newCalls; }});
    device.reset(); // dropping the older object must be harmless
    ASSERT_TRUE(mouse->runCommand(QStringLiteral("status 7")));
    EXPECT_TRUE(test::waitUntil([&] { return newCalls == 1; }));
    EXPECT_EQ(oldCalls, 0);
    newer.reset();
    ASSERT_TRUE(mouse->runCommand(QStringLiteral("status 8")));
    EXPECT_TRUE(test::mouseRoundTrip(rig.transport(), address)); // a report nobody listens for is harmless
}

// A device that answers every command with a fixed malformed report: nothing is taken from it.
TEST(MouseDeviceBadReplies, MalformedRepliesGiveNoRecord) {
    // Marker and code are those of a configuration reply, so the length check alone can refuse
    // this one.
    Bytes shortConfig(20, 0);
    shortConfig[0] = 0xAA;
    shortConfig[1] = 0x0E;
    const Bytes cases[] = {Bytes{0xAA}, Bytes(64, 0x13), Bytes(64, 0xEE), shortConfig};
    for (const auto& bad : cases) {
        SCOPED_TRACE(frame::hexLine(bad));
        // A new rig for each case keeps late replies of one case out of the next.
        test::VirtualHidRig rig;
        auto& server = rig.addDevice(test::VirtualHidRig::mouseIdentity());
        QObject::connect(&server, &VirtualDeviceServer::outputReport,
                         [&server, bad](std::uint8_t, const Bytes&) { server.sendInputReport(bad); });
        auto device = std::make_shared<MouseDevice>(DeviceApi(rig.transport(), rig.addressOf(server)));
        EXPECT_EQ(test::run(device->getVersionInfo()).version, "0.0.0");
        EXPECT_FALSE(test::run(device->getMouseKeys()));
        EXPECT_FALSE(test::run(device->getMouseConfigInfo()));
    }
}

// Name, vendor and product are weighed together. The pair 0x3837/0x4012 gives receiver for some
// names and wired for another, so the IDs alone do not decide; with one name, changing the product
// from 0x4012 to 0x4013 turns receiver into wired. An empty name with product -1 still yields a
// mode.
TEST(ConnectMode, RulesInOrder) {
    struct Case {
        const char* name;
        int vendorId, productId;
        QString mode;
    } cases[] = {
        {"Orvik", 0xA8A4, 0x1234, kWiredConnection},
        {"USB DONGLE", 0xA8A5, 0x1234, kReceiverConnection},
        {"Orvik", 0x3837, 0x4012, kReceiverConnection},
        {"Lumo Pro", 0x3837, 0x4012, kReceiverConnection},
        {"Lumo Pro", 0x3837, 0x4013, kWiredConnection},
        {"Lumo", 0x3837, 0x4012, kWiredConnection},
        {"Lumo X", 0xA8A4, 0x4012, kReceiverConnection},
        {"Brisa Mk2", 0x3837, 0x418C, kWiredConnection},
        {"Brisa Mk2 Lumo", 0x3837, 0x4012, kReceiverConnection},
        {"", 0xA8A4, -1, kWiredConnection},
    };
    for (const auto& c : cases)
        EXPECT_EQ(connectModeFor(QString::fromLatin1(c.name), c.vendorId, c.productId), c.mode) << c.name;
}

// Without a wanted name the wired device is preferred, even when the receiver is listed first. A
// wanted name may be part of the full one, as "USB DONGLE" is here. If it matches nothing, a
// single device is opened all the same, but with two the result is empty instead of a guess.
TEST(OpenMouseDevice, Choices) {
    struct Dev {
        int vendorId;
        const char* name;
    };
    struct Case {
        const char* title;
        std::vector<Dev> devices;
        QString wanted;
        int expectVendor; // 0: none
    } cases[] = {
        {"receiver listed first, no name: wired wins",
         {{0xA8A5, "2.4G USB DONGLE"}, {0xA8A4, "Orvik"}},
         {},
         0xA8A4},
        {"name picks the receiver", {{0xA8A4, "Orvik"}, {0xA8A5, "2.4G USB DONGLE"}}, "USB DONGLE", 0xA8A5},
        {"two and no match", {{0xA8A4, "Orvik"}, {0xA8A5, "2.4G USB DONGLE"}}, "Other", 0},
        {"one and no match", {{0xA8A5, "2.4G USB DONGLE"}}, "Other", 0xA8A5},
        {"none", {}, {}, 0},
    };
    for (const auto& c : cases) {
        // Each case gets its own rig, so devices from an earlier case cannot be chosen.
        test::VirtualHidRig rig;
        for (const auto& d : c.devices) {
            auto& s = rig.addDevice(
                test::VirtualHidRig::mouseIdentity(d.vendorId, 0x0001, QString::fromLatin1(d.name)));
            rig.addressOf(s);
        }
        const auto device = test::run(openMouseDevice(rig.transport(), kConfigInterfaceFilters, c.wanted));
        if (c.expectVendor == 0) {
            EXPECT_FALSE(device) << c.title;
        } else {
            ASSERT_TRUE(device) << c.title;
            EXPECT_EQ(device->vendorId, c.expectVendor) << c.title;
        }
    }
}
