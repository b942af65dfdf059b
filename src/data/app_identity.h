#pragma once

// Who the program is to the desktop: its application id, and where the window's running instance
// keeps its lock and hand-over socket. Shared by the host and orvikctl, which must find the same files.

#include <QDir>
#include <QStandardPaths>
#include <QString>

#include <unistd.h>

namespace orvik::app_identity {

inline const QString kAppId = QStringLiteral("com.quillmark.DriverOrvik");

// The user's runtime folder, or the temporary folder where there is none.
inline QString runtimeDir() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

// Both carry the user id, so another user or another runtime folder never clashes.
inline QString instanceLockPath(const QString& key, const QString& runtimeDir) {
    return QDir(runtimeDir).filePath(QStringLiteral("%1-%2.lock").arg(key).arg(::getuid()));
}
inline QString instanceSocketName(const QString& key, const QString& runtimeDir) {
    return QDir(runtimeDir).filePath(QStringLiteral("%1-%2.socket").arg(key).arg(::getuid()));
}

} // namespace orvik::app_identity
