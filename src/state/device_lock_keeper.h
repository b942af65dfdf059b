#pragma once

// The window's side of the per-device lock: taken for the context's mouse before its read-out
// and held while it is connected. While another program holds it the read-out waits, trying
// again, and says who holds it; a program that went ahead without it announces that it may have
// changed the mouse, and the keeper passes that on so the mouse is read again before a write.

#include "data/app_identity.h"

#include <QCoro/QCoroTask>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <memory>

namespace orvik {

class DeviceContext;
class DeviceLock;

class DeviceLockKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryMs = 250;

    // Becomes the context's read-out gate.
    explicit DeviceLockKeeper(DeviceContext& context, QString runtimeDir = app_identity::runtimeDir(),
                              QObject* parent = nullptr);
    ~DeviceLockKeeper() override;

    bool held() const;
    // Who holds the lock while the read-out waits for it ("orvikctl (pid 4242)", "?" when the lock
    // file does not say); empty otherwise.
    QString waitingFor() const { return m_waitingFor; }

Q_SIGNALS:
    void waitingForChanged(const QString& holder);
    // Another program talked to the mouse without the lock and may have changed it.
    void changedElsewhere();

private:
    QCoro::Task<bool> acquire();
    void follow(bool connected);
    void setWaitingFor(const QString& holder);
    void watchNotices();
    void noticeMaybeChanged();

    DeviceContext& m_context;
    QString m_runtimeDir;
    std::unique_ptr<DeviceLock> m_lock;
    QString m_waitingFor;
    QFileSystemWatcher m_watcher;
    QByteArray m_lastNotice;
};

} // namespace orvik
