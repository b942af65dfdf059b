#pragma once

// Wire format between a virtual HID device (VirtualDeviceServer, orvik-virtual-mouse) and the
// program's virtual-device backend.
//
// Rendezvous: the device listens on a Unix stream socket named "<anything>.sock" in the per-user
// device folder ($XDG_RUNTIME_DIR/driver-orvik/devices, or /tmp/driver-orvik-<uid>/devices when
// XDG_RUNTIME_DIR is unset; the folder has mode 0700). Every connection is one host (several hosts
// may connect at once; input reports go to all of them). The socket going away is an unplug.
//
// Framing, both directions: a frame is
//     u32 length, little endian (counts the type byte and the payload; 1 .. kMaxFramePayload + 1)
//     u8  type
//     payload
//
// Frame types:
//   0x01 HELLO   device -> host, first frame on every connection, exactly once.
//                payload: u8 version (1), then a UTF-8 JSON object
//                  {"vendorId": int, "productId": int,            (-1 or absent: unknown)
//                   "productName": string,                         (absent: none)
//                   "collections": [{"usagePage": int, "usage": int}, ...],  (absent: none)
//                   "openError": string}                           (present: opening fails with it)
//   0x02 INPUT   device -> host: one input report, the report data bytes without report id.
//   0x03 OUTPUT  host -> device: one output report, u8 report id then the report data bytes.
//
// A frame of unknown type, a length out of range, a HELLO that is not the first frame, or any
// other frame before HELLO ends the connection. So does a HELLO with a member of the wrong kind or
// out of range (ids -1 .. 65535, usages 0 .. 65535; both collection members required), or one
// nested deeper than kMaxJsonDepth; unknown members are ignored.

#include "transport/virtual_device_server.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace orvik::wire {

inline constexpr std::uint8_t kHello = 0x01;
inline constexpr std::uint8_t kInput = 0x02;
inline constexpr std::uint8_t kOutput = 0x03;
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::uint32_t kMaxFramePayload = 16 * 1024;

QByteArray encodeFrame(std::uint8_t type, const QByteArray& payload);
QByteArray encodeFrame(std::uint8_t type, const Bytes& payload);
QByteArray encodeHello(const VirtualDeviceIdentity& identity);
QByteArray encodeOutput(std::uint8_t reportId, const Bytes& data);
// nullopt when the payload is not a valid HELLO; *error says why.
std::optional<VirtualDeviceIdentity> decodeHello(const QByteArray& payload, QString* error = nullptr);

struct Frame {
    std::uint8_t type = 0;
    QByteArray payload;
};

// Cuts a byte stream into frames.
class FrameReader {
public:
    void append(const QByteArray& bytes) { m_buffer.append(bytes); }
    // The next complete frame, nullopt when more bytes are needed or the stream is bad (see failed()).
    std::optional<Frame> next();
    bool failed() const { return m_failed; }

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_failed = false;
};

// The per-user device folder; see the top of this file.
QString defaultDeviceDir();
// Creates `dir` (and parents) and makes it mode 0700; false with *error when that is impossible
// or the folder belongs to someone else.
bool ensurePrivateDir(const QString& dir, QString* error = nullptr);

} // namespace orvik::wire
