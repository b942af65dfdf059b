#pragma once

#include "cli_error.h"

#include "common/async.h"
#include "transport/unix_signals.h"

#include <csignal>

namespace orvik::ctl {

// Ends on SIGINT or SIGTERM.
class StopSignal {
public:
    StopSignal() {
        if (!m_signals.ok())
            throw failure(QStringLiteral("cannot watch for signals"));
        QObject::connect(&m_signals, &UnixSignals::received, [this](int) { m_stopped.resolve(); });
    }
    Completion<> stopped() const { return m_stopped; }
    // Ends the wait as a signal would (the device went away, say).
    void trigger() { m_stopped.resolve(); }

private:
    UnixSignals m_signals{SIGINT, SIGTERM};
    Completion<> m_stopped;
};

} // namespace orvik::ctl
