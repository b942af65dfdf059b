/*
 * Sends a notice to the desktop's notification server as an asynchronous D-Bus call and reports
 * the outcome through answered(). notify() returns without the reply; a watcher per call picks
 * that up later from the event loop.
 */
#include "host/battery_notifier.h"

#include "data/app_identity.h"
#include "host/host_log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace orvik {

void FreedesktopNotifier::notify(const DesktopNotice& notice) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, QStringLiteral("/org/freedesktop/Notifications"), kService, QStringLiteral("Notify"));
    // The urgency hint has to travel as a D-Bus byte, hence the uchar; a plain int would be sent
    // as a 32-bit integer. 2 is critical, 1 normal.
    const QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.critical ? 2 : 1))},
        {QStringLiteral("desktop-entry"), app_identity::kAppId},
    };
    // Default expiry: the server decides how long a notice stays (a critical one until dismissed).
    call << QStringLiteral("Driver-Orvik") << quint32(0) << QStringLiteral("input-mouse") << notice.title
         << notice.body << QStringList() << hints << qint32(-1);
    // Parented to the notifier, so calls still open when it is destroyed end without an answer.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // Deferred, since the watcher is still emitting this signal.
        w->deleteLater();
        const QDBusPendingReply<quint32> reply = *w;
        if (reply.isError()) {
            qCWarning(lcHost).noquote() << "desktop notification not shown:" << reply.error().message();
            Q_EMIT answered(0);
            return;
        }
        Q_EMIT answered(reply.value());
    });
}

} // namespace orvik
