/*
 * Runs Qt's event loop under a time limit for tests, points the XDG folders at temporary ones, and
 * simulates HID devices and the platform that lists them. Tests steer the fakes through public
 * fields such as errors, a responder or a gate, and read back counters and recorded writes. A fake
 * device sends reports only once opened, and its usual replies are queued, so they arrive only
 * while an event loop runs. The platform's `present` list is the shared state behind listing,
 * choosing, plugging and unplugging.
 */
#include "test_support.h"

#include "transport/virtual_wire.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace orvik::test {

// `done` is a reference, read again after the loop: whoever finishes the work must set it and quit
// the loop. Work that is already finished returns at once, since a quit() made before exec() would
// be lost and the loop would run until the time-out.
void detail::runLoop(QEventLoop& loop, const bool& done, std::chrono::milliseconds timeout) {
    if (done)
        return;
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    guard.start(timeout);
    loop.exec();
    // Work that finished just as the timer fired still counts as done. ADD_FAILURE only records
    // the failure, so the exception is needed to stop the caller.
    if (timedOut && !done) {
        ADD_FAILURE() << "task did not finish within " << timeout.count() << " ms";
        throw TimeoutError("task timed out");
    }
}

std::chrono::milliseconds scaledTimeout(std::chrono::milliseconds timeout) {
    // An unset or non-numeric variable reads as 0 and is raised to 1, so the limit is never
    // shortened. A scale of 3 turns 10 s into 30 s.
    return timeout * std::max(1, qEnvironmentVariableIntValue("ORVIK_TEST_TIMEOUT_SCALE"));
}

bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    if (cond())
        return true;
    QEventLoop loop;
    QTimer poll;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Checked after every batch of events; a zero timer would spin the CPU.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cond())
            loop.quit();
    });
    poll.start(1);
    guard.start(timeout);
    loop.exec();
    // Asks once more, so a condition that came true as the guard fired still succeeds. `cond` is
    // called repeatedly and should have no side effects.
    return cond();
}

// Keeps handling events for the whole time, unlike a thread sleep, which would hold up timers and
// queued calls.
void spin(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// Changes the environment of the whole process and does not restore it, so `root` must outlive
// whatever uses these folders. Only the runtime folder is created here; it must exist before its
// permissions are set, and the XDG rules demand access for the owner alone.
void usePrivateUserFolders(const QTemporaryDir& root) {
    const QString runtime = root.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", root.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toLocal8Bit());
}

TempRuntimeDir::TempRuntimeDir() {
    // Stays empty when the variable was not set, so the destructor can tell "unset" from "set to
    // an empty string".
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        m_previous = qgetenv("XDG_RUNTIME_DIR");
    QFile::setPermissions(m_dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
}

// Objects that overlap must be destroyed in reverse order, or an older value is put back too
// early.
TempRuntimeDir::~TempRuntimeDir() {
    if (m_previous)
        qputenv("XDG_RUNTIME_DIR", *m_previous);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

// Only builds the path; the folder is not created.
QString TempRuntimeDir::deviceDir() const {
    return QDir(m_dir.path()).filePath(QStringLiteral("driver-orvik/devices"));
}

FakeHidDevice::FakeHidDevice(int vendorId, int productId, std::optional<QString> name,
                             std::optional<std::vector<HidCollection>> collections)
    : m_vendorId(vendorId), m_productId(productId), m_name(std::move(name)),
      m_collections(std::move(collections)) {}

QCoro::Task<void> FakeHidDevice::open() {
    // Counted before the error check, so failed attempts show up too.
    ++openCalls;
    if (openError)
        throw HidError(openError->toStdString());
    m_opened = true;
    co_return;
}

QCoro::Task<void> FakeHidDevice::sendReport(std::uint8_t reportId, Bytes data) {
    // A refused write throws before it reaches `written`, so that list holds accepted reports
    // only.
    if (writeError)
        throw HidError(writeError->toStdString());
    if (!m_opened)
        throw HidError("fake device is not open");
    written.emplace_back(reportId, data);
    // Here the reply is emitted inside the write, before the caller's co_await resumes. The hook
    // then runs even if the responder gave no reply.
    if (responder && answersBeforeWriteCompletes) {
        if (auto reply = responder(reportId, data))
            emitReport(*reply);
        answersBeforeWriteCompletes();
    } else if (responder) {
        if (auto reply = responder(reportId, data)) {
            // As a real device: the answer arrives after the write has completed.
            QMetaObject::invokeMethod(
                this, [this, r = std::move(*reply)] { emitReport(r); }, Qt::QueuedConnection);
        }
    }
    co_return;
}

// Reports are dropped unless the device is open at the moment of sending, which for a queued reply
// is later than the write.
void FakeHidDevice::emitReport(const Bytes& data) {
    if (m_opened)
        Q_EMIT inputReport(data);
}

FakeHidDevicePtr fakeMouse(std::optional<QString> name, int vendorId, int productId) {
    return std::make_shared<FakeHidDevice>(vendorId, productId, std::move(name),
                                           std::vector<HidCollection>{{0x01, 0x02}, {0xFF01, 0x10}});
}

QCoro::Task<std::vector<HidDevicePtr>> FakeHidPlatform::getDevices() {
    // Counted before the gate, so a test can see that a listing has begun while it is held.
    // Failure and the device list are read after the wait, so changes made meanwhile take effect.
    ++listings;
    if (gate) {
        Completion<void> wait = *gate;
        co_await wait;
    }
    if (failListing)
        throw HidError("listing failed");
    co_return std::vector<HidDevicePtr>(present); // a copy: QCoro 0.8 moves from a returned lvalue
}

QCoro::Task<std::vector<HidDevicePtr>> FakeHidPlatform::requestDevice(std::vector<HidFilter> filters) {
    // A refused call is counted apart and leaves chooserCalls and lastFilters untouched.
    if (!inUserAction()) {
        ++choosersRefused;
        throw HidError("the device chooser opens only in response to a user action");
    }
    ++chooserCalls;
    lastFilters = filters;
    if (chooserError)
        throw HidError(chooserError->toStdString());
    // Picked devices join `present` once each, without a connected signal. The filters are only
    // recorded; they do not narrow the picks.
    for (auto& device : chooserPicks)
        if (std::find(present.begin(), present.end(), device) == present.end())
            present.push_back(device);
    co_return std::vector<HidDevicePtr>(chooserPicks);
}

void FakeHidPlatform::plug(const HidDevicePtr& device) {
    // The list changes before the signal, so a handler that lists devices again already finds the
    // new one. unplug() keeps the same order.
    present.push_back(device);
    Q_EMIT connected(device);
}

void FakeHidPlatform::unplug(const HidDevicePtr& device) {
    present.erase(std::remove(present.begin(), present.end(), device), present.end());
    Q_EMIT disconnected(device);
}

} // namespace orvik::test
