/*
 * Takes a command from the --device option to a mouse that is locked, opened and read out.
 * connectMouse runs the whole path: pickMouse chooses an entry, then connectEntry locks it, opens
 * it and has the device context read it. Each step depends on the one before and reports failure
 * by throwing a one-line error. The lock is kept in the command context, so it outlasts these
 * functions. The remaining helpers wait for queued writes and word the results.
 */
#include "session.h"

#include "device_selector.h"
#include "text_output.h"

#include "state/device_context.h"
#include "transport/device_api.h"
#include "transport/device_lock.h"
#include "transport/hid_transport.h"

#include <QCoro/QCoroTimer>

#include <chrono>

namespace orvik::ctl {

namespace {

// The name comes from the device, so it is escaped before it is shown. Without one, the vendor and
// product ids stand in.
QString shownName(const HidDeviceEntry& entry) {
    return printable(entry.productName.value_or(idText(entry.vendorId, entry.productId)));
}

} // namespace

QCoro::Task<std::vector<HidDeviceEntry>> listInOrder(CommandContext& ctx) {
    co_return inListOrder(co_await ctx.devices().registry().devices(false, kConfigInterfaceFilters));
}

QCoro::Task<HidDeviceEntry> pickMouse(CommandContext& ctx) {
    const auto entries = co_await listInOrder(ctx);
    const QString wanted = ctx.options.device;
    // Applies only when no device was asked for. If one was named and none is present, the "no
    // device found" line below quotes it instead.
    if (entries.empty() && wanted.isEmpty())
        throw failure(
            QStringLiteral("no device found: no Orvik mouse or receiver is present (orvikctl doctor checks "
                           "access)"));
    const Selector selector = parseSelector(wanted);
    const auto found = matching(entries, selector);
    if (found.empty())
        throw failure(QStringLiteral("no device \"%1\" found (orvikctl list shows the present ones)")
                          .arg(printable(wanted)));
    // Several matches are an error only when --device was given. Without it, two mice present
    // simply mean that the first in list order is used.
    if (found.size() > 1 && !wanted.isEmpty()) {
        QStringList candidates;
        // found holds indexes into entries, so the number shown with a candidate is its place in
        // the list order.
        for (std::size_t i : found)
            candidates << candidateText(entries[i], i);
        throw failure(QStringLiteral("%1 devices match \"%2\"; pick one with --device INDEX: %3")
                          .arg(found.size())
                          .arg(printable(wanted), candidates.join(QStringLiteral("; "))));
    }
    co_return entries[found.front()];
}

QCoro::Task<void> lockMouse(CommandContext& ctx, const HidDeviceEntry& entry) {
    // A lock already in the context is kept, so a second call in the same command does not wait
    // for itself. An entry without a device has nothing to derive a key from.
    if (ctx.deviceLock || !entry._device)
        co_return;
    auto lock = std::make_unique<DeviceLock>(DeviceLock::keyFor(*entry._device));
    // --force tries once and does not wait; otherwise the wait lasts up to --wait.
    const bool held = ctx.options.force ? lock->tryLock() : co_await lock->lock(ctx.options.wait);
    if (!held && !ctx.options.force) {
        const auto holder = lock->holder();
        const double seconds = std::chrono::duration<double>(ctx.options.wait).count();
        throw failure(
            QStringLiteral("%1 is in use by %2; waited %3 s (--wait SECONDS waits longer; --force goes "
                           "ahead, and replies may then go to the wrong program)")
                .arg(shownName(entry),
                     holder ? DeviceLock::describe(*holder) : QStringLiteral("another program"))
                .arg(seconds));
    }
    if (!held)
        lock->goAheadWithout(); // the holder reads the mouse again once this command ends
    // Stored only now, so a failed wait leaves the context without a lock.
    ctx.deviceLock = std::move(lock);
}

QCoro::Task<void> openMouse(CommandContext& ctx, HidDeviceEntry entry) {
    // Comes before the open, so that the device layer is already narrowed to this mouse.
    ctx.devices().focus(nodeOf(entry));
    DeviceApi api(ctx.devices().transport(), entry.address);
    const Completion<> opened = api.getHID().openOperation();
    try {
        co_await opened;
    } catch (const std::exception& e) {
        throw failure(QStringLiteral("cannot open %1: %2 (orvikctl doctor explains)")
                          .arg(shownName(entry), printable(QString::fromUtf8(e.what()))));
    }
}

QCoro::Task<void> connectEntry(CommandContext& ctx, const HidDeviceEntry& entry) {
    // The lock comes first: opening and reading a mouse that another program is using could mix up
    // the replies.
    co_await lockMouse(ctx, entry);
    co_await openMouse(ctx, entry);
    const bool connected = co_await ctx.deviceContext().connectMouse(kConfigInterfaceFilters,
                                                                     entry.productName.value_or(QString()));
    if (!connected)
        throw failure(QStringLiteral("no device found: the mouse went away"));
}

QCoro::Task<HidDeviceEntry> connectMouse(CommandContext& ctx) {
    const HidDeviceEntry entry = co_await pickMouse(ctx);
    co_await connectEntry(ctx, entry);
    co_return entry;
}

QCoro::Task<void> drainQueue(MouseDevicePtr mouse) {
    using namespace std::chrono_literals;
    if (!mouse)
        co_return;
    // A reference, so each round of the loop sees the current state. Both conditions are needed,
    // as an empty queue may still be flushing its last command.
    const CommandQueueWrapper& queue = mouse->api.commandQueueWrapper();
    // The queue has no completion signal of its own; it empties within one reply time-out per command.
    while (queue.isFlushing || !queue.commandQueue.empty())
        co_await QCoro::sleepFor(5ms);
}

QString connectModeLabel(const QString& connectMode, const Translator& t) {
    if (connectMode == kWiredConnection)
        return t(QStringLiteral("wiredConnect"));
    if (connectMode == kReceiverConnection)
        return t(QStringLiteral("2.4GConnect"));
    // Any other mode is shown as it came, untranslated.
    return connectMode;
}

QString holdsNotText(const WriteResult& result) {
    return result.readBack ? QStringLiteral("does not hold") : QStringLiteral("may not hold");
}

CommandError notAcknowledged(const QString& what) {
    return failure(QStringLiteral("the mouse did not acknowledge %1").arg(what));
}

} // namespace orvik::ctl
