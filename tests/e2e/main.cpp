// The tests run inside the real program: runHost starts the window and tray as usual, and the
// event loop's first turn runs the test suite, then quits.

#include "program.h"
#include "test_support.h"
#include "uhid_device.h"

#include "host/host_app.h"
#include "state/web_storage.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orvik;

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    test::installFailureScreenshots();

    // A private user: runtime folder (single instance, virtual devices), data and cache.
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    test::usePrivateUserFolders(root);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    test::prepareWebEngine();
    // The user chose Vietnamese in an earlier run: the tray must read so from the start.
    WebStorage(WebStorage::defaultFolder()).setItem(QStringLiteral("language"), QStringLiteral("vi_VN"));

    e2e::Program& p = e2e::program();
    int testStatus = 1;
    const int hostStatus = runHost(
        argc, argv,
        [&p](HostContext& host) {
            // ORVIK_E2E_KERNEL: the mouse is a kernel HID device (uhid, inside the test guest) that
            // the window reaches through hidapi and hidraw, as a user's mouse.
            const bool kernel = qEnvironmentVariableIsSet("ORVIK_E2E_KERNEL");
            WiringOptions options;
            options.withHidapi = kernel;
            options.fileDialogs = &p.dialogs;
            p.wiring = new AppWiring(host, options);
            // Attached before the window exists, like a mouse that was plugged in all along.
            VirtualDeviceIdentity identity = wiredIdentity();
            identity.productName = e2e::kProductName;
            p.mouse = kernel ? std::make_unique<VirtualMouse>(std::make_unique<UhidEndpoint>(identity),
                                                              VirtualMouseOptions{})
                             : std::make_unique<VirtualMouse>(identity, VirtualMouseOptions{});
            QString error;
            if (!p.mouse->plug(&error))
                throw std::runtime_error("emulated mouse: " + error.toStdString());
            if (auto* node = dynamic_cast<UhidEndpoint*>(&p.mouse->endpoint());
                node && !node->waitForNode(10000))
                throw std::runtime_error("emulated mouse: the kernel made no hidraw node");
            return p.wiring->pageFactory();
        },
        [&](HostWindow& started) {
            p.window = &started.window;
            p.tray = &started.tray;
            p.page = std::make_unique<test::PageHarness>(*started.window.view());
            QTimer::singleShot(0, [&] {
                testStatus = RUN_ALL_TESTS();
                p.page.reset();
                p.mouse.reset();
                p.window = nullptr;
                p.tray = nullptr;
                QCoreApplication::exit(0);
            });
        });
    return hostStatus != 0 ? hostStatus : testStatus;
}
