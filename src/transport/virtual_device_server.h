#pragma once

// The device side of a virtual HID device: listens on a local socket in the per-user device
// folder, which the virtual-device backend of HidPlatform discovers. Used by orvik-virtual-mouse
// and, in-process, by tests and benchmarks. The wire format is documented in virtual_wire.h.

#include "transport/device_endpoint.h"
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

class VirtualDeviceServer : public DeviceEndpoint {
    Q_OBJECT
public:
    // socketDir empty: the per-user default folder (see defaultDeviceDir()).
    explicit VirtualDeviceServer(VirtualDeviceIdentity identity, QString socketDir = {},
                                 QObject* parent = nullptr);
    ~VirtualDeviceServer() override;

    bool start(QString* error = nullptr) override;
    // Also removes the socket.
    void stop() override;
    bool isRunning() const override;
    QString location() const override { return socketPath(); }
    QString socketPath() const;

    // To every connected host.
    void sendInputReport(const Bytes& data) override;
    bool canSend(std::size_t size, QString* why = nullptr) const override;

    // $XDG_RUNTIME_DIR/driver-orvik/devices, or a private per-user fallback; created with mode 0700.
    static QString defaultDeviceDir();

Q_SIGNALS:
    void hostConnected();
    void hostDisconnected();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace orvik
