/*
 * Learns the active window from KWin by having it run a small script that calls back over D-Bus.
 * The constructor exports this object on the bus, writes the script to a temporary file and asks
 * KWin to load it; loaded() takes the reply and runScript() starts the script. From then on
 * activated() receives the reports, and emits focusChanged only when the application differs from
 * the current one. Loading and running are asynchronous, so a failure can turn support() to
 * NotOnThisDesktop after construction.
 */
#include "desktop/kwin_focus_source.h"

#include "desktop/desktop_log.h"
#include "desktop/focused_app_ids.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QTemporaryFile>

namespace orvik {

namespace {

const QString kKWinService = QStringLiteral("org.kde.KWin");
const QString kScriptingPath = QStringLiteral("/Scripting");
const QString kScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
const QString kScriptInterface = QStringLiteral("org.kde.kwin.Script");

// KWin 5 names the signal clientActivated and the property activeClient, KWin 6 windowActivated
// and activeWindow. callDBus turns script numbers into doubles, so the pid travels as text.
const char* const kScript = R"js((function () {
    function report(window) {
        if (window)
            callDBus("@SERVICE@", "@PATH@", "org.orvik.FocusWatch", "activated",
                     String(window.resourceName), String(window.resourceClass), String(window.pid || ""));
        else
            callDBus("@SERVICE@", "@PATH@", "org.orvik.FocusWatch", "activated", "", "", "");
    }
    var activated = workspace.windowActivated || workspace.clientActivated;
    activated.connect(report);
    report(workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient);
})();
)js";

} // namespace

QString KWinFocusSource::scriptText(const QString& service) {
    return QString::fromLatin1(kScript)
        .replace(QStringLiteral("@SERVICE@"), service)
        .replace(QStringLiteral("@PATH@"), QString::fromLatin1(kObjectPath));
}

// The process id in the plugin name keeps two running instances from sharing one script name; with
// pid 4321 it is orvik-focus-watch-4321.
KWinFocusSource::KWinFocusSource(QDBusConnection bus, QObject* parent)
    : FocusSource(parent), m_bus(std::move(bus)),
      m_pluginName(QStringLiteral("orvik-focus-watch-%1").arg(QCoreApplication::applicationPid())) {
    if (!m_bus.isConnected()) {
        fail(QStringLiteral("no session bus"));
        return;
    }
    // Registered before the script is loaded, so that its first report finds a receiver.
    if (!m_bus.registerObject(QString::fromLatin1(kObjectPath), this,
                              QDBusConnection::ExportScriptableSlots)) {
        fail(QStringLiteral("cannot register the bus object"));
        return;
    }
    m_script = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/orvik-focus-XXXXXX.js"));
    // KWin opens the file by name from its own process, so the text must be flushed first; as a
    // member the temporary file outlasts this constructor, which a local one would not.
    if (!m_script->open() || m_script->write(scriptText(m_bus.baseService()).toUtf8()) < 0 ||
        !m_script->flush()) {
        fail(QStringLiteral("cannot write the KWin script"));
        return;
    }
    auto message = QDBusMessage::createMethodCall(kKWinService, kScriptingPath, kScriptingInterface,
                                                  QStringLiteral("loadScript"));
    message << m_script->fileName() << m_pluginName;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &KWinFocusSource::loaded);
}

KWinFocusSource::~KWinFocusSource() {
    if (!m_bus.isConnected())
        return;
    m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
    if (m_loaded) {
        // Without this the script would keep calling a receiver that is gone.
        auto message = QDBusMessage::createMethodCall(kKWinService, kScriptingPath, kScriptingInterface,
                                                      QStringLiteral("unloadScript"));
        message << m_pluginName;
        m_bus.call(message, QDBus::NoBlock);
    }
}

FocusSource::Support KWinFocusSource::support() const {
    return m_problem.isEmpty() ? Support::Available : Support::NotOnThisDesktop;
}

QString KWinFocusSource::description() const {
    return m_problem.isEmpty() ? QStringLiteral("KWin") : QStringLiteral("KWin: ") + m_problem;
}

void KWinFocusSource::fail(const QString& what) {
    // The first problem is kept as the one shown, and its being set is what makes support()
    // negative; later ones are just logged.
    if (m_problem.isEmpty())
        m_problem = what;
    qCWarning(lcDesktop) << "KWin focus source:" << what;
}

void KWinFocusSource::loaded(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<int> reply = *call;
    // A negative id is a refusal rather than a bus error, so it has no error message to quote.
    if (reply.isError() || reply.value() < 0) {
        fail(QStringLiteral("KWin did not load the script: ") +
             (reply.isError() ? reply.error().message() : QStringLiteral("refused")));
        return;
    }
    m_loaded = true;
    // Set before the script runs, because activated() compares the bus sender with it and the
    // script reports at once when started.
    m_kwinName = reply.reply().service();
    const int id = reply.value();
    runScript(id, QStringLiteral("/Scripting/Script%1").arg(id), false);
}

void KWinFocusSource::runScript(int id, const QString& path, bool lastTry) {
    // KWin 6 puts the script's object under /Scripting, KWin 5 at the root.
    auto message =
        QDBusMessage::createMethodCall(kKWinService, path, kScriptInterface, QStringLiteral("run"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    auto ran = [this, id, lastTry](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (!call->isError()) {
            qCDebug(lcDesktop) << "KWin focus script" << id << "running";
            return;
        }
        // Script 7 is tried at /Scripting/Script7 and then at /7; lastTry ends it there, so only
        // the second failure counts as a problem.
        if (!lastTry)
            runScript(id, QStringLiteral("/%1").arg(id), true);
        else
            fail(QStringLiteral("KWin did not run the script: ") + call->error().message());
    };
    connect(watcher, &QDBusPendingCallWatcher::finished, this, ran);
}

void KWinFocusSource::activated(const QString& resourceName, const QString& resourceClass,
                                const QString& pid) {
    // Other clients on the session bus can call an exported slot too, so the sender must match the
    // owner that answered loadScript; direct calls within the process are let through.
    if (calledFromDBus() && message().service() != m_kwinName) {
        qCWarning(lcDesktop) << "KWin focus source: ignored a report from" << message().service();
        return;
    }
    bool isNumber = false;
    // An empty pid fails to parse and leaves the process id out; with empty names too the result
    // has no ids, meaning nothing is focused.
    const qint64 processId = pid.toLongLong(&isNumber);
    FocusedApp app = focusedAppFrom({resourceName, resourceClass},
                                    isNumber && processId > 0 ? std::optional(processId) : std::nullopt);
    if (app == m_current)
        return;
    m_current = std::move(app);
    qCDebug(lcDesktop) << "KWin focus:" << m_current.ids;
    Q_EMIT focusChanged(m_current);
}

} // namespace orvik
