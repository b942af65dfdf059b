#pragma once

// The command interface to one device address: a FIFO queue per address shared by every
// DeviceApi of that address; each command is one output report answered by the next input
// report, or by an empty reply after 500 ms.

#include "transport/hid_platform.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace orvik {

using ReplyMatcher = std::function<bool(const Bytes&)>;

class HidTransport; // process-wide per-address tables (channels, input buffers, readers, queues)
class HidChannel;
struct CommandQueueWrapper;
namespace detail {
struct AddressState;
struct TransportState;
} // namespace detail

class DeviceApi {
public:
    DeviceApi(HidTransport& transport, QString address);

    const QString& address() const;
    HidChannel& getHID();
    int getVendorIdId() const;
    int getProductId() const;

    // Queues the command (9 to 65 bytes: report id then data) and completes with its reply:
    // the report data bytes of the first report `accepts` takes (any report when empty), or
    // empty when none came within the limit. Throws when the command fails outright.
    QCoro::Task<Bytes> sendDeviceData(Bytes command = {}, ReplyMatcher accepts = {});
    QCoro::Task<void> flushQueue();
    QCoro::Task<Bytes> webhid_write_command(Bytes command = {}, ReplyMatcher accepts = {});
    QCoro::Task<Bytes> webhid_read_command();

    // The address's queue record, created on first use.
    CommandQueueWrapper& commandQueueWrapper();

private:
    QString m_address;
    std::shared_ptr<detail::TransportState> m_transport;
    std::shared_ptr<detail::AddressState> m_state;
    std::shared_ptr<HidChannel> m_channel;
};

} // namespace orvik
