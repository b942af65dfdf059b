/*
 * Sets up the objects that serve the whole run and hands each page load the ones it needs. The
 * constructor builds them in dependency order, from storage through language and devices to the
 * profile switch and battery watch. The closure from pageFactory() leads to buildPage(), which
 * asks the bundle which path an address is served from, finds that path in kPages and lets the
 * builder there create its objects under the page's scope. Those builders all work on the same
 * storage, session and transport, so state carries over from one page to the next.
 */
#include "host/app_wiring.h"

#include "desktop/focus_source_factory.h"
#include "host/battery_notifier.h"
#include "host/battery_watch.h"
#include "host/bundle.h"
#include "host/host_log.h"
#include "i18n/language_service.h"
#include "state/application_profile_switch.h"
#include "state/web_storage.h"
#include "transport/device_layer.h"
#include "ui/detail/detail_page_builder.h"
#include "ui/home/home_page_builder.h"
#include "ui/kit/language_view.h"

#include <QApplication>
#include <QFile>

#include <algorithm>
#include <ctime>
#include <iterator>

#include <unistd.h>

namespace orvik {

qint64 msSinceProcessStart() {
    // Field 22 of /proc/self/stat is the start in clock ticks on the boot-time clock; the command
    // name (field 2) may hold spaces, so count from its closing parenthesis.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The last parenthesis, not the first: the command name may itself contain one.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // The text after ") " starts at field 3, so field n sits at index n - 3 and field 22 at index
    // 19.
    constexpr int kStartTimeAfterName = 22 - 3;
    if (fields.size() <= kStartTimeAfterName)
        return -1;
    bool ok = false;
    const qint64 ticks = fields[kStartTimeAfterName].toLongLong(&ok);
    const long hz = ::sysconf(_SC_CLK_TCK);
    // The boot-time clock also counts time spent suspended, as the start ticks do; a clock that
    // stops during suspend would make the result too small.
    timespec now{};
    if (!ok || hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    const qint64 nowMs = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    // With 100 ticks per second, a start at tick 5000 is 50000 ms after boot; if the clock now
    // reads 50.3 s, the result is 300.
    return nowMs - ticks * 1000 / hz;
}

namespace {

// Each page of the bundle with the builder of its objects.
const PageTableEntry kPages[] = {
    {"index.html", buildHomePage},
    {"detail.html", buildDetailPage},
};

} // namespace

// The header declares the owned objects in the order they are made here, so they are destroyed in
// reverse and none goes before an object built on it. Keep both orders in step when adding one.
AppWiring::AppWiring(HostContext& host, WiringOptions options)
    : QObject(&host.app), m_bundle(host.bundle),
      m_fileDialogs(options.fileDialogs ? *options.fileDialogs : host.fileDialogs) {
    m_storage =
        std::make_unique<WebStorage>(host.dataDir.isEmpty() ? WebStorage::defaultFolder() : host.dataDir);
    // A borrowed pointer: the storage stays owned here and dies with this object.
    host.settings = m_storage.get();
    m_language = std::make_unique<LanguageService>(*m_storage, &host.trayLanguage);
    m_language->start();
    m_devices = std::make_unique<DeviceLayer>(
        DeviceLayerOptions{options.virtualDeviceDir, options.withHidapi, &host.deviceChooser});
    m_focus = makeFocusSource(nullptr);
    m_profileSwitch = std::make_unique<ApplicationProfileSwitch>(
        *m_focus, *m_storage, transport(), [this](const QString& id) { return m_language->t(id); });
    m_notifier = std::make_unique<FreedesktopNotifier>();
    m_batteryWatch = std::make_unique<BatteryWatch>(m_devices->registry(), m_devices->transport(), *m_storage,
                                                    *m_language, *m_notifier);

    connect(this, &AppWiring::firstCardDrawn, this, [](qint64 ms) {
        qCInfo(lcHost).noquote() << QStringLiteral("first card drawn after %1 ms").arg(ms);
    });
}

// Defined here because the header only forward-declares several of the types its unique_ptrs
// delete.
AppWiring::~AppWiring() = default;

PageObjectsFactory AppWiring::pageFactory() {
    // The closure holds a plain `this`, so it must not be called once the wiring is gone.
    return [this](const QUrl& url, QObject* scope) { return buildPage(url, scope); };
}

PageObjects AppWiring::buildPage(const QUrl& url, QObject* scope) {
    PageObjects objects;
    objects.emplace_back(LanguageView::kObjectName, new LanguageView(*m_language, scope));

    // The path is passed on still encoded because the bundle decodes it itself. Decoding twice
    // would turn "%2541" into "A" instead of "%41".
    const PageLoad load{url, m_bundle.resolve(url.path(QUrl::FullyEncoded).toUtf8())};
    const auto* page = std::find_if(std::begin(kPages), std::end(kPages), [&](const PageTableEntry& entry) {
        return load.servedPath == QLatin1String(entry.servedPath);
    });
    if (page == std::end(kPages)) {
        qCWarning(lcHost) << "no page objects for" << load.servedPath;
        return objects;
    }
    const PageServices services{*m_storage,
                                *m_language,
                                platform(),
                                registry(),
                                monitor(),
                                transport(),
                                m_fileDialogs,
                                m_session,
                                [this] {
                                    // The flag belongs to the wiring, not to the page, so a reload
                                    // or a second page does not report again.
                                    if (m_firstCardLogged)
                                        return;
                                    m_firstCardLogged = true;
                                    Q_EMIT firstCardDrawn(msSinceProcessStart());
                                },
                                m_focus.get(),
                                m_profileSwitch.get()};
    for (auto& entry : page->build(services, load, scope))
        objects.push_back(std::move(entry));
    // Must follow the build: it searches the scope for device contexts that exist at this moment.
    m_batteryWatch->followPage(scope);
    return objects;
}

} // namespace orvik
