#include "commands.h"

#include "arguments.h"
#include "device_text.h"
#include "session.h"
#include "stop_signal.h"

#include "i18n/language_service.h"
#include "protocol/mouse_device.h"
#include "state/device_context.h"
#include "state/web_storage.h"
#include "transport/async.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <utility>

namespace orvik::ctl {

CommandContext::CommandContext(QStringList args, QTextStream& out, QTextStream& err, GlobalOptions options)
    : args(std::move(args)), out(out), err(err), options(std::move(options)) {}

// The device context goes first: it refers to the layer and the stores.
CommandContext::~CommandContext() { m_deviceContext.reset(); }

DeviceLayer& CommandContext::devices() {
    if (!m_devices) {
        DeviceLayerOptions layer;
        layer.withHidapi = !options.virtualOnly;
        m_devices = std::make_unique<DeviceLayer>(layer);
    }
    return *m_devices;
}

KeyValueStore& CommandContext::storage() {
    if (!m_storage) m_storage = std::make_unique<WebStorage>(WebStorage::defaultFolder());
    return *m_storage;
}

LanguageService& CommandContext::language() {
    if (!m_language) {
        // A private copy of the choice: starting the service writes its store, and the window's
        // stored language is the user's to change, not the tool's.
        auto store = std::make_unique<MemoryKeyValueStore>();
        const QString code = options.lang.isEmpty()
                                 ? storage().getItem(LanguageService::kStorageKey).value_or(QString())
                                 : options.lang;
        if (!code.isEmpty()) store->setItem(LanguageService::kStorageKey, code);
        m_languageStore = std::move(store);
        m_language = std::make_unique<LanguageService>(*m_languageStore, nullptr);
        m_language->start();
    }
    return *m_language;
}

Translator CommandContext::translator() {
    LanguageService& service = language();
    return [&service](const QString& id) { return service.t(id); };
}

Translator CommandContext::english() {
    if (!m_english) {
        static MemoryKeyValueStore none; // never written: the service is not started
        m_english = std::make_unique<LanguageService>(none, nullptr);
    }
    LanguageService& service = *m_english;
    return [&service](const QString& id) { return service.t(id); };
}

DeviceContext& CommandContext::deviceContext() {
    if (!m_deviceContext)
        m_deviceContext = std::make_unique<DeviceContext>(devices().transport(), storage(), translator());
    return *m_deviceContext;
}

bool CommandContext::takeFlag(const QString& flag) {
    return args.removeAll(flag) > 0;
}

QString CommandContext::takeArgument(const QString& what) {
    for (qsizetype i = 0; i < args.size(); ++i)
        if (!args[i].startsWith(QLatin1String("--"))) return args.takeAt(i);
    throw badUsage(QStringLiteral("missing %1").arg(what));
}

void CommandContext::expectNoMoreArgs() const {
    if (!args.isEmpty()) throw badUsage(QStringLiteral("unexpected argument: %1").arg(args.first()));
}

namespace {

bool g_verbose = false;
QStringList g_heldWarnings; // the device layer's warnings, shown once the command succeeded

QString hexId(int id) {
    return id < 0 ? QString() : QStringLiteral("0x%1").arg(id, 4, 16, QLatin1Char('0'));
}

Json orNull(const QString& text) { return text.isEmpty() ? Json(nullptr) : Json(text.toStdString()); }

QCoro::Task<std::vector<HidDeviceEntry>> listMice(DeviceLayer& layer) {
    co_return co_await layer.registry().devices(false, kConfigInterfaceFilters);
}

QCoro::Task<int> listCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    ctx.expectNoMoreArgs();
    const auto entries = co_await listMice(ctx.devices());
    const Translator t = ctx.translator();
    if (json) {
        auto array = Json::array();
        for (const auto& e : entries) {
            const QString name = e.productName.value_or(QString());
            Json j;
            j["productName"] = e.productName ? Json(name.toStdString()) : Json(nullptr);
            j["vendorId"] = orNull(hexId(e.vendorId));
            j["productId"] = orNull(hexId(e.productId));
            j["connectMode"] = connectModeFor(name, e.vendorId, e.productId).toStdString();
            j["address"] = e.address.toStdString();
            array.push_back(std::move(j));
        }
        ctx.out << QString::fromStdString(array.dump()) << '\n';
    } else {
        for (const auto& e : entries)
            ctx.out << describe(e) << '\t'
                    << connectModeLabel(connectModeFor(e.productName.value_or(QString()), e.vendorId, e.productId), t)
                    << '\n';
    }
    ctx.out.flush();
    co_return kSuccess;
}

QCoro::Task<int> monitorCommand(CommandContext& ctx) {
    ctx.expectNoMoreArgs();
    QTextStream& out = ctx.out;
    DeviceLayer& layer = ctx.devices();
    StopSignal stop;
    auto entries = co_await listMice(layer);
    for (const auto& e : entries) out << describe(e) << '\n';
    if (entries.empty()) out << "no mouse configuration interface found; waiting for devices (Ctrl+C ends)\n";
    out.flush();

    HidRegistry& registry = layer.registry();
    auto print = [&out, &registry](const char* kind, const HidDevicePtr& device) {
        out << kind << '\t' << describe(registry.registerDevice(device)) << '\t'
            << deviceTypeText(registry.getDeviceType(*device)) << '\n';
        out.flush();
    };
    HidMonitor& monitor = layer.monitor();
    const int onConnect =
        monitor.on(QStringLiteral("connect"), [print](const HidDevicePtr& d) { print("connect", d); });
    const int onRemove = monitor.on(QStringLiteral("remove"), [print](const HidDevicePtr& d) { print("remove", d); });
    monitor.startMonitoring();
    co_await stop.stopped();
    monitor.off(QStringLiteral("connect"), onConnect);
    monitor.off(QStringLiteral("remove"), onRemove);
    monitor.stopMonitoring();
    co_return kSuccess;
}

const char* kGlobalOptions = R"(options of every command:
  --device NAME    the mouse with this product name (default: the one the window would pick)
  --lang CODE      names in this language: en_US, vi_VN or zh_CN (default: the window's choice)
  --force          talk to the mouse even while Driver-Orvik's window is running
  --virtual-only   only virtual devices (orvik-virtual-mouse); leave hidraw alone
  --verbose        the device layer's log on stderr
  --help           this text, or a command's own
)";

QString group(const Command& c) { return c.name.section(QLatin1Char(' '), 0, 0); }

QString usageText() {
    QString text = QStringLiteral("usage: orvikctl <command> [arguments] [options]\n\ncommands:\n");
    for (const auto& c : commands()) text += QStringLiteral("  %1 %2\n      %3\n").arg(c.name, c.usage, c.summary);
    text += QLatin1Char('\n') + QString::fromUtf8(kGlobalOptions);
    text += QStringLiteral("\nexit status: 0 success, 1 refused or failed (the reason on stderr), 2 bad usage\n");
    return text;
}

QString groupUsage(const QString& name) {
    QString text = QStringLiteral("usage: orvikctl %1 <command> [arguments] [options]\n\ncommands:\n").arg(name);
    for (const auto& c : commands())
        if (group(c) == name) text += QStringLiteral("  %1 %2\n      %3\n").arg(c.name, c.usage, c.summary);
    return text;
}

QString commandUsage(const Command& c) {
    QString text = QStringLiteral("usage: orvikctl %1 %2\n    %3\n").arg(c.name, c.usage, c.summary);
    if (!c.details.isEmpty()) text += QLatin1Char('\n') + c.details + QLatin1Char('\n');
    text += QLatin1Char('\n') + QString::fromUtf8(kGlobalOptions);
    return text;
}

QCoro::Task<void> runCommand(const Command& command, CommandContext& ctx, QTextStream& err, int& status) {
    try {
        status = co_await command.run(ctx);
    } catch (const CommandError& e) {
        err << "orvikctl " << command.name << ": " << e.what() << '\n';
        status = e.code;
    } catch (const std::exception& e) {
        err << "orvikctl " << command.name << ": " << e.what() << '\n';
        status = kFailure;
    }
    ctx.out.flush();
    if (status == kSuccess)
        for (const QString& line : std::exchange(g_heldWarnings, {})) err << line << '\n';
    err.flush();
    QCoreApplication::exit(status);
}

// The device layer talks to the console for developers. A user sees none of its chatter, and its
// warnings only after a command that succeeded: a failed one explains itself in its one line.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QByteArrayView category(context.category ? context.category : "default");
    const QString line = QStringLiteral("%1: %2").arg(QString::fromUtf8(category), message);
    if (!g_verbose && category.startsWith("orvik.")) {
        if (type == QtDebugMsg || type == QtInfoMsg) return;
        if (type == QtWarningMsg) {
            g_heldWarnings << line;
            return;
        }
    }
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

// Removes the global options from the words; bad usage for a value option without its value.
GlobalOptions takeGlobalOptions(QStringList& args) {
    GlobalOptions o;
    for (qsizetype i = 0; i < args.size();) {
        const QString a = args[i];
        const auto value = [&](const QString& option, QString& into) {
            if (a == option) {
                if (i + 1 >= args.size()) throw badUsage(QStringLiteral("%1 wants a value").arg(option));
                into = args[i + 1];
                args.remove(i, 2);
                return true;
            }
            if (a.startsWith(option + QLatin1Char('='))) {
                into = a.mid(option.size() + 1);
                args.remove(i);
                return true;
            }
            return false;
        };
        if (a == QLatin1String("--force")) {
            o.force = true;
            args.remove(i);
        } else if (a == QLatin1String("--verbose")) {
            o.verbose = true;
            args.remove(i);
        } else if (a == QLatin1String("--virtual-only")) {
            o.virtualOnly = true;
            args.remove(i);
        } else if (!value(QStringLiteral("--lang"), o.lang) && !value(QStringLiteral("--device"), o.device)) {
            ++i;
        }
    }
    if (!o.lang.isEmpty()) {
        static const QStringList known{QStringLiteral("en"), QStringLiteral("en_US"), QStringLiteral("vi"),
                                       QStringLiteral("vi_VN"), QStringLiteral("zh"), QStringLiteral("zh_CN")};
        if (!known.contains(o.lang))
            throw badUsage(QStringLiteral("--lang wants en_US, vi_VN or zh_CN, not %1").arg(o.lang));
    }
    return o;
}

} // namespace

const std::vector<Command>& commands() {
    static const std::vector<Command> table{
        {QStringLiteral("list"), QStringLiteral("[--json]"),
         QStringLiteral("the present mouse configuration interfaces: name, vendor id, product id, address, "
                        "connection mode"),
         listCommand},
        {QStringLiteral("info"), QStringLiteral("[--json]"),
         QStringLiteral("reads the mouse out: firmware, battery, connection, buttons, configuration, profiles"),
         infoCommand},
        {QStringLiteral("config set"), QStringLiteral("FIELD=VALUE..."),
         QStringLiteral("changes configuration fields; the others stay as the mouse has them"), configSetCommand,
         QStringLiteral("fields: %1").arg(configFieldRanges())},
        {QStringLiteral("button set"), QStringLiteral("SLOT ACTION"),
         QStringLiteral("assigns an action to button slot 1 to 5"), buttonSetCommand,
         QStringLiteral("ACTION is an entry of the action picker by its English name or caption (\"Middle Button\",\n"
                        "\"Ctrl + C\", \"DPI +\", \"Volume +\"), or the four bytes type, code 1, code 2, code 3 in\n"
                        "hexadecimal (\"20 04 00 00\"). Slot 0, the left button, cannot be changed.")},
        {QStringLiteral("button reset"), QStringLiteral("[SLOT]"),
         QStringLiteral("gives one slot, or every button, its default action"), buttonResetCommand},
        {QStringLiteral("profile list"), QStringLiteral("[--json]"),
         QStringLiteral("the stored profiles of the mouse's product, the active one marked with *"),
         profileListCommand},
        {QStringLiteral("profile activate"), QStringLiteral("N"),
         QStringLiteral("makes profile N (counted from 0) active and writes it to the mouse"), profileActivateCommand},
        {QStringLiteral("profile export"), QStringLiteral("N FILE"),
         QStringLiteral("writes profile N as a profile file the window can import (FILE - for stdout)"),
         profileExportCommand},
        {QStringLiteral("macro write"), QStringLiteral("FILE"),
         QStringLiteral("writes a macro library (a JSON array of macros) to the mouse's macro area; the stored "
                        "library stays as it is"),
         macroWriteCommand},
        {QStringLiteral("restore-factory"), QStringLiteral("[--yes]"),
         QStringLiteral("restores the factory configuration and buttons, after confirmation"), restoreFactoryCommand,
         QStringLiteral("Without --yes the command asks on the terminal; without a terminal it refuses.")},
        {QStringLiteral("watch"), QStringLiteral("[--json]"),
         QStringLiteral("one line per notification of the mouse until interrupted"), watchCommand},
        {QStringLiteral("monitor"), QString(),
         QStringLiteral("the list, then one line per connect or remove event until interrupted"), monitorCommand},
        {QStringLiteral("doctor"), QStringLiteral("[--json]"),
         QStringLiteral("checks that every present Orvik interface can be opened and explains how to fix it"),
         doctorCommand},
    };
    return table;
}

int runMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);

    GlobalOptions options;
    try {
        options = takeGlobalOptions(args);
    } catch (const CommandError& e) {
        err << "orvikctl: " << e.what() << '\n';
        return e.code;
    }
    g_verbose = options.verbose;
    qInstallMessageHandler(messageHandler);
    QLoggingCategory::setFilterRules(options.verbose ? QStringLiteral("orvik.*=true")
                                                     : QStringLiteral("orvik.*.debug=false"));

    const auto isHelp = [](const QString& a) { return a == QLatin1String("--help") || a == QLatin1String("-h"); };
    if (args.isEmpty()) {
        err << usageText();
        return kBadUsage;
    }
    if (isHelp(args.first()) || args.first() == QLatin1String("help")) {
        out << usageText();
        return kSuccess;
    }
    const auto& table = commands();
    const QString first = args.takeFirst();
    const bool isGroup =
        std::any_of(table.begin(), table.end(), [&](const Command& c) { return c.name.startsWith(first + ' '); });
    const Command* command = nullptr;
    if (isGroup) {
        if (args.isEmpty() || isHelp(args.first())) {
            (args.isEmpty() ? err : out) << groupUsage(first);
            return args.isEmpty() ? kBadUsage : kSuccess;
        }
        const QString name = first + QLatin1Char(' ') + args.first();
        for (const auto& c : table)
            if (c.name == name) command = &c;
        if (!command) {
            err << "orvikctl: unknown command: " << name << " (see orvikctl " << first << " --help)\n";
            return kBadUsage;
        }
        args.removeFirst();
    } else {
        for (const auto& c : table)
            if (c.name == first) command = &c;
        if (!command) {
            err << "orvikctl: unknown command: " << first << " (see orvikctl --help)\n";
            return kBadUsage;
        }
    }
    if (std::any_of(args.begin(), args.end(), isHelp)) {
        out << commandUsage(*command);
        return kSuccess;
    }

    CommandContext ctx(args, out, err, options);
    int status = kFailure;
    // Started from the loop: a command that ends at once must still find the loop running to stop it.
    QTimer::singleShot(0, &app, [&] { startDetached(runCommand(*command, ctx, err, status), "orvikctl"); });
    app.exec();
    return status;
}

} // namespace orvik::ctl
