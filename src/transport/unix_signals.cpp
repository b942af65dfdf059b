/*
 * Carries signals to the event loop: the handler writes one byte to s_fds[0], and the notifier on
 * s_fds[1] turns it into received(). s_fds also marks that an instance exists, so a second one
 * stays inactive with ok() false.
 */
#include "transport/unix_signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace orvik {

namespace {
int s_fds[2] = {-1, -1};

void onSignal(int signalNumber) {
    const char c = static_cast<char>(signalNumber);
    [[maybe_unused]] auto n = ::write(s_fds[0], &c, 1);
}
} // namespace

UnixSignals::UnixSignals(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent), m_signals(signalNumbers) {
    if (s_fds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_fds) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(s_fds[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char c = 0;
        if (::read(s_fds[1], &c, 1) == 1)
            Q_EMIT received(static_cast<unsigned char>(c));
    });
    // Installed last, so that the first signal already finds an open socket pair.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : m_signals)
        ::sigaction(s, &action, nullptr);
}

UnixSignals::~UnixSignals() {
    if (!m_notifier)
        return;
    // The handlers go before the descriptors, or a signal could write to a closed one.
    for (int s : m_signals)
        std::signal(s, SIG_DFL);
    m_notifier.reset();
    ::close(s_fds[0]);
    ::close(s_fds[1]);
    s_fds[0] = s_fds[1] = -1;
}

} // namespace orvik
