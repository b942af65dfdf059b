/*
 * Asks the desktop portal over the session bus whether animations are wanted and turns a yes to
 * reduced motion into a Chromium switch in the environment. A worker thread tries the GNOME key,
 * then the KDE one, and the first answer that can be interpreted wins. The result travels through
 * a future, so the caller decides how long to wait; the environment changes only in the separate,
 * last step.
 */
#include "host/desktop_motion.h"

#include "host/host_log.h"

#include <QByteArray>
#include <QString>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace orvik {

namespace {

constexpr const char* kGnomeInterface = "org.gnome.desktop.interface";
constexpr const char* kKdeGlobals = "org.kde.kdeglobals.KDE";
constexpr const char* kReduceFlag = "--force-prefers-reduced-motion";

// The portal's Read wraps its value in a second variant.
QVariant unwrap(QVariant value) {
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

std::optional<QVariant> readPortal(const QString& ns, const QString& key) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << ns << key;
    // A portal that is not running yet is not started for this: the answer would come too late.
    call.setAutoStartService(false);
    // Blocks the calling thread for up to 500 ms, so two unanswered keys can hold the worker for
    // about a second.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return unwrap(reply.arguments().constFirst());
}

} // namespace

std::optional<bool> reducedMotionFrom(const QString& ns, const QString& key, const QVariant& value) {
    bool ok = false;
    // The sense is inverted: enable-animations false gives true here. A value that is not a bool
    // falls through to nullopt.
    if (ns == QLatin1String(kGnomeInterface) && key == QLatin1String("enable-animations") &&
        value.typeId() == QMetaType::Bool)
        return !value.toBool();
    if (ns == QLatin1String(kKdeGlobals) && key == QLatin1String("AnimationDurationFactor")) {
        // A factor of 0 means reduced motion, 0.5 does not; a value that does not convert to a
        // number gives nullopt.
        const double factor = value.toDouble(&ok);
        if (ok)
            return factor <= 0.0;
    }
    return std::nullopt;
}

std::future<std::optional<bool>> readDesktopReducedMotion() {
    // The future of an async launch waits for its thread when destroyed, even if the caller
    // stopped waiting for the answer.
    return std::async(std::launch::async, []() -> std::optional<bool> {
        if (!QDBusConnection::sessionBus().isConnected())
            return std::nullopt;
        const std::pair<const char*, const char*> keys[] = {{kGnomeInterface, "enable-animations"},
                                                            {kKdeGlobals, "AnimationDurationFactor"}};
        for (const auto& [ns, key] : keys) {
            if (const auto value = readPortal(QLatin1String(ns), QLatin1String(key))) {
                if (const auto reduce = reducedMotionFrom(QLatin1String(ns), QLatin1String(key), *value))
                    return reduce;
            }
        }
        return std::nullopt;
    });
}

void applyReducedMotion(bool reduce) {
    if (!reduce)
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Keeps a second call, or a switch the user already set, from adding it twice.
    if (flags.contains(kReduceFlag))
        return;
    qCInfo(lcHost) << "the desktop asks for reduced motion";
    flags += QByteArray(flags.isEmpty() ? "" : " ") + kReduceFlag;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace orvik
