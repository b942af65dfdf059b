/*
 * Carries reports between callers and HID devices, with per-address tables shared by the transport
 * and its channels. A device's input signal reaches HidChannel::Core::dispatch, which tests a
 * report against replies still owed to timed-out reads, then against the waiting reader, and
 * buffers it if nobody waits. readP looks through that buffer, then waits under a timer; hid_write
 * waits for a pending open and sends a fixed-size report. Coroutines and signal handlers hold the
 * Core rather than the channel, so a channel may go while they are suspended.
 */
#include "transport/hid_transport.h"

#include "transport/transport_log.h"

#include <QTimer>

#include <chrono>

namespace orvik {

namespace {
qint64 steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The timeout slot resolves the reply, which can resume readP and destroy its timer while that
// timer is still emitting. deleteLater puts the deletion off to the event loop, and disconnect
// stops further calls until then.
struct DeleteLater {
    void operator()(QObject* o) const {
        if (o) {
            o->disconnect();
            o->deleteLater();
        }
    }
};
} // namespace

std::shared_ptr<detail::AddressState> detail::TransportState::state(const QString& address) {
    auto& slot = addresses[address];
    if (!slot)
        slot = std::make_shared<AddressState>();
    return slot;
}

HidTransport::HidTransport(HidRegistry& registry) : d(std::make_shared<detail::TransportState>()) {
    d->registry = &registry;
    d->clock = steadyMs;
}

HidTransport::~HidTransport() {
    // Channels refer back to these tables; drop them so nothing keeps the other alive.
    auto addresses = std::move(d->addresses);
    d->addresses.clear();
    for (auto& [address, state] : addresses)
        state->channel.hid.reset();
}

void HidTransport::setClock(Clock clock) {
    d->clock = clock ? std::move(clock) : Clock(steadyMs);
}

std::shared_ptr<HidChannel> HidTransport::channel(const QString& address) const {
    auto it = d->addresses.find(address);
    return it == d->addresses.end() ? nullptr : it->second->channel.hid;
}

std::deque<BufferedReport>* HidTransport::inputBuffer(const QString& address) const {
    auto it = d->addresses.find(address);
    return it == d->addresses.end() || !it->second->inputBuffer ? nullptr : &*it->second->inputBuffer;
}

std::vector<WaitingReader>* HidTransport::waitingReaders(const QString& address) const {
    auto it = d->addresses.find(address);
    return it == d->addresses.end() || !it->second->waitingReaders ? nullptr : &*it->second->waitingReaders;
}

CommandQueueWrapper& HidTransport::commandQueueWrapper(const QString& address) {
    auto state = d->state(address);
    if (!state->queue)
        state->queue = std::make_shared<CommandQueueWrapper>();
    return *state->queue;
}

// Everything a channel's coroutines and its device's signal handler need, kept alive by them.
struct HidChannel::Core {
    std::shared_ptr<detail::TransportState> transport;
    std::weak_ptr<detail::AddressState> state; // empty when the registry did not know the address
    QString address;
    HidDevicePtr device;
    // The latest open's outcome, resolved from the start so that hid_write does not wait when no
    // open was needed.
    Completion<> opening;
    std::function<void(const Bytes&)> handler;
    bool subscribed = false;
    QMetaObject::Connection dispatchConnection;
    QMetaObject::Connection handlerConnection;

    void dispatch(Bytes data);
};

namespace {
QString firstBytes(const Bytes& data) {
    QStringList parts;
    for (std::size_t i = 0; i < data.size() && i < 8; ++i)
        parts << QStringLiteral("%1").arg(data[i], 2, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char(' ')) + (data.size() > 8 ? QStringLiteral(" …") : QString());
}

bool takenAsLateReply(detail::AddressState& st, const Bytes& data, qint64 now) {
    auto& owed = st.owedReplies;
    // Debts are appended as reads time out, so the oldest stands in front and expiry can stop at
    // the first live one; a deadline equal to now still counts.
    while (!owed.empty() && owed.front().until < now)
        owed.pop_front();
    for (auto it = owed.begin(); it != owed.end(); ++it) {
        if (it->accepts(data)) {
            owed.erase(it);
            return true;
        }
    }
    return false;
}
} // namespace

void HidChannel::Core::dispatch(Bytes data) {
    if (data.size() > kReportSize) {
        qCWarning(lcTransport) << "input report of" << data.size() << "bytes on" << address << "cut to"
                               << kReportSize;
        data.resize(kReportSize);
    }
    ReplyReader reader;
    if (auto st = state.lock()) {
        const qint64 now = transport->now();
        if (takenAsLateReply(*st, data, now)) {
            qCInfo(lcTransport).noquote() << "late reply on" << address << "dropped:" << firstBytes(data);
            if (st->waitingReaders && !st->waitingReaders->empty()) {
                // The dropped report may really be the answer to the current read, as nothing in
                // it need tell the two commands apart. A copy is kept for the timeout in readP,
                // which uses it if no better reply comes; a later drop replaces an earlier one.
                auto& waiting = st->waitingReaders->front();
                if (waiting.heldBack && (!waiting.accepts || waiting.accepts(data)))
                    *waiting.heldBack = data;
            }
        } else if (st->waitingReaders && !st->waitingReaders->empty()) {
            auto& waiting = st->waitingReaders->front();
            if (!waiting.accepts || waiting.accepts(data)) {
                // Take the reader out of the table before calling it: it can resume a coroutine
                // that registers the next read, which must not be erased afterwards.
                reader = std::move(waiting.deliver);
                st->waitingReaders->erase(st->waitingReaders->begin());
            } else {
                qCInfo(lcTransport).noquote()
                    << "report on" << address << "is not the awaited reply:" << firstBytes(data);
            }
        } else if (st->inputBuffer) {
            // Kept only when no one waits; the arrival time lets a later read skip reports from
            // before its command.
            st->inputBuffer->push_back({now, data});
        }
    }
    // The handler sees the report before the reader's continuation runs, as listeners of one
    // event all run before anything that awaited the event.
    if (handler) {
        auto h = handler;
        h(data);
    }
    if (reader)
        reader(data);
}

HidChannel::HidChannel(HidTransport& transport, QString address_) : address(std::move(address_)) {
    m_core = std::make_shared<Core>();
    m_core->transport = transport.d;
    m_core->address = address;
    m_core->opening.resolve();
    const HidDeviceEntry* known = transport.registry().entry(address);
    // For an unknown address state and device stay empty; the channel exists, but reads and
    // hid_write throw HidError.
    if (!known)
        return;
    entry = *known;
    vendorId = known->vendorId;
    productId = known->productId;
    productName = known->productName.value_or(QString());
    auto st = transport.d->state(address);
    if (!st->inputBuffer)
        st->inputBuffer.emplace();
    if (!st->waitingReaders)
        st->waitingReaders.emplace();
    m_core->state = st;
    m_core->device = known->_device;
    if (m_core->device && !m_core->device->opened())
        startDetached(open(), "opening HID device");
}

HidChannel::~HidChannel() {
    // Dropping the channel is not enough, since a suspended coroutine may keep the Core alive and
    // the weak pointers would still lock.
    QObject::disconnect(m_core->dispatchConnection);
    QObject::disconnect(m_core->handlerConnection);
}

Completion<> HidChannel::openOperation() const {
    return m_core->opening;
}

QCoro::Task<void> HidChannel::open() {
    auto core = m_core;
    if (!core->device || core->device->opened())
        co_return;
    // A second caller waits for the open in progress instead of starting its own; a failure is
    // reported by the first, so it is swallowed here.
    if (!core->opening.isDone()) {
        Completion<> pending = core->opening;
        try {
            co_await pending;
        } catch (const std::exception&) {
        }
        co_return;
    }
    Completion<> opening;
    core->opening = opening;
    auto task = core->device->open();
    // Subscribe before suspending: reports that arrive while the open is awaited are dispatched,
    // and this is the last use of the channel itself, which may be gone after the await.
    setupListeners();
    try {
        co_await task;
        opening.resolve();
    } catch (const std::exception& e) {
        qCWarning(lcTransport).noquote() << e.what();
        opening.reject(std::current_exception());
    }
}

void HidChannel::setupListeners() {
    auto core = m_core;
    if (!core->device || core->subscribed)
        return;
    core->subscribed = true;
    // dispatch calls the handler too, so leaving the direct connection in place would deliver each
    // report to it twice.
    QObject::disconnect(core->handlerConnection);
    // The device stores this lambda and the Core owns the device; a strong pointer would make a
    // cycle.
    std::weak_ptr<Core> weak = core;
    core->dispatchConnection = QObject::connect(core->device.get(), &HidDevice::inputReport,
                                                core->device.get(), [weak](const Bytes& data) {
                                                    if (auto c = weak.lock())
                                                        c->dispatch(data);
                                                });
}

void HidChannel::addListeners(std::function<void(const Bytes&)> handler) {
    auto core = m_core;
    core->handler = std::move(handler);
    if (core->subscribed || !core->device || core->handlerConnection)
        return;
    // Someone else opened the device: the handler still sees its reports, without a dispatch.
    std::weak_ptr<Core> weak = core;
    core->handlerConnection = QObject::connect(core->device.get(), &HidDevice::inputReport,
                                               core->device.get(), [weak](const Bytes& data) {
                                                   auto c = weak.lock();
                                                   if (!c || !c->handler)
                                                       return;
                                                   auto h = c->handler;
                                                   h(data);
                                               });
}

qint64 HidChannel::now() const {
    return m_core->transport->now();
}

void HidChannel::read(ReplyReader continuation, ReplyMatcher accepts, std::optional<qint64> since) {
    waitFor(std::move(continuation), std::move(accepts), since, nullptr);
}

void HidChannel::waitFor(ReplyReader continuation, ReplyMatcher accepts, std::optional<qint64> since,
                         std::shared_ptr<std::optional<Bytes>> heldBack) {
    auto st = m_core->state.lock();
    if (!st || !st->inputBuffer || !st->waitingReaders)
        throw HidError(QStringLiteral("no HID device is known under address %1").arg(address).toStdString());
    // At most one reader waits; a new read discards the previous one without calling it, and a
    // readP behind it ends by its timer.
    st->waitingReaders->clear();
    // Pass a time taken before the write as since, or a reply that came in before this call is
    // lost. With since 1000 and reports stamped 990, 1000 and 1005, the first is dropped and the
    // other two are tried in order.
    fastForwardGlobalBuffer(since.value_or(m_core->transport->now()));
    auto& buffer = *st->inputBuffer;
    while (!buffer.empty()) {
        Bytes message = std::move(buffer.front().message);
        buffer.pop_front();
        if (!accepts || accepts(message)) {
            continuation(message);
            return;
        }
    }
    st->waitingReaders->push_back({std::move(continuation), std::move(accepts), std::move(heldBack)});
}

void HidChannel::fastForwardGlobalBuffer(qint64 time) {
    auto st = m_core->state.lock();
    if (!st || !st->inputBuffer)
        return;
    auto& buffer = *st->inputBuffer;
    while (!buffer.empty() && buffer.front().currTime < time)
        buffer.pop_front();
}

QCoro::Task<Bytes> HidChannel::readP(ReplyMatcher accepts, std::optional<qint64> since) {
    auto core = m_core;
    Completion<Bytes> reply;
    auto heldBack = std::make_shared<std::optional<Bytes>>();
    waitFor([reply](const Bytes& data) mutable { reply.resolve(data); }, accepts, since, heldBack);
    if (reply.isDone())
        co_return co_await reply;
    std::unique_ptr<QTimer, DeleteLater> timer(new QTimer);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, [reply, core, accepts, heldBack]() mutable {
        if (reply.isDone())
            return;
        // Before resolving: the waiter resumes inside resolve() and may start the next command.
        auto st = core->state.lock();
        // With neither matcher nor held-back report the reader stays in place, so a late reply
        // goes to it instead of the buffer, until a new read clears it.
        if (st && st->waitingReaders && (accepts || *heldBack))
            st->waitingReaders->clear();
        if (*heldBack) {
            // Nothing else came: the report dropped as an earlier command's late reply was this
            // one's, and nothing more is owed (else every read after a silence would lose its own).
            qCInfo(lcTransport).noquote()
                << "the late reply dropped on" << core->address << "answers the next command";
            reply.resolve(**heldBack);
            return;
        }
        // The device may still answer. The debt makes dispatch drop one matching report within the
        // next kReplyTimeoutMs instead of handing it to a following command with a similar
        // matcher.
        if (st && accepts)
            st->owedReplies.push_back({accepts, core->transport->now() + kReplyTimeoutMs});
        reply.resolve();
    });
    timer->start(kReplyTimeoutMs);
    co_return co_await reply;
}

QCoro::Task<void> HidChannel::hid_write(Bytes buffer) {
    auto core = m_core;
    if (!core->device)
        throw HidError(
            QStringLiteral("no HID device is known under address %1").arg(core->address).toStdString());
    Completion<> opening = core->opening;
    co_await opening;
    if (buffer.empty())
        buffer.push_back(0);
    Bytes data(kReportSize, 0);
    // Byte 0 is the report id and the rest is payload: a buffer of 3 bytes puts 2 in front and
    // leaves zeros behind them, and payload beyond kReportSize is cut. An empty buffer, given a
    // zero above, sends report id 0 with all zeros.
    std::copy(buffer.begin() + 1, buffer.begin() + std::min(buffer.size(), kReportSize + 1), data.begin());
    HidDevicePtr device = core->device;
    co_await device->sendReport(buffer[0], std::move(data));
}

} // namespace orvik
