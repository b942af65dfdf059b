/*
 * Sends commands to a device address one at a time. sendDeviceData appends an entry to the
 * address's shared queue and awaits its completion; runFlush takes entries from the front, writes
 * each, waits for the reply and settles the entry. The queue and channel live in the per-address
 * state, so all DeviceApi objects of one address share them.
 */
#include "transport/device_api.h"

#include "transport/hid_transport.h"
#include "transport/transport_log.h"

namespace orvik {

namespace {
// One byte more than the report data, for the report id in front.
constexpr std::size_t kBufferSize = HidChannel::kReportSize + 1;

std::shared_ptr<CommandQueueWrapper> queueOf(const std::shared_ptr<detail::AddressState>& state) {
    if (!state->queue)
        state->queue = std::make_shared<CommandQueueWrapper>();
    return state->queue;
}

QCoro::Task<Bytes> writeCommand(std::shared_ptr<HidChannel> channel, Bytes command, ReplyMatcher accepts) {
    if (command.size() > kBufferSize) {
        qCWarning(lcTransport) << "command of" << command.size() << "bytes cut to" << kBufferSize;
        command.resize(kBufferSize);
    }
    Bytes buffer(kBufferSize, 0);
    std::copy(command.begin(), command.end(), buffer.begin());
    // Taken before the write, so that a reply arriving while the write is still pending counts as
    // later than the command.
    const qint64 sent = channel->now();
    try {
        co_await channel->hid_write(std::move(buffer));
    } catch (const std::exception& e) {
        // A failed write is only logged; the read below still runs and decides the outcome.
        qCWarning(lcTransport).noquote() << e.what();
    }
    co_return co_await channel->readP(std::move(accepts), sent);
}

QCoro::Task<void> runFlush(std::shared_ptr<CommandQueueWrapper> queue, std::shared_ptr<HidChannel> channel) {
    // One loop per queue keeps commands from overlapping. A running loop also picks up entries
    // added while it awaits a reply.
    if (queue->isFlushing)
        co_return;
    queue->isFlushing = true;
    while (!queue->commandQueue.empty()) {
        QueueEntry entry = std::move(queue->commandQueue.front());
        queue->commandQueue.pop_front();
        std::exception_ptr error;
        Bytes reply;
        try {
            reply =
                co_await writeCommand(channel, std::move(entry.args.buffer), std::move(entry.args.accepts));
        } catch (...) {
            error = std::current_exception();
        }
        // Settled outside the try block, so that an exception from res is not mistaken for a
        // failed command.
        if (error)
            entry.rej(error);
        else
            entry.res(std::move(reply));
    }
    queue->isFlushing = false;
}
} // namespace

DeviceApi::DeviceApi(HidTransport& transport, QString address)
    : m_address(std::move(address)), m_transport(transport.d) {
    m_state = m_transport->state(m_address);
    if (!m_state->channel.hid)
        m_state->channel.hid = std::make_shared<HidChannel>(transport, m_address);
    m_channel = m_state->channel.hid;
}

const QString& DeviceApi::address() const {
    return m_address;
}
HidChannel& DeviceApi::getHID() {
    return *m_channel;
}
int DeviceApi::getVendorIdId() const {
    return m_channel->vendorId;
}
int DeviceApi::getProductId() const {
    return m_channel->productId;
}
CommandQueueWrapper& DeviceApi::commandQueueWrapper() {
    return *queueOf(m_state);
}

QCoro::Task<Bytes> DeviceApi::sendDeviceData(Bytes command, ReplyMatcher accepts) {
    // Local copies keep queue and channel alive across the await, even if this object is destroyed
    // meanwhile.
    auto queue = queueOf(m_state);
    auto channel = m_channel;
    Completion<Bytes> done;
    QueueEntry entry;
    entry.res = [done](Bytes reply) mutable { done.resolve(std::move(reply)); };
    entry.rej = [done](std::exception_ptr error) mutable { done.reject(std::move(error)); };
    entry.args.buffer = std::move(command);
    entry.args.accepts = std::move(accepts);
    // Queued before the loop starts, because the loop runs at once and would end on an empty
    // queue.
    queue->commandQueue.push_back(std::move(entry));
    if (!queue->isFlushing)
        startDetached(runFlush(queue, channel), "command queue");
    co_return co_await done;
}

QCoro::Task<void> DeviceApi::flushQueue() {
    // Completes immediately when another loop is already running, without waiting for that loop to
    // finish.
    return runFlush(queueOf(m_state), m_channel);
}

QCoro::Task<Bytes> DeviceApi::webhid_write_command(Bytes command, ReplyMatcher accepts) {
    // Bypasses the queue, so it is not ordered with commands from sendDeviceData.
    return writeCommand(m_channel, std::move(command), std::move(accepts));
}

QCoro::Task<Bytes> DeviceApi::webhid_read_command() {
    auto channel = m_channel;
    co_return co_await channel->readP();
}

} // namespace orvik
