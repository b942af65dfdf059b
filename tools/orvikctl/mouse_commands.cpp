// The commands that read or change a mouse and its stored profiles.

#include "arguments.h"
#include "commands.h"
#include "session.h"
#include "stop_signal.h"

#include "i18n/language_service.h"
#include "protocol/mouse_device.h"
#include "state/button_rules.h"
#include "state/config_rules.h"
#include "state/device_context.h"
#include "state/profile_actions.h"
#include "state/profile_store.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QSaveFile>
#include <QSocketNotifier>

#include <unistd.h>

namespace orvik::ctl {

namespace {

QString hexByte(int v) { return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')); }

QString codesText(int type, int c1, int c2, int c3) {
    return QStringLiteral("%1 %2 %3 %4").arg(hexByte(type), hexByte(c1), hexByte(c2), hexByte(c3));
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// A slot number as the command line gives it; bad usage outside 0 to 5.
int parseSlot(const QString& text) {
    const auto slot = parseInteger(text);
    if (!slot || *slot < 0 || *slot > 5) throw badUsage(QStringLiteral("SLOT must be 1 to 5, not %1").arg(text));
    return *slot;
}

int parseProfilePosition(const QString& text) {
    const auto n = parseInteger(text);
    if (!n || *n < 0) throw badUsage(QStringLiteral("N must be a profile position (0, 1, ...), not %1").arg(text));
    return *n;
}

// The product whose stored lists a store command reads: --device, else the mouse that is present.
QCoro::Task<QString> productForStores(CommandContext& ctx) {
    if (!ctx.options.device.isEmpty()) co_return ctx.options.device;
    const HidDeviceEntry entry = co_await pickMouse(ctx);
    co_return entry.productName.value_or(QString());
}

MouseDevicePtr connectedMouse(CommandContext& ctx) {
    MouseDevicePtr mouse = ctx.deviceContext().connectedMouse();
    if (!mouse) throw failure(QStringLiteral("no device found: the mouse went away"));
    return mouse;
}

void requireConfiguration(const DeviceContext& dc) {
    if (!dc.mouseConfigInfo())
        throw failure(QStringLiteral("the mouse did not answer the configuration read (is another program talking "
                                     "to it? orvikctl doctor checks)"));
}

// One line from the terminal, without holding up the event loop.
QCoro::Task<QString> readAnswer() {
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray line;
    while (!line.contains('\n')) {
        co_await qCoro(&notifier, &QSocketNotifier::activated);
        char buf[256];
        const auto n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, n);
    }
    co_return QString::fromLocal8Bit(line.left(line.indexOf('\n'))).trimmed();
}

} // namespace

QCoro::Task<int> infoCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    ctx.expectNoMoreArgs();
    co_await connectMouse(ctx);
    DeviceContext& dc = ctx.deviceContext();
    requireConfiguration(dc);
    const Translator t = ctx.translator();
    KeyList keys = dc.mouseKeys();
    if (keys.size() > 6) keys.resize(6);
    const MouseConfig config = *dc.mouseConfigInfo();
    const ProfileList profiles = dc.profile().profiles();

    if (json) {
        Json j;
        j["productName"] = dc.deviceName().toStdString();
        j["connectMode"] = dc.connectMode().toStdString();
        j["firmware"] = dc.deviceVersion().toStdString();
        j["battery"] = dc.battery();
        j["charging"] = dc.chargeFlag() != 0;
        Json buttons = Json::array();
        for (const auto& k : keys)
            buttons.push_back(Json{{"slot", k.index()},
                                   {"name", t(q(k.keyName())).toStdString()},
                                   {"type", k.type()},
                                   {"code1", k.code1()},
                                   {"code2", k.code2()},
                                   {"code3", k.code3()}});
        j["buttons"] = std::move(buttons);
        j["config"] = config.json();
        Json list = Json::array();
        for (const auto& p : profiles) list.push_back(Json{{"name", t(q(p.name())).toStdString()}, {"active", p.active()}});
        j["profiles"] = std::move(list);
        ctx.out << QString::fromStdString(j.dump()) << '\n';
        co_return kSuccess;
    }

    QTextStream& out = ctx.out;
    out << dc.deviceName() << '\n';
    out << "  firmware     " << dc.deviceVersion() << '\n';
    out << "  battery      " << dc.battery() << "%"
        << (dc.chargeFlag() != 0 ? QStringLiteral(", ") + t(QStringLiteral("charging")) : QString()) << '\n';
    out << "  connection   " << connectModeLabel(dc.connectMode(), t) << '\n';
    out << "buttons\n";
    for (const auto& k : keys)
        out << "  " << k.index() << "  " << t(q(k.keyName())).leftJustified(24) << ' '
            << codesText(k.type(), k.code1(), k.code2(), k.code3()) << '\n';
    out << "configuration\n";
    for (const auto& [member, value] : config.json().items())
        out << "  " << QString::fromStdString(member).leftJustified(16) << ' ' << q(value.dump()) << '\n';
    out << "profiles\n";
    for (std::size_t i = 0; i < profiles.size(); ++i)
        out << (profiles[i].active() ? "* " : "  ") << i << "  " << t(q(profiles[i].name())) << '\n';
    co_return kSuccess;
}

QCoro::Task<int> configSetCommand(CommandContext& ctx) {
    const std::vector<ConfigAssignment> assignments = parseConfigAssignments(ctx.args);
    ctx.args.clear();
    co_await connectMouse(ctx);
    DeviceContext& dc = ctx.deviceContext();
    requireConfiguration(dc);
    const MouseConfig next = applyConfigAssignments(*dc.mouseConfigInfo(), assignments);
    co_await applyConfiguration(dc, next, connectedMouse(ctx));
    QStringList done;
    for (const auto& a : assignments) done << QStringLiteral("%1=%2").arg(q(a.field)).arg(a.value);
    ctx.out << "set " << done.join(QLatin1Char(' ')) << '\n';
    co_return kSuccess;
}

QCoro::Task<int> buttonSetCommand(CommandContext& ctx) {
    const int slot = parseSlot(ctx.takeArgument(QStringLiteral("SLOT")));
    for (const QString& a : ctx.args)
        if (a.startsWith(QLatin1String("--"))) throw badUsage(QStringLiteral("unexpected argument: %1").arg(a));
    const QString actionText = ctx.args.join(QLatin1Char(' '));
    ctx.args.clear();
    if (slot == kLeftButtonSlot) throw failure(ctx.english()(QStringLiteral("leftBtnNoChange")));
    if (actionText.trimmed().isEmpty()) throw badUsage(QStringLiteral("missing ACTION"));
    const Translator english = ctx.english();
    const Translator t = ctx.translator();
    if (!resolveAction(actionText, english, t, {}))
        throw badUsage(QStringLiteral("no action \"%1\": name an entry of the action picker or give four hex bytes "
                                      "(orvikctl button set --help)")
                           .arg(actionText));

    co_await connectMouse(ctx);
    DeviceContext& dc = ctx.deviceContext();
    const ButtonAction action = *resolveAction(actionText, english, t, dc.macro().macroList());
    ButtonAssignment assignment = assignAction(dc.mouseKeys(), slot, action);
    if (assignment.outcome != ButtonAssignment::Outcome::Assigned)
        throw failure(QStringLiteral("the mouse has no button slot %1").arg(slot));
    co_await applyButtons(dc, std::move(assignment.keys), connectedMouse(ctx));
    ctx.out << "slot " << slot << ": " << t(action.keyName) << " ("
            << codesText(action.type, action.code1, action.code2, action.code3) << ")\n";
    co_return kSuccess;
}

QCoro::Task<int> buttonResetCommand(CommandContext& ctx) {
    std::optional<int> slot;
    if (!ctx.args.isEmpty() && !ctx.args.first().startsWith(QLatin1String("--")))
        slot = parseSlot(ctx.args.takeFirst());
    ctx.expectNoMoreArgs();
    co_await connectMouse(ctx);
    DeviceContext& dc = ctx.deviceContext();
    MouseDevicePtr mouse = connectedMouse(ctx);
    if (slot) {
        co_await dc.resetSingleKey(mouse, *slot);
        co_await drainQueue(mouse);
        ctx.out << "slot " << *slot << " has its default action\n";
    } else {
        co_await dc.resetAllMouseKeys(mouse);
        ctx.out << "every button has its default action\n";
    }
    co_return kSuccess;
}

QCoro::Task<int> profileListCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    ctx.expectNoMoreArgs();
    const QString product = co_await productForStores(ctx);
    ProfileStore store(ctx.storage());
    store.initProfiles(product);
    const Translator t = ctx.translator();
    const ProfileList profiles = store.profiles();
    if (json) {
        Json list = Json::array();
        for (const auto& p : profiles) list.push_back(Json{{"name", t(q(p.name())).toStdString()}, {"active", p.active()}});
        ctx.out << QString::fromStdString(list.dump()) << '\n';
    } else {
        for (std::size_t i = 0; i < profiles.size(); ++i)
            ctx.out << (profiles[i].active() ? "* " : "  ") << i << "  " << t(q(profiles[i].name())) << '\n';
    }
    co_return kSuccess;
}

QCoro::Task<int> profileActivateCommand(CommandContext& ctx) {
    const int n = parseProfilePosition(ctx.takeArgument(QStringLiteral("N")));
    ctx.expectNoMoreArgs();
    co_await connectMouse(ctx);
    MouseDevicePtr mouse = connectedMouse(ctx);
    const ProfileActivation activation = activateProfile(ctx.deviceContext(), n);
    if (activation.outcome == ProfileActivation::Outcome::NoSuchProfile)
        throw failure(QStringLiteral("no profile %1: %2 stored (orvikctl profile list)").arg(n).arg(activation.stored));
    const QString name = ctx.translator()(q(activation.profile->name()));
    if (activation.outcome == ProfileActivation::Outcome::AlreadyActive) {
        ctx.out << "profile " << n << " (" << name << ") is already active\n";
        co_return kSuccess;
    }
    co_await drainQueue(mouse);
    ctx.out << "profile " << n << " (" << name << ") is active\n";
    co_return kSuccess;
}

QCoro::Task<int> profileExportCommand(CommandContext& ctx) {
    const int n = parseProfilePosition(ctx.takeArgument(QStringLiteral("N")));
    const QString file = ctx.takeArgument(QStringLiteral("FILE"));
    ctx.expectNoMoreArgs();
    const QString product = co_await productForStores(ctx);
    ProfileStore store(ctx.storage());
    store.initProfiles(product);
    const ProfileList profiles = store.profiles();
    if (n >= static_cast<int>(profiles.size()))
        throw failure(QStringLiteral("no profile %1: %2 stored (orvikctl profile list)").arg(n).arg(profiles.size()));
    Json document = Json::object();
    document["deviceModel"] = product.toStdString();
    document["profileData"] = profiles[static_cast<std::size_t>(n)].json();
    const std::string text = document.dump();
    if (file == QLatin1String("-")) {
        ctx.out << QString::fromStdString(text);
        co_return kSuccess;
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), static_cast<qint64>(text.size())) < 0 || !out.commit())
        throw failure(QStringLiteral("cannot write %1: %2").arg(file, out.errorString()));
    ctx.out << "profile " << n << " (" << ctx.translator()(q(profiles[static_cast<std::size_t>(n)].name()))
            << ") exported to " << file << '\n';
    co_return kSuccess;
}

QCoro::Task<int> macroWriteCommand(CommandContext& ctx) {
    const QString path = ctx.takeArgument(QStringLiteral("FILE"));
    ctx.expectNoMoreArgs();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    JsonInput input = parseJsonInput(bytes);
    if (!input.ok()) throw failure(QStringLiteral("%1 is not JSON: %2").arg(path, QString::fromStdString(input.error)));
    const Json parsed = std::move(*input.value);
    if (!parsed.is_array()) throw failure(QStringLiteral("%1 is not a JSON array of macros").arg(path));
    MacroList library;
    for (const auto& m : parsed) {
        if (!m.is_object() || !m.contains("actions") || !m["actions"].is_array())
            throw failure(QStringLiteral("%1: macro %2 is not an object with an actions array").arg(path).arg(library.size()));
        library.emplace_back(m);
    }

    refuseWhileWindowRuns(ctx);
    const HidDeviceEntry entry = co_await pickMouse(ctx);
    co_await openMouse(ctx, entry);
    MouseDevicePtr mouse =
        co_await openMouseDevice(ctx.devices().transport(), kConfigInterfaceFilters, entry.productName.value_or(QString()));
    if (!mouse) throw failure(QStringLiteral("no device found: the mouse went away"));
    try {
        co_await mouse->setMacro(library);
    } catch (const ProtocolError& e) {
        throw failure(QString::fromUtf8(e.what()));
    }
    ctx.out << "wrote " << library.size() << " macros to the macro area of " << entry.productName.value_or(entry.address)
            << '\n';
    co_return kSuccess;
}

QCoro::Task<int> restoreFactoryCommand(CommandContext& ctx) {
    const bool yes = ctx.takeFlag(QStringLiteral("--yes"));
    ctx.expectNoMoreArgs();
    refuseWhileWindowRuns(ctx);
    const HidDeviceEntry entry = co_await pickMouse(ctx);
    const QString name = entry.productName.value_or(entry.address);
    if (!yes) {
        if (!::isatty(STDIN_FILENO))
            throw failure(QStringLiteral("not restoring factory settings without confirmation: standard input is not a "
                                         "terminal (pass --yes)"));
        ctx.err << name << ": " << ctx.english()(QStringLiteral("resetConfirm")) << " [y/N] ";
        ctx.err.flush();
        const QString answer = (co_await readAnswer()).toLower();
        if (answer != QLatin1String("y") && answer != QLatin1String("yes"))
            throw failure(QStringLiteral("cancelled; nothing was changed"));
    }
    co_await openMouse(ctx, entry);
    const bool connected =
        co_await ctx.deviceContext().connectMouse(kConfigInterfaceFilters, entry.productName.value_or(QString()));
    if (!connected) throw failure(QStringLiteral("no device found: the mouse went away"));
    MouseDevicePtr mouse = connectedMouse(ctx);
    co_await ctx.deviceContext().restoreFactorySettings(mouse);
    ctx.out << "factory settings restored on " << name << '\n';
    co_return kSuccess;
}

QCoro::Task<int> watchCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    ctx.expectNoMoreArgs();
    const HidDeviceEntry entry = co_await connectMouse(ctx);
    MouseDevicePtr mouse = connectedMouse(ctx);
    QTextStream& out = ctx.out;
    // Each notification goes to the device context as in the window, and to a line here first.
    for (auto& listener : mouse->onListeners) {
        auto original = listener.fb;
        const QString name = QString::fromStdString(listener.name);
        listener.fb = [original, name, json, &out](const Json& record) {
            if (json) {
                out << QString::fromStdString(Json{{"notification", name.toStdString()}, {"record", record}}.dump());
            } else {
                out << name;
                for (const auto& [member, value] : record.items())
                    out << ' ' << QString::fromStdString(member) << '=' << QString::fromStdString(value.dump());
            }
            out << '\n';
            out.flush();
            if (original) original(record);
        };
    }

    StopSignal stop;
    bool removed = false;
    HidMonitor& monitor = ctx.devices().monitor();
    const QString address = entry.address;
    const int onRemove = monitor.on(QStringLiteral("remove"), [&stop, &removed, address](const HidDevicePtr& d) {
        if (d && d->_address && *d->_address == address) {
            removed = true;
            stop.trigger();
        }
    });
    monitor.startMonitoring();
    ctx.err << "watching " << entry.productName.value_or(entry.address) << " (Ctrl+C ends)\n";
    ctx.err.flush();
    co_await stop.stopped();
    monitor.off(QStringLiteral("remove"), onRemove);
    monitor.stopMonitoring();
    if (removed) throw failure(QStringLiteral("the mouse was disconnected"));
    co_return kSuccess;
}

} // namespace orvik::ctl
