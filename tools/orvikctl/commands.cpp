/*
 * Runs one orvikctl command from the command line to the exit status. runMain takes the global
 * options out of the words, answers help and version requests itself, finds the command in the
 * table and builds a CommandContext for it. The context creates the device layer, the store and
 * the language services on first use and shares them with the command's steps. The command runs as
 * a coroutine on the Qt event loop; runCommand turns its result or exception into a status and
 * ends the loop.
 */
#include "commands.h"

#include "arguments.h"
#include "device_selector.h"
#include "read_only_store.h"
#include "session.h"
#include "stop_signal.h"
#include "text_output.h"

#include "common/async.h"
#include "i18n/language_service.h"
#include "protocol/mouse_device.h"
#include "state/device_context.h"
#include "state/web_storage.h"
#include "transport/device_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <utility>

#ifndef ORVIK_VERSION
// Printed by --version when the build does not define a version.
#define ORVIK_VERSION "unknown"
#endif

namespace orvik::ctl {

CommandContext::CommandContext(QStringList args, QTextStream& out, QTextStream& err, GlobalOptions options,
                               StoreAccess storeAccess)
    : args(std::move(args)), out(out), err(err), options(std::move(options)), m_storeAccess(storeAccess) {}

// The device context goes first: it refers to the layer and the stores.
CommandContext::~CommandContext() {
    m_deviceContext.reset();
}

// Created on first use, so a command that never asks for devices sets up no device layer.
FocusedDeviceLayer& CommandContext::devices() {
    if (!m_devices)
        m_devices = std::make_unique<FocusedDeviceLayer>(!options.virtualOnly);
    return *m_devices;
}

// Gives a command the store its table entry allows: the window's own store for ReadWrite,
// otherwise an overlay that leaves the file's contents alone. The choice is made once, and later
// calls return the same object.
KeyValueStore& CommandContext::storage() {
    if (m_storage)
        return *m_storage;
    const QString folder = WebStorage::defaultFolder();
    if (m_storeAccess == StoreAccess::ReadWrite) {
        m_storage = std::make_unique<WebStorage>(folder);
    } else {
        // Opening creates the store; a reader that finds none has nothing to read.
        const bool exists = QFileInfo::exists(QDir(folder).filePath(QLatin1String(WebStorage::kFileName)));
        // The overlay works without a base too; storedState() then returns null, which callers
        // take as nothing stored.
        m_storage = std::make_unique<ReadOnlyStore>(exists ? std::make_unique<WebStorage>(folder) : nullptr);
    }
    return *m_storage;
}

// Tells what was stored before this run: the overlay's base for a reading command, or the store
// itself for a writing one. The result can be null and belongs to the context.
const KeyValueStore* CommandContext::storedState() {
    KeyValueStore& store = storage();
    if (const auto* overlay = dynamic_cast<const ReadOnlyStore*>(&store))
        return overlay->base();
    return &store;
}

LanguageService& CommandContext::language() {
    if (!m_language) {
        // A private copy of the choice: starting the service writes its store, and the window's
        // stored language is the user's to change, not the tool's.
        auto store = std::make_unique<MemoryKeyValueStore>();
        // --lang wins over the stored choice, and when it is given the store is not even opened
        // for this.
        const QString code = options.lang.isEmpty()
                                 ? storage().getItem(LanguageService::kStorageKey).value_or(QString())
                                 : options.lang;
        // With neither an option nor a stored choice the private store stays empty, and the
        // service picks its language itself.
        if (!code.isEmpty())
            store->setItem(LanguageService::kStorageKey, code);
        // The store has to be in its member before the service is built on it, because the service
        // is constructed from that member.
        m_languageStore = std::move(store);
        m_language = std::make_unique<LanguageService>(*m_languageStore, nullptr);
        m_language->start();
    }
    return *m_language;
}

// The returned function refers to the service inside this context, so it must not be used after
// the context is gone.
Translator CommandContext::translator() {
    LanguageService& service = language();
    return [&service](const QString& id) { return service.t(id); };
}

// Uses a second service that is never started, so these texts do not depend on --lang or the
// stored language. Like translator(), the result must not outlive the context.
Translator CommandContext::english() {
    if (!m_english) {
        static MemoryKeyValueStore none; // never written: the service is not started
        m_english = std::make_unique<LanguageService>(none, nullptr);
    }
    LanguageService& service = *m_english;
    return [&service](const QString& id) { return service.t(id); };
}

// The first call brings up the device layer, the store and the language service as well, since the
// device context is built from all three.
DeviceContext& CommandContext::deviceContext() {
    if (!m_deviceContext)
        m_deviceContext = std::make_unique<DeviceContext>(devices().transport(), storage(), translator());
    return *m_deviceContext;
}

// Removes each occurrence, so a flag given twice counts once and leaves nothing behind for
// expectNoMoreArgs() to refuse.
bool CommandContext::takeFlag(const QString& flag) {
    return args.removeAll(flag) > 0;
}

// Takes the first word that does not start with "--", so options may stand before the arguments:
// from "--yes 2" it returns "2". Repeated calls give the arguments in their order. A single dash
// is accepted, which lets "-" stand for stdout in profile export.
QString CommandContext::takeArgument(const QString& what) {
    for (qsizetype i = 0; i < args.size(); ++i)
        if (!args[i].startsWith(QLatin1String("--")))
            return args.takeAt(i);
    throw badUsage(QStringLiteral("missing %1").arg(what));
}

// Commands call this after taking what they know, so whatever is left is a mistake; the first
// leftover word is the one named.
void CommandContext::expectNoMoreArgs() const {
    if (!args.isEmpty())
        throw unexpectedArgument(args.first());
}

CommandError unexpectedArgument(const QString& word) {
    // "-" alone counts as an argument, while "-x" and "--x" are reported as unknown options.
    if (word.startsWith(QLatin1Char('-')) && word.size() > 1)
        return badUsage(QStringLiteral("unknown option: %1").arg(printable(word)));
    return badUsage(QStringLiteral("unexpected argument: %1").arg(printable(word)));
}

namespace {

bool g_verbose = false;
// Filled by messageHandler and emptied by runCommand.
QStringList g_heldWarnings; // the device layer's warnings, shown once the command succeeded

// An id without text becomes JSON null, so a reader can tell it from a real value.
Json orNull(const QString& text) {
    return text.isEmpty() ? Json(nullptr) : Json(text.toStdString());
}

// Prints the interfaces in the order of listInOrder, where the position is the index shown. JSON
// keeps a missing name as null, while the text form shows "(no name)".
QCoro::Task<int> listCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    ctx.expectNoMoreArgs();
    const auto entries = co_await listInOrder(ctx);
    const Translator t = ctx.translator();
    if (json) {
        auto array = Json::array();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const HidDeviceEntry& e = entries[i];
            const QString mode = connectModeFor(e.productName.value_or(QString()), e.vendorId, e.productId);
            Json j;
            j["index"] = i;
            j["productName"] = e.productName ? Json(e.productName->toStdString()) : Json(nullptr);
            j["vendorId"] = orNull(jsonId(e.vendorId));
            j["productId"] = orNull(jsonId(e.productId));
            j["connectMode"] = mode.toStdString();
            j["connectModeText"] = connectModeLabel(mode, t).toStdString();
            j["node"] = nodeOf(e).toStdString();
            array.push_back(std::move(j));
        }
        // The whole array goes out as one line.
        ctx.out << QString::fromStdString(array.dump()) << '\n';
    } else {
        std::vector<QStringList> rows;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const HidDeviceEntry& e = entries[i];
            const QString mode = connectModeFor(e.productName.value_or(QString()), e.vendorId, e.productId);
            rows.push_back(
                {QString::number(i), printable(e.productName.value_or(QStringLiteral("(no name)"))),
                 idText(e.vendorId, e.productId), connectModeLabel(mode, t), printable(nodeOf(e))});
        }
        // The rows are collected first because the width of a column depends on the longest cell
        // in it.
        for (const QString& line : alignedRows(rows))
            ctx.out << line << '\n';
    }
    ctx.out.flush();
    co_return kSuccess;
}

// Prints the present interfaces, then stays suspended while the event loop delivers connect and
// remove events to the handlers. The wait ends when the stop signal arrives, and the command then
// counts as successful.
QCoro::Task<int> monitorCommand(CommandContext& ctx) {
    ctx.expectNoMoreArgs();
    QTextStream& out = ctx.out;
    FocusedDeviceLayer& layer = ctx.devices();
    StopSignal stop;
    auto entries = co_await listInOrder(ctx);
    for (std::size_t i = 0; i < entries.size(); ++i)
        out << candidateText(entries[i], i) << '\n';
    if (entries.empty())
        out << "no mouse configuration interface found; waiting for devices (Ctrl+C ends)\n";
    // The command may now run for a long time, so the list is flushed at once; in a pipe it would
    // otherwise sit in the buffer. The same holds for each event line.
    out.flush();

    HidRegistry& registry = layer.registry();
    // Copied into both handlers, but the stream and the registry are held by reference. That works
    // because the handlers are removed before this coroutine returns.
    auto print = [&out, &registry](const char* kind, const HidDevicePtr& device) {
        // Registering the device gives the entry that holds its name and ids.
        const HidDeviceEntry e = registry.registerDevice(device);
        out << kind << "  " << printable(e.productName.value_or(QStringLiteral("(no name)"))) << "  "
            << idText(e.vendorId, e.productId) << "  " << printable(device->nodePath()) << "  "
            << deviceTypeText(registry.getDeviceType(*device)) << '\n';
        out.flush();
    };
    HidMonitor& monitor = layer.monitor();
    const int onConnect =
        monitor.on(QStringLiteral("connect"), [print](const HidDevicePtr& d) { print("connect", d); });
    const int onRemove =
        monitor.on(QStringLiteral("remove"), [print](const HidDevicePtr& d) { print("remove", d); });
    // Started after both handlers are in place, so no event passes without a line.
    monitor.startMonitoring();
    co_await stop.stopped();
    // The ids returned by on() identify the handlers to remove.
    monitor.off(QStringLiteral("connect"), onConnect);
    monitor.off(QStringLiteral("remove"), onRemove);
    monitor.stopMonitoring();
    co_return kSuccess;
}

// Shown in the general help and in the help of each command. The parsing is elsewhere:
// takeGlobalOptions reads the options that change a run, while runMain handles --help and
// --version. A new option has to be added in both places.
const char* kGlobalOptions = R"(options of every command:
  --device DEVICE  the mouse: its index in orvikctl list, its vendor:product id (a8a4:0001) or its
                   product name (default: the first one orvikctl list shows)
  --wait SECONDS   how long to wait for a mouse another program is using (default 5)
  --force          talk to the mouse even while another program uses it (replies may then go
                   to the wrong program)
  --lang CODE      names in this language: en_US, vi_VN or zh_CN (default: the window's choice)
  --virtual-only   only virtual devices (orvik-virtual-mouse); leave hidraw alone
  --verbose        the device layer's log on stderr
  --help           this text, or a command's own (also: orvikctl help COMMAND)
  --version        the program's version
)";

// These numbers must match the ExitCode values.
const char* kExitStatus =
    "exit status: 0 success; 1 refused or failed, the reason in one line on stderr (no device, the mouse\n"
    "in use by another program, a write the mouse did not acknowledge, a value it did not report);\n"
    "2 bad usage\n";

QString group(const Command& c) {
    // The first word of the name: "config get" belongs to "config", and "list" is its own group.
    return c.name.section(QLatin1Char(' '), 0, 0);
}

QString usageText() {
    QString text = QStringLiteral("usage: orvikctl <command> [arguments] [options]\n\ncommands:\n");
    // The three texts are filled in by one arg() call, so a percent sign inside one of them is not
    // taken for a placeholder.
    for (const auto& c : commands())
        text += QStringLiteral("  %1 %2\n      %3\n").arg(c.name, c.usage, c.summary);
    text += QLatin1Char('\n') + QString::fromUtf8(kGlobalOptions);
    text += QLatin1Char('\n') + QString::fromUtf8(kExitStatus);
    return text;
}

QString groupUsage(const QString& name) {
    QString text =
        QStringLiteral("usage: orvikctl %1 <command> [arguments] [options]\n\ncommands:\n").arg(name);
    for (const auto& c : commands())
        if (group(c) == name)
            text += QStringLiteral("  %1 %2\n      %3\n").arg(c.name, c.usage, c.summary);
    return text;
}

// Builds the help of one command: the usage line and summary, then the details if it has any, then
// the global options.
QString commandUsage(const Command& c) {
    QString text = QStringLiteral("usage: orvikctl %1 %2\n    %3\n").arg(c.name, c.usage, c.summary);
    if (!c.details.isEmpty())
        text += QLatin1Char('\n') + c.details + QLatin1Char('\n');
    text += QLatin1Char('\n') + QString::fromUtf8(kGlobalOptions);
    return text;
}

// The outermost frame of a command. It is started detached, so nobody awaits it: exceptions have
// to end here, and the result leaves through status. The references must stay valid until the loop
// ends, which holds because they belong to runMain.
QCoro::Task<void> runCommand(const Command& command, CommandContext& ctx, QTextStream& err, int& status) {
    try {
        status = co_await command.run(ctx);
    } catch (const CommandError& e) {
        // CommandError derives from std::exception, so it has to be caught first to keep its own
        // exit code. Any other exception counts as a failure with status 1.
        err << "orvikctl " << command.name << ": " << e.what() << '\n';
        status = e.code;
    } catch (const std::exception& e) {
        err << "orvikctl " << command.name << ": " << e.what() << '\n';
        status = kFailure;
    }
    // Output is flushed before the warnings are written, so on a terminal they appear below the
    // result.
    ctx.out.flush();
    // The exchange empties the list while its lines are printed. After a failure the held warnings
    // are dropped.
    if (status == kSuccess)
        for (const QString& line : std::exchange(g_heldWarnings, {}))
            err << line << '\n';
    err.flush();
    // Ends the app.exec() call in runMain, and so must run while that loop is running.
    QCoreApplication::exit(status);
}

// The device layer talks to the console for developers. A user sees none of its chatter, and its
// warnings only after a command that succeeded: a failed one explains itself in its one line.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // A message can come without a category and is then treated as "default".
    const QByteArrayView category(context.category ? context.category : "default");
    const QString line = QStringLiteral("%1: %2").arg(QString::fromUtf8(category), message);
    // Filters just the categories that start with "orvik." and only without --verbose. Critical
    // messages of those categories, and messages of other ones, go straight to stderr.
    if (!g_verbose && category.startsWith("orvik.")) {
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        if (type == QtWarningMsg) {
            g_heldWarnings << line;
            return;
        }
    }
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

// Removes the global options from the words; bad usage for a value option without its value.
GlobalOptions takeGlobalOptions(QStringList& args) {
    // Global options may stand anywhere on the line, before or after the command. The index moves
    // on only when a word stays, because a removal shifts the next word into the current position:
    // with "--force list", position 0 holds "list" after the first round.
    GlobalOptions o;
    for (qsizetype i = 0; i < args.size();) {
        // A copy, so it stays valid when its word is removed from the list.
        const QString a = args[i];
        // Handles both spellings of an option with a value and returns whether the word was that
        // option. "--wait 3" removes two words and "--wait=3" removes one.
        const auto value = [&](const QString& option, QString& into) {
            if (a == option) {
                // The option is the last word, so there is nothing to take as its value.
                if (i + 1 >= args.size())
                    throw badUsage(QStringLiteral("%1 wants a value").arg(option));
                // The next word is taken as it is, even if it looks like an option itself.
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
        } else if (QString wait; value(QStringLiteral("--wait"), wait)) {
            bool ok = false;
            const double seconds = wait.toDouble(&ok);
            if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 86400)
                throw badUsage(QStringLiteral("--wait wants a number of seconds from 0 to 86400, not %1")
                                   .arg(printable(wait)));
            // Fractions are allowed: 0.5 becomes 500 ms.
            o.wait = std::chrono::milliseconds(std::llround(seconds * 1000));
        } else if (!value(QStringLiteral("--lang"), o.lang) && !value(QStringLiteral("--device"), o.device)) {
            // Not a global option: the word stays for the command, which reports it if it does not
            // know it either.
            ++i;
        }
    }
    // An empty value, as in "--lang=", passes as if the option had not been given.
    if (!o.lang.isEmpty()) {
        // The short codes are accepted too, though the message names just the long ones.
        static const QStringList known{QStringLiteral("en"), QStringLiteral("en_US"),
                                       QStringLiteral("vi"), QStringLiteral("vi_VN"),
                                       QStringLiteral("zh"), QStringLiteral("zh_CN")};
        if (!known.contains(o.lang))
            throw badUsage(
                QStringLiteral("--lang wants en_US, vi_VN or zh_CN, not %1").arg(printable(o.lang)));
    }
    return o;
}

} // namespace

const std::vector<Command>& commands() {
    // The single list from which help, lookup and dispatch are made; its order is the order in the
    // help. An entry holds the name, the arguments, the summary, the function, further details and
    // the store access. A space in a name makes its first word a group. A command whose changes
    // must last in the store needs StoreAccess::ReadWrite, because otherwise storage() gives it
    // the read-only overlay.
    static const std::vector<Command> table{
        {QStringLiteral("list"), QStringLiteral("[--json]"),
         QStringLiteral(
             "the present mouse configuration interfaces: index, name, vendor:product id, connection "
             "mode, node"),
         listCommand,
         QStringLiteral(
             "The index, the id and the name are what --device takes. The order is stable: by vendor id,\n"
             "product id, then node path.")},
        {QStringLiteral("info"), QStringLiteral("[--json]"),
         QStringLiteral(
             "reads the mouse out: firmware, battery, connection, buttons, configuration, profiles"),
         infoCommand,
         QStringLiteral(
             "What the mouse did not report shows as \"not read\" (null in JSON); nothing is stored.")},
        {QStringLiteral("config get"), QStringLiteral("[FIELD] [--json]"),
         QStringLiteral("the mouse's configuration, or one field of it"), configGetCommand,
         QStringLiteral("fields: %1").arg(configFieldRanges())},
        {QStringLiteral("config set"), QStringLiteral("FIELD=VALUE..."),
         QStringLiteral("changes configuration fields; the others stay as the mouse has them"),
         configSetCommand, QStringLiteral("fields: %1").arg(configFieldRanges()), StoreAccess::ReadWrite},
        {QStringLiteral("dpi set"), QStringLiteral("LEVEL VALUE"),
         QStringLiteral("gives DPI level LEVEL (counted from 0) a value, as the window's DPI tab does"),
         dpiSetCommand,
         QStringLiteral(
             "The value is brought into the product's DPI range and up to the next step of 50; the six\n"
             "levels are then sorted and the first level holding the value becomes the selected one.\n"
             "Only the levels in use (dpi_count) can be set."),
         StoreAccess::ReadWrite},
        {QStringLiteral("dpi select"), QStringLiteral("LEVEL"),
         QStringLiteral("makes DPI level LEVEL (counted from 0, one of those in use) the active one"),
         dpiSelectCommand, QString(), StoreAccess::ReadWrite},
        {QStringLiteral("dpi reset"), QString(),
         QStringLiteral("restores the product's default DPI levels, their number and the selected one"),
         dpiResetCommand, QString(), StoreAccess::ReadWrite},
        {QStringLiteral("button set"), QStringLiteral("SLOT ACTION"),
         QStringLiteral("assigns an action to button slot 1 to 5"), buttonSetCommand,
         QStringLiteral(
             "ACTION is an entry of the action picker by its English name or caption (\"Middle Button\",\n"
             "\"Ctrl + C\", \"DPI +\", \"Volume +\"), or the four bytes type, code 1, code 2, code 3 in\n"
             "hexadecimal (\"20 04 00 00\") with a type of the action table: 10 key, 20 mouse button,\n"
             "21 mouse function, 30 media key, 70 macro, f0 DPI function. Slot 0, the left button,\n"
             "cannot be changed. The other buttons are written as the mouse reported them, so the\n"
             "command refuses when the mouse did not report its button map."),
         StoreAccess::ReadWrite},
        {QStringLiteral("button reset"), QStringLiteral("[SLOT]"),
         QStringLiteral("gives one slot, or every button, its default action"), buttonResetCommand, QString(),
         StoreAccess::ReadWrite},
        {QStringLiteral("profile list"), QStringLiteral("[--json]"),
         QStringLiteral("the stored profiles of the mouse's product, the active one marked with *"),
         profileListCommand,
         QStringLiteral("--device NAME reads the profiles of a product that is not plugged in.")},
        {QStringLiteral("profile activate"), QStringLiteral("N"),
         QStringLiteral("makes profile N (counted from 0) active and writes it to the mouse"),
         profileActivateCommand, QString(), StoreAccess::ReadWrite},
        {QStringLiteral("profile export"), QStringLiteral("N FILE"),
         QStringLiteral("writes profile N as a profile file the window can import (FILE - for stdout)"),
         profileExportCommand},
        {QStringLiteral("profile create"), QStringLiteral("NAME"),
         QStringLiteral(
             "adds a copy of the active profile under NAME (1 to 20 characters, as the window asks)"),
         profileCreateCommand, QString(), StoreAccess::ReadWrite},
        {QStringLiteral("profile import"), QStringLiteral("FILE"),
         QStringLiteral(
             "adds the profile of a profile file (as Export writes it); a taken name gets (1), (2), ..."),
         profileImportCommand, QString(), StoreAccess::ReadWrite},
        {QStringLiteral("profile rename"), QStringLiteral("N NAME"),
         QStringLiteral("renames profile N (not the onboard profile 0)"), profileRenameCommand, QString(),
         StoreAccess::ReadWrite},
        {QStringLiteral("profile delete"), QStringLiteral("N [--yes]"),
         QStringLiteral(
             "deletes profile N (not the active one, not the onboard profile 0); asks unless --yes"),
         profileDeleteCommand, QString(), StoreAccess::ReadWrite},
        {QStringLiteral("profile bind"), QStringLiteral("N APP"),
         QStringLiteral("uses profile N while the application APP has the focus"), profileBindCommand,
         QStringLiteral(
             "APP is the application's id as the desktop reports it: on X11 the window's WM_CLASS\n"
             "instance or class, or the executable's name; on Wayland the app id. Case does not\n"
             "matter. An application belongs to one profile of a product: unbind it from the other\n"
             "profile first. While the window runs (shown or in the tray), the mouse switches to the\n"
             "profile when that application comes to the front, and back when one bound to nothing does."),
         StoreAccess::ReadWrite},
        {QStringLiteral("profile unbind"), QStringLiteral("N APP"),
         QStringLiteral("profile N is no longer used for the application APP"), profileUnbindCommand,
         QString(), StoreAccess::ReadWrite},
        {QStringLiteral("profile bindings"), QStringLiteral("[--json]"),
         QStringLiteral("the applications each stored profile is used for"), profileBindingsCommand,
         QStringLiteral("One line per application: APP, the profile's position and its name, separated by\n"
                        "tabs. --json gives every profile as {\"profile\", \"name\", \"applications\"}.\n"
                        "--device NAME reads the profiles of a product that is not plugged in.")},
        {QStringLiteral("macro list"), QStringLiteral("[--json]"),
         QStringLiteral(
             "the stored macro library: position, name, type, events, and how full the macro area is"),
         macroListCommand,
         QStringLiteral("--device NAME reads the library of a product that is not plugged in.")},
        {QStringLiteral("macro delete"), QStringLiteral("N [--yes]"),
         QStringLiteral("deletes macro N from the library and the mouse; asks unless --yes"),
         macroDeleteCommand,
         QStringLiteral(
             "Buttons bound to macro N get their default action back; buttons bound to the macros behind it\n"
             "follow them to their new positions, and the mouse's macro table is written again."),
         StoreAccess::ReadWrite},
        {QStringLiteral("macro write"), QStringLiteral("FILE"),
         QStringLiteral(
             "writes a macro library (a JSON array of macros) to the mouse's macro area; the stored "
             "library stays as it is"),
         macroWriteCommand,
         QStringLiteral(
             "Every action is checked first; the first one the mouse could not play as written is named\n"
             "with its place (macro and action, counted from 0) and nothing is written.")},
        {QStringLiteral("restore-factory"), QStringLiteral("[--yes]"),
         QStringLiteral("restores the factory configuration and buttons, after confirmation"),
         restoreFactoryCommand,
         QStringLiteral("Without --yes the command asks on the terminal; without a terminal it refuses."),
         StoreAccess::ReadWrite},
        {QStringLiteral("watch"), QStringLiteral("[--json]"),
         QStringLiteral("one line per notification of the mouse (dpi, light, battery, status, match) until "
                        "interrupted"),
         watchCommand},
        {QStringLiteral("monitor"), QString(),
         QStringLiteral("the list, then one line per connect or remove event until interrupted"),
         monitorCommand},
        {QStringLiteral("doctor"), QStringLiteral("[--json]"),
         QStringLiteral("checks that every present Orvik interface can be opened and explains how to fix it"),
         doctorCommand},
    };
    return table;
}

namespace {

// The name must match in full. The pointer stays valid because the table is static and constant;
// null means there is no such command.
const Command* findCommand(const QString& name) {
    for (const auto& c : commands())
        if (c.name == name)
            return &c;
    return nullptr;
}

// The added space requires a whole first word: "dpi" matches "dpi set", but "dp" does not, and
// "list" is no group.
bool isGroupName(const QString& word) {
    const auto& table = commands();
    return std::any_of(table.begin(), table.end(),
                       [&](const Command& c) { return c.name.startsWith(word + ' '); });
}

// `help`, `help button`, `help button set`: the text of that topic; nothing for an unknown one.
std::optional<QString> helpTopic(const QStringList& words) {
    if (words.isEmpty())
        return usageText();
    // A single word is tried as a group first. Otherwise the words are joined into a full name, so
    // "button set" finds that command and an extra word finds nothing.
    if (words.size() == 1 && isGroupName(words[0]))
        return groupUsage(words[0]);
    if (const Command* c = findCommand(words.join(QLatin1Char(' '))))
        return commandUsage(*c);
    return std::nullopt;
}

} // namespace

// Sorts out what needs no device first: bad options, help, version and unknown commands return
// before the event loop starts. Help that was asked for goes to stdout with status 0, while help
// shown because something is missing goes to stderr with status 2.
int runMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);

    GlobalOptions options;
    try {
        // Done before the command is looked for, so "orvikctl --force list" leaves "list" as the
        // first word.
        options = takeGlobalOptions(args);
    } catch (const CommandError& e) {
        err << "orvikctl: " << e.what() << '\n';
        return e.code;
    }
    // Set before the handler is installed, because the handler reads it for each message.
    g_verbose = options.verbose;
    qInstallMessageHandler(messageHandler);
    QLoggingCategory::setFilterRules(options.verbose ? QStringLiteral("orvik.*=true")
                                                     : QStringLiteral("orvik.*.debug=false"));

    const auto isHelp = [](const QString& a) {
        return a == QLatin1String("--help") || a == QLatin1String("-h");
    };
    if (args.isEmpty()) {
        err << usageText();
        return kBadUsage;
    }
    // Recognized only as the first remaining word; after a command name it is left to that
    // command.
    if (args.first() == QLatin1String("--version")) {
        out << "orvikctl " << ORVIK_VERSION << '\n';
        return kSuccess;
    }
    if (isHelp(args.first()) || args.first() == QLatin1String("help")) {
        // The words after help name the topic, and "--help button" works like "help button".
        const auto text = helpTopic(args.mid(1));
        if (!text) {
            err << "orvikctl: no help topic \"" << printable(args.mid(1).join(QLatin1Char(' ')))
                << "\" (see orvikctl --help)\n";
            return kBadUsage;
        }
        out << *text;
        return kSuccess;
    }
    const QString first = args.takeFirst();
    // Help and version were handled above, so an option in the command's place is unknown.
    if (first.startsWith(QLatin1Char('-'))) {
        err << "orvikctl: unknown option: " << printable(first) << " (see orvikctl --help)\n";
        return kBadUsage;
    }
    const Command* command = nullptr;
    if (isGroupName(first)) {
        // A group name alone is bad usage, while the same text asked for with --help is a success;
        // the stream and the status follow that difference.
        if (args.isEmpty() || isHelp(args.first())) {
            (args.isEmpty() ? err : out) << groupUsage(first);
            return args.isEmpty() ? kBadUsage : kSuccess;
        }
        // "button" and "set" are looked up together as "button set".
        const QString name = first + QLatin1Char(' ') + args.first();
        command = findCommand(name);
        if (!command) {
            err << "orvikctl: unknown command: " << printable(name) << " (see orvikctl " << first
                << " --help)\n";
            return kBadUsage;
        }
        // The second word was part of the name, so the command sees just its own arguments.
        args.removeFirst();
    } else {
        command = findCommand(first);
        if (!command) {
            err << "orvikctl: unknown command: " << printable(first) << " (see orvikctl --help)\n";
            return kBadUsage;
        }
    }
    // --help anywhere among the arguments wins over running the command, and no context has been
    // created yet.
    if (std::any_of(args.begin(), args.end(), isHelp)) {
        out << commandUsage(*command);
        return kSuccess;
    }

    // The table entry decides whether the context may write the store.
    CommandContext ctx(args, out, err, options, command->store);
    // Stays a failure unless runCommand sets another result.
    int status = kFailure;
    // Started from the loop: a command that ends at once must still find the loop running to stop it.
    QTimer::singleShot(0, &app, [&] { startDetached(runCommand(*command, ctx, err, status), "orvikctl"); });
    // Returns once runCommand calls exit. The context is declared after the application object and
    // so is destroyed before it.
    app.exec();
    return status;
}

} // namespace orvik::ctl
