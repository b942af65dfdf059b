#pragma once

#include "cli_error.h"

#include "transport/async.h"

#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace orvik::ctl {

// Ends on SIGINT or SIGTERM, through a socket pair so that the handler only writes a byte.
class StopSignal {
public:
    StopSignal() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_fds) != 0)
            throw failure(QStringLiteral("cannot watch for signals"));
        m_notifier = std::make_unique<QSocketNotifier>(s_fds[1], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
            char c;
            [[maybe_unused]] auto n = ::read(s_fds[1], &c, 1);
            m_stopped.resolve();
        });
        struct sigaction sa {};
        sa.sa_handler = [](int) {
            char c = 1;
            [[maybe_unused]] auto n = ::write(s_fds[0], &c, 1);
        };
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &sa, nullptr);
        ::sigaction(SIGTERM, &sa, nullptr);
    }
    ~StopSignal() {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        m_notifier.reset();
        ::close(s_fds[0]);
        ::close(s_fds[1]);
    }
    Completion<> stopped() const { return m_stopped; }
    // Ends the wait as a signal would (the device went away, say).
    void trigger() { m_stopped.resolve(); }

private:
    static inline int s_fds[2] = {-1, -1}; // the signal handler can reach only static state
    std::unique_ptr<QSocketNotifier> m_notifier;
    Completion<> m_stopped;
};

} // namespace orvik::ctl
