#pragma once

#include "host/bundle_data.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <functional>

namespace orvik {

const bundle_data::Table& testBundle();

// Runs the event loop until pred holds or the time-out passes; returns pred().
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 15000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return pred();
}

} // namespace orvik
