#pragma once

// orvikctl's commands. A command is one row of the table in commands.cpp: its name, its usage
// line, a one-line summary and the coroutine that runs it.

#include "device_layer.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>
#include <vector>

namespace orvik::ctl {

enum ExitCode { kSuccess = 0, kFailure = 1, kBadUsage = 2 };

// Thrown by a command for a failure (exit 1) or bad usage (exit 2); the text is the one stderr line.
struct CommandError : std::runtime_error {
    CommandError(ExitCode code, const QString& message)
        : std::runtime_error(message.toStdString()), code(code) {}
    ExitCode code;
};

class CommandContext {
public:
    CommandContext(QStringList args, QTextStream& out, DeviceLayerOptions options)
        : args(std::move(args)), out(out), m_options(std::move(options)) {}

    QStringList args; // after the command name
    QTextStream& out;
    // Made on first use, so commands that need no devices do not open any.
    DeviceLayer& devices();
    // Removes a flag from args; true when it was there.
    bool takeFlag(const QString& flag);
    // Bad usage unless every argument was taken.
    void expectNoMoreArgs() const;

private:
    DeviceLayerOptions m_options;
    std::unique_ptr<DeviceLayer> m_devices;
};

struct Command {
    QString name;
    QString usage;   // arguments after the name, e.g. "[--json]"
    QString summary; // one line
    std::function<QCoro::Task<int>(CommandContext&)> run;
};

const std::vector<Command>& commands();

// The whole program: parses argv, runs the command inside the event loop, returns the exit status.
int runMain(int argc, char** argv);

} // namespace orvik::ctl
