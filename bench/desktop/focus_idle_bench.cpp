// focus_idle_bench [SECONDS]: the CPU this process uses while a focus source watches a desktop on
// which nothing changes, beside the same wait without the source. Desktops: Xvfb with openbox, and
// headless sway; one window is open and focused on each, as at a player's desk.
#include "desktop/wlr_focus_source.h"
#include "desktop/x11_focus_source.h"

#include "desktop_sessions.h"
#include "focus_recorder.h"
#include "test_support.h"

#include <QCoreApplication>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;

namespace {

// CLOCK_PROCESS_CPUTIME_ID adds up the user and system time of this process's threads. Child
// processes such as the X server or the compositor are not in it, so the figure is the watcher's
// own cost and not the desktop's.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Percent of one core used by this process while the event loop runs for `duration`.
double idleCpuPercent(std::chrono::seconds duration) {
    const double before = processCpuSeconds();
    spin(duration);
    // CPU seconds over wall seconds: 0.01 s of CPU in a 20 s wait gives 0.05 %. The duration must
    // not be zero, which main ensures by its lower bound of one second.
    return (processCpuSeconds() - before) / double(duration.count()) * 100.0;
}

// Runs the same wait twice, first for the baseline and then with the source from makeSource
// attached. The baseline comes before makeSource is called, so the source under measurement adds
// nothing to it.
void measure(const char* desktop, std::chrono::seconds duration,
             const std::function<std::unique_ptr<FocusSource>()>& makeSource, const QStringList& focused) {
    const double without = idleCpuPercent(duration);
    const auto source = makeSource();
    // A source that cannot work here ends this desktop's measurement only; main goes on to the
    // next one.
    if (source->support() != FocusSource::Support::Available) {
        std::printf("%s: skipped, %s\n", desktop, qPrintable(source->description()));
        return;
    }
    // The lists are compared in order. A different start is only noted, since the CPU figure still
    // holds for whatever window is in front.
    if (source->current().ids != focused)
        std::printf("%s: note, the source starts from [%s]\n", desktop,
                    qPrintable(source->current().ids.join(u',')));
    // Attached before the wait, so the reports printed are those of the measured stretch. It
    // refers to the source and is declared after it, so it is destroyed first.
    FocusRecorder recorder(*source);
    const double with = idleCpuPercent(duration);
    std::printf("%s: %.3f %% CPU watching (%zu reports), %.3f %% without the watcher, over %lld s each\n",
                desktop, with, recorder.seen.size(), without, static_cast<long long>(duration.count()));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // atoi yields 0 for text that is no number, which becomes 1 s here. Each desktop takes two
    // waits, so the default of 20 s means 40 s a desktop plus its start-up.
    const std::chrono::seconds duration(argc > 1 ? std::max(1, std::atoi(argv[1])) : 20);

    {
        // The block ends the X session before sway starts, so the two desktops never run side by
        // side.
        XSession x;
        const QString problem = x.start();
        if (!problem.isEmpty()) {
            std::printf("X11: skipped, %s\n", qPrintable(problem));
        } else {
            QProcess* client = x.run(QStringLiteral(ORVIK_TEST_XCLIENT),
                                     {QStringLiteral("orvik-bench"), QStringLiteral("OrvikBench")});
            if (!client || !awaitLine(*client, QStringLiteral("window"), scaledTimeout(10s)))
                std::printf("X11: the client window did not open\n");
            // openbox focuses the new window; the first source sees it arrive.
            X11FocusSource first(x.display(), nullptr);
            const QStringList focused = {QStringLiteral("orvik-bench"), QStringLiteral("OrvikBench"),
                                         QStringLiteral("orvik-test-xclient")};
            // The outcome is not checked: after a time-out the measurement still runs, and measure
            // prints what the source started from.
            waitUntil([&] { return first.current().ids == focused; }, scaledTimeout(10s));
            const QString display = x.display();
            measure(
                "X11 (Xvfb + openbox)", duration,
                [display] { return std::make_unique<X11FocusSource>(display, nullptr); }, focused);
        }
    }
    {
        SwaySession sway;
        const QString problem = sway.start();
        if (!problem.isEmpty()) {
            std::printf("wlroots: skipped, %s\n", qPrintable(problem));
        } else {
            // cat waits for input that never comes, which keeps the terminal window open with
            // nothing new to draw.
            sway.run(QStringLiteral("foot"), {QStringLiteral("--app-id=orvik-bench"), QStringLiteral("cat")});
            WlrFocusSource first(sway.waylandDisplay(), nullptr);
            const QStringList focused = {QStringLiteral("orvik-bench")};
            waitUntil([&] { return first.current().ids == focused; }, scaledTimeout(10s));
            const QString display = sway.waylandDisplay();
            measure(
                "wlroots (headless sway)", duration,
                [display] { return std::make_unique<WlrFocusSource>(display, nullptr); }, focused);
        }
    }
    return 0;
}
