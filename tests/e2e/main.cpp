// The tests run inside the real program: runHost starts the window and tray as usual, and the
// event loop's first turn runs the test suite, then quits.

#include "e2e_harness.h"

#include "host/host_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

using namespace orvik;

namespace {

// A failed check leaves a picture of the window behind.
class FailureScreenshots : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (!result.failed() || !e2e::harness().window)
            return;
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        const QString name = QStringLiteral("e2e-failure-%1.%2").arg(test->test_suite_name(), test->name());
        std::fprintf(stderr, "screenshot of the failure: %s\n", qPrintable(e2e::screenshot(name)));
    }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    testing::UnitTest::GetInstance()->listeners().Append(new FailureScreenshots);

    // A private user: runtime folder (single instance, virtual devices), data and cache.
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    const QString runtime = root.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", root.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");

    e2e::Harness& h = e2e::harness();
    int testStatus = 1;
    const int hostStatus = runHost(
        argc, argv,
        [&h](HostContext& host) {
            WiringOptions options;
            options.withHidapi = false;
            h.wiring = new AppWiring(host, options);
            // Attached before the window exists, like a mouse that was plugged in all along.
            VirtualDeviceIdentity identity = wiredIdentity();
            identity.productName = e2e::kProductName;
            h.mouse = std::make_unique<VirtualMouse>(identity, VirtualMouseOptions{});
            QString error;
            if (!h.mouse->plug(&error))
                throw std::runtime_error("emulated mouse: " + error.toStdString());
            return h.wiring->pageFactory();
        },
        [&](HostWindow& started) {
            h.window = &started.window;
            h.tray = &started.tray;
            QTimer::singleShot(0, [&] {
                testStatus = RUN_ALL_TESTS();
                h.mouse.reset();
                h.window = nullptr;
                h.tray = nullptr;
                QCoreApplication::exit(0);
            });
        });
    return hostStatus != 0 ? hostStatus : testStatus;
}
