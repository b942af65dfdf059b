/*
 * Shows a virtual mouse to the Linux kernel as a pair of uhid devices and carries configuration
 * reports both ways. An endpoint opens two uhid files, wraps each in a device object and registers
 * the pointer first, then the configuration interface; stopping unregisters them in reverse and
 * keeps the files for the next start. A socket notifier drains kernel events, and output reports
 * climb from the configuration device through a signal to the endpoint's own signal, while replies
 * go down as input events. The events are handled on the Qt event loop, so the loop has to run
 * before the kernel can finish binding a device or get an answer to a report request.
 */
#include "uhid_device.h"

#include "virtual_mouse_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/uhid.h>
#include <unistd.h>

namespace orvik {

namespace {

constexpr const char* kUhidPath = "/dev/uhid";
// Must agree with the report count of 0x40 in kConfigDescriptor; here it only decides when
// sendInputReport logs that a report is short.
constexpr std::size_t kReportBytes = 64; // the configuration interface's input and output reports

// Boot-mouse-like: five buttons, X, Y and wheel as relative bytes.
const Bytes kPointerDescriptor{
    0x05, 0x01, // usage page: generic desktop
    0x09, 0x02, // usage: mouse
    0xA1, 0x01, // collection: application
    0x09, 0x01, //   usage: pointer
    0xA1, 0x00, //   collection: physical
    0x05, 0x09, //     usage page: buttons
    0x19, 0x01, //     usage minimum: 1
    0x29, 0x05, //     usage maximum: 5
    0x15, 0x00, //     logical minimum: 0
    0x25, 0x01, //     logical maximum: 1
    0x95, 0x05, //     report count: 5
    0x75, 0x01, //     report size: 1
    0x81, 0x02, //     input: data, variable, absolute
    0x95, 0x01, //     report count: 1
    0x75, 0x03, //     report size: 3
    0x81, 0x01, //     input: constant (padding)
    0x05, 0x01, //     usage page: generic desktop
    0x09, 0x30, //     usage: X
    0x09, 0x31, //     usage: Y
    0x09, 0x38, //     usage: wheel
    0x15, 0x81, //     logical minimum: -127
    0x25, 0x7F, //     logical maximum: 127
    0x75, 0x08, //     report size: 8
    0x95, 0x03, //     report count: 3
    0x81, 0x06, //     input: data, variable, relative
    0xC0,       //   end collection
    0xC0,       // end collection
};

// The configuration collection: 64 bytes each way.
const Bytes kConfigDescriptor{
    0x06, 0x01, 0xFF, // usage page: vendor 0xFF01
    0x09, 0x10,       // usage: 0x10
    0xA1, 0x01,       // collection: application
    0x15, 0x00,       //   logical minimum: 0
    0x26, 0xFF, 0x00, //   logical maximum: 255
    0x75, 0x08,       //   report size: 8
    0x95, 0x40,       //   report count: 64
    0x09, 0x01,       //   usage: 1
    0x81, 0x02,       //   input: data, variable, absolute
    0x95, 0x40,       //   report count: 64
    0x09, 0x02,       //   usage: 2
    0x91, 0x02,       //   output: data, variable, absolute
    0xC0,             // end collection
};

// Names for the log; handle() asks only for the four lifecycle events, so the default is just a
// fallback.
const char* eventName(std::uint32_t type) {
    switch (type) {
    case UHID_START:
        return "start";
    case UHID_STOP:
        return "stop";
    case UHID_OPEN:
        return "open";
    case UHID_CLOSE:
        return "close";
    default:
        return "event";
    }
}

// Zeroed: the kernel takes every byte of an event.
std::unique_ptr<uhid_event> makeEvent(std::uint32_t type) {
    // On the heap because the union holds descriptor and data buffers of several kilobytes.
    auto event = std::make_unique<uhid_event>();
    event->type = type;
    return event;
}

// Copies at most capacity - 1 bytes and adds no terminator itself: the zeroed event supplies it. A
// 70-byte phys in a 64-byte field keeps its first 63 bytes.
void copyString(std::uint8_t* to, std::size_t capacity, const QByteArray& from) {
    std::memcpy(to, from.constData(), std::min<std::size_t>(capacity - 1, from.size()));
}

} // namespace

// Takes over fd and starts listening, but registers nothing with the kernel until create(). The
// existing file flags are read first so that adding O_NONBLOCK keeps them.
UhidDevice::UhidDevice(int fd, UhidDescription description, QObject* parent)
    : QObject(parent), m_fd(fd), m_description(std::move(description)) {
    // Every readable event is drained in one go; the loop must end when there are none.
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &UhidDevice::readEvents);
}

// The order matters: destroy() still writes to the file, and the notifier has to go before the
// descriptor it watches is closed.
UhidDevice::~UhidDevice() {
    destroy();
    m_notifier.reset();
    ::close(m_fd);
}

bool UhidDevice::write(const uhid_event& event, QString* error) {
    // One write carries one event, and the full structure is sent whatever the type, so anything
    // less than its size counts as a failure.
    const ssize_t n = ::write(m_fd, &event, sizeof event);
    if (n == static_cast<ssize_t>(sizeof event))
        return true;
    // errno says something only when write returned -1; a short count gets a text of its own.
    const QString why = n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("short write");
    // A caller that passes error gets the text and nothing is logged; without it the failure goes
    // to the log, which is how destroy(), sendInput() and the report replies show theirs.
    if (error)
        *error = QStringLiteral("%1: %2").arg(QLatin1String(kUhidPath), why);
    else
        qCWarning(lcVirtualMouse) << "uhid" << m_description.phys << "event" << event.type
                                  << "not taken:" << why;
    return false;
}

// Registers the device, or does nothing if it is already registered. It can follow destroy() on
// the same file, which is how the endpoint restarts.
bool UhidDevice::create(QString* error) {
    if (m_created)
        return true;
    // Checked before the copy below, since rd_data is a fixed array of this size.
    if (m_description.reportDescriptor.size() > HID_MAX_DESCRIPTOR_SIZE) {
        if (error)
            *error = QStringLiteral("report descriptor too long for uhid");
        return false;
    }
    auto event = makeEvent(UHID_CREATE2);
    auto& req = event->u.create2;
    copyString(req.name, sizeof req.name, m_description.name);
    copyString(req.phys, sizeof req.phys, m_description.phys);
    copyString(req.uniq, sizeof req.uniq, m_description.uniq);
    req.rd_size = static_cast<std::uint16_t>(m_description.reportDescriptor.size());
    std::copy(m_description.reportDescriptor.begin(), m_description.reportDescriptor.end(), req.rd_data);
    req.bus = BUS_USB;
    req.vendor = static_cast<std::uint32_t>(m_description.vendorId);
    req.product = static_cast<std::uint32_t>(m_description.productId);
    if (!write(*event, error))
        return false;
    // Set only after the kernel took the event, so a failed create() can be tried again and
    // destroy() has nothing to undo.
    m_created = true;
    qCDebug(lcVirtualMouse) << "uhid: created" << m_description.phys;
    return true;
}

void UhidDevice::destroy() {
    if (!m_created)
        return;
    // Cleared before the write, so the object counts as gone and sendInput() stays quiet even if
    // the kernel refuses the event.
    m_created = false;
    auto event = makeEvent(UHID_DESTROY);
    write(*event);
    qCDebug(lcVirtualMouse) << "uhid: destroyed" << m_description.phys;
}

void UhidDevice::sendInput(std::span<const std::uint8_t> data) {
    if (!m_created)
        return;
    // The upper limit protects the fixed data array that the report is copied into below.
    if (data.empty() || data.size() > UHID_DATA_MAX) {
        qCWarning(lcVirtualMouse) << "uhid: an input report of" << data.size() << "bytes cannot go out";
        return;
    }
    auto event = makeEvent(UHID_INPUT2);
    event->u.input2.size = static_cast<std::uint16_t>(data.size());
    std::copy(data.begin(), data.end(), event->u.input2.data);
    write(*event);
}

// Reads one event per pass until the file has no more, then returns to the event loop.
void UhidDevice::readEvents() {
    auto event = std::make_unique<uhid_event>();
    for (;;) {
        // The buffer is reused, so without this a short event would show leftovers of the one
        // before it.
        std::memset(event.get(), 0, sizeof *event);
        const ssize_t n = ::read(m_fd, event.get(), sizeof *event);
        // A signal interrupted the read before any data came; nothing is lost by asking again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of file or a real error. A file in this state stays readable, so the notifier is
        // switched off or it would fire without end.
        if (n <= 0) {
            qCWarning(lcVirtualMouse)
                << "uhid: the kernel's end is gone:" << (n < 0 ? std::strerror(errno) : "end of file");
            m_notifier->setEnabled(false);
            return;
        }
        // The type field must have arrived whole before handle() can switch on it.
        if (static_cast<std::size_t>(n) >= sizeof event->type)
            handle(*event, static_cast<std::size_t>(n));
    }
}

// Common end of both ways a host can send an output report; how only words the log line. A 65-byte
// write that starts with 0 leaves here as 64 bytes, and one that starts with another value passes
// unchanged.
void UhidDevice::takeOutput(std::span<const std::uint8_t> data, const char* how) {
    // hidraw puts the report id first; without report ids it is 0, and usbhid leaves it off
    // before the report goes to the device.
    if (!data.empty() && data.front() == 0)
        data = data.subspan(1);
    // The pointer's descriptor declares no output report, so whatever reaches it stops here.
    if (!m_description.takesOutput) {
        qCDebug(lcVirtualMouse) << "uhid:" << m_description.phys << how << "of" << data.size()
                                << "bytes ignored: no output report here";
        return;
    }
    Q_EMIT output(Bytes(data.begin(), data.end()));
}

// Acts on one kernel event. Get and set requests carry an id and a host waiting on them, so both
// are answered even when refused; plain output needs no answer.
void UhidDevice::handle(const uhid_event& event, std::size_t size) {
    // A short event reads as zeros past its end; sizes are clamped to the buffer all the same.
    const auto bytes = [](const std::uint8_t* data, std::size_t n) {
        // The size comes from the event itself; the clamp keeps the span inside the data array.
        return std::span<const std::uint8_t>(data, std::min<std::size_t>(n, UHID_DATA_MAX));
    };
    switch (event.type) {
    case UHID_START:
    case UHID_STOP:
    case UHID_OPEN:
    case UHID_CLOSE:
        qCDebug(lcVirtualMouse) << "uhid:" << m_description.phys << eventName(event.type);
        break;
    case UHID_OUTPUT:
        if (event.u.output.rtype == UHID_OUTPUT_REPORT)
            takeOutput(bytes(event.u.output.data, event.u.output.size), "output report");
        else
            qCDebug(lcVirtualMouse) << "uhid: output of report type" << int(event.u.output.rtype)
                                    << "ignored";
        break;
    case UHID_GET_REPORT: {
        // The mouse answers nothing on its control pipe.
        auto reply = makeEvent(UHID_GET_REPORT_REPLY);
        // The kernel matches the answer to its waiting request by this id.
        reply->u.get_report_reply.id = event.u.get_report.id;
        reply->u.get_report_reply.err = EIO;
        write(*reply);
        break;
    }
    case UHID_SET_REPORT: {
        // Accepted only for an output report on a device that takes one; feature and input
        // reports, and anything set on the pointer, get EIO.
        const bool output = event.u.set_report.rtype == UHID_OUTPUT_REPORT && m_description.takesOutput;
        // Handed on before the reply is written, so listeners connected directly have dealt with
        // the report by the time the host's call returns.
        if (output)
            takeOutput(bytes(event.u.set_report.data, event.u.set_report.size), "set report");
        auto reply = makeEvent(UHID_SET_REPORT_REPLY);
        reply->u.set_report_reply.id = event.u.set_report.id;
        reply->u.set_report_reply.err = output ? 0 : EIO;
        write(*reply);
        break;
    }
    default:
        qCDebug(lcVirtualMouse) << "uhid: unexpected event" << event.type << "of" << size << "bytes";
        break;
    }
}

// The default Opener. The caller owns the returned descriptor.
int UhidEndpoint::openDevUhid(QString* error) {
    const int fd = ::open(kUhidPath, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0)
        return fd;
    // Saved at once, because building the message may change errno.
    const int code = errno;
    if (error) {
        // ENOENT, ENODEV and ENXIO point to a missing driver, EACCES and EPERM to missing rights;
        // other errors go out without a hint.
        const char* hint =
            code == ENOENT || code == ENODEV || code == ENXIO ? "load the uhid module: modprobe uhid"
            : code == EACCES || code == EPERM ? "run as root or give your user read-write access to /dev/uhid"
                                              : nullptr;
        *error = QStringLiteral("cannot open %1: %2")
                     .arg(QLatin1String(kUhidPath), QString::fromLocal8Bit(std::strerror(code)));
        if (hint)
            *error += QStringLiteral(" (%1)").arg(QLatin1String(hint));
    }
    return -1;
}

UhidEndpoint::UhidEndpoint(VirtualDeviceIdentity identity, Opener open, QObject* parent)
    : DeviceEndpoint(parent), m_identity(std::move(identity)), m_open(std::move(open)) {}

UhidEndpoint::~UhidEndpoint() = default;

// Brings up both interfaces or neither. The first call opens the files and builds the two devices;
// later calls only register them again, under the same phys.
bool UhidEndpoint::start(QString* error) {
    if (isRunning())
        return true;
    // Negative ids stand for none given, and the casts in create() would turn them into huge
    // unsigned numbers.
    if (m_identity.vendorId < 0 || m_identity.productId < 0) {
        if (error)
            *error = QStringLiteral("a kernel device needs a vendor and a product id");
        return false;
    }
    if (!m_pointer) {
        UhidDescription d;
        d.name = m_identity.productName.value_or(QString()).toUtf8();
        // uniq stays empty: no serial number, as over the socket.
        d.vendorId = m_identity.vendorId;
        d.productId = m_identity.productId;

        // Both files are opened before either device object exists, so a failure of the second
        // leaves just one bare descriptor to close. From the constructors on, the devices own
        // them.
        const int pointerFd = m_open(error);
        if (pointerFd < 0)
            return false;
        const int configFd = m_open(error);
        if (configFd < 0) {
            ::close(pointerFd);
            return false;
        }
        // The phys names this process's pair, so its hidraw node can be found again in sysfs.
        static int made = 0;
        // In process 1234 the first pair is usb-orvik-virtual-1234-1, with /input0 for the pointer
        // and /input1 for the configuration. The counter keeps several endpoints in one process
        // apart.
        const QByteArray pair = "usb-orvik-virtual-" +
                                QByteArray::number(QCoreApplication::applicationPid()) + "-" +
                                QByteArray::number(++made);
        UhidDescription pointer = d;
        pointer.phys = pair + "/input0";
        pointer.reportDescriptor = kPointerDescriptor;
        m_pointer = std::make_unique<UhidDevice>(pointerFd, std::move(pointer));
        UhidDescription config = d;
        config.phys = pair + "/input1";
        config.reportDescriptor = kConfigDescriptor;
        config.takesOutput = true;
        m_config = std::make_unique<UhidDevice>(configFd, std::move(config));
        // The id is fixed at 0 because takeOutput() has removed the id byte, and
        // MouseFirmware::handle() requires 0.
        connect(m_config.get(), &UhidDevice::output, this,
                [this](const Bytes& data) { Q_EMIT outputReport(0, data); });
    }
    if (!m_pointer->create(error))
        return false;
    // Without the rollback a host would be left with a pointer that has no configuration
    // interface.
    if (!m_config->create(error)) {
        m_pointer->destroy();
        return false;
    }
    return true;
}

// Keeps both objects and their open files, so start() can register the same pair again.
void UhidEndpoint::stop() {
    if (m_config)
        m_config->destroy();
    if (m_pointer)
        m_pointer->destroy();
}

bool UhidEndpoint::isRunning() const {
    // The configuration device is created last and destroyed first, so its state stands for the
    // pair.
    return m_config && m_config->created();
}

QString UhidEndpoint::location() const {
    const QString node = hidrawNode();
    return node.isEmpty() ? QLatin1String(kUhidPath) : node;
}

// Finds the node by looking through sysfs for the device with our phys; empty while stopped or
// until the node exists.
QString UhidEndpoint::hidrawNode() const {
    if (!isRunning())
        return {};
    // The closing newline makes the match end with the phys, so /input1 would not match a longer
    // name such as /input10.
    const QByteArray phys = "HID_PHYS=" + m_config->description().phys + "\n";
    QDirIterator devices(QStringLiteral("/sys/bus/hid/devices"));
    while (devices.hasNext()) {
        const QString device = devices.next();
        QFile uevent(device + QStringLiteral("/uevent"));
        if (!uevent.open(QIODevice::ReadOnly) || !uevent.readAll().contains(phys))
            continue;
        const QStringList nodes =
            QDir(device + QStringLiteral("/hidraw")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // The sysfs entry can appear before the file in /dev, so a node counts only when it can be
        // opened by path.
        if (!nodes.isEmpty() && QFileInfo::exists(QStringLiteral("/dev/") + nodes.front()))
            return QStringLiteral("/dev/") + nodes.front();
    }
    return {};
}

// Polls about every 10 ms and looks at least once, even with a time-out of 0. The nested loop also
// runs the application's other events, so callers must expect slots to be called meanwhile.
bool UhidEndpoint::waitForNode(int timeoutMs) const {
    QElapsedTimer since;
    since.start();
    while (hidrawNode().isEmpty()) {
        if (since.elapsed() > timeoutMs)
            return false;
        // The kernel binds the device only after it has seen the start event we read here.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void UhidEndpoint::sendInputReport(const Bytes& data) {
    if (!m_config)
        return;
    // Only a note: the short report is still sent with its own length.
    if (data.size() < kReportBytes)
        qCInfo(lcVirtualMouse) << "uhid: a report of" << data.size() << "bytes, shorter than the"
                               << kReportBytes
                               << "declared: kernels that check report sizes (6.1 does) drop it";
    m_config->sendInput(data);
}

// Judges the size alone, from 1 to UHID_DATA_MAX, not whether the device is running.
bool UhidEndpoint::canSend(std::size_t size, QString* why) const {
    // The kernel drops an empty input report before hidraw sees it.
    if (size >= 1 && size <= UHID_DATA_MAX)
        return true;
    if (why)
        *why = size == 0 ? QStringLiteral("the kernel passes no empty report on")
                         : QStringLiteral("a report takes at most %1 bytes").arg(UHID_DATA_MAX);
    return false;
}

} // namespace orvik
