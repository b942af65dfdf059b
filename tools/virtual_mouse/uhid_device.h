#pragma once

// The mouse offered to the Linux kernel through /dev/uhid as a USB HID device, so that the kernel
// makes hidraw nodes that hidapi and udev see as they see the real mouse. Linux only.
//
// A real mouse has its pointer and its configuration collection on two USB interfaces, each with
// a descriptor of its own and no report ids, so the kernel gives it two hidraw nodes. We do the
// same with two uhid devices that share ids and name and differ in phys (".../input0",
// ".../input1"): one collection per node, and a host has to pick the configuration node by its
// usage (0xFF01/0x10) rather than by ids, as with the real mouse. (Both collections in one
// descriptor would need report ids, which the mouse's reports do not have.)

#include "transport/device_endpoint.h"
#include "transport/virtual_device_server.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

struct uhid_event;

namespace orvik {

struct UhidDescription {
    QByteArray name;
    QByteArray phys;
    QByteArray uniq;
    int vendorId = 0;
    int productId = 0;
    Bytes reportDescriptor;   // without report ids
    bool takesOutput = false; // the descriptor has an output report
};

// One kernel HID device on one uhid file. Events are read on the thread that made it.
class UhidDevice : public QObject {
    Q_OBJECT
public:
    // Owns fd: an open /dev/uhid or, in tests, a stand-in for the kernel.
    UhidDevice(int fd, UhidDescription description, QObject* parent = nullptr);
    ~UhidDevice() override;

    // UHID_CREATE2; false with a message.
    bool create(QString* error = nullptr);
    // UHID_DESTROY: the kernel removes the device and its hidraw node.
    void destroy();
    bool created() const { return m_created; }
    const UhidDescription& description() const { return m_description; }
    // UHID_INPUT2 of exactly these bytes.
    void sendInput(std::span<const std::uint8_t> data);

Q_SIGNALS:
    // An output report a host wrote (or set), without its report id byte.
    void output(const orvik::Bytes& data);

private:
    void readEvents();
    void handle(const uhid_event& event, std::size_t size);
    void takeOutput(std::span<const std::uint8_t> data, const char* how);
    bool write(const uhid_event& event, QString* error = nullptr);

    int m_fd;
    UhidDescription m_description;
    bool m_created = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// The endpoint for VirtualMouse: the pointer and the configuration interface as two uhid devices.
class UhidEndpoint : public DeviceEndpoint {
    Q_OBJECT
public:
    // Opens one uhid file (read-write); -1 with a message saying what is missing.
    using Opener = std::function<int(QString* error)>;
    static int openDevUhid(QString* error);

    explicit UhidEndpoint(VirtualDeviceIdentity identity, Opener open = openDevUhid,
                          QObject* parent = nullptr);
    ~UhidEndpoint() override;

    bool start(QString* error = nullptr) override;
    void stop() override;
    bool isRunning() const override;
    // The configuration interface's hidraw node once the kernel has made it, else /dev/uhid.
    QString location() const override;
    QString hidrawNode() const;
    // Runs the event loop until the kernel has made the node; false after the time-out.
    bool waitForNode(int timeoutMs) const;
    void sendInputReport(const Bytes& data) override;
    bool canSend(std::size_t size, QString* why = nullptr) const override;

private:
    VirtualDeviceIdentity m_identity;
    Opener m_open;
    std::unique_ptr<UhidDevice> m_pointer;
    std::unique_ptr<UhidDevice> m_config;
};

} // namespace orvik
