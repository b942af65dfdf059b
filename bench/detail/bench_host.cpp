#include "bench_host.h"

#include "page_harness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace orvik::bench {

int runWithVirtualMouse(int argc, char** argv, const VirtualMouseOptions& mouseOptions,
                        const std::function<void(BenchHost&)>& measure) {
    QTemporaryDir root;
    const QString runtime = root.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", root.filePath(QStringLiteral("cache")).toLocal8Bit());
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
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    return done();
}

} // namespace orvik::bench
