/*
 * Decides at startup whether this process is the running instance or passes its start on to one.
 * claim() tries the lock file first; the holder listens on a local socket, and a process that
 * finds the lock taken sends a short message there through handOver(). Lock path and socket name
 * come from the same key and runtime directory, so both processes meet at the same place. The
 * primary needs a running event loop for secondStart() to fire.
 */
#include "host/single_instance.h"

#include "data/app_identity.h"
#include "host/host_log.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

namespace orvik {

namespace {
constexpr char handOverMessage[] = "show\n";
constexpr int handOverWaitMs = 5000;
} // namespace

SingleInstance::SingleInstance(const QString& key, const QString& runtimeDir, QObject* parent)
    : QObject(parent), m_serverName(app_identity::instanceSocketName(key, runtimeDir)),
      m_lock(app_identity::instanceLockPath(key, runtimeDir)) {
    // Only a dead owner makes the lock stale, never its age.
    m_lock.setStaleLockTime(0);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // The newline ends the message, so if it arrives in pieces only the last one raises
            // the signal.
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // The message content carries nothing we use; any hand-over means "show".
                if (socket->readAll().contains('\n'))
                    Q_EMIT secondStart();
            });
        }
    });
}

SingleInstance::Role SingleInstance::claim() {
    QDeadlineTimer deadline(handOverWaitMs);
    while (true) {
        if (m_lock.tryLock(0)) {
            // Holding the lock means no live primary owns this socket name, so one left behind by
            // a crash can go; on Unix it would make listen() fail.
            QLocalServer::removeServer(m_serverName);
            m_server.setSocketOptions(QLocalServer::UserAccessOption);
            if (!m_server.listen(m_serverName)) {
                m_error = QStringLiteral("cannot listen for second starts: %1").arg(m_server.errorString());
                return Role::Failed;
            }
            qCInfo(lcHost) << "single instance: primary, listening as" << m_serverName;
            return Role::Primary;
        }
        // LockFailedError means another process holds the lock, which is worth waiting out; other
        // errors, such as missing permission, end the claim at once.
        if (m_lock.error() != QLockFile::LockFailedError) {
            m_error = QStringLiteral("cannot create the instance lock %1").arg(m_serverName);
            return Role::Failed;
        }
        if (handOver())
            return Role::HandedOver;
        // Checked after both attempts, so if the old instance quits during the wait, a later round
        // gets the lock and becomes primary.
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("another instance holds the lock but does not answer");
            return Role::Failed;
        }
        // The running instance is between taking the lock and listening, or just quitting.
        QThread::msleep(50);
    }
}

// True means the message was written to the socket, not that the primary has acted on it.
bool SingleInstance::handOver() {
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(handOverMessage);
    if (!socket.waitForBytesWritten(1000))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return true;
}

} // namespace orvik
