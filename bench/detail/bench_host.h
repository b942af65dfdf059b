#pragma once

// What the detail benches share: the program in private XDG folders over a virtual mouse (no
// hidapi), with the web engine prepared as for the page tests.

#include "host/app_wiring.h"
#include "host/host_app.h"
#include "virtual_mouse.h"

#include <functional>

namespace orvik::bench {

struct BenchHost {
    HostWindow& started;
    AppWiring& wiring;
    VirtualMouse& mouse;
};

// Runs the program; `measure` is called once from the event loop after the window started and ends
// it with QCoreApplication::exit. Returns the host's exit status.
int runWithVirtualMouse(int argc, char** argv, const VirtualMouseOptions& mouseOptions,
                        const std::function<void(BenchHost&)>& measure);

// Runs the event loop until `done` or the time-out; whether it is done.
bool spinUntil(const std::function<bool()>& done, int timeoutMs);

} // namespace orvik::bench
