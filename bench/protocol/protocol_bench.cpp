// Round trips against the emulated mouse through the real queue and virtual-device sockets:
// the read-out at connection (0x03, 0x30, 0x08, 0x0E, 0x0E) and a full 2048-byte macro upload
// (37 pieces and the closing frame), each at 0 ms and 1 ms reply latency.

#include "protocol/mouse_device.h"
#include "transport/hid_registry.h"
#include "transport/hid_transport.h"
#include "transport/system_hid_platform.h"
#include "virtual_mouse.h"
#include <sys/prctl.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace orvik;

namespace {

// Runs a coroutine to its end from plain code: the wrapper coroutine awaits the task, stores the
// result and stops a local event loop. The loop keeps delivering timers and socket events while
// the task is suspended.
template <typename T> T runLoop(QCoro::Task<T> task) {
    QEventLoop loop;
    // A void task has no value to store, so an int takes its place and the optional stays
    // well-formed for both kinds of task.
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> result;
    bool done = false;
    // Kept in a named variable because the coroutine reads its captures through the closure
    // object, which must outlive each suspension.
    auto drive = [&]() -> QCoro::Task<void> {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            result.emplace(0);
        } else {
            result.emplace(co_await task);
        }
        done = true;
        loop.quit();
    };
    auto driver = drive();
    // QCoro tasks start at once, so a task that never suspends is finished here already. Its
    // quit() came before exec() and would not stop a loop started afterwards.
    if (!done)
        loop.exec();
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Members are built top down and destroyed bottom up: the registry uses the platform and the
// transport uses the registry, so the device goes first and the directory last.
struct Rig {
    QTemporaryDir dir;
    std::unique_ptr<HidPlatform> platform = createSystemHidPlatform(nullptr, dir.path(), false);
    HidRegistry registry{platform.get()};
    HidTransport transport{registry};
    VirtualMouse mouse{wiredIdentity(), {}, dir.path()};
    MouseDevicePtr device;

    explicit Rig(int latencyMs) {
        mouse.setLatency(latencyMs);
        if (!mouse.plug())
            std::abort();
        // Opening is retried up to 200 times with a 5 ms wait after each miss, about one second of
        // waiting. The wait runs an event loop, so pending events are still handled between tries.
        for (int i = 0; i < 200 && !device; ++i) {
            device = runLoop(openMouseDevice(transport, kConfigInterfaceFilters));
            if (!device) {
                QEventLoop wait;
                QTimer::singleShot(5, &wait, &QEventLoop::quit);
                wait.exec();
            }
        }
        if (!device)
            std::abort();
    }
};

QCoro::Task<void> readOut(MouseDevice& d) {
    benchmark::DoNotOptimize(co_await d.getVersionInfo());
    benchmark::DoNotOptimize(co_await d.getBatteryInfo());
    benchmark::DoNotOptimize(co_await d.getMouseKeys());
    benchmark::DoNotOptimize(co_await d.getMouseConfigInfo());
    benchmark::DoNotOptimize(co_await d.getMouseConfigInfo());
}

void BM_ReadOut(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    for (auto _ : state)
        runLoop(readOut(*rig.device));
    // A total, not a rate: 200 iterations report 1000 commands. The factor must follow the number
    // of calls in readOut.
    state.counters["commands"] = benchmark::Counter(5.0 * static_cast<double>(state.iterations()));
}
// The argument is the reply latency in milliseconds. Wall-clock time is needed because waiting for
// a reply uses hardly any CPU time.
BENCHMARK(BM_ReadOut)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullMacroUpload(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    // 495 records: 68 + 4 * 495 = 2048 bytes.
    std::vector<Json> actions(495, Json{{"type", 1}, {"webCode", "KeyA"}, {"action", "keydown"}});
    const MacroList library{Macro(Json{{"name", "full"}, {"type", 0}, {"actions", Json(actions)}})};
    // Taken after the rig is up, so commands handled before the timed loop stay out of the frame
    // count.
    const int before = rig.mouse.firmware().commandsHandled();
    for (auto _ : state)
        runLoop(rig.device->setMacro(library));
    const int frames =
        (rig.mouse.firmware().commandsHandled() - before) / static_cast<int>(state.iterations());
    if (frames != 38)
        state.SkipWithError("upload did not send 38 frames");
    state.counters["frames"] = frames;
}
BENCHMARK(BM_FullMacroUpload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The emulated reply latency should be the device's, not the kernel's default 50 us timer slack.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // Set before the application object exists, since Qt reads this variable when its logging
    // starts up.
    qputenv("QT_LOGGING_RULES", "orvik.*.info=false");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
