#pragma once

// orvikctl's commands. A command is one row of the table in commands.cpp: its name (one or two
// words, "list" or "button set"), its usage line, a one-line summary and the coroutine that runs it.

#include "cli_error.h"
#include "transport/device_layer.h"

#include "data/key_catalogue.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvik {
class DeviceContext;
class KeyValueStore;
class LanguageService;
} // namespace orvik

namespace orvik::ctl {

// Options every command accepts, wherever they stand on the line.
struct GlobalOptions {
    bool force = false;       // talk to the mouse even while the window's process runs
    bool verbose = false;     // the device layer's log on stderr
    bool virtualOnly = false; // only virtual devices; hidraw is left alone
    QString lang;             // names in this language instead of the stored one
    QString device;           // product name of the mouse to use
};

class CommandContext {
public:
    CommandContext(QStringList args, QTextStream& out, QTextStream& err, GlobalOptions options);
    ~CommandContext();

    QStringList args; // after the command name
    QTextStream& out;
    QTextStream& err;
    const GlobalOptions options;

    // Each made on first use, so commands that need no devices or stores open none.
    DeviceLayer& devices();
    // The program's own settings store (the window's), shared with it.
    KeyValueStore& storage();
    // Names in the chosen language (--lang, else the stored one); stores nothing.
    LanguageService& language();
    Translator translator();
    // English, whatever the language: messages and the names typed on the command line.
    Translator english();
    // The page state the window would have; made over devices(), storage() and translator().
    DeviceContext& deviceContext();

    // Removes a flag from args; true when it was there.
    bool takeFlag(const QString& flag);
    // Removes and gives the first argument that is not an option; bad usage naming `what` when none.
    QString takeArgument(const QString& what);
    // Bad usage unless every argument was taken.
    void expectNoMoreArgs() const;

private:
    std::unique_ptr<DeviceLayer> m_devices;
    std::unique_ptr<KeyValueStore> m_storage;
    std::unique_ptr<KeyValueStore> m_languageStore;
    std::unique_ptr<LanguageService> m_language;
    std::unique_ptr<LanguageService> m_english;
    std::unique_ptr<DeviceContext> m_deviceContext;
};

struct Command {
    QString name;    // "list", "button set"
    QString usage;   // arguments after the name, e.g. "[--json]"
    QString summary; // one line
    std::function<QCoro::Task<int>(CommandContext&)> run;
    QString details = {}; // more lines for the command's --help
};

const std::vector<Command>& commands();

// The whole program: parses argv, runs the command inside the event loop, returns the exit status.
int runMain(int argc, char** argv);

// Commands, by file.
QCoro::Task<int> infoCommand(CommandContext& ctx);
QCoro::Task<int> configSetCommand(CommandContext& ctx);
QCoro::Task<int> buttonSetCommand(CommandContext& ctx);
QCoro::Task<int> buttonResetCommand(CommandContext& ctx);
QCoro::Task<int> profileListCommand(CommandContext& ctx);
QCoro::Task<int> profileActivateCommand(CommandContext& ctx);
QCoro::Task<int> profileExportCommand(CommandContext& ctx);
QCoro::Task<int> macroWriteCommand(CommandContext& ctx);
QCoro::Task<int> restoreFactoryCommand(CommandContext& ctx);
QCoro::Task<int> watchCommand(CommandContext& ctx);
QCoro::Task<int> doctorCommand(CommandContext& ctx);

} // namespace orvik::ctl
