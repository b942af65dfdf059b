#pragma once

// The emulated mouse's configuration bytes as a test reads them: by their place in the
// configuration frame, and as a record of what each configuration frame left behind.

#include "mouse_firmware.h"
#include "protocol/frames.h"
#include "test_support.h"
#include "transport/device_endpoint.h"

#include <QObject>

#include <cstddef>
#include <vector>

namespace orvik::test {

using ConfigBytes = MouseFirmware::ConfigBytes;

// The byte at `frameByte` of the configuration frame (the memory starts at frame::cfg::kFirst).
inline int byteOf(const ConfigBytes& b, int frameByte) {
    return b[static_cast<std::size_t>(frameByte) - frame::cfg::kFirst];
}
// DPI level `level` (0 to 5), little-endian.
inline int dpiOf(const ConfigBytes& b, int level) {
    const int low = static_cast<int>(frame::cfg::kDpiValues) + 2 * level;
    return byteOf(b, low) + 256 * byteOf(b, low + 1);
}
// The frame bytes in which two configurations differ.
inline std::vector<int> changedBytes(const ConfigBytes& a, const ConfigBytes& b) {
    std::vector<int> out;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            out.push_back(static_cast<int>(i + frame::cfg::kFirst));
    return out;
}

// The configuration bytes each configuration frame left in a mouse, in arrival order.
class ConfigWrites {
public:
    ConfigWrites() = default;
    ConfigWrites(DeviceEndpoint& endpoint, const MouseFirmware& firmware) { follow(endpoint, firmware); }
    // Records the frames that reach `endpoint`, as `firmware` (which answers them) holds them after.
    void follow(DeviceEndpoint& endpoint, const MouseFirmware& firmware) {
        QObject::disconnect(m_connection);
        m_connection = QObject::connect(
            &endpoint, &DeviceEndpoint::outputReport, [this, &firmware](std::uint8_t, const Bytes& data) {
                if (data.size() > frame::kCode && data[frame::kMarker] == frame::kCommandMarker &&
                    data[frame::kCode] == frame::kConfigWrite)
                    m_seen.push_back(firmware.config());
            });
    }
    ~ConfigWrites() { QObject::disconnect(m_connection); }
    ConfigWrites(const ConfigWrites&) = delete;
    ConfigWrites& operator=(const ConfigWrites&) = delete;

    std::size_t size() const { return m_seen.size(); }
    bool empty() const { return m_seen.empty(); }
    const ConfigBytes& back() const { return m_seen.back(); }
    const ConfigBytes& operator[](std::size_t i) const { return m_seen[i]; }
    bool wait(std::size_t n) {
        return waitUntil([&] { return m_seen.size() >= n; }, scaledTimeout(5s));
    }
    void clear() { m_seen.clear(); }

private:
    std::vector<ConfigBytes> m_seen;
    QMetaObject::Connection m_connection;
};

} // namespace orvik::test
