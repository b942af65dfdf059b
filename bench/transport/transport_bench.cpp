// Command round trip through DeviceApi: against a device object that answers at once (our own
// overhead), and through the virtual-device socket (what the emulator and tests see).
#include "transport/device_api.h"
#include "transport/hid_registry.h"
#include "transport/hid_transport.h"
#include "transport/system_hid_platform.h"
#include "transport/virtual_device_server.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace orvik;

namespace {

// Answers every output report with one input report, delivered from the event loop right away.
class InstantDevice : public HidDevice {
public:
    int vendorId() const override { return 0xA8A4; }
    int productId() const override { return 0x5001; }
    std::optional<QString> productName() const override { return QStringLiteral("bench"); }
    std::optional<std::vector<HidCollection>> collections() const override {
        return std::vector<HidCollection>{{0xFF01, 0x10}};
    }
    QString nodePath() const override { return QStringLiteral("bench"); }
    bool opened() const override { return m_opened; }
    QCoro::Task<void> open() override {
        m_opened = true;
        co_return;
    }
    // Echoes the command with its first byte changed to 0xAA, so data must not be empty. The
    // signal is queued, so it is emitted only after sendReport has returned to the event loop.
    // With this object as the context, a pending reply is dropped if the device is destroyed
    // first.
    QCoro::Task<void> sendReport(std::uint8_t, Bytes data) override {
        data[0] = 0xAA;
        QMetaObject::invokeMethod(
            this, [this, data] { Q_EMIT inputReport(data); }, Qt::QueuedConnection);
        co_return;
    }

private:
    bool m_opened = false;
};

// Shared by both benchmarks, so their figures differ only by the route to the device. Each reply
// is awaited before the next command goes out, which keeps one command in flight and makes an
// iteration one full round trip.
QCoro::Task<void> commandLoop(benchmark::State& state, DeviceApi& api) {
    Bytes command(65, 0);
    command[1] = 0x55;
    command[2] = 0x0F;
    std::int64_t empty = 0;
    for (auto _ : state) {
        Bytes reply = co_await api.sendDeviceData(command);
        // An empty reply does not stop the run; it is counted, so a nonzero empty_replies tells
        // the reader that some timings are not of answered commands.
        if (reply.empty())
            ++empty;
        benchmark::DoNotOptimize(reply.data());
    }
    state.counters["empty_replies"] = double(empty);
    state.counters["commands_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RoundTripInProcess(benchmark::State& state) {
    // No platform is passed; the device is registered by hand and reached through the address the
    // registry returns.
    HidRegistry registry(nullptr);
    HidTransport transport(registry);
    auto device = std::make_shared<InstantDevice>();
    const QString address = registry.registerDevice(device).address;
    DeviceApi api(transport, address);
    // waitFor runs an event loop until the coroutine ends, and that loop also delivers the replies
    // InstantDevice queues.
    QCoro::waitFor(commandLoop(state, api));
}
BENCHMARK(BM_RoundTripInProcess)->Unit(benchmark::kMicrosecond);

void BM_RoundTripVirtualSocket(benchmark::State& state) {
    QTemporaryDir dir;
    VirtualDeviceIdentity id;
    id.vendorId = 0xA8A4;
    id.productId = 0x5001;
    id.productName = QStringLiteral("bench");
    id.collections = std::vector<HidCollection>{{0x01, 0x02}, {0xFF01, 0x10}};
    VirtualDeviceServer server(id, dir.path());
    // Connected before start(), so a handler is in place for the first report. It gives the same
    // answer as InstantDevice: the report back with 0xAA in front.
    QObject::connect(&server, &VirtualDeviceServer::outputReport, &server,
                     [&server](std::uint8_t, const Bytes& d) {
                         Bytes reply = d;
                         reply[0] = 0xAA;
                         server.sendInputReport(reply);
                     });
    if (!server.start()) {
        // SkipWithError only marks the run as failed, so the return is needed to leave before the
        // timed loop.
        state.SkipWithError("cannot start the virtual device");
        return;
    }
    // Must get the same directory as the server, as that is where the two meet.
    auto platform = createSystemHidPlatform(nullptr, dir.path(), false);
    HidRegistry registry(platform.get());
    HidTransport transport(registry);
    auto entries = QCoro::waitFor(registry.devices());
    if (entries.empty()) {
        state.SkipWithError("virtual device not found");
        return;
    }
    DeviceApi api(transport, entries.front().address);
    QCoro::waitFor(commandLoop(state, api));
}
BENCHMARK(BM_RoundTripVirtualSocket)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Turns off debug messages of the orvik categories, so that printing them does not add to the
    // timings.
    QLoggingCategory::setFilterRules(QStringLiteral("orvik.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows; an argument still left, such as a misspelt flag, ends
    // the program before a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
