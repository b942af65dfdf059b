#pragma once

// Helpers for tests of every layer: run a coroutine inside an event loop with a time-out, wait for
// a condition while the loop runs, a private XDG runtime folder, and fakes of the HID platform.

#include "common/async.h"
#include "transport/hid_platform.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace orvik::test {

using namespace std::chrono_literals;

struct TimeoutError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace detail {
template <typename T> struct RunState {
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr; // cleared when the caller gave up
};
template <typename T> QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<RunState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            state->result.emplace(co_await task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}
// Runs the loop until *done or the time-out; records a test failure and throws TimeoutError then.
void runLoop(QEventLoop& loop, const bool& done, std::chrono::milliseconds timeout);
} // namespace detail

// Runs the task to its end inside a local event loop; rethrows its exception; throws TimeoutError
// (after recording a test failure) when it has not finished within the time-out.
template <typename T> T run(QCoro::Task<T> task, std::chrono::milliseconds timeout = 5s) {
    QEventLoop loop;
    auto state = std::make_shared<detail::RunState<T>>();
    state->loop = &loop;
    detail::drive<T>(std::move(task), state);
    try {
        detail::runLoop(loop, state->done, timeout);
    } catch (...) {
        state->loop = nullptr;
        throw;
    }
    state->loop = nullptr;
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->result);
}

// A time limit for waits on the program, times ORVIK_TEST_TIMEOUT_SCALE where everything runs
// emulated (the kernel guest).
std::chrono::milliseconds scaledTimeout(std::chrono::milliseconds timeout);

// Runs the event loop until cond() holds; false (no test failure) when time runs out.
bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 5s);

// Runs the event loop for the given time (lets queued events and timers happen; not a sleep). For
// measuring; a test that must prove nothing happened uses a barrier (barrier.h).
void spin(std::chrono::milliseconds time);

// A private user for the whole process: XDG runtime (owner-only), data, cache and config folders
// inside `root`. Call before anything reads them.
void usePrivateUserFolders(const QTemporaryDir& root);

// A private XDG_RUNTIME_DIR for the lifetime of the object (restored afterwards).
class TempRuntimeDir {
public:
    TempRuntimeDir();
    ~TempRuntimeDir();
    TempRuntimeDir(const TempRuntimeDir&) = delete;
    TempRuntimeDir& operator=(const TempRuntimeDir&) = delete;
    QString path() const { return m_dir.path(); }
    // Where virtual devices of this runtime folder live.
    QString deviceDir() const;

private:
    QTemporaryDir m_dir;
    std::optional<QByteArray> m_previous;
};

// A device whose behaviour the test sets.
class FakeHidDevice : public HidDevice {
    Q_OBJECT
public:
    FakeHidDevice(int vendorId, int productId, std::optional<QString> name,
                  std::optional<std::vector<HidCollection>> collections);

    int vendorId() const override { return m_vendorId; }
    int productId() const override { return m_productId; }
    std::optional<QString> productName() const override { return m_name; }
    std::optional<std::vector<HidCollection>> collections() const override { return m_collections; }
    QString nodePath() const override { return QStringLiteral("fake:%1").arg(quintptr(this), 0, 16); }
    bool opened() const override { return m_opened; }
    QString accessProblem() const override { return m_accessProblem; }
    QCoro::Task<void> open() override;
    QCoro::Task<void> sendReport(std::uint8_t reportId, Bytes data) override;

    // Emits an input report now (only when open, as a real device).
    void emitReport(const Bytes& data);

    std::optional<QString> openError;  // open() fails with it
    std::optional<QString> writeError; // sendReport fails with it
    QString m_accessProblem;
    int openCalls = 0;
    std::vector<std::pair<std::uint8_t, Bytes>> written;
    // Called for every written report; a returned report is sent back from the event loop.
    std::function<std::optional<Bytes>(std::uint8_t, const Bytes&)> responder;
    // Set: the answer comes before the write completes (hidraw writes complete on another thread),
    // and this runs between the two.
    std::function<void()> answersBeforeWriteCompletes;

private:
    int m_vendorId;
    int m_productId;
    std::optional<QString> m_name;
    std::optional<std::vector<HidCollection>> m_collections;
    bool m_opened = false;
};
using FakeHidDevicePtr = std::shared_ptr<FakeHidDevice>;

// A mouse with the configuration interface (Generic Desktop mouse + 0xFF01/0x10).
FakeHidDevicePtr fakeMouse(std::optional<QString> name, int vendorId = 0xA8A4, int productId = 0x1001);

// A platform whose present devices and chooser answers the test sets. Present devices are the
// permitted ones.
class FakeHidPlatform : public HidPlatform {
    Q_OBJECT
public:
    QCoro::Task<std::vector<HidDevicePtr>> getDevices() override;
    QCoro::Task<std::vector<HidDevicePtr>> requestDevice(std::vector<HidFilter> filters) override;

    void plug(const HidDevicePtr& device);
    void unplug(const HidDevicePtr& device);

    std::vector<HidDevicePtr> present;
    bool failListing = false;
    int listings = 0;
    // While set and unresolved, listings wait on it.
    std::optional<Completion<void>> gate;
    // What the chooser returns; the chooser adds them to `present` (they become permitted).
    std::vector<HidDevicePtr> chooserPicks;
    std::optional<QString> chooserError;
    int chooserCalls = 0;    // shown, inside a user action
    int choosersRefused = 0; // asked for outside a user action
    std::vector<HidFilter> lastFilters;
};

} // namespace orvik::test
