/*
 * Prepares the process environment, then hands control to runHost with two callbacks that fill the
 * shared Program object. The first makes the mouse and wiring; the second adds the window, tray
 * and page harness and queues the suite. Test results come back through a captured local, not the
 * host's exit code.
 */
#include "run_in_program.h"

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

namespace orvik::e2e {

int runTestsInProgram(int& argc, char** argv, const ProgramRun& run, const MouseAttacher& attach) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    test::installFailureScreenshots();
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    test::usePrivateUserFolders(root);
    qputenv("QT_QPA_PLATFORM", run.platform);
    test::prepareWebEngine();
    // Needs the private folders set above, since the default folder is looked up here.
    WebStorage(WebStorage::defaultFolder()).setItem(QStringLiteral("language"), run.language);

    Program& p = program();
    // Starts as failure, so a host that exits with 0 before the suite ran still returns 1.
    int testStatus = 1;
    const int hostStatus = runHost(
        argc, argv,
        [&p, &attach](HostContext& host) {
            WiringOptions options;
            options.fileDialogs = &p.dialogs;
            // Runs before AppWiring is built because `attach` may change the options.
            std::unique_ptr<VirtualMouse> mouse = attach(options);
            p.wiring = new AppWiring(host, options);
            p.mouse = std::move(mouse);
            QString error;
            if (!p.mouse->plug(&error))
                throw std::runtime_error("emulated mouse: " + error.toStdString());
            // The cast gives null for other endpoints, which skips the wait.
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
                // Program is static: released here, the harness and mouse don't outlive the host.
                p.page.reset();
                p.mouse.reset();
                p.window = nullptr;
                p.tray = nullptr;
                QCoreApplication::exit(0);
            });
        });
    // A host failure wins: host 3 with tests 1 gives 3, host 0 with tests 1 gives 1.
    return hostStatus != 0 ? hostStatus : testStatus;
}

} // namespace orvik::e2e
