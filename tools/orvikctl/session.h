#pragma once

// The steps device commands share: picking the mouse, taking its lock, opening it with a clear
// reason when that fails, the full read-out, and waiting for started writes.

#include "commands.h"

#include "protocol/mouse_device.h"
#include "state/mouse_writes.h"
#include "transport/hid_registry.h"

#include <QCoro/QCoroTask>

namespace orvik::ctl {

// The present mouse configuration interfaces in the stable order `list` prints.
QCoro::Task<std::vector<HidDeviceEntry>> listInOrder(CommandContext& ctx);

// The mouse --device names, or the first one in list order. Fails with one line: none present,
// none that matches, or several that match (listed).
QCoro::Task<HidDeviceEntry> pickMouse(CommandContext& ctx);

// Takes the mouse's lock for the rest of the command, waiting up to --wait for another program
// to let go; fails naming the holder. With --force, goes on without it when it is held.
QCoro::Task<void> lockMouse(CommandContext& ctx, const HidDeviceEntry& entry);

// Opens the entry's channel; fails with the platform's reason (access, a gone device). From then
// on the device layer lists this device only.
QCoro::Task<void> openMouse(CommandContext& ctx, HidDeviceEntry entry);

// Lock, open, then the device context's full read-out of that mouse.
QCoro::Task<void> connectEntry(CommandContext& ctx, const HidDeviceEntry& entry);
// Pick, then connectEntry.
QCoro::Task<HidDeviceEntry> connectMouse(CommandContext& ctx);

// Completes once the device's command queue has sent everything it holds and got the replies
// (or their time-outs), so writes that were only started are done before the program ends.
QCoro::Task<void> drainQueue(MouseDevicePtr mouse);

// "Wired" / "2.4G" in the current language for the device context's connection-mode text.
QString connectModeLabel(const QString& connectMode, const Translator& t);

// The one line of a write that got no acknowledgement (the rule read the mouse back).
CommandError notAcknowledged(const QString& what);
// "does not hold" when the mouse answered the read-back after a write it did not acknowledge,
// "may not hold" when it did not answer that either.
QString holdsNotText(const WriteResult& result);

} // namespace orvik::ctl
