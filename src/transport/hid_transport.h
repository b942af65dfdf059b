#pragma once

// Per-address state shared by every channel and command interface of one device address: the
// channel table, input buffers, waiting readers and command queues. One HidTransport per
// program (owned by the application, like the registry it reads).

#include "common/async.h"
#include "transport/hid_registry.h"

#include <QMetaObject>

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace orvik {

class HidChannel;

struct BufferedReport {
    qint64 currTime = 0; // arrival, milliseconds of HidTransport::now()
    Bytes message;       // report data bytes
};

using ReplyReader = std::function<void(const Bytes&)>;
// Says whether an input report answers the command that waits. The protocol supplies it; the
// transport knows no byte values. Empty: the first report is the reply.
using ReplyMatcher = std::function<bool(const Bytes&)>;

struct WaitingReader {
    ReplyReader deliver;
    ReplyMatcher accepts;
    // A report this reader would have taken but that was dropped as a command's late reply. If no
    // other comes before the reader's time is up, it was the answer after all (the command before
    // never got one) and is delivered then.
    std::shared_ptr<std::optional<Bytes>> heldBack;
};

// A command that timed out: its reply, if it still comes within `until`, is dropped rather than
// given to a later command.
struct OwedReply {
    ReplyMatcher accepts;
    qint64 until = 0;
};

struct CommandArgs {
    QString kind = QStringLiteral("get");
    Bytes buffer; // report id, then data
    ReplyMatcher accepts;
};

struct QueueEntry {
    std::function<void(Bytes)> res;
    std::function<void(std::exception_ptr)> rej;
    CommandArgs args;
};

struct CommandQueueWrapper {
    bool isFlushing = false;
    std::deque<QueueEntry> commandQueue;
};

struct ChannelRecord {
    std::shared_ptr<HidChannel> hid;
};

namespace detail {
struct AddressState {
    ChannelRecord channel;
    std::optional<std::deque<BufferedReport>> inputBuffer;
    std::optional<std::vector<WaitingReader>> waitingReaders;
    std::deque<OwedReply> owedReplies;
    std::shared_ptr<CommandQueueWrapper> queue;
};
struct TransportState {
    HidRegistry* registry = nullptr;
    std::function<qint64()> clock;
    std::map<QString, std::shared_ptr<AddressState>> addresses;
    std::shared_ptr<AddressState> state(const QString& address);
    qint64 now() const { return clock(); }
};
} // namespace detail

class HidTransport {
public:
    using Clock = std::function<qint64()>;

    explicit HidTransport(HidRegistry& registry);
    ~HidTransport();
    HidTransport(const HidTransport&) = delete;
    HidTransport& operator=(const HidTransport&) = delete;

    HidRegistry& registry() const { return *d->registry; }

    // A steady millisecond clock by default; tests put in their own.
    void setClock(Clock clock);
    qint64 now() const { return d->now(); }

    // The tables; null where the address has no such entry yet.
    std::shared_ptr<HidChannel> channel(const QString& address) const;
    std::deque<BufferedReport>* inputBuffer(const QString& address) const;
    std::vector<WaitingReader>* waitingReaders(const QString& address) const;
    // Created on first use.
    CommandQueueWrapper& commandQueueWrapper(const QString& address);

private:
    friend class HidChannel;
    friend class DeviceApi;
    std::shared_ptr<detail::TransportState> d;
};

// One opened HID device as seen through its registry address.
class HidChannel {
public:
    static constexpr int kReplyTimeoutMs = 500;
    static constexpr std::size_t kReportSize = 64;

    // Looks the address up in the registry; starts opening the device (without waiting for it).
    HidChannel(HidTransport& transport, QString address);
    ~HidChannel();
    HidChannel(const HidChannel&) = delete;
    HidChannel& operator=(const HidChannel&) = delete;

    int vendorId = -1;
    int productId = -1;
    QString productName;
    QString address;
    std::optional<HidDeviceEntry> entry;

    // The pending or finished open; failed when the device could not be opened.
    Completion<> openOperation() const;

    QCoro::Task<void> open();
    void setupListeners();
    // The single notification handler; sees every input report (data bytes, 64 of them).
    void addListeners(std::function<void(const Bytes&)> handler);
    // Throws HidError when the address is unknown to the registry. Reports the matcher refuses
    // are passed over (they still reach the notification handler). Buffered reports that came
    // before `since` (default: now) are dropped.
    void read(ReplyReader continuation, ReplyMatcher accepts = {}, std::optional<qint64> since = {});
    void fastForwardGlobalBuffer(qint64 time);
    // The next report the matcher accepts, or empty after 500 ms. With a matcher, a reply that
    // comes after the limit is dropped instead of answering a later command, unless no other
    // report for that command comes (then it answers, at the limit). A command passes the time its
    // write began as `since`: over hidraw the reply can arrive before the write's completion does.
    QCoro::Task<Bytes> readP(ReplyMatcher accepts = {}, std::optional<qint64> since = {});
    qint64 now() const;
    // 65 bytes: report id, then 64 data bytes. Throws HidError.
    QCoro::Task<void> hid_write(Bytes buffer);

    struct Core;

private:
    void waitFor(ReplyReader continuation, ReplyMatcher accepts, std::optional<qint64> since,
                 std::shared_ptr<std::optional<Bytes>> heldBack);

    std::shared_ptr<Core> m_core;
};

} // namespace orvik
