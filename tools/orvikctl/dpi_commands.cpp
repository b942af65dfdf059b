// The dpi commands: the DPI tab's commit, selection and reset rules (state/config_rules.h) applied
// to the mouse, its configuration in the window's page state and the active profile, as the tab
// does.

#include "arguments.h"
#include "commands.h"
#include "session.h"
#include "text_output.h"

#include "protocol/frames.h"
#include "state/config_rules.h"
#include "state/device_context.h"
#include "state/mouse_writes.h"

#include <cmath>

namespace orvik::ctl {

namespace {

// A level as the command line gives it, counted from 0 like dpi_index; bad usage outside 0 to 5.
int parseLevel(const QString& text) {
    const auto level = parseInteger(text);
    // This bounds the number by the size of the level table only. Whether the mouse uses that
    // level depends on its configuration, so the commands check it again after the read.
    if (!level || *level < 0 || *level >= frame::cfg::kDpiLevels)
        throw badUsage(QStringLiteral("LEVEL must be 0 to 5, not %1").arg(printable(text)));
    return *level;
}

double parseDpiValue(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw badUsage(QStringLiteral("VALUE must be a number, not %1").arg(printable(text)));
    return value;
}

// The context is borrowed from the CommandContext and must not outlive it. The configuration is a
// copy, so a command can work out the next one while keeping what was read.
struct Mouse {
    DeviceContext* context;
    MouseConfig config;
};

// Connects and hands back the configuration as read. A mouse that gave none ends the command here,
// so callers use the config without a check of their own.
QCoro::Task<Mouse> readMouse(CommandContext& ctx) {
    co_await connectMouse(ctx);
    DeviceContext& dc = ctx.deviceContext();
    if (!dc.mouseConfigInfo())
        throw failure(QStringLiteral("the mouse did not answer the configuration read; nothing was written"));
    co_return Mouse{&dc, *dc.mouseConfigInfo()};
}

// Returns the error for the caller to throw. The upper bound is the count less one: with three
// levels in use it reads "levels 0 to 2".
CommandError notInUse(int level, const MouseConfig& config) {
    return failure(QStringLiteral("level %1 is not in use: the mouse uses levels 0 to %2 (dpi_count %3)")
                       .arg(level)
                       .arg(dpiLevelCount(config) - 1)
                       .arg(config.get("dpi_count")));
}

QString levelsLine(const MouseConfig& config) {
    QStringList values;
    for (int v : dpiLevels(config))
        values << QString::number(v);
    return QStringLiteral("DPI levels now %1, level %2 selected (%3 in use)")
        .arg(values.join(QLatin1Char(' ')))
        .arg(config.get("dpi_index"))
        .arg(config.get("dpi_count"));
}

// Shared last step of the three commands. It returns only when the write was acknowledged, so the
// success lines after it need no test. The next configuration is taken by reference across the
// suspension, so callers must await the call at once, as they do here.
QCoro::Task<void> write(DeviceContext& dc, const MouseConfig& next) {
    // The change ignores the configuration it is handed and gives the one computed beforehand, so
    // the whole of it is written as the caller worked it out.
    const auto change = [next](const MouseConfig&) { return std::optional<MouseConfig>(next); };
    const WriteResult result = co_await writeConfiguration(dc, write_control::kDpi, change);
    // A vanished mouse is told apart first; otherwise it would be reported as a write that was not
    // acknowledged.
    if (result.outcome == WriteResult::Outcome::NoMouse)
        throw failure(QStringLiteral("no device found: the mouse went away"));
    if (!result.written())
        throw notAcknowledged(QStringLiteral("the configuration write: it %1 the new levels (the active "
                                             "profile keeps what it had)")
                                  .arg(holdsNotText(result)));
}

} // namespace

// Both arguments are parsed before the mouse is connected, so bad usage never touches the device.
// The text is kept beside the number to be quoted back as it was typed.
QCoro::Task<int> dpiSetCommand(CommandContext& ctx) {
    const int level = parseLevel(ctx.takeArgument(QStringLiteral("LEVEL")));
    const QString text = ctx.takeArgument(QStringLiteral("VALUE"));
    const double value = parseDpiValue(text);
    ctx.expectNoMoreArgs();
    const Mouse m = co_await readMouse(ctx);
    if (level >= dpiLevelCount(m.config))
        throw notInUse(level, m.config);
    const DpiCommit commit = commitDpiValue(value, m.context->mouseDPIInfo(), dpiLevels(m.config), level);
    const MouseConfig next = withDpiCommit(m.config, commit);
    co_await write(*m.context, next);
    ctx.out << "level " << level << " set to " << commit.value << '\n';
    // Tells the user when the stored value differs from the typed one: 1625 is no multiple of 50,
    // so it cannot be stored as given and gets this line, while a value the rule leaves alone does
    // not.
    if (commit.value != value)
        ctx.out << printable(text) << " stored as " << commit.value
                << " (the product's DPI range, in steps of 50)\n";
    ctx.out << levelsLine(next) << '\n';
    co_return kSuccess;
}

QCoro::Task<int> dpiSelectCommand(CommandContext& ctx) {
    const int level = parseLevel(ctx.takeArgument(QStringLiteral("LEVEL")));
    ctx.expectNoMoreArgs();
    const Mouse m = co_await readMouse(ctx);
    // An empty result means the level is not in use, so this command needs no count check of its
    // own.
    const auto next = withDpiSelection(m.config, level);
    if (!next)
        throw notInUse(level, m.config);
    co_await write(*m.context, *next);
    // The index is within the table because parseLevel() has already bounded it.
    ctx.out << "level " << level << " selected (" << dpiLevels(*next)[static_cast<std::size_t>(level)]
            << " DPI)\n";
    co_return kSuccess;
}

QCoro::Task<int> dpiResetCommand(CommandContext& ctx) {
    ctx.expectNoMoreArgs();
    const Mouse m = co_await readMouse(ctx);
    // The defaults come from the product's definition, not from the mouse. Without them the
    // command stops before any write.
    const auto defaults = dpiDefaults(m.context->mouseDPIGroups(), m.context->mouseDPIInfo());
    if (!defaults)
        throw failure(
            QStringLiteral("the product's definition has no DPI levels to restore; nothing was written"));
    const MouseConfig next = withDpiDefaults(m.config, *defaults);
    co_await write(*m.context, next);
    ctx.out << "the product's DPI levels restored\n" << levelsLine(next) << '\n';
    co_return kSuccess;
}

} // namespace orvik::ctl
