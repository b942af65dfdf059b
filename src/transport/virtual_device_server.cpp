/*
 * Presents a virtual HID device on a local socket: start() listens, greets each host with the
 * device's identity and turns its output frames into outputReport(), while sendInputReport() sends
 * to all connected hosts. The hosts list owns the state of each connection; the slots hold only
 * weak pointers to it, because a listener may call stop() in the middle of a slot. start() does
 * nothing while running, and stop() nothing while stopped.
 */
#include "transport/virtual_device_server.h"

#include "transport/transport_log.h"
#include "transport/virtual_wire.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QUuid>

namespace orvik {

struct VirtualDeviceServer::Private {
    struct Host {
        QPointer<QLocalSocket> socket;
        // Kept per connection, since a frame may arrive in pieces over several readyRead signals.
        wire::FrameReader reader;
    };

    VirtualDeviceIdentity identity;
    QString dir;
    QString path;
    std::unique_ptr<QLocalServer> server;
    std::vector<std::shared_ptr<Host>> hosts;
};

VirtualDeviceServer::VirtualDeviceServer(VirtualDeviceIdentity identity, QString socketDir, QObject* parent)
    : DeviceEndpoint(parent), d(std::make_unique<Private>()) {
    d->identity = std::move(identity);
    d->dir = socketDir.isEmpty() ? defaultDeviceDir() : std::move(socketDir);
}

VirtualDeviceServer::~VirtualDeviceServer() {
    stop();
}

QString VirtualDeviceServer::defaultDeviceDir() {
    return wire::defaultDeviceDir();
}

bool VirtualDeviceServer::isRunning() const {
    return d->server != nullptr;
}
QString VirtualDeviceServer::socketPath() const {
    return d->path;
}

bool VirtualDeviceServer::start(QString* error) {
    if (d->server)
        return true;
    if (!wire::ensurePrivateDir(d->dir, error))
        return false;
    // Ids 4660 and 255 give "1234-00ff-", then 12 random hex digits and ".sock", so two devices
    // with the same ids do not share a path.
    const QString name = QStringLiteral("%1-%2-%3.sock")
                             .arg(quint16(d->identity.vendorId), 4, 16, QLatin1Char('0'))
                             .arg(quint16(d->identity.productId), 4, 16, QLatin1Char('0'))
                             .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    d->path = QDir(d->dir).filePath(name);
    auto server = std::make_unique<QLocalServer>();
    // Must be set before listen(), which creates the socket with these rights.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(d->path)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(d->path, server->errorString());
        d->path.clear();
        return false;
    }
    connect(server.get(), &QLocalServer::newConnection, this, [this] {
        while (d->server && d->server->hasPendingConnections()) {
            QLocalSocket* socket = d->server->nextPendingConnection();
            // The socket starts as a child of the server; without a parent it is not deleted along
            // with it, and deleteLater() disposes of it instead.
            socket->setParent(nullptr);
            auto host = std::make_shared<Private::Host>();
            host->socket = socket;
            std::weak_ptr<Private::Host> weak = host;
            d->hosts.push_back(std::move(host));
            connect(socket, &QLocalSocket::readyRead, this, [this, weak] {
                auto raw = weak.lock(); // a listener may stop the server while we read
                if (!raw || !raw->socket)
                    return;
                raw->reader.append(raw->socket->readAll());
                while (auto frame = raw->reader.next()) {
                    // The first payload byte is the report id, so an empty payload cannot be a
                    // report. Such frames are skipped and the connection stays, unlike a framing
                    // error, which ends it.
                    if (frame->type != wire::kOutput || frame->payload.isEmpty()) {
                        qCWarning(lcTransport)
                            << "virtual device: unexpected frame" << frame->type << "from host";
                        continue;
                    }
                    const auto reportId = std::uint8_t(frame->payload[0]);
                    Bytes data(frame->payload.begin() + 1, frame->payload.end());
                    Q_EMIT outputReport(reportId, data);
                }
                if (raw->reader.failed() && raw->socket) {
                    qCWarning(lcTransport) << "virtual device: bad frame from host, closing";
                    raw->socket->abort();
                }
            });
            connect(socket, &QLocalSocket::disconnected, this, [this, weak] {
                auto raw = weak.lock();
                // The entry is erased before the signal, and the loop is left right after it: the
                // iterator is no longer valid, and a listener may change the list.
                for (auto it = d->hosts.begin(); it != d->hosts.end(); ++it) {
                    if (*it == raw) {
                        if (raw->socket)
                            raw->socket->deleteLater();
                        d->hosts.erase(it);
                        Q_EMIT hostDisconnected();
                        return;
                    }
                }
            });
            // Written before hostConnected(), so that a report sent by a listener comes after the
            // greeting.
            socket->write(wire::encodeHello(d->identity));
            socket->flush();
            Q_EMIT hostConnected();
        }
    });
    d->server = std::move(server);
    return true;
}

void VirtualDeviceServer::stop() {
    if (!d->server)
        return;
    // Moved out first, so that isRunning() is already false and a nested stop() returns at once.
    auto server = std::move(d->server);
    server->close();
    QFile::remove(d->path);
    auto hosts = std::move(d->hosts);
    d->hosts.clear();
    for (auto& host : hosts) {
        if (host->socket) {
            // Disconnected before abort(), which would otherwise run the disconnected slot;
            // stopping therefore emits no hostDisconnected().
            host->socket->disconnect(this);
            host->socket->abort();
            host->socket->deleteLater();
        }
    }
}

bool VirtualDeviceServer::canSend(std::size_t size, QString* why) const {
    if (size <= wire::kMaxFramePayload)
        return true;
    if (why)
        *why = QStringLiteral("a report takes at most %1 bytes").arg(wire::kMaxFramePayload);
    return false;
}

void VirtualDeviceServer::sendInputReport(const Bytes& data) {
    const QByteArray frame = wire::encodeFrame(wire::kInput, data);
    // Iterates over a copy, because a socket that drops while being written to may remove its
    // entry from d->hosts.
    const auto hosts = d->hosts;
    for (const auto& host : hosts) {
        if (host->socket && host->socket->state() == QLocalSocket::ConnectedState) {
            host->socket->write(frame);
            host->socket->flush();
        }
    }
}

} // namespace orvik
