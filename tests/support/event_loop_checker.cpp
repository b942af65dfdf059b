/*
 * Counts timer ticks delivered by the event loop and turns the count into a gtest result.
 */
#include "event_loop_checker.h"

namespace orvik::test {

// With the defaults, 3 ticks at 5 ms, the loop has to run for about 15 ms to pass.
EventLoopChecker::EventLoopChecker(int minTicks, std::chrono::milliseconds interval) : m_minTicks(minTicks) {
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { ++m_ticks; });
    m_timer.start(interval);
}

testing::AssertionResult EventLoopChecker::keptRunning() const {
    if (*this)
        return testing::AssertionSuccess() << "the event loop ran " << m_ticks << " timer ticks";
    return testing::AssertionFailure()
           << "the event loop ran only " << m_ticks << " of at least " << m_minTicks
           << " timer ticks during the wait: something blocked the thread";
}

} // namespace orvik::test
