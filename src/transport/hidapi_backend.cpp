/*
 * Lists, opens and drives hidraw nodes through hidapi and turns udev events into connected and
 * disconnected signals. Listing and opening go through a one-thread pool shared with the devices;
 * an opened device adds a reader thread, and each write a detached thread. Results return to the
 * event loop by co_await or queued calls, so m_present is changed there only. That list holds the
 * device objects that count as plugged in: enumerate() replaces it as a whole, while deviceAdded()
 * and deviceRemoved() change single entries. An object taken out is first marked gone, then
 * announced.
 */
#include "transport/hidapi_backend.h"

#include "common/async.h"
#include "transport/transport_log.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <hidapi/hidapi.h>
#include <libudev.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvik {

namespace {

// The same limit a command has for its reply.
constexpr int kWriteLimitMs = 500;

QString wide(const wchar_t* s) {
    return s ? QString::fromWCharArray(s) : QString();
}

// udevd leaves its control socket behind when it stops, so only a connection tells; a refusal
// for want of rights means it is there.
bool udevdRunning() {
    // Without a socket nothing can be tested, so the usual case, a running udevd, is assumed.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct is zeroed and one byte is held back, so the path stays terminated.
    std::strncpy(address.sun_path, "/run/udev/control", sizeof address.sun_path - 1);
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Kept before close(), which may overwrite errno.
    const int error = errno;
    ::close(fd);
    // EACCES thus counts as running, while a leftover socket file without a listener
    // (ECONNREFUSED) and a missing one (ENOENT) do not.
    return result == 0 || (error != ECONNREFUSED && error != ENOENT);
}

QString permissionProblem(const QString& node) {
    return QStringLiteral("cannot open %1 for reading and writing: install the udev rule %2 "
                          "(cmake --install), then plug the mouse in again")
        .arg(node, QLatin1String(kUdevRuleName));
}

// Runs in the backend's pool.
std::vector<HidapiBackend::Info> listInfos(const QByteArray& onlyPath) {
    std::vector<HidapiBackend::Info> out;
    // Zero for both ids matches every device; a single path can only be picked out in the loop.
    hid_device_info* all = hid_enumerate(0, 0);
    for (hid_device_info* i = all; i; i = i->next) {
        if (!i->path || (!onlyPath.isEmpty() && onlyPath != i->path))
            continue;
        // Entries of one path are folded together: three entries for /dev/hidraw0 with usages 1/2,
        // 1/6 and 12/1 give one Info with three collections. The names and ids come from the first
        // of them.
        auto it =
            std::find_if(out.begin(), out.end(), [&](const auto& info) { return info.path == i->path; });
        if (it == out.end()) {
            HidapiBackend::Info info;
            info.path = i->path;
            info.vendorId = i->vendor_id;
            info.productId = i->product_id;
            if (i->product_string)
                info.productName = wide(i->product_string);
            out.push_back(std::move(info));
            // push_back may have moved the elements, so the iterator is taken anew.
            it = out.end() - 1;
        }
        // hidapi gives usage page 0 when it could not read the report descriptor.
        if (i->usage_page != 0 || i->usage != 0) {
            // Created only now, so that "unknown" (unset) stays distinct from a list;
            // matchesFilters() lets an unset one pass no filter.
            if (!it->collections)
                it->collections.emplace();
            it->collections->push_back({i->usage_page, i->usage});
        }
    }
    hid_free_enumeration(all);
    return out;
}

} // namespace

// One hidraw node. m_gone is never cleared: a node that comes back gets a new object, even if
// someone still holds this one. Code that runs after a co_await must not touch members without
// knowing that the object still exists.
class HidapiDevice : public HidDevice {
    Q_OBJECT
public:
    HidapiDevice(HidapiBackend::Info info, std::shared_ptr<QThreadPool> pool)
        : m_info(std::move(info)), m_pool(std::move(pool)) {}
    ~HidapiDevice() override { m_io.reset(); }

    int vendorId() const override { return m_info.vendorId; }
    int productId() const override { return m_info.productId; }
    std::optional<QString> productName() const override { return m_info.productName; }
    std::optional<std::vector<HidCollection>> collections() const override { return m_info.collections; }
    QString nodePath() const override { return QString::fromLocal8Bit(m_info.path); }
    bool opened() const override { return m_io != nullptr; }
    bool gone() const { return m_gone; }
    const QByteArray& path() const { return m_info.path; }

    // An open device has proved its access, so only a closed one has its node checked.
    QString accessProblem() const override {
        if (m_io)
            return {};
        return ::access(m_info.path.constData(), R_OK | W_OK) == 0 ? QString()
                                                                   : permissionProblem(nodePath());
    }

    // Stopping ends the reader loop without waiting for it. The handles stay open and opened()
    // stays true, but sendReport() tests m_gone first and refuses.
    void markGone() {
        m_gone = true;
        if (m_io)
            m_io->stop = true;
    }

    QCoro::Task<void> open() override {
        if (m_io)
            co_return;
        if (m_gone)
            throw HidError(
                QStringLiteral("cannot open %1: the device is gone").arg(nodePath()).toStdString());
        // The device may be destroyed while the open runs in the pool, so the path is copied and
        // self is checked before members are used again.
        QPointer<HidapiDevice> self(this);
        const QByteArray path = m_info.path;
        struct Opened {
            hid_device* reader = nullptr;
            hid_device* writer = nullptr;
            int error = 0;
            QString message;
        };
        // Reading and writing get a handle each: hidapi keeps per-handle state that two threads
        // must not share.
        const auto openBoth = [path] {
            // Both handles or neither: if the second open fails, the first is closed again. errno
            // is read before hid_error() and hid_close() can change it.
            Opened o;
            o.reader = hid_open_path(path.constData());
            if (o.reader)
                o.writer = hid_open_path(path.constData());
            if (!o.writer) {
                o.error = errno;
                o.message = wide(hid_error(nullptr));
                if (o.reader)
                    hid_close(o.reader);
                o.reader = nullptr;
            }
            return o;
        };
        // The pool has one thread, so an open waits for a listing in progress and the other way
        // round.
        Opened r = co_await QtConcurrent::run(m_pool.get(), openBoth);
        if (!r.writer) {
            const QString node = QString::fromLocal8Bit(path);
            // Counts as a permission problem when errno says so or when access() refuses the node,
            // whatever errno holds.
            if (r.error == EACCES || r.error == EPERM || ::access(path.constData(), R_OK | W_OK) != 0)
                throw HidError(permissionProblem(node).toStdString());
            throw HidError(QStringLiteral("cannot open %1: %2")
                               .arg(node, r.message.isEmpty() ? QString::fromLocal8Bit(std::strerror(r.error))
                                                              : r.message)
                               .toStdString());
        }
        // Owns both handles from here on, so they are closed on each way out, including the early
        // return below.
        auto io = std::make_shared<Io>(r.reader, r.writer);
        if (!self) // closed again by the Io
            co_return;
        self->m_io = io;
        self->startReader(io.get());
    }

    QCoro::Task<void> sendReport(std::uint8_t reportId, Bytes data) override {
        if (m_gone)
            throw HidError(
                QStringLiteral("cannot write to %1: the device is gone").arg(nodePath()).toStdString());
        if (!m_io)
            throw HidError(QStringLiteral("cannot write to %1: not open").arg(nodePath()).toStdString());
        // The coroutine and the write thread each hold the Io, so the writer handle stays open
        // until hid_write() has returned, even if the device object is gone by then.
        auto io = m_io;
        const QString node = nodePath();
        // hidraw writes block while the device refuses the report, and hidapi cannot cancel one.
        // Each write runs on a thread of its own under the reply limit, so a stuck device holds up
        // neither listing nor the event loop; its next write is refused while one is still stuck.
        if (io->writing.exchange(true))
            throw HidError(QStringLiteral("writing to %1 failed: an earlier write has not finished")
                               .arg(node)
                               .toStdString());
        // hidapi takes the report id as the first byte: id 0 with 64 data bytes makes a buffer of
        // 65.
        Bytes buffer;
        buffer.reserve(data.size() + 1);
        buffer.push_back(reportId);
        buffer.insert(buffer.end(), data.begin(), data.end());
        // Shared by the write thread and the timer. A null string means written, any other string
        // is the reason for the failure. Both get to resolve it in the end, so it has to bear a
        // second call.
        Completion<QString> written;
        // The result is posted to the application object, not to this device, so that the waiting
        // coroutine is resumed even when the device has been destroyed.
        QObject* home = QCoreApplication::instance();
        std::thread([io, buffer = std::move(buffer), written, home]() mutable {
            const QString error = hid_write(io->writer, buffer.data(), buffer.size()) < 0
                                      ? wide(hid_error(io->writer))
                                      : QString();
            // Cleared before the result is posted, so a caller can write again as soon as its wait
            // ends. After a timeout it stays set until the blocked call returns.
            io->writing = false;
            if (home)
                QMetaObject::invokeMethod(
                    home, [written, error]() mutable { written.resolve(error); }, Qt::QueuedConnection);
        }).detach();
        QTimer::singleShot(kWriteLimitMs, home, [written, node]() mutable {
            written.resolve(QStringLiteral("no answer within %1 ms").arg(kWriteLimitMs));
        });
        const QString error = co_await written;
        if (!error.isNull())
            throw HidError(QStringLiteral("writing to %1 failed: %2").arg(node, error).toStdString());
    }

Q_SIGNALS:
    void lost(); // reading failed: the node is gone

private:
    // What one successful open owns: two handles, the reader thread and the flags shared between
    // threads.
    struct Io {
        Io(hid_device* r, hid_device* w) : reader(r), writer(w) {}
        ~Io() {
            // The order matters: the reader must have left hid_read_timeout() before its handle is
            // closed. The join can take as long as one read timeout, 100 ms.
            stop = true;
            if (thread.joinable())
                thread.join();
            hid_close(reader);
            hid_close(writer);
        }
        hid_device* reader;
        hid_device* writer;
        std::atomic<bool> stop{false};
        std::atomic<bool> writing{false};
        std::thread thread;
    };

    void startReader(Io* io) {
        HidapiDevice* device = this;
        const QString node = nodePath();
        // The thread gets a plain pointer on purpose: a shared_ptr would keep the Io alive from
        // inside, and the last release could make the thread join itself.
        io->thread = std::thread([io, device, node] {
            unsigned char buf[256];
            while (!io->stop) {
                // Short enough that closing never waits long.
                const int n = hid_read_timeout(io->reader, buf, sizeof buf, 100);
                if (n < 0) {
                    // hidraw fails a read for good once the device is gone (ENODEV, a hang-up).
                    const QString why = wide(hid_error(io->reader));
                    // Passes the failure to the event loop, where the backend's handler for lost()
                    // treats it as a removal.
                    QMetaObject::invokeMethod(
                        device,
                        [device, node, why] {
                            qCWarning(lcTransport) << "reading" << node << "failed:" << why;
                            Q_EMIT device->lost();
                        },
                        Qt::QueuedConnection);
                    return;
                }
                // Zero means that the timeout passed without a report; the loop then looks at stop
                // again.
                if (n == 0)
                    continue;
                // A copy, because the next read reuses buf before the queued call runs. Calls
                // still queued when the device is destroyed are dropped, as it is their context
                // object.
                Bytes data(buf, buf + n);
                QMetaObject::invokeMethod(
                    device, [device, data] { Q_EMIT device->inputReport(data); }, Qt::QueuedConnection);
            }
        });
    }

    HidapiBackend::Info m_info;
    // Shared, so that a device which outlives the backend still has a pool to open in.
    std::shared_ptr<QThreadPool> m_pool;
    std::shared_ptr<Io> m_io;
    bool m_gone = false;
};

HidapiBackend::HidapiBackend() : m_pool(std::make_shared<QThreadPool>()) {
    m_pool->setMaxThreadCount(1);
    if (hid_init() != 0)
        qCWarning(lcTransport) << "hidapi failed to start:" << wide(hid_error(nullptr));

    m_udev = udev_new();
    if (m_udev) {
        // udevd relays the kernel's events once its rules have run (node permissions set). Without
        // it the "udev" source stays silent for good, so listen to the kernel itself instead.
        const char* source = "udev";
        if (!udevdRunning()) {
            source = "kernel";
            qCWarning(lcTransport) << "udevd is not running: hot-plug follows the kernel's own events, "
                                      "and new hidraw nodes keep the kernel's permissions";
        }
        m_monitor = udev_monitor_new_from_netlink(m_udev, source);
    }
    // The filter is set before receiving starts, so that events of other subsystems do not queue
    // up.
    if (m_monitor && udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) >= 0 &&
        udev_monitor_enable_receiving(m_monitor) >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &HidapiBackend::onUdevEvent);
    } else {
        qCWarning(lcTransport) << "no udev monitor: hidraw devices plugged in later are not seen";
    }
}

HidapiBackend::~HidapiBackend() {
    // The notifier watches the monitor's descriptor, so it goes before the monitor that closes it.
    m_notifier.reset();
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
    // Others may still hold these devices; their lost() must no longer reach this object.
    for (auto& device : m_present)
        device->disconnect(this);
    m_pool->waitForDone();
}

std::shared_ptr<HidapiDevice> HidapiBackend::findPresent(const QByteArray& path) const {
    auto it =
        std::find_if(m_present.begin(), m_present.end(), [&](const auto& d) { return d->path() == path; });
    return it == m_present.end() ? nullptr : *it;
}

std::shared_ptr<HidapiDevice> HidapiBackend::makeDevice(const Info& info) {
    // Only creates and connects the device; the caller puts it into m_present.
    auto device = std::make_shared<HidapiDevice>(info, m_pool);
    // A failed read is the one sign of a removal that udev did not announce.
    connect(device.get(), &HidapiDevice::lost, this, [this, lost = device.get()] {
        // Compared by object, not only by path: a late lost() of an old device must not remove a
        // new one on the same node. The capture is a plain pointer because a shared_ptr stored in
        // the device's own connection would keep it alive for good.
        if (auto present = findPresent(lost->path()); present.get() == lost)
            deviceRemoved(lost->path());
    });
    return device;
}

QCoro::Task<std::vector<HidDevicePtr>> HidapiBackend::enumerate() {
    QPointer<HidapiBackend> self(this);
    auto infos = co_await QtConcurrent::run(m_pool.get(), [] { return listInfos({}); });
    std::vector<HidDevicePtr> out;
    if (!self)
        co_return out;
    std::vector<std::shared_ptr<HidapiDevice>> next;
    for (const auto& info : infos) {
        // The same path with the same ids keeps its object, and with it the open handles and
        // connections. If /dev/hidraw3 was 1:2 and is now 1:3, the node name was reused: a new
        // object is made and the old one is reported as disconnected below.
        auto known = self->findPresent(info.path);
        if (!known || known->vendorId() != info.vendorId || known->productId() != info.productId)
            known = self->makeDevice(info);
        next.push_back(known);
        out.push_back(known);
    }
    // Gone without a udev event (no monitor): still a removal.
    auto previous = std::move(self->m_present);
    // Replaced before any signal goes out, so that listeners already meet the new list.
    self->m_present = std::move(next);
    for (auto& device : previous) {
        if (std::find(self->m_present.begin(), self->m_present.end(), device) == self->m_present.end()) {
            device->markGone();
            Q_EMIT self->disconnected(device);
        }
    }
    co_return out;
}

void HidapiBackend::onUdevEvent() {
    // Takes one event per activation; the notifier fires again while more are waiting.
    udev_device* dev = udev_monitor_receive_device(m_monitor);
    if (!dev)
        return;
    // Action and node belong to dev, so both are copied before the unref. Actions other than add
    // and remove are ignored.
    const QByteArray action = udev_device_get_action(dev);
    const char* node = udev_device_get_devnode(dev);
    const QByteArray path = node ? QByteArray(node) : QByteArray();
    udev_device_unref(dev);
    if (path.isEmpty())
        return;
    if (action == "add")
        startDetached(deviceAdded(path), "adding a hidraw device");
    else if (action == "remove")
        deviceRemoved(path);
}

// node is taken by value because the coroutine goes on after its caller has returned.
QCoro::Task<void> HidapiBackend::deviceAdded(QByteArray node) {
    QPointer<HidapiBackend> self(this);
    const auto listNode = [node] { return listInfos(node); };
    auto infos = co_await QtConcurrent::run(m_pool.get(), listNode);
    // The node may have vanished again (empty list), or enumerate() may have listed it meanwhile;
    // then it is already known and connected() is not emitted.
    if (!self || infos.empty() || self->findPresent(node))
        co_return;
    auto device = self->makeDevice(infos.front());
    self->m_present.push_back(device);
    qCDebug(lcTransport) << "hidraw device connected:" << node;
    Q_EMIT self->connected(device);
}

void HidapiBackend::deviceRemoved(const QByteArray& node) {
    // This reference keeps the device alive past the erase, which matters for node too: the lost()
    // handler passes the path stored inside the device. A removal reported twice, by udev and by a
    // failed read, finds nothing the second time.
    auto device = findPresent(node);
    if (!device)
        return;
    m_present.erase(std::find(m_present.begin(), m_present.end(), device));
    device->markGone();
    qCDebug(lcTransport) << "hidraw device removed:" << node;
    Q_EMIT disconnected(device);
}

} // namespace orvik

#include "hidapi_backend.moc"
