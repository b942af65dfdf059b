#pragma once

// Host side of virtual devices: every socket in the device folder is a device (see virtual_wire.h).

#include "transport/hid_backend.h"

#include <QFileSystemWatcher>

#include <map>
#include <memory>

namespace orvik {

class VirtualHidDevice;

class VirtualHidBackend : public HidBackend {
    Q_OBJECT
public:
    // dir empty: the per-user default folder.
    explicit VirtualHidBackend(QString dir = {});
    ~VirtualHidBackend() override;

    QCoro::Task<std::vector<HidDevicePtr>> enumerate() override;
    QString directory() const { return m_dir; }

private:
    struct Pending;
    void scan();
    void connectTo(const QString& path);
    void finishPending(const QString& path, std::shared_ptr<VirtualHidDevice> device);
    void deviceGone(VirtualHidDevice* device);

    QString m_dir;
    QFileSystemWatcher m_watcher;
    std::map<QString, std::shared_ptr<Pending>> m_pending;
    std::vector<std::shared_ptr<VirtualHidDevice>> m_present;
};

} // namespace orvik
