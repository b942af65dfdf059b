/*
 * These barriers spin local event loops until something has happened that can only follow the work
 * already under way. Both the mouse and the timer barrier call runPosted() first, so that deferred
 * work is queued or started before they wait, and again afterwards, so that what the awaited event
 * posted has run too.
 */
#include "barrier.h"

#include "protocol/frames.h"
#include "test_support.h"
#include "transport/device_api.h"

#include <QEventLoop>
#include <QTimer>

namespace orvik::test {

namespace {

// The reply filter takes only reports that answer this query's code, so other reports from the
// mouse cannot end the wait.
QCoro::Task<Bytes> query(DeviceApi api) {
    const frame::Frame version = frame::versionQuery();
    const std::uint8_t code = version[frame::kCode];
    const auto accepts = [code](const Bytes& report) { return frame::answers(code, report); };
    co_return co_await api.sendDeviceData(frame::toCommandBuffer(version), accepts);
}

constexpr int kPostedTurns = 4;

} // namespace

void runPosted() {
    // A zero timer fires once the events posted before it have been handled; a few turns take in
    // what those posted in turn.
    for (int turn = 0; turn < kPostedTurns; ++turn) {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

testing::AssertionResult mouseRoundTrip(HidTransport& transport, const QString& address,
                                        std::chrono::milliseconds timeout) {
    runPosted();
    Bytes reply;
    try {
        reply = run(query(DeviceApi(transport, address)), timeout);
    } catch (const std::exception& e) {
        return testing::AssertionFailure() << "the barrier's query failed: " << e.what();
    }
    if (reply.empty())
        return testing::AssertionFailure() << "the mouse did not answer the barrier's query";
    runPosted();
    return testing::AssertionSuccess();
}

void timersDue(std::chrono::milliseconds interval) {
    runPosted();
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The division drops fractions, which the extra millisecond covers: 100 ms waits 106 ms, and
    // 10 ms waits 11 ms.
    timer.start(interval + interval / 20 + 1ms);
    loop.exec();
    runPosted();
}

} // namespace orvik::test
