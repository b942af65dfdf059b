/*
 * Makes HID devices out of the sockets found in the device folder. A folder change or enumerate()
 * runs scan(), which starts a connection for a path that is neither pending nor present. The first
 * frame has to be a hello; then the socket and its reader move from the Pending entry into a
 * VirtualHidDevice, which turns later input frames into inputReport. When that socket goes, the
 * device emits gone, and the backend takes it off its list and emits disconnected. Handlers can
 * run inside these signals, so the lists are updated before anything is emitted.
 */
#include "transport/virtual_hid_backend.h"

#include "common/async.h"
#include "transport/transport_log.h"
#include "transport/virtual_wire.h"

#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace orvik {

namespace {
// Long enough for a busy emulator process, short enough that a wedged one does not stall listing.
constexpr int kHelloTimeoutMs = 1000;

// Deletion waits for the event loop because sockets and timers are let go from handlers of their
// own signals, where a plain delete would destroy the sender during its emit. Disconnecting first
// keeps late signals from reaching handlers.
struct DeleteLater {
    void operator()(QObject* o) const {
        if (o) {
            o->disconnect();
            o->deleteLater();
        }
    }
};
using SocketPtr = std::unique_ptr<QLocalSocket, DeleteLater>;
} // namespace

class VirtualHidDevice : public HidDevice {
    Q_OBJECT
public:
    VirtualHidDevice(VirtualDeviceIdentity identity, QString path, SocketPtr socket, wire::FrameReader reader)
        : m_identity(std::move(identity)), m_path(std::move(path)), m_socket(std::move(socket)),
          m_reader(std::move(reader)) {
        connect(m_socket.get(), &QLocalSocket::readyRead, this, [this] {
            m_reader.append(m_socket->readAll());
            drain();
        });
        connect(m_socket.get(), &QLocalSocket::disconnected, this, &VirtualHidDevice::drop);
        connect(m_socket.get(), &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError e) {
            if (e != QLocalSocket::PeerClosedError)
                qCWarning(lcTransport)
                    << "virtual device" << m_path << "socket error:" << m_socket->errorString();
            drop();
        });
    }

    int vendorId() const override { return m_identity.vendorId; }
    int productId() const override { return m_identity.productId; }
    std::optional<QString> productName() const override { return m_identity.productName; }
    std::optional<std::vector<HidCollection>> collections() const override { return m_identity.collections; }
    QString nodePath() const override { return m_path; }
    bool opened() const override { return m_opened; }
    bool present() const { return m_socket != nullptr; }

    // Sends nothing: the socket is connected since the hello, and opening just lets drain() pass
    // reports on. As this is a coroutine, the exceptions reach the caller when it awaits the task.
    QCoro::Task<void> open() override {
        if (!m_socket)
            throw HidError(
                QStringLiteral("cannot open %1: the virtual device is gone").arg(m_path).toStdString());
        if (m_identity.openError)
            throw HidError(
                QStringLiteral("cannot open %1: %2").arg(m_path, *m_identity.openError).toStdString());
        m_opened = true;
        co_return;
    }

    QCoro::Task<void> sendReport(std::uint8_t reportId, Bytes data) override {
        if (!m_socket)
            throw HidError(
                QStringLiteral("cannot write to %1: the virtual device is gone").arg(m_path).toStdString());
        if (!m_opened)
            throw HidError(QStringLiteral("cannot write to %1: not open").arg(m_path).toStdString());
        m_socket->write(wire::encodeOutput(reportId, data));
        m_socket->flush();
        co_return;
    }

    // Frames that came with the hello; at that point nobody has opened the device.
    void drain() {
        // One read can hold several frames or part of one, so this takes what is complete and
        // leaves the rest in the reader. Reports that come before open() are used up, not kept for
        // later.
        while (auto frame = m_reader.next()) {
            if (frame->type != wire::kInput) {
                qCWarning(lcTransport)
                    << "virtual device" << m_path << "sent an unexpected frame" << frame->type;
                drop();
                return;
            }
            if (!m_opened)
                continue; // reports reach opened devices only
            Bytes data(frame->payload.begin(), frame->payload.end());
            Q_EMIT inputReport(data);
            // A slot of inputReport may have led to drop(); the frames still buffered are then
            // left alone.
            if (!m_socket)
                return;
        }
        if (m_reader.failed()) {
            qCWarning(lcTransport) << "virtual device" << m_path << "sent a malformed frame";
            drop();
        }
    }

Q_SIGNALS:
    void gone();

private:
    void drop() {
        if (!m_socket)
            return;
        // Emptied before the signal, so present() is already false in its handlers and a second
        // drop() does nothing: gone comes once at most.
        m_socket.reset();
        Q_EMIT gone();
    }

    VirtualDeviceIdentity m_identity;
    QString m_path;
    SocketPtr m_socket;
    wire::FrameReader m_reader;
    bool m_opened = false;
};

// A connection still waiting for its hello. The map owns it and the signal handlers hold weak
// pointers, so an expired pointer means the attempt is settled.
struct VirtualHidBackend::Pending {
    SocketPtr socket;
    wire::FrameReader reader;
    std::unique_ptr<QTimer, DeleteLater> timeout;
    Completion<> done;
};

VirtualHidBackend::VirtualHidBackend(QString dir)
    : m_dir(dir.isEmpty() ? wire::defaultDeviceDir() : std::move(dir)) {
    QString error;
    if (!wire::ensurePrivateDir(m_dir, &error))
        qCWarning(lcTransport) << "virtual devices unavailable:" << error;
    else if (!m_watcher.addPath(m_dir))
        qCWarning(lcTransport) << "cannot watch" << m_dir << "for virtual devices";
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { scan(); });
    scan();
}

VirtualHidBackend::~VirtualHidBackend() {
    // The map is emptied before the waiters are released, so an enumerate() that resumes here
    // finds nothing pending and does not wait again.
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& [path, p] : pending)
        p->done.resolve();
    for (auto& device : m_present)
        device->disconnect(this);
}

QCoro::Task<std::vector<HidDevicePtr>> VirtualHidBackend::enumerate() {
    QPointer<VirtualHidBackend> self(this);
    scan();
    // Sockets found by this scan count once their hello has arrived (or their time is up).
    while (self && !self->m_pending.empty()) {
        // The completion is copied because finishPending() erases its entry. Timeouts run side by
        // side: two silent sockets found together hold this up for about 1000 ms, not 2000.
        Completion<> next = self->m_pending.begin()->second->done;
        co_await next;
    }
    std::vector<HidDevicePtr> out;
    if (self) {
        for (auto& device : self->m_present)
            out.push_back(device);
    }
    co_return out;
}

void VirtualHidBackend::scan() {
    const QDir dir(m_dir);
    if (!dir.exists())
        return;
    // Qt counts sockets as system files, so QDir::System is what lets them into the list.
    const auto entries =
        dir.entryInfoList({QStringLiteral("*.sock")}, QDir::System | QDir::Files | QDir::Hidden);
    for (const QFileInfo& info : entries) {
        const QString path = info.absoluteFilePath();
        if (m_pending.count(path))
            continue;
        const bool known = std::any_of(m_present.begin(), m_present.end(),
                                       [&](const auto& device) { return device->nodePath() == path; });
        if (!known)
            connectTo(path);
    }
}

void VirtualHidBackend::connectTo(const QString& path) {
    auto pending = std::make_shared<Pending>();
    pending->socket.reset(new QLocalSocket);
    pending->timeout.reset(new QTimer);
    pending->timeout->setSingleShot(true);
    // Entered before connectToServer(), which can report a failure at once; finishPending() needs
    // the entry to be there.
    m_pending.emplace(path, pending);

    QLocalSocket* socket = pending->socket.get();
    // A strong pointer in these handlers would form a cycle from socket to handler to Pending and
    // back, and nothing would be freed.
    std::weak_ptr<Pending> weak = pending;
    // A socket left behind by a process that ended is routine; a peer that speaks wrongly is not.
    auto fail = [this, path, weak](const QString& why, bool badPeer = false) {
        if (weak.expired())
            return;
        if (badPeer)
            qCWarning(lcTransport).noquote() << "virtual device" << path << "skipped:" << why;
        else
            qCDebug(lcTransport) << "virtual device" << path << "not taken:" << why;
        finishPending(path, nullptr);
    };
    connect(socket, &QLocalSocket::errorOccurred, this,
            [fail, socket](QLocalSocket::LocalSocketError) { fail(socket->errorString()); });
    connect(socket, &QLocalSocket::disconnected, this,
            [fail] { fail(QStringLiteral("closed before hello")); });
    connect(pending->timeout.get(), &QTimer::timeout, this,
            [fail] { fail(QStringLiteral("no hello in time")); });
    connect(socket, &QLocalSocket::readyRead, this, [this, path, weak, fail] {
        auto p = weak.lock();
        if (!p)
            return;
        p->reader.append(p->socket->readAll());
        auto frame = p->reader.next();
        if (!frame) {
            if (p->reader.failed())
                fail(QStringLiteral("malformed frame"), true);
            return;
        }
        QString error;
        auto identity =
            frame->type == wire::kHello ? wire::decodeHello(frame->payload, &error) : std::nullopt;
        if (!identity) {
            fail(frame->type == wire::kHello ? error : QStringLiteral("first frame is not a hello"), true);
            return;
        }
        // From here a lost socket concerns the device, so the handshake handlers are detached
        // before the socket changes owner.
        p->socket->disconnect(this);
        auto device = std::make_shared<VirtualHidDevice>(std::move(*identity), path, std::move(p->socket),
                                                         std::move(p->reader));
        // Captured raw: a shared pointer held by the device's own connection would keep it alive
        // for good.
        VirtualHidDevice* raw = device.get();
        connect(raw, &VirtualHidDevice::gone, this, [this, raw] { deviceGone(raw); });
        finishPending(path, device);
        // Bytes read along with the hello raise no new readyRead, so they are drained by hand,
        // after connected has announced the device.
        if (device->present())
            device->drain();
    });
    pending->timeout->start(kHelloTimeoutMs);
    socket->connectToServer(path);
}

void VirtualHidBackend::finishPending(const QString& path, std::shared_ptr<VirtualHidDevice> device) {
    auto it = m_pending.find(path);
    if (it == m_pending.end())
        return;
    // Keeps the entry alive after the erase, as the caller may be a handler of its own socket or
    // timer.
    auto pending = it->second;
    m_pending.erase(it);
    pending->timeout->stop();
    if (device) {
        m_present.push_back(device);
        qCDebug(lcTransport) << "virtual device connected:" << path;
        Q_EMIT connected(device);
    }
    pending->done.resolve();
}

void VirtualHidBackend::deviceGone(VirtualHidDevice* device) {
    auto it =
        std::find_if(m_present.begin(), m_present.end(), [&](const auto& d) { return d.get() == device; });
    if (it == m_present.end())
        return;
    // The list may hold the last reference while the device is still emitting gone.
    std::shared_ptr<VirtualHidDevice> keep = *it;
    m_present.erase(it);
    qCDebug(lcTransport) << "virtual device removed:" << keep->nodePath();
    Q_EMIT disconnected(keep);
}

} // namespace orvik

#include "virtual_hid_backend.moc"
