// The host's battery watch over the firmware emulator: it queries wireless mice only, with the
// mouse's lock held just around the query and a mouse another program holds left alone, and it
// takes a detail page's battery reports instead of querying the mouse that page has.

#include "host/battery_notifier.h"
#include "host/battery_watch.h"
#include "i18n/language_service.h"
#include "state/battery_alerts.h"
#include "state/device_context.h"
#include "test_support.h"
#include "transport/device_lock.h"
#include "virtual_hid_rig.h"
#include "virtual_mouse.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvik;
using namespace std::chrono_literals;

namespace {

// Keeps the notices in the order they came instead of showing them, so a test sees a repeated
// notice as a larger count.
class RecordingNotifier : public DesktopNotifier {
public:
    void notify(const DesktopNotice& notice) override { notices.push_back(notice); }
    std::vector<DesktopNotice> notices;
};

// Members are destroyed in reverse order, so watch goes before the mouse, notifier, language,
// storage and rig it was built with or listens to. Keep it declared after them.
class BatteryWatchTest : public ::testing::Test {
protected:
    void SetUp() override { language.start(); }
    // Call this before rounds(), since watch is null until it has run. A failed assertion here
    // leaves only this function, not the test that called it.
    void plug(VirtualDeviceIdentity identity) {
        mouse = std::make_unique<VirtualMouse>(std::move(identity), VirtualMouseOptions{}, rig.deviceDir());
        QString error;
        ASSERT_TRUE(mouse->plug(&error)) << error.toStdString();
        // Counts each command the mouse answers, whoever sent it, so tests compare the count
        // before and after a quiet stretch instead of expecting zero.
        QObject::connect(mouse.get(), &VirtualMouse::commandAnswered, mouse.get(), [this] { ++commands; });
        address = rig.addressOf(mouse->endpoint());
        // The lock directory is the same temporary one that lockAsAnotherProgram() uses. With
        // different directories the two would never meet at one lock.
        watch = std::make_unique<BatteryWatch>(rig.registry(), rig.transport(), storage, language, notifier,
                                               BatteryWatchOptions{20ms, locks.path()});
        QObject::connect(watch.get(), &BatteryWatch::readingTaken, watch.get(),
                         [this](const QString& at, int level, bool charging) {
                             readings.push_back({at, {level, charging}});
                         });
    }
    // Two whole rounds from now: whatever the mouse holds at the call has been looked at.
    bool rounds(int n = 2) {
        // The new spy counts only rounds that finish after the call. The first of them may have
        // begun earlier and read the old level, so only the second is sure to have started since.
        // That is why n defaults to 2.
        QSignalSpy finished(watch.get(), &BatteryWatch::roundFinished);
        return test::waitUntil([&] { return finished.size() >= n; });
    }
    HidDeviceEntry entry() {
        for (const auto& e : test::run(rig.registry().devices(false, kConfigInterfaceFilters)))
            if (e.address == address)
                return e;
        ADD_FAILURE() << "the mouse is not listed";
        return {};
    }
    // Takes the lock under the mouse's own key through a separate DeviceLock and holds it for as
    // long as the returned pointer lives. It tries once without waiting, and returns null when the
    // mouse is not listed.
    std::unique_ptr<DeviceLock> lockAsAnotherProgram() {
        const HidDeviceEntry e = entry();
        if (!e._device)
            return nullptr;
        auto lock = std::make_unique<DeviceLock>(DeviceLock::keyFor(*e._device), locks.path());
        EXPECT_TRUE(lock->tryLock()) << "the watch left the lock taken";
        return lock;
    }

    test::VirtualHidRig rig;
    QTemporaryDir locks;
    MemoryKeyValueStore storage;
    LanguageService language{storage, nullptr};
    RecordingNotifier notifier;
    std::unique_ptr<VirtualMouse> mouse;
    QString address;
    std::unique_ptr<BatteryWatch> watch;
    std::vector<std::pair<QString, BatteryReading>> readings;
    int commands = 0;
};

TEST_F(BatteryWatchTest, QueriesAWirelessMouseAndTellsItsFallInTheLanguage) {
    plug(receiverIdentity());
    mouse->firmware().setBattery(15, false);
    ASSERT_TRUE(rounds());
    ASSERT_FALSE(readings.empty());
    EXPECT_EQ(readings.back(), (std::pair<QString, BatteryReading>{address, {15, false}}));
    // At least two rounds saw the same 15 %, yet there is one notice: a level that stays low is
    // told once.
    ASSERT_EQ(notifier.notices.size(), 1u);
    EXPECT_EQ(notifier.notices[0],
              (DesktopNotice{"USB DONGLE: battery low", "Battery at 15 %. Charge the mouse soon.", false}));

    // The lock is free between queries, so orvikctl and the window can take it.
    ASSERT_TRUE(lockAsAnotherProgram());

    // The lock taken above was a temporary and is already released, so the rounds below can query
    // again.
    language.changeLanguage(QStringLiteral("vi_VN"));
    // The mouse was low already, but 5 % is a further, critical step and gets a notice of its own.
    mouse->firmware().setBattery(5, false);
    ASSERT_TRUE(rounds());
    ASSERT_EQ(notifier.notices.size(), 2u);
    EXPECT_EQ(notifier.notices[1],
              (DesktopNotice{QString::fromUtf8("USB DONGLE: pin yếu"),
                             QString::fromUtf8("Pin còn 5 %. Hãy sạc chuột sớm."), true}));

    battery_alerts::setEnabled(storage, false);
    mouse->firmware().setBattery(40, false);
    // The watch has to see 40 before the level drops again. Without this round 15 would follow 5
    // directly, and the silence would say nothing about the switch.
    ASSERT_TRUE(rounds());
    mouse->firmware().setBattery(15, false);
    ASSERT_TRUE(rounds());
    EXPECT_EQ(notifier.notices.size(), 2u) << "switched off";
}

TEST_F(BatteryWatchTest, LeavesAMouseAloneWhileAnotherProgramHoldsIt) {
    plug(receiverIdentity());
    mouse->firmware().setBattery(10, false);
    // Taken before the first call to rounds(), and the level is already low, so a query that
    // slipped through would show up in readings.
    auto other = lockAsAnotherProgram();
    ASSERT_TRUE(other);
    const int before = commands;
    ASSERT_TRUE(rounds(3));
    EXPECT_TRUE(readings.empty());
    EXPECT_EQ(commands, before) << "a query reached a mouse another program holds";

    other.reset();
    ASSERT_TRUE(rounds());
    ASSERT_FALSE(readings.empty());
    EXPECT_EQ(readings.back().second, (BatteryReading{10, false}));
    EXPECT_EQ(notifier.notices.size(), 1u);
}

TEST_F(BatteryWatchTest, AWiredMouseIsNotQueried) {
    plug(wiredIdentity());
    // At 3 % a queried mouse would be reported, so the silence below comes from the wired
    // connection and not from a healthy battery.
    mouse->firmware().setBattery(3, false);
    const int before = commands;
    ASSERT_TRUE(rounds(3));
    EXPECT_TRUE(readings.empty());
    EXPECT_EQ(commands, before);
    EXPECT_TRUE(notifier.notices.empty());
}

// While a detail page has the mouse, its lock is the page's: the mouse's own reports to the page
// serve, and the watch sends the mouse nothing.
TEST_F(BatteryWatchTest, APageThatHasTheMouseServesItsBatteryReports) {
    plug(receiverIdentity());
    // The page is a local, so it is destroyed while the fixture's watch, which follows it, is
    // still alive.
    QObject page;
    auto* context = new DeviceContext(
        rig.transport(), storage, [this](const QString& id) { return language.t(id); }, &page);
    watch->followPage(&page);
    ASSERT_TRUE(test::run(context->connectMouse(kConfigInterfaceFilters, {}), 10s));
    // Lets a round that began before the page connected run out. Only then are the readings
    // cleared and the count taken, so older queries cannot disturb the comparison.
    ASSERT_TRUE(rounds());
    readings.clear();
    const int before = commands;
    ASSERT_TRUE(rounds(3));
    EXPECT_EQ(commands, before) << "the watch queried a mouse the page has";

    QString error;
    // The arguments are the level and the charging flag: 14 % and charging arrives as the reading
    // {14, true}.
    ASSERT_TRUE(mouse->runCommand(QStringLiteral("battery 14 1"), &error)) << error.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return !readings.empty(); }));
    EXPECT_EQ(readings.back(), (std::pair<QString, BatteryReading>{address, {14, true}}));
    EXPECT_TRUE(notifier.notices.empty()) << "charging";
    // The level stays at 14 and only the charging ends, which is enough to bring the notice held
    // back until now.
    ASSERT_TRUE(mouse->runCommand(QStringLiteral("battery 14 0"), &error)) << error.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return notifier.notices.size() == 1; }));
    EXPECT_EQ(notifier.notices[0].title, "USB DONGLE: battery low");

    // Once the page has let go, the watch queries again.
    context->disconnectMouse();
    // Set after the page let go, so the page does not bring this level in. The step from 14 to 5
    // gives the second notice, now critical.
    mouse->firmware().setBattery(5, false);
    ASSERT_TRUE(rounds());
    ASSERT_EQ(notifier.notices.size(), 2u);
    EXPECT_TRUE(notifier.notices[1].critical);
}

} // namespace
