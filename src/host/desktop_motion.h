#pragma once

#include <QVariant>

#include <future>
#include <optional>

class QString;

namespace orvik {

// Whether the desktop asks for reduced motion. On Linux the web engine does not read the desktop's
// animation setting itself, so the host reads it through the desktop portal (GNOME's
// "enable-animations", KDE's "AnimationDurationFactor") and passes it on as the engine's
// prefers-reduced-motion. Read once, when the program starts.

// A portal setting's answer for reduced motion; nullopt when the key says nothing about it.
std::optional<bool> reducedMotionFrom(const QString& ns, const QString& key, const QVariant& value);

// Starts the reading on a thread of its own (the session bus may be slow to answer); needs the
// application object. The answer is nullopt without a portal, a session bus or a setting.
std::future<std::optional<bool>> readDesktopReducedMotion();

// Adds the engine's reduced-motion switch; call before the web engine starts.
void applyReducedMotion(bool reduce);

} // namespace orvik
