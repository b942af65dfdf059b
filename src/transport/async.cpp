/*
 * Runs a task nobody awaits: the wrapper coroutine holds it in its own frame and logs any
 * exception, since no caller is left to receive it.
 */
#include "transport/async.h"

#include "transport/transport_log.h"

namespace orvik {

Q_LOGGING_CATEGORY(lcTransport, "orvik.transport")

namespace {
QCoro::Task<void> runDetached(QCoro::Task<void> task, const char* what) {
    try {
        co_await task;
    } catch (const std::exception& e) {
        qCWarning(lcTransport) << what << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcTransport) << what << "failed";
    }
}
} // namespace

void startDetached(QCoro::Task<void> task, const char* what) {
    runDetached(std::move(task), what);
}

} // namespace orvik
