#pragma once

// The device side of an emulated HID device, however it is offered to hosts: plugged and
// unplugged, sends input reports and hands on the output reports hosts write.

#include "transport/hid_platform.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace orvik {

class DeviceEndpoint : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts offering the device ("plug"); false with a message on failure.
    virtual bool start(QString* error = nullptr) = 0;
    // Stops offering it ("unplug"): hosts see a disconnect.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Where hosts find the device, for messages (and, for a socket, its path).
    virtual QString location() const = 0;

    // Sends one input report (data bytes, no report id) to the hosts.
    virtual void sendInputReport(const Bytes& data) = 0;
    // Whether an input report of this size can reach hosts at all; false with the reason.
    virtual bool canSend(std::size_t size, QString* why = nullptr) const = 0;

Q_SIGNALS:
    void outputReport(std::uint8_t reportId, const orvik::Bytes& data);
};

} // namespace orvik
