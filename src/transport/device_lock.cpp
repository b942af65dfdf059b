/*
 * Gives one holder at a time a claim on a HID device, through a QLockFile whose name is derived
 * from the device's ids and node path. The usual path is keyFor, then a DeviceLock built from that
 * key, then tryLock or the waiting lock; on failure, holder and describe tell who has it. A caller
 * that proceeds without the lock calls goAheadWithout, and the destructor then rewrites a notice
 * file next to the lock file.
 */
#include "transport/device_lock.h"

#include "transport/hid_platform.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QSaveFile>
#include <QSysInfo>
#include <QUuid>

#include <unistd.h>

namespace orvik {

namespace {

constexpr std::chrono::milliseconds kRetryEvery{20};

QString hex4(int id) {
    // The cast keeps the low 16 bits, so an id the platform does not give, -1, becomes ffff, and
    // 0x1a becomes 001a.
    return QStringLiteral("%1").arg(quint16(id), 4, 16, QLatin1Char('0'));
}

} // namespace

QString DeviceLock::keyFor(int vendorId, int productId, const QString& nodePath) {
    return QStringLiteral("%1:%2:%3").arg(hex4(vendorId), hex4(productId), nodePath);
}

QString DeviceLock::keyFor(const HidDevice& device) {
    return keyFor(device.vendorId(), device.productId(), device.nodePath());
}

QString DeviceLock::pathFor(const QString& key, const QString& runtimeDir) {
    // The ids stay readable for whoever looks into the folder; the node path, which may be long
    // and hold slashes, is folded into a hash.
    const QStringList parts = key.split(QLatin1Char(':'));
    const QString ids = parts.size() >= 2 ? parts[0] + QLatin1Char('-') + parts[1] : QStringLiteral("device");
    // The hash covers the whole key, so two devices with equal ids but different nodes get
    // different files; 16 hex digits keep 64 bits of it.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    return QDir(runtimeDir)
        .filePath(QStringLiteral("%1-%2-device-%3-%4.lock")
                      .arg(app_identity::kAppId)
                      .arg(::getuid())
                      .arg(ids, hash));
}

QString DeviceLock::changeNoticePathFor(const QString& key, const QString& runtimeDir) {
    return pathFor(key, runtimeDir) + QStringLiteral(".changed");
}

DeviceLock::DeviceLock(const QString& key, const QString& runtimeDir)
    : m_key(key), m_runtimeDir(runtimeDir), m_file(std::make_unique<QLockFile>(pathFor(key, runtimeDir))) {
    // The window holds its lock for hours; only a holder that is gone makes a lock stale.
    m_file->setStaleLockTime(0);
}

DeviceLock::~DeviceLock() {
    // A lock obtained after all means no notice. The test must run here, while m_file still
    // exists; its own destruction then releases the lock.
    if (m_wentAhead && !isLocked())
        announceChange();
}

QString DeviceLock::changeNoticePath() const {
    return changeNoticePathFor(m_key, m_runtimeDir);
}

void DeviceLock::announceChange() const {
    // Who, and a fresh id: each notice differs from the one before, so a watcher sees every one.
    QSaveFile file(changeNoticePath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral("%1 %2 %3\n")
                   .arg(QCoreApplication::applicationPid())
                   .arg(QCoreApplication::applicationName())
                   .arg(QUuid::createUuid().toString(QUuid::WithoutBraces))
                   .toUtf8());
    // QSaveFile writes to a temporary file and puts it in place here, so a watcher does not read
    // half a notice.
    file.commit();
}

QString DeviceLock::path() const {
    return m_file->fileName();
}

bool DeviceLock::tryLock() {
    return m_file->isLocked() || m_file->tryLock(0);
}

QCoro::Task<bool> DeviceLock::lock(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!tryLock()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero())
            co_return false;
        // With a wait of 50 ms the tries fall at about 0, 20, 40 and 50 ms. The first comes before
        // any look at the deadline, so a zero wait still tries once.
        co_await QCoro::sleepFor(std::min(left, kRetryEvery));
    }
    co_return true;
}

void DeviceLock::unlock() {
    m_file->unlock();
}

bool DeviceLock::isLocked() const {
    return m_file->isLocked();
}

std::optional<DeviceLock::Holder> DeviceLock::holder() const {
    if (m_file->isLocked())
        return std::nullopt;
    Holder h;
    if (!m_file->getLockInfo(&h.pid, &h.host, &h.program))
        return std::nullopt;
    return h;
}

QString DeviceLock::describe(const Holder& holder) {
    QString text = holder.program.isEmpty() ? QStringLiteral("another program") : holder.program;
    if (holder.pid > 0)
        text += QStringLiteral(" (pid %1)").arg(holder.pid);
    if (!holder.host.isEmpty() && holder.host != QSysInfo::machineHostName())
        text += QStringLiteral(" on %1").arg(holder.host);
    return text;
}

} // namespace orvik
