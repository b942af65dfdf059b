#pragma once

// The device side of a virtual HID device: listens on a local socket in the per-user device
// folder, which the virtual-device backend of HidPlatform discovers. Used by orvik-virtual-mouse
// and, in-process, by tests and benchmarks. The wire format is documented in virtual_wire.h.

#include "transport/hid_platform.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace orvik {

struct VirtualDeviceIdentity {
    int vendorId = -1;
    int productId = -1;
    std::optional<QString> productName;
    std::optional<std::vector<HidCollection>> collections;
    // Set: the host's open of this device fails with this text (tests of a device that cannot be opened).
    std::optional<QString> openError;
};

class VirtualDeviceServer : public QObject {
    Q_OBJECT
public:
    // socketDir empty: the per-user default folder (see defaultDeviceDir()).
    explicit VirtualDeviceServer(VirtualDeviceIdentity identity, QString socketDir = {},
                                 QObject* parent = nullptr);
    ~VirtualDeviceServer() override;

    // Starts offering the device ("plug"); false with a message on failure.
    bool start(QString* error = nullptr);
    // Stops offering it and removes the socket ("unplug"): the program sees a disconnect.
    void stop();
    bool isRunning() const;
    QString socketPath() const;

    // Sends one input report (data bytes, no report id) to every connected host.
    void sendInputReport(const Bytes& data);

    // $XDG_RUNTIME_DIR/driver-orvik/devices, or a private per-user fallback; created with mode 0700.
    static QString defaultDeviceDir();

Q_SIGNALS:
    void outputReport(std::uint8_t reportId, const orvik::Bytes& data);
    void hostConnected();
    void hostDisconnected();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace orvik
