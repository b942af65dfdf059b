#pragma once

// Proof that a wait let the event loop run. A timer ticks from construction on; a wait that blocks
// the thread lets it tick once at most, however long it lasts. Construct it right before the wait:
//
//     EventLoopChecker loop;
//     run(device.query());                 // or co_await inside a coroutine
//     EXPECT_TRUE(loop.keptRunning());
//
// or wrap the awaited task, which also checks when it throws:
//
//     EXPECT_THROW(run(loopChecked(device.query())), TimeoutError);

#include <QCoro/QCoroTask>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

namespace orvik::test {

class EventLoopChecker {
public:
    explicit EventLoopChecker(int minTicks = 3,
                              std::chrono::milliseconds interval = std::chrono::milliseconds(5));
    EventLoopChecker(const EventLoopChecker&) = delete;
    EventLoopChecker& operator=(const EventLoopChecker&) = delete;

    int ticks() const { return m_ticks; }
    testing::AssertionResult keptRunning() const;
    explicit operator bool() const { return m_ticks >= m_minTicks; }

private:
    QTimer m_timer;
    int m_ticks = 0;
    int m_minTicks;
};

// Awaits the task and records a test failure unless the event loop kept running while it waited.
template <typename T> QCoro::Task<T> loopChecked(QCoro::Task<T> task, int minTicks = 3) {
    EventLoopChecker checker(minTicks);
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> result;
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            result.emplace();
        } else {
            result.emplace(co_await std::move(task));
        }
    } catch (...) {
        error = std::current_exception();
    }
    EXPECT_TRUE(checker.keptRunning());
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*result);
}

} // namespace orvik::test
