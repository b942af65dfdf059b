// profile_switch_bench [SWITCHES]: how long after a focus change's merge window closes the mouse
// holds the profile bound to the application in front. Xvfb with openbox, two windows bound to two
// profiles, activated in turn by xdotool; the mouse is emulated in-process and answers after 1 ms.
// Time runs from the focus report plus the merge window to the switch's acknowledgement.
#include "desktop/x11_focus_source.h"
#include "state/app_bindings.h"
#include "state/application_profile_switch.h"
#include "state/profile.h"
#include "state/profile_store.h"
#include "state/stored_list.h"

#include "data/key_value_store.h"
#include "desktop_sessions.h"
#include "test_support.h"
#include "virtual_hid_rig.h"
#include "virtual_mouse.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // At least two switches, so that each of the two windows is activated once even for an
    // argument that atoi reads as 0.
    const int switches = argc > 1 ? std::max(2, std::atoi(argv[1])) : 50;

    XSession x;
    // A desktop that cannot start counts as a skip and exits with 0; a missing mouse, window or
    // switch further down exits with 1.
    if (const QString problem = x.start(); !problem.isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(problem));
        return 0;
    }
    // Declared before the mouse, which plugs into the rig's device directory, so the rig outlives
    // it.
    VirtualHidRig rig;
    VirtualMouseOptions options;
    options.latencyMs = 1;
    VirtualMouse mouse{wiredIdentity(), options, rig.deviceDir()};
    QString error;
    if (!mouse.plug(&error)) {
        std::printf("no mouse: %s\n", qPrintable(error));
        return 1;
    }
    MemoryKeyValueStore storage;
    ProfileList list = builtinDefaultProfiles();
    const char* apps[] = {"orvik-bench-a", "orvik-bench-b"};
    int dpi = 400;
    for (const char* a : apps) {
        MouseConfig config = list[0].defaultConfig();
        // The sum is stored back, so the first profile gets 800 and the second 1200. The two
        // differ in a value the mouse holds, and going from one to the other changes its
        // configuration.
        config.set("dpi1_value", dpi += 400);
        Profile p = Profile::make(a, false, list[0].mouseKeys(), config);
        // The bound name is the one the test client is given as its arguments below; the two must
        // stay equal for a window to match its profile.
        p.set(app_bindings::kMember, Json::array({a}));
        list.push_back(p);
    }
    // The list is stored before the profile switch is constructed, so the bindings are there
    // whenever it reads the storage.
    storage.setItem(ProfileStore::storageKey(QStringLiteral("Orvik")), serializeList(toJsonList(list)));

    X11FocusSource source(x.display(), nullptr);
    QTemporaryDir runtime;
    ApplicationProfileSwitch follow(
        source, storage, rig.transport(), [](const QString& id) { return id; },
        ApplicationProfileSwitch::Options{runtime.path()});
    QElapsedTimer clock;
    clock.start();
    // Time of the latest focus report still waiting for its switch, in ns on clock; -1 when none
    // is waiting.
    qint64 focusAt = -1;
    std::vector<double> samples;
    int failed = 0;
    // Reports without an application, as may come between two windows, leave the start time alone.
    // A later report with one overwrites it, so the time runs from the last such report before the
    // switch.
    QObject::connect(&source, &FocusSource::focusChanged, &follow, [&](const FocusedApp& app) {
        if (!app.ids.isEmpty())
            focusAt = clock.nsecsElapsed();
    });
    QObject::connect(&follow, &ApplicationProfileSwitch::switched, &follow, [&](const QString&, int) {
        // Nanoseconds become milliseconds and the merge window is taken off: were the window 100
        // ms, a switch 103.5 ms after the report would give 3.5. A switch with no report waiting
        // gives no sample.
        if (focusAt >= 0)
            samples.push_back(double(clock.nsecsElapsed() - focusAt) / 1e6 -
                              double(ApplicationProfileSwitch::kMergeWindow.count()));
        focusAt = -1;
    });
    QObject::connect(&follow, &ApplicationProfileSwitch::switchFailed, &follow, [&] { ++failed; });

    QStringList windows;
    for (const char* a : apps) {
        QProcess* client =
            x.run(QStringLiteral(ORVIK_TEST_XCLIENT), {QString::fromLatin1(a), QString::fromLatin1(a)});
        // The client prints its window id once it is open; waiting for it here opens the windows
        // one after the other and keeps windows in the order of apps.
        const auto id = client ? awaitLine(*client, QStringLiteral("window"), 10s) : std::nullopt;
        if (!id) {
            std::printf("no window\n");
            return 1;
        }
        windows << *id;
    }
    // The first switches read the mouse out; the figures are of the steady state.
    waitUntil([&] { return samples.size() >= 1 && !follow.busy(); }, 20s);
    // Drops the warm-up samples. The failure count runs on, which is why the loop below compares
    // against a total taken afresh for each switch.
    samples.clear();
    for (int i = 0; i < switches; ++i) {
        // Samples and failures are counted together, so a failed switch ends the wait too. The
        // total is taken before xdotool starts, so that no outcome can slip in ahead of it.
        const std::size_t before = samples.size() + std::size_t(failed);
        QProcess xdotool;
        xdotool.setProcessEnvironment(x.environment());
        // The second window opened last, so the loop starts with the first one; from there each
        // activation goes to the window that was not activated before.
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), windows[i % 2]});
        xdotool.waitForFinished(10000);
        // Waiting until the switch is no longer busy keeps one activation's work out of the next
        // one's time.
        if (!waitUntil([&] { return samples.size() + std::size_t(failed) > before && !follow.busy(); },
                       20s)) {
            std::printf("switch %d: no switch within 20 s\n", i);
            return 1;
        }
    }
    std::sort(samples.begin(), samples.end());
    // Picks from the sorted samples by rank: of 50, q = 0.5 takes index 25 and q = 0.9 index 45.
    // The min keeps the index within the list.
    const auto at = [&](double q) {
        return samples[std::min(samples.size() - 1, std::size_t(q * samples.size()))];
    };
    std::printf(
        "focus change -> mouse holds the profile, after the %lld ms merge window, %zu switches at 1 ms "
        "latency: median %.2f ms, p90 %.2f ms, max %.2f ms; %d failed\n",
        static_cast<long long>(ApplicationProfileSwitch::kMergeWindow.count()), samples.size(), at(0.5),
        at(0.9), samples.back(), failed);
    return 0;
}
