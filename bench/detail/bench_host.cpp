/*
 * Starts the program around an emulated mouse and hands both to a bench's measuring function. The
 * private folders and the engine are set up before the host runs; the host then calls back twice,
 * first to build the wiring and plug the mouse, then with the started window. The measurement is
 * posted to the event loop, so it begins after that second callback has returned.
 */
#include "bench_host.h"

#include "page_harness.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace orvik::bench {

int runWithVirtualMouse(int argc, char** argv, const VirtualMouseOptions& mouseOptions,
                        const std::function<void(BenchHost&)>& measure) {
    QTemporaryDir root;
    test::usePrivateUserFolders(root);
    test::prepareWebEngine();

    AppWiring* wiring = nullptr;
    std::unique_ptr<VirtualMouse> mouse;
    return runHost(
        argc, argv,
        [&](HostContext& host) {
            WiringOptions options;
            options.withHidapi = false;
            wiring = new AppWiring(host, options);
            mouse = std::make_unique<VirtualMouse>(wiredIdentity(), mouseOptions);
            if (!mouse->plug())
                throw std::runtime_error("no virtual mouse");
            return wiring->pageFactory();
        },
        [&](HostWindow& started) {
            QTimer::singleShot(0, [&] {
                BenchHost host{started, *wiring, *mouse};
                measure(host);
            });
        });
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // Waits at most 1 ms for events per pass, so a condition that changes without an event is
    // still noticed soon.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    return done();
}

} // namespace orvik::bench
