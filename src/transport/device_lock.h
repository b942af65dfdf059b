#pragma once

// One process at a time talks to a device: every program that has a device open sees every input
// report, so a second one would take the first one's replies. The lock is advisory, one file per
// device in the per-user runtime folder, and a process that ends, however it ends, gives it up.

#include "data/app_identity.h"

#include <QCoro/QCoroTask>
#include <QLockFile>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace orvik {

class HidDevice;

class DeviceLock {
public:
    struct Holder {
        qint64 pid = 0;
        QString program; // the holder's application name
        QString host;
    };

    // vendor:product and the node path: one device gives one key in every process, and two
    // devices of one kind differ by their node.
    static QString keyFor(int vendorId, int productId, const QString& nodePath);
    static QString keyFor(const HidDevice& device);
    // The lock file of a key.
    static QString pathFor(const QString& key, const QString& runtimeDir = app_identity::runtimeDir());
    // Beside the lock file: rewritten by a program that talked to the device without the lock, so
    // the holder knows to read the device again.
    static QString changeNoticePathFor(const QString& key,
                                       const QString& runtimeDir = app_identity::runtimeDir());

    explicit DeviceLock(const QString& key, const QString& runtimeDir = app_identity::runtimeDir());
    ~DeviceLock(); // gives the lock up, and announces a change when it went ahead without it
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    QString key() const { return m_key; }
    QString path() const;

    // Takes the lock at once, or says no.
    bool tryLock();
    // Keeps trying for up to `wait` while the event loop runs; true once held.
    QCoro::Task<bool> lock(std::chrono::milliseconds wait);
    void unlock();
    bool isLocked() const;
    QString changeNoticePath() const;
    // This process talks to the device although another one holds the lock; when this object
    // goes, the change notice says so.
    void goAheadWithout() { m_wentAhead = true; }
    void announceChange() const;

    // Who holds the lock when another holder does; nothing when it is free or ours.
    std::optional<Holder> holder() const;
    // "orvikctl (pid 4242)", with the host when it is another machine's.
    static QString describe(const Holder& holder);

private:
    QString m_key;
    QString m_runtimeDir;
    std::unique_ptr<QLockFile> m_file;
    bool m_wentAhead = false;
};

} // namespace orvik
