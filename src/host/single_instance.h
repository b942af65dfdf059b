#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <memory>

namespace orvik {

// One running instance per application id and user: a lock file says who runs, a local socket
// carries the hand-over from a second start.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { Primary, HandedOver, Failed };

    // key: the application id; runtimeDir: where the lock lives (per user).
    SingleInstance(const QString& key, const QString& runtimeDir, QObject* parent = nullptr);

    // Claims the lock or hands over to the running instance. Blocks for at most a few seconds
    // while a starting primary is not yet listening.
    Role claim();
    QString error() const { return m_error; }

Q_SIGNALS:
    void secondStart();

private:
    bool handOver();

    QString m_serverName;
    QLockFile m_lock;
    QLocalServer m_server;
    QString m_error;
};

} // namespace orvik
