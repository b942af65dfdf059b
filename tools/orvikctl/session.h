#pragma once

// The steps device commands share: refusing while the window runs, picking the mouse, opening it
// with a clear reason when that fails, the full read-out, and waiting for started writes.

#include "commands.h"

#include "protocol/mouse_device.h"
#include "transport/hid_registry.h"

#include <QCoro/QCoroTask>

namespace orvik::ctl {

// True while the window's process holds its single-instance lock.
bool windowIsRunning();

// Fails unless --force while the window's process runs: two programs on one mouse take each
// other's replies.
void refuseWhileWindowRuns(const CommandContext& ctx);

// The mouse the window would pick (--device NAME: that product name). Fails with the one-line
// "no device found" message.
QCoro::Task<HidDeviceEntry> pickMouse(CommandContext& ctx);

// Opens the entry's channel; fails with the platform's reason (access, a gone device).
QCoro::Task<void> openMouse(CommandContext& ctx, HidDeviceEntry entry);

// Refusal check, pick, open, then the device context's full read-out of that mouse.
QCoro::Task<HidDeviceEntry> connectMouse(CommandContext& ctx);

// Completes once the device's command queue has sent everything it holds and got the replies
// (or their time-outs), so writes that were only started are done before the program ends.
QCoro::Task<void> drainQueue(MouseDevicePtr mouse);

// "Wired" / "2.4G" in the current language for the device context's connection-mode text.
QString connectModeLabel(const QString& connectMode, const Translator& t);

} // namespace orvik::ctl
