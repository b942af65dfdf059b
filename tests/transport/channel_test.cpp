// The report channel and the command queue, against in-process virtual devices.
#include "event_loop_checker.h"
#include "test_support.h"
#include "transport/device_api.h"
#include "transport/hid_registry.h"
#include "transport/hid_transport.h"
#include "virtual_hid_rig.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::test;

namespace {

// Sends commands through DeviceApi to virtual devices and checks which input report becomes which
// reply. Instances for one address share a queue and a channel, and the queue sends the next
// command only when the previous one has its reply or its time limit has passed. Byte 0 of a
// command is the report id, so the device sees the command's byte 1 as its first data byte.
// Incoming reports go to the listener as well as to a waiting command. A reply that never comes is
// an empty buffer, not an error.
Bytes report(std::uint8_t first, std::size_t size = 64) {
    Bytes b(size, 0);
    if (size)
        b[0] = first;
    return b;
}

// The flag is set as soon as the command's caller resumes, so a listener can tell whether it ran
// before that. Both references are used after the suspension and must outlive the task.
QCoro::Task<Bytes> sendThenMark(DeviceApi& api, Bytes command, bool& done) {
    Bytes r = co_await api.sendDeviceData(std::move(command));
    done = true;
    co_return r;
}

// Two commands queued back to back; how many failed.
QCoro::Task<int> countFailures(DeviceApi& api) {
    // A QCoro task starts running when it is called, not when it is awaited, so both commands are
    // queued before the first co_await.
    auto a = api.sendDeviceData({0, 1});
    auto b = api.sendDeviceData({0, 2});
    int failures = 0;
    // Each task is awaited in its own try block, so a failure of the first does not hide the
    // result of the second.
    for (auto* task : {&a, &b}) {
        try {
            co_await *task;
        } catch (const HidError&) {
            ++failures;
        }
    }
    co_return failures;
}

// Two commands queued back to back; both replies.
QCoro::Task<std::vector<Bytes>> sendTwo(DeviceApi& api) {
    // Both are started before either is awaited, so the second waits in the queue while the first
    // is in progress.
    auto a = api.sendDeviceData({0, 1});
    auto b = api.sendDeviceData({0, 2});
    std::vector<Bytes> replies;
    replies.push_back(co_await a);
    replies.push_back(co_await b);
    co_return replies;
}

class ChannelTest : public ::testing::Test {
protected:
    VirtualHidRig rig;
    // Needs rig to be constructed already; members are initialised in the order they are declared,
    // so rig has to stay above this line.
    VirtualDeviceServer& device = rig.addDevice(VirtualHidRig::mouseIdentity());
    std::vector<std::pair<std::uint8_t, Bytes>> outputs;

    void SetUp() override {
        // Connected before any handler a test adds. Qt calls the slots of a signal in connection
        // order, so the report is already recorded when a later handler answers it.
        QObject::connect(&device, &VirtualDeviceServer::outputReport, &device,
                         [this](std::uint8_t id, const Bytes& data) { outputs.emplace_back(id, data); });
    }
    // Answers every command with 0xAA and its first data byte.
    void echo() {
        QObject::connect(&device, &VirtualDeviceServer::outputReport, &device,
                         [this](std::uint8_t, const Bytes& d) {
                             Bytes r = report(0xAA);
                             // Returns the first data byte, which lets a test tell whose command
                             // was answered; a report without data gives 0.
                             r[1] = d.empty() ? 0 : d[0];
                             device.sendInputReport(r);
                         });
    }
};

TEST_F(ChannelTest, BuffersArePaddedToSixtyFiveBytes) {
    echo();
    DeviceApi api(rig.transport(), rig.addressOf(device));
    // Sizes include the report id. With 9 bytes, 8 are data, so the device gets those 8 followed
    // by 56 zeros; 65 is exactly full, and 1 is an id with no data at all.
    const struct { std::size_t size; } cases[] = {{9}, {64}, {65}, {1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        outputs.clear();
        Bytes command(c.size, 0x11);
        command[0] = 0; // report id
        // A first data byte that differs from the 0x11 filler shows a shift by one place, which
        // uniform data would hide.
        if (c.size > 1)
            command[1] = 0x55;
        Bytes reply = run(api.sendDeviceData(command));
        ASSERT_EQ(outputs.size(), 1u);
        const auto& [id, data] = outputs[0];
        EXPECT_EQ(id, 0);
        ASSERT_EQ(data.size(), 64u);
        // Data byte k comes from command byte k + 1, because the id is delivered separately.
        for (std::size_t k = 0; k < 64; ++k)
            EXPECT_EQ(data[k], k + 1 < c.size ? command[k + 1] : 0) << "data byte " << k;
        ASSERT_EQ(reply.size(), 64u);
        EXPECT_EQ(reply[0], 0xAA);
        EXPECT_EQ(reply[1], c.size > 1 ? 0x55 : 0);
    }
}

TEST_F(ChannelTest, RepliesComeAsTheDeviceSentThemUpToSixtyFourBytes) {
    DeviceApi api(rig.transport(), rig.addressOf(device));
    // Replies are not padded as commands are: 10 bytes stay 10. Only the upper end is cut, from
    // 100 to 64.
    for (auto [sent, taken] : {std::pair<std::size_t, std::size_t>{10, 10}, {64, 64}, {100, 64}}) {
        SCOPED_TRACE(sent);
        auto conn = QObject::connect(
            &device, &VirtualDeviceServer::outputReport, &device,
            [&, size = sent](std::uint8_t, const Bytes&) { device.sendInputReport(Bytes(size, 0xAA)); });
        Bytes reply = run(api.sendDeviceData(report(0, 9)));
        // Without this the handlers of earlier cases would answer too, and a reply of the wrong
        // size could arrive first.
        QObject::disconnect(conn);
        EXPECT_EQ(reply, Bytes(taken, 0xAA));
    }
}

// Stands in for the protocol's rule: a reply carries 0xAA and the command's code.
ReplyMatcher answersCode(std::uint8_t code) {
    // The length is tested before the bytes are read, so an empty or one-byte report is refused
    // and not read past its end. The code is captured by value because the matcher is used after
    // this function has returned.
    return [code](const Bytes& r) { return r.size() > 1 && r[0] == 0xAA && r[1] == code; };
}

// The tag in the third byte tells apart two reports that a matcher for the same code accepts
// equally.
Bytes marked(std::uint8_t code, std::uint8_t tag = 0) {
    Bytes r = report(0xAA);
    r[1] = code;
    r[2] = tag;
    return r;
}

TEST_F(ChannelTest, ReportsTheMatcherRefusesArePassedOverWithinTheSameLimit) {
    DeviceApi api(rig.transport(), rig.addressOf(device));
    std::vector<int> handled;
    api.getHID().addListeners([&](const Bytes& r) { handled.push_back(r.size() > 1 ? r[1] : -1); });
    // A notification and another command's reply come first; the real reply 30 ms later.
    auto conn = QObject::connect(
        &device, &VirtualDeviceServer::outputReport, &device, [&](std::uint8_t, const Bytes&) {
            // Neither of these carries the code 0x0E, so the command has to go on waiting until
            // the timer delivers the third report.
            device.sendInputReport(marked(0xFA));
            device.sendInputReport(marked(0x08));
            QTimer::singleShot(30, &device, [&] { device.sendInputReport(marked(0x0E, 7)); });
        });
    EXPECT_EQ(run(api.sendDeviceData({0, 0x55, 0x0E}, answersCode(0x0E))), marked(0x0E, 7));
    EXPECT_TRUE(waitUntil([&] { return handled.size() == 3; }));
    // The listener gets the refused reports as well, in order of arrival: the matcher decides only
    // what counts as the reply.
    EXPECT_EQ(handled, (std::vector<int>{0xFA, 0x08, 0x0E}));
    // Otherwise the first handler would still send a matching reply after 30 ms and the time limit
    // would never be reached.
    QObject::disconnect(conn);

    // Only refused reports: an empty reply at the limit, which is not extended by them.
    QObject::connect(&device, &VirtualDeviceServer::outputReport, &device, [&](std::uint8_t, const Bytes&) {
        // If each refused report restarted the wait, the one at 450 ms would push the end to 450
        // ms past the limit, well beyond the 200 ms allowed below.
        for (int ms : {100, 300, 450})
            QTimer::singleShot(ms, &device, [&] { device.sendInputReport(marked(0xFA)); });
    });
    test::EventLoopChecker loop;
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(run(api.sendDeviceData({0, 0x55, 0x0E}, answersCode(0x0E))).empty());
    // The few milliseconds of slack allow for a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), HidChannel::kReplyTimeoutMs - 5);
    EXPECT_LT(clock.elapsed(), HidChannel::kReplyTimeoutMs + 200);
    EXPECT_TRUE(loop.keptRunning());
}

TEST_F(ChannelTest, AReplyAfterTheLimitNeverAnswersALaterCommand) {
    DeviceApi api(rig.transport(), rig.addressOf(device));
    // The device answers command 1 only once command 2 waits, then answers command 2 as well.
    const struct {
        // When the same command is repeated, its code cannot separate the late reply from the
        // right one, as the matcher accepts both. With another command the code alone is enough.
        const char* what;
        std::uint8_t second;
    } cases[] = {{"same command again", 0x0E}, {"another command", 0x08}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int seen = 0;
        auto conn = QObject::connect(
            &device, &VirtualDeviceServer::outputReport, &device, [&](std::uint8_t, const Bytes& d) {
                // The first command gets no answer. When the second one arrives, the overdue reply
                // with tag 1 is sent at once and the proper one with tag 2 follows 20 ms later.
                if (++seen != 2)
                    return;
                device.sendInputReport(marked(0x0E, 1));
                // The code is copied into the timer's lambda because the report passed by
                // reference may be gone when the timer fires.
                QTimer::singleShot(20, &device,
                                   [&, code = d[0]] { device.sendInputReport(marked(code, 2)); });
            });
        // The lambda is kept in a named variable because its coroutine reaches the captures
        // through the lambda object, which must live until the coroutine has finished.
        auto both = [&]() -> QCoro::Task<std::pair<Bytes, Bytes>> {
            auto a = api.sendDeviceData({0, 0x0E}, answersCode(0x0E));
            auto b = api.sendDeviceData({0, c.second}, answersCode(c.second));
            Bytes ra = co_await a;
            Bytes rb = co_await b;
            co_return std::pair{ra, rb};
        };
        auto [first, second] = run(both());
        // The handler refers to this round's counter, so it has to be disconnected before the
        // counter goes out of scope.
        QObject::disconnect(conn);
        EXPECT_TRUE(first.empty());
        // Tag 2 is what matters: tag 1 here would mean that the answer to the first command was
        // taken for the second.
        EXPECT_EQ(second, marked(c.second, 2));
    }
}

TEST_F(ChannelTest, CallersShareOneQueueAndGoOutInOrder) {
    const QString address = rig.addressOf(device);
    DeviceApi first(rig.transport(), address);
    DeviceApi second(rig.transport(), address);
    // Queue and channel belong to the address, not to the DeviceApi instance. With separate
    // queues, two callers could have commands under way at once and take each other's replies.
    EXPECT_EQ(&first.getHID(), &second.getHID());
    EXPECT_EQ(&first.commandQueueWrapper(), &second.commandQueueWrapper());
    EXPECT_EQ(first.getVendorIdId(), 0xA8A4);
    EXPECT_EQ(second.getProductId(), 0x5001);
    EXPECT_EQ(first.getHID().productName, QStringLiteral("Orvik Mouse"));

    // The device answers late, so a command sent before the previous reply would show up early.
    std::vector<std::string> log;
    QObject::connect(&device, &VirtualDeviceServer::outputReport, &device, [&](std::uint8_t, const Bytes& d) {
        log.push_back("out" + std::to_string(d[0]));
        QTimer::singleShot(20, &device, [&, n = d[0]] {
            log.push_back("reply" + std::to_string(n));
            Bytes r = report(0xAA);
            r[1] = n;
            device.sendInputReport(r);
        });
    });
    auto all = [&]() -> QCoro::Task<std::vector<int>> {
        auto a = first.sendDeviceData({0, 1});
        auto b = second.sendDeviceData({0, 2});
        auto c = first.sendDeviceData({0, 3});
        // Already true before anything is awaited: the first call starts working through the queue
        // immediately, and the later ones only add to it.
        EXPECT_TRUE(first.commandQueueWrapper().isFlushing);
        std::vector<int> got;
        // The second command is awaited first on purpose. The results come out as 2, 1, 3 because
        // that is the order of the awaits, while the log shows that the device was still served 1,
        // 2, 3.
        got.push_back((co_await b)[1]);
        got.push_back((co_await a)[1]);
        got.push_back((co_await c)[1]);
        co_return got;
    };
    EXPECT_EQ(run(all()), (std::vector<int>{2, 1, 3}));
    // Each reply stands before the next output; two commands in flight together would show as
    // "out1", "out2".
    EXPECT_EQ(log, (std::vector<std::string>{"out1", "reply1", "out2", "reply2", "out3", "reply3"}));
    EXPECT_FALSE(first.commandQueueWrapper().isFlushing);
    EXPECT_TRUE(first.commandQueueWrapper().commandQueue.empty());
}

TEST_F(ChannelTest, AnyReportWhileWaitingIsTheReplyAndTheHandlerSeesEveryReport) {
    const QString address = rig.addressOf(device);
    DeviceApi api(rig.transport(), address);
    std::vector<int> handled;
    bool handlerFirst = false;
    bool replied = false;
    api.getHID().addListeners([&](const Bytes& d) {
        handled.push_back(d[0]);
        // Records whether the command's caller had already resumed at the moment the listener saw
        // the report.
        if (d[0] == 0x77)
            handlerFirst = !replied;
    });
    QObject::connect(&device, &VirtualDeviceServer::outputReport, &device, [&](std::uint8_t, const Bytes&) {
        device.sendInputReport(report(0x77));
    }); // unsolicited
    // No matcher is passed, so even a report unrelated to the command completes it.
    EXPECT_EQ(run(sendThenMark(api, Bytes{0, 0x55, 0x01}, replied))[0], 0x77);
    device.sendInputReport(report(0x78)); // a notification between commands
    EXPECT_TRUE(waitUntil([&] { return handled.size() == 2; }));
    EXPECT_EQ(handled, (std::vector<int>{0x77, 0x78}));
    EXPECT_TRUE(handlerFirst) << "the handler runs before the command's caller continues";

    // Replacing the handler: only the new one sees later reports.
    std::vector<int> replaced;
    // A second call replaces the listener instead of adding one, despite the plural name; the old
    // one's count staying at 2 below confirms it.
    api.getHID().addListeners([&](const Bytes& d) { replaced.push_back(d[0]); });
    device.sendInputReport(report(0x79));
    EXPECT_TRUE(waitUntil([&] { return replaced.size() == 1; }));
    EXPECT_EQ(handled.size(), 2u);
}

TEST_F(ChannelTest, BufferedReportsAreDroppedUnlessFromTheReadsMillisecond) {
    const QString address = rig.addressOf(device);
    DeviceApi api(rig.transport(), address);
    qint64 now = 1000;
    // A clock under the test's control makes "same millisecond" exact, which real time could not
    // guarantee.
    rig.transport().setClock([&] { return now; });
    const struct {
        const char* what;
        qint64 readAfterMs;
        bool taken;
    } cases[] = {
        {"same millisecond", 0, true}, {"one millisecond later", 1, false}, {"much later", 400, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A reader that found nothing stays registered. It would take the next report directly,
        // and the buffer this case needs would stay empty.
        rig.transport().waitingReaders(address)->clear(); // the previous case's reader
        device.sendInputReport(report(0x42));
        ASSERT_TRUE(waitUntil([&] { return rig.transport().inputBuffer(address)->size() == 1; }));
        EXPECT_EQ(rig.transport().inputBuffer(address)->front().currTime, now);
        // Ages the buffered report before the read: it was stamped with the old time, so any step
        // above 0 makes it stale.
        now += c.readAfterMs;
        std::optional<Bytes> got;
        api.getHID().read([&](const Bytes& d) { got = d; });
        // Checked without running the event loop, so a fresh report has to be handed over inside
        // read() itself.
        EXPECT_EQ(got.has_value(), c.taken);
        // The buffer is emptied in each case, whether the report was delivered or discarded. In
        // the second case the reader remains waiting for a new one.
        EXPECT_TRUE(rig.transport().inputBuffer(address)->empty());
        EXPECT_EQ(rig.transport().waitingReaders(address)->size(), c.taken ? 0u : 1u);
        now += 10;
    }
}

// Over hidraw the reply can overtake the write's completion; it still answers its command.
TEST(ChannelRace, AReplyBeforeTheWriteCompletesIsTheCommandsReply) {
    FakeHidPlatform platform;
    HidRegistry registry(&platform);
    HidTransport transport(registry);
    qint64 now = 1000;
    transport.setClock([&] { return now; });
    auto mouse = fakeMouse(QStringLiteral("Orvik"));
    mouse->responder = [](std::uint8_t, const Bytes& d) -> std::optional<Bytes> {
        Bytes r = report(0xAA);
        r[1] = d[0];
        return r;
    };
    // The clock moves on by 5 ms here, so the reply and the read no longer share a millisecond. By
    // the rule for buffered reports alone, the reply would be dropped as stale.
    mouse->answersBeforeWriteCompletes = [&] { now += 5; };
    platform.present = {mouse};
    const auto entries = run(registry.devices());
    ASSERT_EQ(entries.size(), 1u);
    DeviceApi api(transport, entries.front().address);
    // Accepts only 0xAA followed by the command's own byte 7, the form in which the fake mouse
    // answers.
    const auto replyToSeven = [](const Bytes& d) { return d.size() > 1 && d[0] == 0xAA && d[1] == 7; };
    const Bytes reply = run(api.sendDeviceData({0, 7}, replyToSeven));
    ASSERT_EQ(reply.size(), 64u);
    EXPECT_EQ(reply[1], 7);
}

TEST_F(ChannelTest, ALateReplyIsLostOrBecomesTheNextReply) {
    const QString address = rig.addressOf(device);
    DeviceApi api(rig.transport(), address);
    HidChannel& channel = api.getHID();

    // No answer: empty after the limit, no error.
    QElapsedTimer clock;
    clock.start();
    // Reads without sending a command, so nothing can answer and only the time limit ends the
    // wait.
    EXPECT_TRUE(run(channel.readP()).empty());
    EXPECT_GE(clock.elapsed(), HidChannel::kReplyTimeoutMs - 5);
    // The timed-out reader is still registered: a report now reaches it and is lost.
    EXPECT_EQ(rig.transport().waitingReaders(address)->size(), 1u);
    device.sendInputReport(report(0x01));
    EXPECT_TRUE(waitUntil([&] { return rig.transport().waitingReaders(address)->empty(); }));
    // The old reader consumed the report, so it is not kept for the next read either.
    EXPECT_TRUE(rig.transport().inputBuffer(address)->empty());

    // The device ignores the first command and answers it only once the second is waiting.
    int seen = 0;
    // Ignores the first command, then answers the second with a single report that was meant for
    // the first.
    QObject::connect(&device, &VirtualDeviceServer::outputReport, &device, [&](std::uint8_t, const Bytes&) {
        if (++seen == 2)
            device.sendInputReport(report(0xA1)); // the late reply to command 1
    });
    // Neither call passes a matcher, so the first report to arrive while the second command waits
    // is its reply. With matchers, as tested earlier, the late report would be passed over.
    auto both = [&]() -> QCoro::Task<std::pair<Bytes, Bytes>> {
        auto a = api.sendDeviceData({0, 1});
        auto b = api.sendDeviceData({0, 2});
        Bytes ra = co_await a;
        Bytes rb = co_await b;
        co_return std::pair{ra, rb};
    };
    auto [first, second] = run(both());
    EXPECT_TRUE(first.empty());
    ASSERT_EQ(second.size(), 64u);
    EXPECT_EQ(second[0], 0xA1);
}

TEST(ChannelFailures, OpenFailureGivesEmptyRepliesAfterTheLimit) {
    VirtualHidRig rig;
    auto identity = VirtualHidRig::mouseIdentity();
    identity.openError = QStringLiteral("refused");
    auto& device = rig.addDevice(identity);
    int outputs = 0;
    QObject::connect(&device, &VirtualDeviceServer::outputReport, &device, [&](std::uint8_t, const Bytes&) {
        ++outputs;
        device.sendInputReport(report(0xAA));
    });
    DeviceApi api(rig.transport(), rig.addressOf(device));

    QElapsedTimer clock;
    clock.start();
    auto replies = run(sendTwo(api));
    // The commands run one after the other and each waits its full limit, so the total is twice
    // the limit, less 5 ms of slack for each.
    EXPECT_GE(clock.elapsed(), 2 * HidChannel::kReplyTimeoutMs - 10);
    EXPECT_TRUE(replies[0].empty());
    EXPECT_TRUE(replies[1].empty());
    // The handler would answer any report, so the empty replies and the count of 0 together show
    // that nothing was sent to the device.
    EXPECT_EQ(outputs, 0);
    // The failed opening is not thrown at the callers; it can be seen only on the channel's open
    // operation.
    EXPECT_TRUE(api.getHID().openOperation().failed());
}

TEST(ChannelFailures, UnknownAddressFailsEachCommandAndTheQueueGoesOn) {
    VirtualHidRig rig;
    DeviceApi api(rig.transport(), QStringLiteral("not-registered"));
    // An address the registry does not know still gives a usable object, with -1 for both ids and
    // an empty name. The error appears only when a command is sent.
    EXPECT_EQ(api.getVendorIdId(), -1);
    EXPECT_EQ(api.getProductId(), -1);
    EXPECT_TRUE(api.getHID().productName.isEmpty());
    // Unlike a device that fails to open, an unknown address makes each command throw HidError.
    // Both are counted, so the first exception did not stop the queue.
    EXPECT_EQ(run(countFailures(api)), 2);
    // The flag must be cleared after an exception too; left set, it would make the queue look busy
    // with nothing running.
    EXPECT_FALSE(api.commandQueueWrapper().isFlushing);
}

TEST(ChannelFailures, ADeviceThatVanishesMidCommandGivesEmptyReplies) {
    VirtualHidRig rig;
    auto& device = rig.addDevice(VirtualHidRig::mouseIdentity());
    // The device stops on receiving the first command, before any answer. The second command is
    // then sent to a device that is already gone.
    QObject::connect(&device, &VirtualDeviceServer::outputReport, &device,
                     [&](std::uint8_t, const Bytes&) { device.stop(); });
    DeviceApi api(rig.transport(), rig.addressOf(device));

    auto replies = run(sendTwo(api));
    // Losing the device counts as no reply, not as an error: had either command thrown, sendTwo()
    // would have passed the exception on instead of returning two buffers.
    EXPECT_TRUE(replies[0].empty());
    EXPECT_TRUE(replies[1].empty());
    EXPECT_TRUE(rig.platformDevice(device) == nullptr);
}

} // namespace
