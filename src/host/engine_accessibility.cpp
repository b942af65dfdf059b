/*
 * Mirrors the accessibility bus's status into Qt's accessibility activation. A local copy of the
 * status is filled by an asynchronous read, updated by change signals and emptied when the service
 * leaves the bus. Each of these ends in apply(), which does nothing until the engine is reported
 * as started and then acts only when the outcome differs from the last one applied.
 */
#include "host/engine_accessibility.h"

#include "host/host_log.h"

#include <QAccessible>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace orvik {

namespace {

constexpr char kBusService[] = "org.a11y.Bus";
constexpr char kBusPath[] = "/org/a11y/bus";
constexpr char kStatusInterface[] = "org.a11y.Status";
constexpr char kEngineSwitch[] = "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY";

bool flag(const QVariantMap& status, const char* name) {
    QVariant value = status.value(QLatin1String(name));
    // The value may come plain or wrapped in one D-Bus variant. A missing name or another type
    // counts as false.
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace

void letEngineFollowAccessibility() {
    // A value the user set stays theirs.
    if (!qEnvironmentVariableIsSet(kEngineSwitch))
        qputenv(kEngineSwitch, "1");
}

bool assistiveTechnologyRunning(const QVariantMap& status) {
    return flag(status, "IsEnabled") || flag(status, "ScreenReaderEnabled");
}

// Only the presence of the variable counts, so even a value of "0" forces accessibility on.
EngineAccessibility::EngineAccessibility(QObject* parent)
    : QObject(parent), m_alwaysOn(qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the status stays empty, and engineStarted() then goes by m_alwaysOn
    // alone.
    if (!bus.isConnected())
        return;
    // The bus's launcher may start after the program, or end and start again.
    auto* watcher = new QDBusServiceWatcher(QLatin1String(kBusService), bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &EngineAccessibility::busRegistered);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &EngineAccessibility::busUnregistered);
    // Subscribed before the first read, so a change in between is not lost. The slot is matched by
    // its text at run time and must follow the declaration of statusChanged().
    bus.connect(QLatin1String(kBusService), QLatin1String(kBusPath),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
                SLOT(statusChanged(QString, QVariantMap, QStringList)));
    readStatus();
}

// A status that arrived earlier was only stored; it takes effect here.
void EngineAccessibility::engineStarted() {
    m_engineStarted = true;
    apply();
}

void EngineAccessibility::readStatus() {
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kBusService), QLatin1String(kBusPath),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("GetAll"));
    call << QLatin1String(kStatusInterface);
    // No assistive technology starts the bus for nobody.
    call.setAutoStartService(false);
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QVariantMap> reply = *done;
        if (reply.isError())
            return; // no bus: nothing reads the tree
        // A full read replaces the whole copy, while a change signal merges into it.
        m_status = reply.value();
        apply();
    });
}

void EngineAccessibility::statusChanged(const QString& interface, const QVariantMap& changed,
                                        const QStringList& invalidated) {
    if (interface != QLatin1String(kStatusInterface))
        return;
    // The signal carries only what changed: if ScreenReaderEnabled alone arrives, the stored
    // IsEnabled must stay.
    for (auto it = changed.begin(); it != changed.end(); ++it)
        m_status.insert(it.key(), it.value());
    // Invalidated properties come without their new values, so everything is read again; the reply
    // calls apply() once more.
    if (!invalidated.isEmpty())
        readStatus();
    apply();
}

void EngineAccessibility::busRegistered() {
    readStatus();
}

void EngineAccessibility::busUnregistered() {
    // Otherwise a stale true would keep the tree on after the service has gone.
    m_status.clear();
    apply();
}

void EngineAccessibility::apply() {
    if (!m_engineStarted)
        return;
    const bool wanted = m_alwaysOn || assistiveTechnologyRunning(m_status);
    // While m_applied is empty it equals neither true nor false, so the first call always goes
    // through, even to switch off an activation Qt made by itself.
    if (m_applied == wanted)
        return;
    m_applied = wanted;
    qCInfo(lcHost) << "web engine accessibility"
                   << (wanted ? "on: an assistive technology runs" : "off: no assistive technology runs")
                   << m_status;
    // Qt hands the activation to its observers, the engine among them.
    QAccessible::setActive(wanted);
}

} // namespace orvik
