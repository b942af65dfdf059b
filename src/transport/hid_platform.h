#pragma once

// The platform's HID access as the rest of the program sees it: present devices (all count as
// permitted), a chooser that works only inside a user action, open, output reports, input
// reports, connect and disconnect. Backends: hidapi on hidraw, and virtual devices on local sockets.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orvik {

using Bytes = std::vector<std::uint8_t>;

struct HidCollection {
    int usagePage = 0;
    int usage = 0;
    bool operator==(const HidCollection&) const = default;
};

// A chooser filter record; an empty filter list means no filter.
struct HidFilter {
    int usagePage = 0;
    int usage = 0;
};

struct HidError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One platform device object. Replugging makes a new object.
class HidDevice : public QObject {
    Q_OBJECT
public:
    virtual int vendorId() const = 0;  // -1 when the platform gives none
    virtual int productId() const = 0; // -1 when the platform gives none
    virtual std::optional<QString> productName() const = 0;
    virtual std::optional<std::vector<HidCollection>> collections() const = 0;
    virtual QString nodePath() const = 0; // /dev/hidrawN, or the virtual device's socket
    virtual bool opened() const = 0;
    // Empty when the device can be opened; otherwise one line on why not and how to fix it.
    virtual QString accessProblem() const { return {}; }
    virtual QCoro::Task<void> open() = 0;                                        // throws HidError
    virtual QCoro::Task<void> sendReport(std::uint8_t reportId, Bytes data) = 0; // throws HidError

    // The registry's address lives on the object, so a device that is discovered again keeps it.
    std::optional<QString> _address;

Q_SIGNALS:
    void inputReport(const orvik::Bytes& data); // report data bytes, no report id
};
using HidDevicePtr = std::shared_ptr<HidDevice>;

class HidPlatform : public QObject {
    Q_OBJECT
public:
    virtual QCoro::Task<std::vector<HidDevicePtr>> getDevices() = 0; // throws HidError on a platform error
    // Fails with HidError unless called while a user action is being handled (checked at the call,
    // before the first suspension).
    virtual QCoro::Task<std::vector<HidDevicePtr>> requestDevice(std::vector<HidFilter> filters) = 0;

    bool inUserAction() const { return m_userActions > 0; }

private:
    friend class UserAction;
    int m_userActions = 0;

Q_SIGNALS:
    void connected(orvik::HidDevicePtr device);
    void disconnected(orvik::HidDevicePtr device);
};

// Marks the handling of a user's click or key press, as the web platform's transient activation:
// only inside one may the chooser open.
class UserAction {
public:
    explicit UserAction(HidPlatform& platform) : m_platform(platform) { ++m_platform.m_userActions; }
    ~UserAction() { --m_platform.m_userActions; }
    UserAction(const UserAction&) = delete;
    UserAction& operator=(const UserAction&) = delete;

private:
    HidPlatform& m_platform;
};

// The native chooser the host shows; transport asks it with the present candidates.
struct ChooserCandidate {
    HidDevicePtr device;
    bool accessible = true; // false: cannot be opened (permission); problem says why and how to fix it
    QString problem;
};
class DeviceChooser {
public:
    virtual ~DeviceChooser() = default;
    // Completes with the devices the user chose (empty when the dialog was closed).
    virtual QCoro::Task<std::vector<HidDevicePtr>> choose(std::vector<ChooserCandidate> candidates) = 0;
};

} // namespace orvik
