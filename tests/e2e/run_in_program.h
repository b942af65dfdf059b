#pragma once

// The tests run inside the real program, as a private user (runtime folder, data and cache of its
// own) on the given Qt platform and with the given interface language stored: runHost starts the
// window and tray as usual, with the mouse that `attach` makes plugged in before the window exists
// (like a mouse that was plugged in all along); the event loop's first turn runs the test suite,
// then quits. `attach` may also set the wiring's options. Returns the process's exit status.

#include "host/app_wiring.h"
#include "virtual_mouse.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace orvik::e2e {

using MouseAttacher = std::function<std::unique_ptr<VirtualMouse>(WiringOptions& options)>;

struct ProgramRun {
    QByteArray platform; // QT_QPA_PLATFORM
    QString language;    // stored as the user's choice before the program starts
};

int runTestsInProgram(int& argc, char** argv, const ProgramRun& run, const MouseAttacher& attach);

} // namespace orvik::e2e
