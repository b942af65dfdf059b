/*
 * Runs coroutines that nobody awaits, wrapping each in another coroutine so that an exception or a
 * false result ends as a log line; `what` is held as a bare pointer and must outlive the task.
 */
#include "common/async.h"

#include "common/common_log.h"

namespace orvik {

Q_LOGGING_CATEGORY(lcCommon, "orvik.common")

namespace {
QCoro::Task<void> runDetached(QCoro::Task<void> task, const char* what) {
    try {
        co_await task;
    } catch (const std::exception& e) {
        qCWarning(lcCommon) << what << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcCommon) << what << "failed";
    }
}
QCoro::Task<void> runDetachedWrite(QCoro::Task<bool> task, const char* what) {
    if (!co_await std::move(task))
        qCWarning(lcCommon) << what << ": the device did not acknowledge it";
}
} // namespace

void startDetached(QCoro::Task<void> task, const char* what) {
    runDetached(std::move(task), what);
}

void startDetached(QCoro::Task<bool> task, const char* what) {
    // Wrapped twice, so an exception from the write still reaches the handlers in runDetached.
    runDetached(runDetachedWrite(std::move(task), what), what);
}

} // namespace orvik
