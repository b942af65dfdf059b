#pragma once

// orvikctl's commands. A command is one row of the table in commands.cpp: its name (one or two
// words, "list" or "button set"), its usage line, a one-line summary and the coroutine that runs it.

#include "cli_error.h"
#include "focused_device_layer.h"

#include "data/key_catalogue.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QTextStream>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvik {
class DeviceContext;
class DeviceLock;
class KeyValueStore;
class LanguageService;
} // namespace orvik

namespace orvik::ctl {

// Options every command accepts, wherever they stand on the line.
struct GlobalOptions {
    bool force = false;       // talk to the mouse even while another program holds its lock
    bool verbose = false;     // the device layer's log on stderr
    bool virtualOnly = false; // only virtual devices; hidraw is left alone
    QString lang;             // names in this language instead of the stored one
    QString device;           // the mouse: an index of `list`, a vendor:product id or a product name
    std::chrono::milliseconds wait{5000}; // for a mouse another program holds
};

// Whether a command may change the window's settings store; one that only reads sees the store
// through an overlay that keeps its load steps' writes to itself.
enum class StoreAccess { ReadOnly, ReadWrite };

class CommandContext {
public:
    CommandContext(QStringList args, QTextStream& out, QTextStream& err, GlobalOptions options,
                   StoreAccess storeAccess = StoreAccess::ReadOnly);
    ~CommandContext();

    QStringList args; // after the command name
    QTextStream& out;
    QTextStream& err;
    const GlobalOptions options;

    // Each made on first use, so commands that need no devices or stores open none.
    FocusedDeviceLayer& devices();
    // The program's own settings store (the window's), shared with it; read-only commands never
    // write it, nor create it.
    KeyValueStore& storage();
    // The store as it is, without what this run's read-only command changed; null when there is none.
    const KeyValueStore* storedState();
    // Names in the chosen language (--lang, else the stored one); stores nothing.
    LanguageService& language();
    Translator translator();
    // English, whatever the language: messages and the names typed on the command line.
    Translator english();
    // The page state the window would have; made over devices(), storage() and translator().
    DeviceContext& deviceContext();

    // The lock of the picked mouse, held until the command ends; with --force while another program
    // holds it, not held, and it then tells that program the mouse may have changed.
    std::unique_ptr<DeviceLock> deviceLock;

    // Removes a flag from args; true when it was there.
    bool takeFlag(const QString& flag);
    // Removes and gives the first argument that is not an option; bad usage naming `what` when none.
    QString takeArgument(const QString& what);
    // Bad usage unless every argument was taken.
    void expectNoMoreArgs() const;

private:
    const StoreAccess m_storeAccess;
    std::unique_ptr<FocusedDeviceLayer> m_devices;
    std::unique_ptr<KeyValueStore> m_storage;
    std::unique_ptr<KeyValueStore> m_languageStore;
    std::unique_ptr<LanguageService> m_language;
    std::unique_ptr<LanguageService> m_english;
    std::unique_ptr<DeviceContext> m_deviceContext;
};

// "unknown option: --x" for an option word, else "unexpected argument: x".
CommandError unexpectedArgument(const QString& word);

struct Command {
    QString name;    // "list", "button set"
    QString usage;   // arguments after the name, e.g. "[--json]"
    QString summary; // one line
    std::function<QCoro::Task<int>(CommandContext&)> run;
    QString details = {}; // more lines for the command's --help
    StoreAccess store = StoreAccess::ReadOnly;
};

const std::vector<Command>& commands();

// The whole program: parses argv, runs the command inside the event loop, returns the exit status.
int runMain(int argc, char** argv);

// Commands, by file.
// info_commands.cpp
QCoro::Task<int> infoCommand(CommandContext& ctx);
QCoro::Task<int> configGetCommand(CommandContext& ctx);
QCoro::Task<int> configSetCommand(CommandContext& ctx);
QCoro::Task<int> restoreFactoryCommand(CommandContext& ctx);
QCoro::Task<int> watchCommand(CommandContext& ctx);
// dpi_commands.cpp
QCoro::Task<int> dpiSetCommand(CommandContext& ctx);
QCoro::Task<int> dpiSelectCommand(CommandContext& ctx);
QCoro::Task<int> dpiResetCommand(CommandContext& ctx);
// button_commands.cpp
QCoro::Task<int> buttonSetCommand(CommandContext& ctx);
QCoro::Task<int> buttonResetCommand(CommandContext& ctx);
// profile_commands.cpp
QCoro::Task<int> profileListCommand(CommandContext& ctx);
QCoro::Task<int> profileActivateCommand(CommandContext& ctx);
QCoro::Task<int> profileExportCommand(CommandContext& ctx);
QCoro::Task<int> profileCreateCommand(CommandContext& ctx);
QCoro::Task<int> profileImportCommand(CommandContext& ctx);
QCoro::Task<int> profileRenameCommand(CommandContext& ctx);
QCoro::Task<int> profileDeleteCommand(CommandContext& ctx);
QCoro::Task<int> profileBindCommand(CommandContext& ctx);
QCoro::Task<int> profileUnbindCommand(CommandContext& ctx);
QCoro::Task<int> profileBindingsCommand(CommandContext& ctx);
// macro_commands.cpp
QCoro::Task<int> macroWriteCommand(CommandContext& ctx);
QCoro::Task<int> macroListCommand(CommandContext& ctx);
QCoro::Task<int> macroDeleteCommand(CommandContext& ctx);
// doctor.cpp
QCoro::Task<int> doctorCommand(CommandContext& ctx);

} // namespace orvik::ctl
