// The end-to-end suite inside the real program, in a private user's folders.

#include "program.h"
#include "run_in_program.h"
#include "test_support.h"
#include "uhid_device.h"

#include "state/web_storage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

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

    return e2e::runTestsInProgram(argc, argv, [](WiringOptions& options) {
        // ORVIK_E2E_KERNEL: the mouse is a kernel HID device (uhid, inside the test guest) that the
        // window reaches through hidapi and hidraw, as a user's mouse.
        const bool kernel = qEnvironmentVariableIsSet("ORVIK_E2E_KERNEL");
        options.withHidapi = kernel;
        VirtualDeviceIdentity identity = wiredIdentity();
        identity.productName = e2e::kProductName;
        return kernel ? std::make_unique<VirtualMouse>(std::make_unique<UhidEndpoint>(identity),
                                                       VirtualMouseOptions{})
                      : std::make_unique<VirtualMouse>(identity, VirtualMouseOptions{});
    });
}
