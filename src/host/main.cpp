#include "host/app_wiring.h"
#include "host/host_app.h"
#include "host/host_log.h"
#include "host/main_window.h"
#include "host/tray.h"

#include "transport/unix_signals.h"

#include <csignal>

namespace {

// SIGUSR1 hides the window and SIGUSR2 shows it: measurements need a hidden window where no
// tray exists (closing quits there). The signals' default action would end the program.
void installWindowSignals(QWidget& window) {
    auto* watcher = new orvik::UnixSignals({SIGUSR1, SIGUSR2}, &window);
    if (!watcher->ok()) {
        qCWarning(orvik::lcHost) << "window signals unavailable";
        return;
    }
    QObject::connect(watcher, &orvik::UnixSignals::received, &window, [&window](int signal) {
        if (signal == SIGUSR1) {
            qCInfo(orvik::lcHost) << "SIGUSR1: hiding the window";
            window.hide();
        } else {
            qCInfo(orvik::lcHost) << "SIGUSR2: showing the window";
            orvik::showAndFocus(window);
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    return orvik::runHost(
        argc, argv, [](orvik::HostContext& host) { return (new orvik::AppWiring(host))->pageFactory(); },
        [](orvik::HostWindow& host) { installWindowSignals(host.window); });
}
