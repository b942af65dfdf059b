// The commands that read the mouse as a whole or change its configuration: info, config get and
// set, the factory restore, and watch.

#include "arguments.h"
#include "command_steps.h"
#include "commands.h"
#include "session.h"
#include "stop_signal.h"
#include "text_output.h"

#include "state/config_rules.h"
#include "state/device_context.h"
#include "state/mouse_writes.h"

namespace orvik::ctl {

namespace {

// Guard for commands that write: they build the new configuration from the one read, so without a
// read there is nothing to start from.
void requireConfiguration(const DeviceContext& dc) {
    if (!dc.mouseConfigRead())
        throw failure(QStringLiteral("the mouse did not answer the configuration read; nothing was written"));
}

// The notifications by the names the window's users know them by.
QString notificationName(const std::string& internal) {
    static const std::pair<const char*, const char*> kNames[] = {{"statu", "dpi"},
                                                                 {"mouse_light", "light"},
                                                                 {"battery", "battery"},
                                                                 {"mouse_status", "status"},
                                                                 {"match", "match"}};
    for (const auto& [from, to] : kNames)
        if (internal == from)
            return QString::fromLatin1(to);
    // A name missing from the table is passed through as it is, so a new notification still shows
    // up in the output.
    return QString::fromStdString(internal);
}

} // namespace

// Takes everything from the device context once connected, then prints it as one JSON document or
// as aligned text. A part the mouse did not answer is no failure: it appears as null or "not read"
// and the command still succeeds.
QCoro::Task<int> infoCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    ctx.expectNoMoreArgs();
    co_await connectMouse(ctx);
    DeviceContext& dc = ctx.deviceContext();
    const Translator t = ctx.translator();
    KeyList keys = dc.mouseKeys();
    // Shows six buttons at most. The test keeps a shorter list from being padded with empty
    // entries by resize().
    if (keys.size() > 6)
        keys.resize(6);
    const std::optional<MouseConfig> config = dc.mouseConfigInfo();
    const ProfileList profiles = dc.profile().profiles();
    const bool keysRead = dc.mouseKeysRead();
    const bool batteryRead = dc.batteryRead();

    if (json) {
        Json j;
        j["productName"] = dc.deviceName().toStdString();
        j["connectMode"] = dc.connectMode().toStdString();
        j["connectModeText"] = connectModeLabel(dc.connectMode(), t).toStdString();
        j["firmware"] = dc.deviceVersion().toStdString();
        // Battery and charging depend on the same read, so both are null together; a plain 0 would
        // look like an empty battery.
        j["battery"] = batteryRead ? Json(dc.battery()) : Json(nullptr);
        j["charging"] = batteryRead ? Json(dc.chargeFlag() != 0) : Json(nullptr);
        // Null means the buttons were not read, which an empty array would hide.
        Json buttons = keysRead ? Json::array() : Json(nullptr);
        if (keysRead)
            for (const auto& k : keys)
                buttons.push_back(Json{{"slot", k.index()},
                                       {"name", t(q(k.keyName())).toStdString()},
                                       {"type", k.type()},
                                       {"code1", k.code1()},
                                       {"code2", k.code2()},
                                       {"code3", k.code3()}});
        j["buttons"] = std::move(buttons);
        j["config"] = config ? config->json() : Json(nullptr);
        j["profiles"] = profilesJson(profiles, t);
        ctx.out << QString::fromStdString(j.dump()) << '\n';
        co_return kSuccess;
    }

    const QString notRead = QStringLiteral("not read");
    QTextStream& out = ctx.out;
    out << printable(dc.deviceName()) << '\n';
    // Each block of rows is aligned by itself, so long button or setting names further down do not
    // widen these. A charge of 80 with the charge flag set reads "80%, " followed by the
    // translated word for charging.
    std::vector<QStringList> head{
        {QStringLiteral("  firmware"), printable(dc.deviceVersion())},
        {QStringLiteral("  battery"),
         batteryRead
             ? QStringLiteral("%1%").arg(dc.battery()) +
                   (dc.chargeFlag() != 0 ? QStringLiteral(", ") + t(QStringLiteral("charging")) : QString())
             : notRead},
        {QStringLiteral("  connection"), connectModeLabel(dc.connectMode(), t)},
    };
    for (const QString& line : alignedRows(head))
        out << line << '\n';
    if (keysRead) {
        out << "buttons\n";
        std::vector<QStringList> rows;
        for (const auto& k : keys)
            rows.push_back({QStringLiteral("  %1").arg(k.index()), printable(t(q(k.keyName()))),
                            codesText(k.type(), k.code1(), k.code2(), k.code3())});
        for (const QString& line : alignedRows(rows))
            out << line << '\n';
    } else {
        out << "buttons        " << notRead << '\n';
    }
    if (config) {
        out << "configuration\n";
        std::vector<QStringList> rows;
        for (const auto& [member, value] : config->json().items())
            rows.push_back({QStringLiteral("  ") + QString::fromStdString(member), q(value.dump())});
        for (const QString& line : alignedRows(rows))
            out << line << '\n';
    } else {
        out << "configuration  " << notRead << '\n';
    }
    out << "profiles\n";
    for (std::size_t i = 0; i < profiles.size(); ++i)
        out << profileRow(profiles[i], i, t) << '\n';
    co_return kSuccess;
}

// Prints the whole configuration or one field. The flag is taken out first, so it may stand before
// or after the field name.
QCoro::Task<int> configGetCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    std::optional<std::string> field;
    // An argument that starts with a dash is not taken as a field name; it stays in the list and
    // is left to expectNoMoreArgs().
    if (!ctx.args.isEmpty() && !ctx.args.first().startsWith(QLatin1Char('-'))) {
        field = ctx.args.takeFirst().trimmed().toStdString();
        // The name is checked against the fixed field list before connecting, so a typing error is
        // reported even with no mouse plugged in.
        const bool known = std::any_of(std::begin(MouseConfig::kFields), std::end(MouseConfig::kFields),
                                       [&](std::string_view f) { return f == *field; });
        if (!known)
            throw badUsage(QStringLiteral("unknown configuration field %1; fields: %2")
                               .arg(printable(q(*field)), configFieldRanges()));
    }
    ctx.expectNoMoreArgs();
    co_await connectMouse(ctx);
    DeviceContext& dc = ctx.deviceContext();
    if (!dc.mouseConfigInfo())
        throw failure(QStringLiteral("the mouse did not answer the configuration read"));
    const MouseConfig config = *dc.mouseConfigInfo();
    if (field) {
        // A known field can still be absent from what this mouse gave; it then prints as null
        // instead of failing.
        const Json value = config.json().contains(*field) ? config.json()[*field] : Json(nullptr);
        // The plain form is the bare value, handy in scripts: 2 for a field holding 2, against an
        // object with the field name as its key under --json.
        ctx.out << (json ? q(Json{{*field, value}}.dump()) : q(value.dump())) << '\n';
        co_return kSuccess;
    }
    if (json) {
        ctx.out << q(config.json().dump()) << '\n';
        co_return kSuccess;
    }
    std::vector<QStringList> rows;
    for (const auto& [member, value] : config.json().items())
        rows.push_back({q(member), q(value.dump())});
    for (const QString& line : alignedRows(rows))
        ctx.out << line << '\n';
    co_return kSuccess;
}

// Takes all remaining arguments as assignments, works out one complete configuration from them and
// writes it once, so several fields change together in a single write.
QCoro::Task<int> configSetCommand(CommandContext& ctx) {
    const std::vector<ConfigAssignment> assignments = parseConfigAssignments(ctx.args);
    ctx.args.clear();
    co_await connectMouse(ctx);
    DeviceContext& dc = ctx.deviceContext();
    requireConfiguration(dc);
    // DPI values take the DPI tab's commit rule (the product's range, steps of 50, the six levels
    // sorted), the other members their ranges.
    std::vector<ConfigAssignment> plain;
    // Splitting the list also sets the order: the plain fields are applied first, whatever their
    // place on the command line, and the DPI values then build on that result in the order given.
    std::vector<ConfigAssignment> dpi;
    for (const auto& a : assignments)
        (isDpiValueField(a.field) ? dpi : plain).push_back(a);
    MouseConfig next = applyConfigAssignments(*dc.mouseConfigInfo(), plain);
    QStringList notes;
    for (const auto& a : dpi) {
        // The fourth character of the field name is the level counted from 1, so a '3' there gives
        // level 2.
        const int level = a.field[3] - '1';
        // Each commit starts from the result of the one before, not from what the mouse holds, so
        // several DPI values in one command add up instead of overwriting each other.
        const DpiCommit commit = commitDpiValue(a.value, dc.mouseDPIInfo(), dpiLevels(next), level);
        next = withDpiCommit(next, commit);
        // Notes are collected and printed only after the write, so a failed write leaves no line
        // claiming that a value was stored.
        if (commit.value != a.value)
            notes << QStringLiteral("%1=%2 stored as %3 (the product's DPI range, in steps of 50)")
                         .arg(q(a.field))
                         .arg(a.value)
                         .arg(commit.value);
    }
    // Compares with the levels the mouse held before, so giving the values it already has adds no
    // line. It is also left out when no DPI value was given.
    if (!dpi.empty() && dpiLevels(next) != dpiLevels(*dc.mouseConfigInfo()))
        notes << QStringLiteral("DPI levels now %1, level %2 selected")
                     .arg([&] {
                         QStringList v;
                         for (int x : dpiLevels(next))
                             v << QString::number(x);
                         return v.join(QLatin1Char(' '));
                     }())
                     .arg(next.get("dpi_index"));
    connectedMouse(ctx);
    // The closure keeps its own copy of the finished configuration and returns it whatever it is
    // handed.
    const auto change = [next](const MouseConfig&) { return std::optional<MouseConfig>(next); };
    const WriteResult written = co_await writeConfiguration(dc, write_control::kConfiguration, change);
    if (!written.written())
        throw notAcknowledged(QStringLiteral("the configuration write: it %1 the new values (the active "
                                             "profile keeps what it had)")
                                  .arg(holdsNotText(written)));
    QStringList done;
    // Repeats the values as the user gave them; where the stored one differs, a note below says
    // so.
    for (const auto& a : assignments)
        done << QStringLiteral("%1=%2").arg(q(a.field)).arg(a.value);
    ctx.out << "set " << done.join(QLatin1Char(' ')) << '\n';
    for (const QString& note : notes)
        ctx.out << note << '\n';
    co_return kSuccess;
}
// Picking and connecting are separate steps here, so that the question can name the mouse before
// the command connects to it. Only a confirmed restore goes on to connectEntry().
QCoro::Task<int> restoreFactoryCommand(CommandContext& ctx) {
    const bool yes = ctx.takeFlag(QStringLiteral("--yes"));
    ctx.expectNoMoreArgs();
    const HidDeviceEntry entry = co_await pickMouse(ctx);
    // A device without a product name is called by its address, in the question as well as in the
    // result.
    const QString name = printable(entry.productName.value_or(entry.address));
    if (!yes)
        co_await confirm(ctx, QStringLiteral("restoring factory settings"),
                         name + QStringLiteral(": ") + ctx.english()(QStringLiteral("resetConfirm")));
    co_await connectEntry(ctx, entry);
    connectedMouse(ctx);
    // Restoring takes two frames, so a missing acknowledgement does not mean that nothing changed;
    // the message therefore asks for another run.
    if (!(co_await ctx.deviceContext().restoreFactorySettings()).written())
        throw notAcknowledged(
            QStringLiteral("the factory restore: of its two frames (configuration, then buttons) one "
                           "or both may not have been taken (run it again)"));
    ctx.out << "factory settings restored on " << name << '\n';
    co_return kSuccess;
}

// Puts a printing wrapper around each listener of the mouse, then waits until the stop signal
// fires, either from Ctrl+C or from the mouse being unplugged. The printing happens in the
// callbacks while this coroutine is suspended.
QCoro::Task<int> watchCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    ctx.expectNoMoreArgs();
    const HidDeviceEntry entry = co_await connectMouse(ctx);
    MouseDevicePtr mouse = connectedMouse(ctx);
    QTextStream& out = ctx.out;
    // Each notification goes to the device context as in the window, and to a line here first.
    for (auto& listener : mouse->onListeners) {
        // The old callback must be copied before it is replaced, since the wrapper calls it;
        // reading it from the listener later would make the wrapper call itself without end.
        auto original = listener.fb;
        const QString name = notificationName(listener.name);
        // The name and the flag are copied because the callback outlives this loop pass. The
        // stream is captured by reference and has to live as long as the listeners can fire. A
        // "statu" record {"x":1} prints as "dpi x=1".
        listener.fb = [original, name, json, &out](const Json& record) {
            if (json) {
                out << QString::fromStdString(
                    Json{{"notification", name.toStdString()}, {"record", record}}.dump());
            } else {
                out << name;
                for (const auto& [member, value] : record.items())
                    out << ' ' << QString::fromStdString(member) << '='
                        << QString::fromStdString(value.dump());
            }
            out << '\n';
            // Flushed per record, so a program reading through a pipe sees each notification as it
            // comes and not when a buffer fills.
            out.flush();
            if (original)
                original(record);
        };
    }

    // Both are used by reference in the remove handler, so they are declared before it and the
    // handler is taken off before they go out of scope.
    StopSignal stop;
    bool removed = false;
    HidMonitor& monitor = ctx.devices().monitor();
    const QString address = entry.address;
    const int onRemove =
        monitor.on(QStringLiteral("remove"), [&stop, &removed, address](const HidDevicePtr& d) {
            // The monitor can report the removal of another device as well, so only the address of
            // the watched mouse ends the command. Devices without an address are ignored.
            if (d && d->_address && *d->_address == address) {
                removed = true;
                stop.trigger();
            }
        });
    // Started after the handler is registered, so no removal is reported while nobody listens.
    monitor.startMonitoring();
    // Goes to the error stream, which keeps the output to notifications alone and lets --json be
    // parsed line by line.
    ctx.err << "watching " << printable(entry.productName.value_or(entry.address)) << " (Ctrl+C ends)\n";
    ctx.err.flush();
    co_await stop.stopped();
    monitor.off(QStringLiteral("remove"), onRemove);
    monitor.stopMonitoring();
    // The flag tells the two endings apart: an unplugged mouse is a failure, Ctrl+C a normal end.
    if (removed)
        throw failure(QStringLiteral("the mouse was disconnected"));
    co_return kSuccess;
}

} // namespace orvik::ctl
