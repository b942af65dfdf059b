#pragma once

// Small coroutine tools shared by the layers and tools: a one-shot result that any number of
// coroutines can await, and the one way to start a step without awaiting it.

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvik {

// Set once (value or error); awaiting it after it was set does not suspend. Waiters are resumed
// synchronously by whoever sets it. Copies share one state, so a copy can be held across co_await.
template <typename T = void> class Completion {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct State {
        bool done = false;
        std::optional<Value> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    Completion() : m_state(std::make_shared<State>()) {}

    bool isDone() const { return m_state->done; }
    bool failed() const { return m_state->done && m_state->error; }
    std::exception_ptr error() const { return m_state->error; }

    template <typename... Args> bool resolve(Args&&... args) {
        if (m_state->done)
            return false;
        m_state->value.emplace(std::forward<Args>(args)...);
        finish();
        return true;
    }
    bool reject(std::exception_ptr error) {
        if (m_state->done)
            return false;
        m_state->error = std::move(error);
        finish();
        return true;
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        auto await_resume() {
            if (state->error)
                std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>)
                return *state->value;
        }
    };
    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    void finish() {
        auto keep = m_state;
        keep->done = true;
        auto waiters = std::move(keep->waiters);
        keep->waiters.clear();
        for (auto h : waiters)
            h.resume();
    }

    std::shared_ptr<State> m_state;
};

// Runs a task to its end without anyone awaiting it; a failure is logged under `what`.
void startDetached(QCoro::Task<void> task, const char* what);
// The same for a write that says whether the device acknowledged it; a false is logged too.
void startDetached(QCoro::Task<bool> task, const char* what);

} // namespace orvik
