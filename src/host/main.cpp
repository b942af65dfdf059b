#include "host/app_wiring.h"
#include "host/host_app.h"
#include "host/log.h"
#include "host/main_window.h"
#include "host/tray.h"

#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalWrite = -1;

void onSignal(int signal)
{
    const char c = char(signal);
    [[maybe_unused]] auto n = ::write(g_signalWrite, &c, 1);
}

// SIGUSR1 hides the window and SIGUSR2 shows it: measurements need a hidden window where no
// tray exists (closing quits there). The signals' default action would end the program.
void installWindowSignals(QWidget& window)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        qCWarning(lcHost) << "window signals unavailable";
        return;
    }
    g_signalWrite = fds[0];
    auto* notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, fd = fds[1]] {
        char c = 0;
        if (::read(fd, &c, 1) != 1)
            return;
        if (c == SIGUSR1) {
            qCInfo(lcHost) << "SIGUSR1: hiding the window";
            window.hide();
        } else {
            qCInfo(lcHost) << "SIGUSR2: showing the window";
            orvik::showAndFocus(window);
        }
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
    ::sigaction(SIGUSR2, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    return orvik::runHost(
        argc, argv,
        [](orvik::HostContext& host) { return (new orvik::AppWiring(host))->pageFactory(); },
        [](orvik::HostWindow& host) { installWindowSignals(host.window); });
}
