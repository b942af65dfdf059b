// The macro recorder in the real window (offscreen) against the virtual mouse: real key presses
// while recording, each timed from the key event's own time stamp to the animation frame after its
// chip entered the page. First 100 keys into an empty macro (the list grows to 399 events), then
// 20 more keys into the list of 400 and more, where each key re-renders the whole editor.
// Screenshots of the type step and of the editing panel go to --shots (default: the build folder).
//
//     build/default/bench/detail/macros_bench [--keys 100] [--more 20] [--shots DIR]

#include "page_harness.h"

#include "bench_host.h"
#include "host/app_wiring.h"
#include "host/bundle_scheme_handler.h"
#include "host/host_app.h"
#include "host/main_window.h"
#include "ui/detail/macro_editor_view_model.h"
#include "virtual_mouse.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvik;

namespace {

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void report(const char* what, std::vector<double> ms) {
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    std::printf("%s, %zu keys (ms): median %.1f, min %.1f, 90th %.1f, max %.1f\n", what, ms.size(),
                ms[ms.size() / 2], ms.front(), ms[ms.size() * 9 / 10], ms.back());
}

// At the mutation that adds the key's chip, a forced layout of the chip (what the next frame
// paints), and separately the next animation frame, which the offscreen platform delivers late.
const char* const kMeasure = R"(
  window.__lat = []; window.__frame = []; window.__pending = null;
  document.addEventListener('keydown', (e) => { if (!e.repeat) window.__pending = e.timeStamp; }, true);
  new MutationObserver(() => {
    if (window.__pending === null) return;
    const t = window.__pending; window.__pending = null;
    const chips = document.querySelectorAll('.macros-event');
    chips[chips.length - 1].getBoundingClientRect();
    window.__lat.push(performance.now() - t);
    requestAnimationFrame(() => window.__frame.push(performance.now() - t));
  }).observe(document.querySelector('.macros-events'), { childList: true });
  true)";

} // namespace

int main(int argc, char** argv) {
    int keys = 100;
    int more = 20;
    QString shots;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--keys") == 0)
            keys = std::max(1, atoi(argv[i + 1]));
        if (qstrcmp(argv[i], "--more") == 0)
            more = std::max(1, atoi(argv[i + 1]));
        if (qstrcmp(argv[i], "--shots") == 0)
            shots = QString::fromLocal8Bit(argv[i + 1]);
    }
    VirtualMouseOptions mouseOptions;
    mouseOptions.latencyMs = 1;
    int status = 0;
    const int hostStatus = bench::runWithVirtualMouse(argc, argv, mouseOptions, [&](bench::BenchHost& h) {
        HostWindow& started = h.started;
        const auto fail = [&](const char* why) {
            std::fprintf(stderr, "macros_bench: %s\n", why);
            status = 1;
            QCoreApplication::exit(1);
        };
        test::PageHarness page(*started.window.view());
        const auto shot = [&](const QString& name) {
            settle(500); // the offscreen window's picture trails the page by a few frames
            const QString path = page.screenshot(QStringLiteral("macros-bench-") + name);
            if (!shots.isEmpty()) {
                QDir().mkpath(shots);
                QFile::remove(shots + "/" + name + ".png");
                QFile::copy(path, shots + "/" + name + ".png");
            }
            std::printf("screenshot %s\n", qPrintable(shots.isEmpty() ? path : shots + "/" + name + ".png"));
        };
        if (!page.load(bundleUrl()) || !page.waitCount(QStringLiteral("role=button[name*=\"Orvik\"]"), 1) ||
            !page.click(QStringLiteral("role=button[name*=\"Orvik\"]")) ||
            !page.waitVisible(QStringLiteral(".macros-create")))
            return fail("no detail screen");
        settle(2000);
        if (!page.click(QStringLiteral(".macros-create")) ||
            !page.waitFor(QStringLiteral(
                "document.activeElement && document.activeElement.matches('.macros-step-name')")))
            return fail("no name step");
        page.type(QStringLiteral("Combo"));
        page.key(Qt::Key_Return);
        if (!page.waitCount(QStringLiteral(".macros-card"), 3))
            return fail("no type step");
        shot(QStringLiteral("type-step"));
        if (!page.click(QStringLiteral(".macros-card[data-type='2']")) ||
            !page.click(QStringLiteral(".macros-record")) ||
            !page.waitText(QStringLiteral(".macros-record"), QStringLiteral("Pause")))
            return fail("not recording");
        page.evaluate(QString::fromLatin1(kMeasure));

        const auto press = [&](int n, std::vector<double>& into) {
            const Qt::Key key = static_cast<Qt::Key>(Qt::Key_A + n % 26);
            const int before = page.evaluate(QStringLiteral("__lat.length")).toInt();
            const int shown = page.count(QStringLiteral(".macros-event"));
            page.key(key);
            // A press and its release: a delay before each but the very first event.
            if (!page.waitCount(QStringLiteral(".macros-event"), shown + (shown == 0 ? 3 : 4)) ||
                !page.waitFor(QStringLiteral("__lat.length > %1").arg(before)))
                return false;
            into.push_back(page.evaluate(QStringLiteral("__lat[__lat.length - 1]")).toDouble());
            return true;
        };
        std::vector<double> first, later;
        for (int n = 0; n < keys; ++n) {
            if (!press(n, first))
                return fail("a chip was not drawn");
            if (n == 5) {
                page.click(QStringLiteral(".macros-record"));
                page.waitText(QStringLiteral(".macros-record"), QStringLiteral("Resume"));
                shot(QStringLiteral("editing-panel"));
                page.click(QStringLiteral(".macros-record"));
                page.waitText(QStringLiteral(".macros-record"), QStringLiteral("Pause"));
            }
        }
        const int size = page.count(QStringLiteral(".macros-event"));
        for (int n = 0; n < more; ++n)
            if (!press(keys + n, later))
                return fail("a chip was not drawn in the long list");
        std::vector<double> frames;
        for (const auto& v : page.evaluate(QStringLiteral("__frame")).toList())
            frames.push_back(v.toDouble());
        report("key press -> its chip laid out, list growing from empty", first);
        std::printf("  list then %d events\n", size);
        report("key press -> its chip laid out, list of 400 and more events", later);
        report("key press -> the next animation frame (offscreen), all keys", frames);
        std::printf("  list then %d events\n", page.count(QStringLiteral(".macros-event")));
        page.click(QStringLiteral(".macros-record"));
        shot(QStringLiteral("long-macro"));
        QCoreApplication::exit(0);
    });
    return status ? status : hostStatus;
}
