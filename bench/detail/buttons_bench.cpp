// The button tab's click-to-wire time in the real window (offscreen) against the virtual mouse at
// 0 ms latency: from the press of a real pointer click on an Instruction entry (the middle button
// selected) to the button-map frame arriving at the mouse, over N assignments that alternate between
// two entries; the median, the spread, and every value.
//
//     build/default/bench/detail/buttons_bench [--runs 50]

#include "page_harness.h"

#include "bench_host.h"
#include "host/app_wiring.h"
#include "host/bundle_scheme_handler.h"
#include "host/host_app.h"
#include "host/main_window.h"
#include "protocol/frames.h"
#include "ui/detail/detail_view_model.h"
#include "virtual_mouse.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvik;

namespace {

// A point near the left end of an entry's row, away from the notices that gather at the top centre.
std::optional<QPoint> entryPoint(test::PageHarness& page, const QString& key) {
    // The entry is scrolled into view before it is measured, so the point lies in the visible
    // page. A row at left 300, top 200 and 32 high gives (324, 216).
    const QVariantList at =
        page.evaluate(
                QStringLiteral("(() => { const e = document.querySelector(\".buttons-entry[data-key='%1']\");"
                               " if (!e) return []; e.scrollIntoView({ block: 'nearest' });"
                               " const r = e.getBoundingClientRect();"
                               " return [Math.round(r.left + 24), Math.round(r.top + r.height / 2)]; })()")
                    .arg(key))
            .toList();
    // The script returns an empty list when no entry has the key.
    if (at.size() != 2)
        return std::nullopt;
    return QPoint(at[0].toInt(), at[1].toInt());
}

} // namespace

int main(int argc, char** argv) {
    int runs = 50;
    // Stops one short of the end, so a trailing --runs without a value is ignored and argv[i + 1]
    // exists.
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--runs") == 0)
            runs = std::max(1, atoi(argv[i + 1]));
    VirtualMouseOptions mouseOptions;
    int status = 0;
    const int hostStatus = bench::runWithVirtualMouse(argc, argv, mouseOptions, [&](bench::BenchHost& h) {
        HostWindow& started = h.started;
        VirtualMouse* mouse = &h.mouse;
        // Ends the event loop but not the measuring function, so each caller returns at once. The
        // failure travels in status, as the exit code passed here is 0.
        const auto fail = [&](const char* why) {
            std::fprintf(stderr, "buttons_bench: %s\n", why);
            status = 1;
            QCoreApplication::exit(0);
        };
        test::PageHarness page(*started.window.view());
        const QString card = QStringLiteral("role=button[name*=\"Orvik\"]");
        const QString middle = QStringLiteral(".buttons-key[data-index='2']");
        if (!page.load(bundleUrl()) || !page.waitCount(card, 1) || !page.click(card) ||
            !page.waitText(middle + QStringLiteral(" .buttons-key-text"), QStringLiteral("Middle Button")))
            return fail("no detail screen");
        // The label can show before the read-out is complete. The view model is looked up anew on
        // each pass, since it may not exist yet.
        const bool readOut = bench::spinUntil(
            [&] {
                auto* frame = started.window.pageScope()->findChild<DetailViewModel*>();
                return frame && frame->state().value("ready").toBool();
            },
            10000);
        if (!readOut)
            return fail("no read-out");
        // The middle button is selected first, so the entries clicked later are assigned to it;
        // the order tab must be open for its entries to be visible.
        if (!page.click(middle) || !page.waitVisible(QStringLiteral(".buttons-picker")) ||
            !page.click(QStringLiteral("[data-picker-tab='order']")) ||
            !page.waitVisible(QStringLiteral(".buttons-entry[data-key='order-0-4']")))
            return fail("no picker");

        // Ctrl + C and Ctrl + V by turns, so every click changes the slot.
        const struct {
            // key finds the entry in the page, caption is the label the button then shows, and
            // code2 is the byte the mouse then holds for it.
            QString key, caption;
            std::uint8_t code2;
        } entries[] = {{QStringLiteral("order-0-4"), QStringLiteral("Ctrl + C"), 0x06},
                       {QStringLiteral("order-0-9"), QStringLiteral("Ctrl + V"), 0x19}};
        // The web view passes input to an inner widget, its focus proxy; events sent to the view
        // itself would not reach the page.
        QWidget* input = page.view().focusProxy() ? page.view().focusProxy() : &page.view();
        QElapsedTimer clock;
        qint64 wireNs = -1;
        // Declared after clock and wireNs, so it goes first and takes the connection with it; the
        // mouse outlives this function and could otherwise call a lambda whose variables are gone.
        QObject scope;
        QObject::connect(
            &mouse->endpoint(), &DeviceEndpoint::outputReport, &scope, [&](std::uint8_t, const Bytes& data) {
                // Only the first button-map frame after a reset is timed; later ones and other
                // frames pass by. The size is checked before the code byte is read.
                if (wireNs < 0 && data.size() > frame::kCode && data[frame::kCode] == frame::kButtonMapWrite)
                    wireNs = clock.nsecsElapsed();
            });
        // These runs come on top of the requested ones and are not recorded: 50 runs make 53
        // clicks.
        constexpr int kWarmUp = 3;
        std::vector<double> times;
        for (int run = 0; run < runs + kWarmUp; ++run) {
            const auto& e = entries[run % 2];
            // Located anew for each run, as the list may have scrolled, and before the clock
            // starts, so the script's time is not counted.
            const auto point = entryPoint(page, e.key);
            if (!point)
                return fail("no entry to click");
            // The pointer is moved ahead of the timing, so the page's hover work stays out of the
            // figure.
            QTest::mouseMove(input, *point);
            wireNs = -1;
            clock.start();
            QTest::mouseClick(input, Qt::LeftButton, {}, *point);
            // The arrival time is stamped in the report handler, so the polling here does not
            // lengthen it.
            if (!bench::spinUntil([&] { return wireNs >= 0; }, 5000))
                return fail("no button-map frame reached the mouse");
            if (run >= kWarmUp)
                times.push_back(wireNs / 1e6);
            // The page shows it and the mouse holds it before the next click.
            if (!page.waitText(middle + QStringLiteral(" .buttons-key-text"), e.caption) ||
                !bench::spinUntil([&] { return mouse->firmware().buttons()[2][2] == e.code2; }, 5000))
                return fail("the assignment did not complete");
        }
        // Sorts a copy, so the values are still printed in the order they were taken.
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        // An even count averages the two middle values: for 50 runs indices 24 and 25, for 51
        // index 25 alone.
        const double median = sorted.size() % 2
                                  ? sorted[sorted.size() / 2]
                                  : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
        std::printf("picker click -> button-map frame at the mouse, %zu assignments, 0 ms latency (ms):\n ",
                    times.size());
        for (double t : times)
            std::printf(" %.2f", t);
        // For 50 runs the p90 is index 45; for a single run index 0, so all four figures are the
        // same.
        std::printf("\n  median %.2f ms, min %.2f, p90 %.2f, max %.2f\n", median, sorted.front(),
                    sorted[std::min(sorted.size() - 1, sorted.size() * 9 / 10)], sorted.back());
        QCoreApplication::exit(0);
    });
    // A failed bench returns 1 although the host itself ended with 0; otherwise the host's own
    // status is passed on.
    return status ? status : hostStatus;
}
