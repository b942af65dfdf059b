/*
 * Gates the read-out of the context's mouse behind a per-device lock and watches a notice file for
 * changes made by other programs. The constructor hands acquire() to the context; a run of it
 * builds a new DeviceLock, waits until the lock is taken, and starts the watch before it lets the
 * read-out go ahead. On a disconnect, follow() drops the lock, the watch and the holder's name
 * together. The watcher's signals end in noticeMaybeChanged(), which tells new text from old by
 * m_lastNotice.
 */
#include "state/device_lock_keeper.h"

#include "protocol/mouse_device.h"
#include "state/device_context.h"
#include "state/state_log.h"
#include "transport/device_lock.h"
#include "transport/hid_platform.h"
#include "transport/hid_transport.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <chrono>

namespace orvik {

namespace {

// A file that cannot be opened reads as empty, so a missing notice and an empty one look the same
// to the callers.
QByteArray noticeText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QCoro::Task<bool> refused() {
    co_return false;
}

} // namespace

DeviceLockKeeper::DeviceLockKeeper(DeviceContext& context, QString runtimeDir, QObject* parent)
    : QObject(parent), m_context(context), m_runtimeDir(std::move(runtimeDir)) {
    QPointer<DeviceLockKeeper> self(this);
    // The context keeps this function, so it may be called after the keeper is gone; the guarded
    // pointer then turns the call into a refusal.
    m_context.setReadOutGate([self] { return self ? self->acquire() : refused(); });
    connect(&m_context, &DeviceContext::deviceStatusChanged, this, &DeviceLockKeeper::follow);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &DeviceLockKeeper::noticeMaybeChanged);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &DeviceLockKeeper::noticeMaybeChanged);
}

DeviceLockKeeper::~DeviceLockKeeper() = default;

bool DeviceLockKeeper::held() const {
    return m_lock && m_lock->isLocked();
}

void DeviceLockKeeper::follow(bool connected) {
    if (connected)
        return;
    m_lock.reset();
    m_watcher.removePaths(m_watcher.files() + m_watcher.directories());
    setWaitingFor({});
}

QCoro::Task<bool> DeviceLockKeeper::acquire() {
    const MouseDevicePtr mouse = m_context.connectedMouse();
    if (!mouse)
        co_return false;
    const auto& entry = mouse->api.getHID().entry;
    if (!entry || !entry->_device)
        co_return true; // nothing to lock: a device without a node
    m_lock = std::make_unique<DeviceLock>(DeviceLock::keyFor(*entry->_device), m_runtimeDir);
    QPointer<DeviceLockKeeper> self(this);
    DeviceLock* lock = m_lock.get();
    while (!lock->tryLock()) {
        const auto holder = lock->holder();
        const QString named = holder ? DeviceLock::describe(*holder) : QStringLiteral("?");
        // Logged only when the holder's name differs from the last one, not on each pass of the
        // loop.
        if (named != m_waitingFor)
            qCInfo(lcState).noquote() << "the mouse is in use by" << named << "; waiting for it";
        setWaitingFor(named);
        const bool taken = co_await lock->lock(std::chrono::milliseconds(kRetryMs));
        // The page or the connection may have gone while waiting.
        if (!self || self->m_lock.get() != lock || !self->m_context.connectedMouse())
            co_return false;
        if (taken)
            break;
    }
    setWaitingFor({});
    watchNotices();
    co_return true;
}

void DeviceLockKeeper::setWaitingFor(const QString& holder) {
    if (m_waitingFor == holder)
        return;
    m_waitingFor = holder;
    Q_EMIT waitingForChanged(holder);
}

void DeviceLockKeeper::watchNotices() {
    const QString path = m_lock->changeNoticePath();
    // What the notice says now is the baseline. It was written before the read-out that acquire()
    // is about to allow, so it is not announced; text that differs from it later is.
    m_lastNotice = noticeText(path);
    // The notice may not exist yet: its folder says when it appears.
    m_watcher.addPath(QFileInfo(path).absolutePath());
    if (QFileInfo::exists(path))
        m_watcher.addPath(path);
}

void DeviceLockKeeper::noticeMaybeChanged() {
    if (!m_lock)
        return;
    const QString path = m_lock->changeNoticePath();
    if (QFileInfo::exists(path) && !m_watcher.files().contains(path))
        m_watcher.addPath(path); // a rewrite replaces the file, which drops it from the watch
    const QByteArray text = noticeText(path);
    // The folder watch also fires for other files, and those leave the text equal. Empty text
    // keeps m_lastNotice, so a notice that vanishes and returns unchanged is not announced again.
    if (text.isEmpty() || text == m_lastNotice)
        return;
    m_lastNotice = text;
    qCInfo(lcState) << "another program changed the mouse:" << text.trimmed();
    Q_EMIT changedElsewhere();
}

} // namespace orvik
