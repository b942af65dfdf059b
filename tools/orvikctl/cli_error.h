#pragma once

#include <QString>

#include <stdexcept>

namespace orvik::ctl {

enum ExitCode { kSuccess = 0, kFailure = 1, kBadUsage = 2 };

// Thrown by a command for a failure (exit 1) or bad usage (exit 2); the text is the one stderr line.
struct CommandError : std::runtime_error {
    CommandError(ExitCode code, const QString& message)
        : std::runtime_error(message.toStdString()), code(code) {}
    ExitCode code;
};

inline CommandError badUsage(const QString& message) {
    return CommandError(kBadUsage, message);
}
inline CommandError failure(const QString& message) {
    return CommandError(kFailure, message);
}

} // namespace orvik::ctl
