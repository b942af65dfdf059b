#pragma once

// Building a FocusedApp from what a desktop tells about its focused window.

#include "state/focused_app.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace orvik {

// The file name of the process's executable (/proc/PID/exe, or /proc/PID/comm when the link
// cannot be read, as for another user's process); empty when the process is gone or pid is not one.
QString executableName(qint64 pid);

// The names in order, without empty ones and repeats (an X11 instance is often its class), then
// the executable's name when a process id is known.
FocusedApp focusedAppFrom(const QStringList& names, std::optional<qint64> pid);

} // namespace orvik
