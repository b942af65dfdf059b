#include "session.h"

#include "data/app_identity.h"
#include "state/device_context.h"
#include "transport/device_api.h"
#include "transport/hid_transport.h"

#include <QCoro/QCoroTimer>
#include <QLockFile>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

namespace orvik::ctl {

bool windowIsRunning() {
    // Only read the lock: taking it, even briefly, could make a starting window wait.
    QLockFile lock(app_identity::instanceLockPath(app_identity::kAppId, app_identity::runtimeDir()));
    qint64 pid = 0;
    QString host, app;
    if (!lock.getLockInfo(&pid, &host, &app)) return false;
    if (!host.isEmpty() && host != QSysInfo::machineHostName()) return true;
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

void refuseWhileWindowRuns(const CommandContext& ctx) {
    if (ctx.options.force || !windowIsRunning()) return;
    throw failure(QStringLiteral("Driver-Orvik's window is running and talking to the mouse; quit it from its tray "
                                 "menu first, or pass --force (replies may then go to the wrong program)"));
}

QCoro::Task<HidDeviceEntry> pickMouse(CommandContext& ctx) {
    auto entries = co_await ctx.devices().registry().devices(false, kConfigInterfaceFilters);
    const QString wanted = ctx.options.device;
    if (!wanted.isEmpty()) {
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const HidDeviceEntry& e) { return e.productName.value_or(QString()) == wanted; });
        if (it == entries.end())
            throw failure(QStringLiteral("no device named \"%1\" found (orvikctl list shows the present ones)").arg(wanted));
        co_return *it;
    }
    if (entries.empty())
        throw failure(QStringLiteral("no device found: no Orvik mouse or receiver is present (orvikctl doctor checks "
                                     "access)"));
    // The same choice as the window's: the lowest vendor id first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const HidDeviceEntry& a, const HidDeviceEntry& b) { return a.vendorId < b.vendorId; });
    co_return entries.front();
}

QCoro::Task<void> openMouse(CommandContext& ctx, HidDeviceEntry entry) {
    DeviceApi api(ctx.devices().transport(), entry.address);
    const Completion<> opened = api.getHID().openOperation();
    try {
        co_await opened;
    } catch (const std::exception& e) {
        throw failure(QStringLiteral("cannot open %1: %2 (orvikctl doctor explains)")
                          .arg(entry.productName.value_or(entry.address), QString::fromUtf8(e.what())));
    }
}

QCoro::Task<HidDeviceEntry> connectMouse(CommandContext& ctx) {
    refuseWhileWindowRuns(ctx);
    const HidDeviceEntry entry = co_await pickMouse(ctx);
    co_await openMouse(ctx, entry);
    const bool connected =
        co_await ctx.deviceContext().connectMouse(kConfigInterfaceFilters, entry.productName.value_or(QString()));
    if (!connected) throw failure(QStringLiteral("no device found: the mouse went away"));
    co_return entry;
}

QCoro::Task<void> drainQueue(MouseDevicePtr mouse) {
    using namespace std::chrono_literals;
    if (!mouse) co_return;
    const CommandQueueWrapper& queue = mouse->api.commandQueueWrapper();
    // The queue has no completion signal of its own; it empties within one reply time-out per command.
    while (queue.isFlushing || !queue.commandQueue.empty()) co_await QCoro::sleepFor(5ms);
}

QString connectModeLabel(const QString& connectMode, const Translator& t) {
    if (connectMode == kWiredConnection) return t(QStringLiteral("wiredConnect"));
    if (connectMode == kReceiverConnection) return t(QStringLiteral("2.4GConnect"));
    return connectMode;
}

} // namespace orvik::ctl
