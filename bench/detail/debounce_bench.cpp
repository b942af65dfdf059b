// The key-debounce slider writes the whole configuration on every value change. This drags it
// across its whole range for 2 s at 60 value changes a second, through the Performance tab's view
// model, the device context and the real command queue, against the emulated mouse over its
// virtual-device socket, at 1 ms and 8 ms reply latency. For each run: the time from the release
// (the last value change) until the mouse holds the released value, the longest time any write
// took from the slider to the mouse, and whether every write arrived, in order.
//
//     build/default/bench/detail/debounce_bench [--runs 5]

#include "i18n/language_service.h"
#include "protocol/frames.h"
#include "state/device_context.h"
#include "test_support.h"
#include "transport/hid_registry.h"
#include "ui/detail/performance_view_model.h"
#include "virtual_hid_rig.h"
#include "virtual_mouse.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace orvik;
using namespace std::chrono_literals;

namespace {

constexpr int kChanges = 120;      // 2 s at 60 a second
constexpr int kIntervalUs = 16667; // 1 s / 60
constexpr int kBudgetMs = 20;

// 0 to 20 and back, starting and ending mid-range: every step a change of the slider's value.
int valueAt(int k) {
    const int t = (k + 10) % 40;
    return t <= 20 ? t : 40 - t;
}

struct Run {
    double releaseToMouseMs = -1;
    double worstWriteMs = 0;
    int writes = 0;
    bool inOrder = false;
    bool landed = false;
};

Run drag(int latencyMs) {
    test::VirtualHidRig rig;
    MemoryKeyValueStore storage;
    LanguageService language(storage, nullptr);
    language.start();
    VirtualDeviceIdentity identity = wiredIdentity();
    identity.productName = QStringLiteral("Cobalt Pro");
    VirtualMouseOptions options;
    options.latencyMs = latencyMs;
    VirtualMouse mouse(identity, options, rig.deviceDir());
    Run run;
    if (!mouse.plug())
        return run;
    DeviceContext context(rig.transport(), storage, [&](const QString& id) { return language.t(id); });
    PerformanceViewModel tab(context, language);
    if (!test::run(context.connectMouse(kConfigInterfaceFilters, *identity.productName), 10s))
        return run;

    QElapsedTimer clock;
    std::vector<std::pair<qint64, int>> sent;    // ns, value: when the slider gave it
    std::vector<std::pair<qint64, int>> arrived; // ns, value: when the mouse took it
    QObject::connect(&mouse.endpoint(), &DeviceEndpoint::outputReport, [&](std::uint8_t, const Bytes& data) {
        if (data.size() > frame::kCode && data[frame::kCode] == frame::kConfigWrite)
            arrived.emplace_back(clock.nsecsElapsed(), mouse.firmware().configValue("key_respond"));
    });

    clock.start();
    int k = 0;
    int last = -1;
    qint64 released = 0;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pace, &QTimer::timeout, [&] {
        // Paced by the clock, not by the timer's count, so a late tick does not stretch the drag.
        while (k < kChanges && clock.nsecsElapsed() >= qint64(k) * kIntervalUs * 1000) {
            ++k;
            const int v = valueAt(k);
            sent.emplace_back(clock.nsecsElapsed(), v);
            tab.slideDebounce(v);
            last = v;
        }
        if (k == kChanges && released == 0) {
            released = clock.nsecsElapsed();
            tab.commitDebounce(last);
            pace.stop();
        }
    });
    pace.start(1);
    test::waitUntil(
        [&] {
            return released != 0 && !arrived.empty() && arrived.back().second == last &&
                   arrived.size() >= sent.size();
        },
        10s);

    run.writes = static_cast<int>(arrived.size());
    run.landed = mouse.firmware().configValue("key_respond") == last;
    run.inOrder = arrived.size() == sent.size() &&
                  std::equal(sent.begin(), sent.end(), arrived.begin(),
                             [](const auto& a, const auto& b) { return a.second == b.second; });
    if (run.inOrder) {
        // The release comes with the last value change, which is when its write set off.
        run.releaseToMouseMs = (arrived.back().first - std::min(released, sent.back().first)) / 1e6;
        for (std::size_t i = 0; i < sent.size(); ++i)
            run.worstWriteMs = std::max(run.worstWriteMs, (arrived[i].first - sent[i].first) / 1e6);
    }
    // Let the last reply come before the mouse goes.
    test::spin(std::chrono::milliseconds(latencyMs + 5));
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--runs") == 0)
            runs = std::max(1, atoi(argv[i + 1]));
    test::TempRuntimeDir runtime;
    qputenv("QT_LOGGING_RULES", "orvik.*=false");
    QLoggingCategory::setFilterRules(QStringLiteral("orvik.*=false"));

    int status = 0;
    std::printf("debounce drag: %d value changes over 2 s, release at the last one; budget %d ms\n", kChanges,
                kBudgetMs);
    std::printf("latency  run  writes  in order  release->mouse ms  worst write ms\n");
    for (int latency : {1, 8}) {
        std::vector<double> figures;
        for (int r = 0; r < runs; ++r) {
            const Run run = drag(latency);
            std::printf("%5d ms  %3d  %6d  %8s  %17.2f  %14.2f\n", latency, r + 1, run.writes,
                        run.inOrder ? "yes" : "NO", run.releaseToMouseMs, run.worstWriteMs);
            if (!run.inOrder || !run.landed || run.releaseToMouseMs > kBudgetMs)
                status = 1;
            figures.push_back(run.releaseToMouseMs);
        }
        std::sort(figures.begin(), figures.end());
        std::printf("%5d ms  median release->mouse %.2f ms, max %.2f ms\n", latency,
                    figures[figures.size() / 2], figures.back());
    }
    return status;
}
