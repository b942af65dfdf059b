#pragma once

// How a screen hears how its writes (state/mouse_writes.h) ended, and what it says when the mouse
// did not take one.

#include "common/async.h"
#include "data/records.h"
#include "state/mouse_writes.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <utility>

namespace orvik {

class LanguageService;

namespace detail {
template <class T, class F>
QCoro::Task<void> deliver(QCoro::Task<T> task, QPointer<QObject> receiver, F then) {
    T result = co_await std::move(task);
    if (receiver)
        then(std::move(result));
}
} // namespace detail

// Runs the write to its end through startDetached (which logs a failure) and hands its result to
// `then` while `receiver` is still there.
template <class T, class F>
void whenSettled(QObject* receiver, QCoro::Task<T> task, F then, const char* what) {
    startDetached(detail::deliver(std::move(task), QPointer<QObject>(receiver), std::move(then)), what);
}

struct NotTakenNotice {
    QString title;
    QString description;
};

// The mouse did not take the change, and `what` is still `held`; when the mouse did not answer
// the read-back either, `held` is what the screen shows as last read.
NotTakenNotice notTaken(const WriteResult& result, const QString& what, const QString& held,
                        const LanguageService& language);
// The same for the button at `slot`, named and labelled as `keys` (the page state) hold it.
NotTakenNotice buttonNotTaken(const WriteResult& result, const KeyList& keys, int slot,
                              const LanguageService& language);

} // namespace orvik
