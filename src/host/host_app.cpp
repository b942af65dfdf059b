#include "host/host_app.h"

#include "data/app_identity.h"

#include "host/app_config.h"
#include "host/bundle.h"
#include "host/bundle_scheme_handler.h"
#include "host/desktop_motion.h"
#include "host/device_chooser_dialog.h"
#include "host/engine_accessibility.h"
#include "host/host_log.h"
#include "host/main_window.h"
#include "host/native_file_dialogs.h"
#include "host/render_backend.h"
#include "host/single_instance.h"
#include "host/tray.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>

#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <optional>
#include <stdexcept>

#include <unistd.h>

namespace orvik {

Q_LOGGING_CATEGORY(lcHost, "orvik.host")
// Start-up marks for bench/startup (off unless "orvik.startup.debug=true" is in QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(lcStartup, "orvik.startup", QtInfoMsg)

namespace {

void mark(const char* what) {
    qCDebug(lcStartup).noquote() << what;
}

// While tracing: every bundle request as it arrives, before the bundle answers it.
class TracingSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    explicit TracingSchemeHandler(QWebEngineUrlSchemeHandler& inner) : m_inner(inner) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        qCDebug(lcStartup).noquote() << "request" << job->requestUrl().path();
        m_inner.requestStarted(job);
    }

private:
    QWebEngineUrlSchemeHandler& m_inner;
};

QWebEngineScript pageScript(const QString& name, QWebEngineScript::InjectionPoint point,
                            QWebEngineScript::ScriptWorldId world, const QString& source) {
    QWebEngineScript script;
    script.setName(name);
    script.setInjectionPoint(point);
    script.setWorldId(world);
    script.setSourceCode(source);
    return script;
}

// While tracing: the page's paint and mark entries go to the console as wall-clock times.
QWebEngineScript pageTraceScript() {
    return pageScript(QStringLiteral("startup-trace"), QWebEngineScript::DocumentCreation,
                      QWebEngineScript::MainWorld, QStringLiteral(R"JS(
(() => {
  const say = (name, t) => console.log(`orvik-trace ${name} ${(performance.timeOrigin + t).toFixed(1)}`);
  say('document', performance.now());
  new PerformanceObserver((list) => list.getEntries().forEach((e) => say(e.name, e.startTime)))
    .observe({ entryTypes: ['paint', 'mark'] });
  document.addEventListener('DOMContentLoaded', () => say('DOMContentLoaded', performance.now()));
  window.addEventListener('load', () => say('load', performance.now()));
})();
)JS"));
}

// A page left behind is garbage that lives until the renderer's next full collection, which an
// idle window may not reach for minutes: each round trip would keep one more page's memory. The
// new page asks for that collection once it is idle. Only our own pages are ever shown, so
// exposing the collector to them gives nothing away.
constexpr char kExposeGcFlag[] = "--js-flags=--expose-gc";

void exposeGarbageCollector() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The engine takes one --js-flags; one given by the user wins.
    if (flags.contains("--js-flags"))
        return;
    flags += QByteArray(flags.isEmpty() ? "" : " ") + kExposeGcFlag;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

QWebEngineScript collectLeftPagesScript() {
    return pageScript(QStringLiteral("collect-left-pages"), QWebEngineScript::DocumentReady,
                      QWebEngineScript::ApplicationWorld, QStringLiteral(R"JS(
if (typeof gc === 'function') {
  const collect = () => requestIdleCallback(() => gc(), { timeout: 3000 });
  if (document.readyState === 'complete') collect();
  else window.addEventListener('load', collect, { once: true });
}
)JS"));
}

struct StartFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QString ensureDir(QStandardPaths::StandardLocation location, const char* what) {
    const QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        throw StartFailure(std::string("no ") + what + " folder");
    const QString dir = QDir(base).filePath(config::appId);
    if (!QDir().mkpath(dir))
        throw StartFailure(std::string("cannot create ") + what + " folder " + dir.toStdString());
    return dir;
}

void addWebChannelScript(BundleTable& table) {
    const QString path = QStringLiteral("kit/qwebchannel.js");
    if (table.contains(path))
        return;
    QFile script(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!script.open(QIODevice::ReadOnly))
        throw StartFailure("the web channel script is missing from Qt's resources");
    table.addPlain(path, script.readAll());
}

QIcon appIcon(const BundleTable& table) {
    QIcon icon = QIcon::fromTheme(config::appId);
    if (auto png = table.read(QStringLiteral("favicon.ico"))) {
        QPixmap pixmap;
        if (pixmap.loadFromData(*png, "PNG"))
            icon.addPixmap(pixmap);
    }
    return icon;
}

QWebEngineProfile* createProfile(const QString& dataDir, const QString& cacheDir, QObject* parent) {
    // Named, so it is persistent (not off the record); private to this user and id.
    auto* profile = new QWebEngineProfile(QStringLiteral("main"), parent);
    profile->setPersistentStoragePath(QDir(dataDir).filePath(QStringLiteral("webengine")));
    profile->setCachePath(QDir(cacheDir).filePath(QStringLiteral("webengine")));
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    return profile;
}

int run(int& argc, char** argv, const HostSetup& setup, const HostStarted& started) {
    // These outlive the application object and so everything parented to it.
    TrayLanguageForwarder trayLanguage;
    NativeDeviceChooser chooser;
    NativeFileDialogs fileDialogs;

    mark("host entered");
    registerBundleScheme();
    // The application object makes the shared OpenGL context, which loads the OpenGL driver: only
    // hardware rendering needs it, and software rendering known now spares that load.
    const std::optional<RenderBackend> knownBackend = renderBackendWithoutProbe();
    const bool software = knownBackend && knownBackend->software;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, !software);
    if (software) {
        applyRenderBackend(*knownBackend);
        // Without it the X11 platform loads OpenGL for its GLX support anyway.
        if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
            qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    QApplication app(argc, argv);
    mark("application object");
    // Read while the rest starts; the engine takes it as a switch when it starts.
    std::future<std::optional<bool>> desktopMotion = readDesktopReducedMotion();
    QApplication::setApplicationName(config::productName);
    QApplication::setApplicationDisplayName(config::productName);
    QApplication::setApplicationVersion(config::version);
    QApplication::setOrganizationName(config::organization);
    QApplication::setDesktopFileName(config::appId);

    SingleInstance instance(config::appId, app_identity::runtimeDir());
    switch (instance.claim()) {
    case SingleInstance::Role::HandedOver:
        qCInfo(lcHost) << "handed over to the running instance";
        return 0;
    case SingleInstance::Role::Failed:
        throw StartFailure(instance.error().toStdString());
    case SingleInstance::Role::Primary:
        break;
    }
    mark("single instance");

    if (::geteuid() == 0) {
        qCWarning(lcHost) << "running as root: the web engine's sandbox is switched off";
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    exposeGarbageCollector();
    applyEngineAllocatorSettings();
    letEngineFollowAccessibility();
    auto* accessibility = new EngineAccessibility(&app);
    // Logged only now: a second start that hands over chooses nothing.
    const RenderBackend backend = software ? *knownBackend : probeRenderBackend();
    if (!software)
        applyRenderBackend(backend);
    logRenderBackend(backend);
    mark("render backend");

    const QString dataDir = ensureDir(QStandardPaths::GenericDataLocation, "data");
    const QString cacheDir = ensureDir(QStandardPaths::GenericCacheLocation, "cache");

    BundleTable table(interfaceBundle());
    addWebChannelScript(table);
    if (!table.contains(QStringLiteral("index.html")))
        throw StartFailure("the interface bundle has no index.html");
    QApplication::setWindowIcon(appIcon(table));

    HostContext context{app, trayLanguage, chooser, fileDialogs, dataDir, table};
    mark("bundle");
    PageObjectsFactory factory = setup ? setup(context) : PageObjectsFactory();
    mark("setup");

    if (desktopMotion.wait_for(std::chrono::milliseconds(150)) == std::future_status::ready) {
        if (const std::optional<bool> reduce = desktopMotion.get())
            applyReducedMotion(*reduce);
    } else {
        qCInfo(lcHost) << "the desktop's motion setting came too late; animations stay on";
    }
    mark("motion setting");

    // Declared before the profile that uses it, so it outlives the profile.
    BundleSchemeHandler handler(table);
    QObject profileOwner;
    QWebEngineProfile* profile = createProfile(dataDir, cacheDir, &profileOwner);
    TracingSchemeHandler tracingHandler(handler);
    const bool tracing = lcStartup().isDebugEnabled();
    profile->installUrlSchemeHandler(
        config::scheme, tracing ? static_cast<QWebEngineUrlSchemeHandler*>(&tracingHandler) : &handler);
    profile->scripts()->insert(collectLeftPagesScript());
    if (tracing)
        profile->scripts()->insert(pageTraceScript());
    mark("profile");

    MainWindow window(profile, std::move(factory), context.settings);
    accessibility->engineStarted();
    mark("window");
    if (tracing) {
        QWebEnginePage* page = window.page();
        QObject::connect(page, &QWebEnginePage::loadStarted, page, [] { mark("load started"); });
        QObject::connect(page, &QWebEnginePage::loadFinished, page, [] { mark("load finished"); });
        QObject::connect(page, &QWebEnginePage::renderProcessPidChanged, page,
                         [] { mark("render process"); });
        QObject::connect(&window, &MainWindow::pageObjectsChanged, page, [] { mark("page objects"); });
    }
    chooser.setWindow(&window);
    fileDialogs.setWindow(&window);
    window.load(bundleUrl(QStringLiteral("index.html")));
    window.show();
    mark("window shown");

    Tray tray(window, table.raw("trayLogo").value_or(QByteArray()));
    trayLanguage.setTarget(&tray);
    QObject::connect(&tray, &Tray::quitRequested, &app, [] { QCoreApplication::exit(0); });

    // Hiding with no tray to bring the window back would leave a process nobody can reach.
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    window.setCloseHides(trayAvailable);
    QApplication::setQuitOnLastWindowClosed(!trayAvailable);
    if (!trayAvailable)
        qCInfo(lcHost) << "no system tray: closing the window quits";

    QObject::connect(&instance, &SingleInstance::secondStart, &window, [&window] {
        qCInfo(lcHost) << "second start: showing the main window";
        showAndFocus(window);
    });

    if (started) {
        HostWindow host{window, tray};
        started(host);
    }

    mark("event loop");
    const int status = QApplication::exec();
    trayLanguage.setTarget(nullptr);
    return status;
}

} // namespace

int runHost(int argc, char** argv, const HostSetup& setup, const HostStarted& started) {
    // QApplication keeps a reference to argc for its whole life.
    static int appArgc = 0;
    appArgc = argc > 0 ? 1 : 0; // the command line is not read; only the program name is passed on
    try {
        return run(appArgc, argv, setup, started);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "driver-orvik: start-up failed: %s\n", e.what());
        return 1;
    }
}

} // namespace orvik
