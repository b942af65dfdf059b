// Opens the detail screen from the home card of the real window (offscreen) N times against the
// virtual mouse at 1 ms latency: the time from the click to the frame drawn with the read-out's
// values, its median; then, on the detail screen after it settled, the CPU share of the process
// tree over 10 s, the tree's total PSS, and the same CPU share on the bundle's plainest page.
// Then round trips as a user makes them (the card, then the detail screen's back button): the idle
// CPU and PSS on the detail screen after the first trip and after --trips, and the documents the
// renderer still holds. Run it on a real X server (QT_QPA_PLATFORM=xcb under Xvfb): offscreen, a
// page left behind that keeps the compositor busy does not show.
//
//     build/default/bench/detail/detail_bench [--runs 7] [--settle-seconds 10] [--idle-seconds 10]
//                                             [--trips 20]

#include "devtools_session.h"
#include "page_harness.h"

#include "bench_host.h"
#include "host/app_wiring.h"
#include "host/bundle_scheme_handler.h"
#include "host/host_app.h"
#include "host/main_window.h"
#include "ui/detail/detail_view_model.h"
#include "virtual_mouse.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

using namespace orvik;

namespace {

std::vector<int> processTree(int root) {
    std::vector<std::pair<int, int>> parents; // pid, ppid
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parents.emplace_back(pid, fields[1].toInt());
    }
    std::vector<int> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, ppid] : parents)
            if (ppid == tree[i])
                tree.push_back(pid);
    return tree;
}

qint64 cpuTicks(const std::vector<int>& pids) {
    qint64 sum = 0;
    for (int pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12)
            sum += f[11].toLongLong() + f[12].toLongLong(); // utime, stime
    }
    return sum;
}

double pssMb(const std::vector<int>& pids) {
    qint64 kb = 0;
    for (int pid : pids) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                kb += line.simplified().split(' ').value(1).toLongLong();
    }
    return kb / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 7;
    int idleSeconds = 10;
    int settleSeconds = 10;
    int trips = 20;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--runs") == 0)
            runs = std::max(1, atoi(argv[i + 1]));
        if (qstrcmp(argv[i], "--idle-seconds") == 0)
            idleSeconds = std::max(1, atoi(argv[i + 1]));
        if (qstrcmp(argv[i], "--settle-seconds") == 0)
            settleSeconds = std::max(0, atoi(argv[i + 1]));
        if (qstrcmp(argv[i], "--trips") == 0)
            trips = std::max(0, atoi(argv[i + 1]));
    }
    VirtualMouseOptions mouseOptions;
    mouseOptions.latencyMs = 1;
    int status = 0;
    const int hostStatus = bench::runWithVirtualMouse(argc, argv, mouseOptions, [&](bench::BenchHost& h) {
        HostWindow& started = h.started;
        test::PageHarness page(*started.window.view());
        const QString card = QStringLiteral("role=button[name*=\"Orvik\"]");
        // From the home screen shown: the card's click to the detail frame drawn (ms), -1 on failure.
        const auto openDetail = [&]() -> qint64 {
            if (!page.waitCount(card, 1)) {
                std::fprintf(stderr, "detail_bench: no home card\n");
                return -1;
            }
            bool drawn = false;
            QElapsedTimer clock;
            QMetaObject::Connection seen =
                QObject::connect(&started.window, &MainWindow::pageObjectsChanged, [&] {
                    if (auto* frame = started.window.pageScope()->findChild<DetailViewModel*>())
                        QObject::connect(frame, &DetailViewModel::frameDrawn, [&] { drawn = true; });
                });
            clock.start();
            const bool clicked = page.click(card);
            const bool ok = clicked && bench::spinUntil([&] { return drawn; }, 10000);
            QObject::disconnect(seen);
            if (!ok)
                std::fprintf(stderr, "detail_bench: the detail frame was not drawn\n");
            return ok ? clock.elapsed() : -1;
        };
        std::vector<qint64> times;
        for (int run = 0; run < runs + 1; ++run) { // the first opening warms the engine up
            if (!page.load(bundleUrl())) {
                status = 1;
                break;
            }
            const qint64 ms = openDetail();
            if (ms < 0) {
                status = 1;
                break;
            }
            if (run > 0)
                times.push_back(ms);
        }
        if (!times.empty()) {
            std::vector<qint64> sorted = times;
            std::sort(sorted.begin(), sorted.end());
            std::printf("card click -> detail frame drawn with the mouse's values, %zu runs (ms):",
                        times.size());
            for (qint64 t : times)
                std::printf(" %lld", static_cast<long long>(t));
            std::printf("\n  median %lld ms\n", static_cast<long long>(sorted[sorted.size() / 2]));
            // The engine keeps working for some seconds after a page load (the figure
            // falls from about 7 % to below 2 % within 15 s), so the screen settles first.
            const auto settle = [&] {
                QEventLoop loop;
                QTimer::singleShot(settleSeconds * 1000, &loop, &QEventLoop::quit);
                loop.exec();
            };
            const auto measureIdle = [&](const char* what) -> double {
                settle();
                const std::vector<int> tree = processTree(static_cast<int>(::getpid()));
                const qint64 before = cpuTicks(tree);
                std::vector<qint64> each;
                for (int pid : tree)
                    each.push_back(cpuTicks({pid}));
                QElapsedTimer idle;
                idle.start();
                {
                    // A plain event loop, so the bench itself adds nothing to what it measures.
                    QEventLoop loop;
                    QTimer::singleShot(idleSeconds * 1000, &loop, &QEventLoop::quit);
                    loop.exec();
                }
                const double seconds = idle.elapsed() / 1000.0;
                const double share = 100.0 * (cpuTicks(processTree(static_cast<int>(::getpid()))) - before) /
                                     ::sysconf(_SC_CLK_TCK) / seconds;
                std::printf("%s idle: %.1f %% of a core over %.0f s (%zu processes)\n", what, share, seconds,
                            tree.size());
                for (std::size_t i = 0; i < tree.size(); ++i) {
                    QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(tree[i]));
                    cmd.open(QIODevice::ReadOnly);
                    const QByteArray line = cmd.readAll().replace('\0', ' ');
                    const QByteArray type = line.contains("--type=")
                                                ? line.mid(line.indexOf("--type=") + 7).split(' ').value(0)
                                                : QByteArray("main");
                    std::printf("  %-10s %.1f %%\n", type.constData(),
                                100.0 * (cpuTicks({tree[i]}) - each[i]) / ::sysconf(_SC_CLK_TCK) / seconds);
                }
                return share;
            };
            int snapshots = 0;
            for (auto* vm : started.window.pageScope()->findChildren<ViewModel*>())
                QObject::connect(vm, &ViewModel::stateChanged, [&] { ++snapshots; });
            measureIdle("detail screen");
            std::printf("  snapshots published while idle: %d\n", snapshots);
            // What keeps the frame pipeline busy, if anything does.
            const QStringList running =
                page.evaluate(
                        QStringLiteral("document.getAnimations().map((a) => (a.animationName || "
                                       "a.transitionProperty || 'animation') + ' on ' + "
                                       "(a.effect && a.effect.target ? a.effect.target.className : '?'))"))
                    .toStringList();
            std::printf("  animations running while idle: %s\n",
                        running.isEmpty() ? "none" : qPrintable(running.join(QStringLiteral(", "))));
            std::printf("total PSS of the process tree: %.1f MB\n",
                        pssMb(processTree(static_cast<int>(::getpid()))));
            // The floor: the same window on the bundle's plainest page.
            if (page.load(bundleUrl(QStringLiteral("404.html"))))
                measureIdle("plain page");

            // Round trips. The renderer's documents and listeners count what pages left behind
            // still hold; no garbage collection is forced, as none is in use.
            test::DevToolsSession devTools(page.page());
            const auto documents = [&]() -> QString {
                QString error;
                const auto counters = devTools.call(QStringLiteral("Memory.getDOMCounters"), {}, &error);
                if (!counters)
                    return QStringLiteral("unknown (%1)").arg(error);
                return QStringLiteral("%1 documents, %2 nodes, %3 listeners")
                    .arg(counters->value(QLatin1String("documents")).toInt())
                    .arg(counters->value(QLatin1String("nodes")).toInt())
                    .arg(counters->value(QLatin1String("jsEventListeners")).toInt());
            };
            // Objects a page left behind on the C++ side: the window's and the application's.
            const auto objects = [&] {
                return QStringLiteral("%1 objects under the window, %2 under the application")
                    .arg(started.window.findChildren<QObject*>().size())
                    .arg(qApp->findChildren<QObject*>().size());
            };
            const QString back = QStringLiteral(".detail-back");
            const auto trip = [&](bool first) {
                if (first)
                    return page.load(bundleUrl()) && openDetail() >= 0;
                return page.click(back) && openDetail() >= 0;
            };
            if (trips > 0) {
                if (!trip(true)) {
                    status = 1;
                } else {
                    const double cpuFirst = measureIdle("detail screen after 1 round trip");
                    const double pssFirst = pssMb(processTree(static_cast<int>(::getpid())));
                    std::printf("  PSS after 1 round trip: %.1f MB; renderer holds %s; %s\n", pssFirst,
                                qPrintable(documents()), qPrintable(objects()));
                    int done = 1;
                    while (done < trips && trip(false))
                        ++done;
                    if (done < trips) {
                        std::fprintf(stderr, "detail_bench: round trip %d failed\n", done + 1);
                        status = 1;
                    } else {
                        const double cpuLast = measureIdle(
                            qPrintable(QStringLiteral("detail screen after %1 round trips").arg(trips)));
                        const double pssLast = pssMb(processTree(static_cast<int>(::getpid())));
                        std::printf("  PSS after %d round trips: %.1f MB (%+.1f MB); renderer holds %s; %s\n",
                                    trips, pssLast, pssLast - pssFirst, qPrintable(documents()),
                                    qPrintable(objects()));
                        std::printf("round trips: idle %.1f %% after 1, %.1f %% after %d; PSS %+.1f MB\n",
                                    cpuFirst, cpuLast, trips, pssLast - pssFirst);
                    }
                }
            }
        }
        QCoreApplication::exit(0);
    });
    return status ? status : hostStatus;
}
