// The end-to-end suite inside the real program, in a private user's folders.

#include "program.h"
#include "run_in_program.h"
#include "uhid_device.h"

using namespace orvik;

int main(int argc, char** argv) {
    // The user chose Vietnamese in an earlier run: the tray must read so from the start.
    return e2e::runTestsInProgram(
        argc, argv, {"offscreen", QStringLiteral("vi_VN")}, [](WiringOptions& options) {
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
