// The checker itself: a wait that runs the loop passes, a wait that blocks the thread does not.

#include "event_loop_checker.h"
#include "test_support.h"

#include <QCoro/QCoroTimer>
#include <QSemaphore>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace orvik::test {
namespace {

QCoro::Task<int> timerWait(std::chrono::milliseconds time) {
    co_await QCoro::sleepFor(time);
    co_return 7;
}

// As a wait built on a blocking call (waitForReadyRead and the like) would behave.
QCoro::Task<int> blockingWait(std::chrono::milliseconds time) {
    QSemaphore never;
    never.tryAcquire(1, int(time.count()));
    co_return 7;
}

QCoro::Task<void> failingTimerWait() {
    co_await QCoro::sleepFor(60ms);
    throw std::runtime_error("no reply");
}

TEST(EventLoopChecker, PassesATimerWaitAndCatchesABlockingOne) {
    {
        EventLoopChecker loop;
        EXPECT_EQ(run(timerWait(60ms)), 7);
        EXPECT_TRUE(loop.keptRunning());
    }
    {
        EventLoopChecker loop;
        EXPECT_EQ(run(blockingWait(60ms)), 7);
        EXPECT_LE(loop.ticks(), 1);
        EXPECT_FALSE(loop.keptRunning());
    }
}

TEST(EventLoopChecker, TheWrapperChecksAroundTheAwaitAndKeepsResultsAndErrors) {
    EXPECT_EQ(run(loopChecked(timerWait(60ms))), 7);
    EXPECT_THROW(run(loopChecked(failingTimerWait())), std::runtime_error);

    int value = 0;
    EXPECT_NONFATAL_FAILURE(value = run(loopChecked(blockingWait(60ms))), "something blocked the thread");
    EXPECT_EQ(value, 7);
}

} // namespace
} // namespace orvik::test
