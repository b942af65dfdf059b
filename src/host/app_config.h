#pragma once

// The program's fixed configuration. Nothing here is read at run time.

#include "data/app_identity.h"

#include <QString>

namespace orvik::config {

inline const QString productName = QStringLiteral("Driver-Orvik");
inline const QString version = QStringLiteral("1.3.1");
inline const QString appId = app_identity::kAppId;
inline const QString organization = QStringLiteral("quillmark");
inline const QString windowTitle = QStringLiteral("Driver-Orvik");
inline const QString windowLabel = QStringLiteral("main");
inline constexpr int windowWidth = 1550;
inline constexpr int windowHeight = 810;
// Small enough that the window with its frame and a task bar fits 1920 x 1080 at twice the scale
// (960 x 540 logical); below it the page would show little more than its header.
inline constexpr int windowMinWidth = 800;
inline constexpr int windowMinHeight = 450;

// The interface's origin. Its local storage belongs to it, so neither part may ever change.
inline constexpr char scheme[] = "orvik";
inline const QString host = QStringLiteral("app");

} // namespace orvik::config
