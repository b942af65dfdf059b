/*
 * Starts throwaway desktops for tests and reports in words why one could not start. Each session's
 * start() checks that the programs are installed, launches them through its ProcessGroup and
 * learns the display or socket names from what they print or write. Those names go into members
 * that environment() reads, so environment() describes the session fully only after start() has
 * returned an empty string. Processes started before a failure stay in the group and end with the
 * session object. Waiting is done with awaitLine() or waitUntil() and scaled timeouts, not with
 * fixed pauses.
 */
#include "desktop_sessions.h"

#include "test_support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace orvik::test {

using namespace std::chrono_literals;

// Each stop() erases its entry, which is what ends the loop. The sway and KWin sessions declare
// their group after the runtime folder, so the processes are gone before the folder is removed.
ProcessGroup::~ProcessGroup() {
    // The last started first: clients before their server.
    while (!m_processes.empty())
        stop(m_processes.back().get());
}

// The group owns the process; the returned pointer is valid until stop() or the end of the group.
// A process that fails to start is never added and is destroyed on return.
QProcess* ProcessGroup::start(const QString& program, const QStringList& arguments,
                              const QProcessEnvironment& environment, bool readOutput) {
    auto process = std::make_unique<QProcess>();
    if (!readOutput)
        process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessEnvironment(environment);
    // Error output is kept apart and dropped, so it can neither mix with the lines awaitLine()
    // looks for nor fill a pipe nobody reads.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(program, arguments);
    if (!process->waitForStarted(int(scaledTimeout(10s).count())))
        return nullptr;
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

// A pointer the group does not hold is ignored. For one it does hold, the process object is
// deleted, so the caller's pointer must not be used afterwards.
void ProcessGroup::stop(QProcess* process) {
    const auto it = std::find_if(m_processes.begin(), m_processes.end(),
                                 [process](const auto& p) { return p.get() == process; });
    if (it == m_processes.end())
        return;
    if ((*it)->state() != QProcess::NotRunning) {
        (*it)->terminate();
        // A process that does not react to terminate() in time is killed. The wait after that has
        // no limit, as a kill cannot be ignored.
        if (!(*it)->waitForFinished(int(scaledTimeout(5s).count()))) {
            (*it)->kill();
            (*it)->waitForFinished(-1);
        }
    }
    m_processes.erase(it);
}

// An empty prefix matches the first line whatever it says, which is how the Xvfb display number
// and the bus address are read. With "sway-ready", the line "sway-ready wayland-1 /tmp/s.sock"
// gives "wayland-1 /tmp/s.sock".
std::optional<QString> awaitLine(QProcess& process, const QString& prefix,
                                 std::chrono::milliseconds timeout) {
    std::optional<QString> found;
    auto scan = [&] {
        // Only whole lines are taken, so a value is never read half written. Lines after the match
        // stay in the process's buffer for a later call.
        while (!found && process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line.startsWith(prefix))
                found = line.mid(prefix.size()).trimmed();
        }
        // An ended process stops the wait at once instead of letting the timeout run out.
        return found.has_value() || process.state() == QProcess::NotRunning;
    };
    waitUntil(scan, timeout);
    // One more pass for a line that arrived as the wait ended; it changes nothing when the line
    // was already found.
    scan();
    return found;
}

namespace {

// Without the variables of the desktop the tests were started from, a child cannot open its
// windows or bus connections there by mistake. Each session then adds its own values.
// XDG_RUNTIME_DIR is kept, so the sessions with a private folder must overwrite it.
QProcessEnvironment cleanEnvironment() {
    auto environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "XDG_CURRENT_DESKTOP",
                             "XDG_SESSION_TYPE", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

bool have(const char* program) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

} // namespace

QProcessEnvironment XSession::environment() const {
    auto environment = cleanEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    return environment;
}

QString XSession::start() {
    if (!have("Xvfb") || !have("openbox"))
        return QStringLiteral("Xvfb or openbox is not installed");
    // With -displayfd 1 Xvfb picks a free display number itself and prints it on standard output
    // once it is ready, so sessions running side by side do not collide.
    QProcess* server = m_processes.start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
         QStringLiteral("800x600x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")},
        cleanEnvironment());
    const std::optional<QString> number =
        server ? awaitLine(*server, QString(), scaledTimeout(20s)) : std::nullopt;
    if (!number || number->isEmpty())
        return QStringLiteral("Xvfb did not start");
    // The printed number 99 becomes ":99". It must be set before openbox starts, because
    // environment() passes it on.
    m_display = QStringLiteral(":") + *number;
    // openbox runs its startup command once it manages the screen.
    QProcess* wm = m_processes.start(
        QStringLiteral("openbox"),
        {QStringLiteral("--sm-disable"), QStringLiteral("--startup"), QStringLiteral("echo openbox-ready")},
        environment());
    if (!wm || !awaitLine(*wm, QStringLiteral("openbox-ready"), scaledTimeout(20s)))
        return QStringLiteral("openbox did not start on Xvfb");
    return {};
}

QProcessEnvironment SwaySession::environment() const {
    auto environment = cleanEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
    environment.insert(QStringLiteral("SWAYSOCK"), m_swaySocket);
    return environment;
}

QString SwaySession::start() {
    if (!have("sway") || !have("swaymsg"))
        return QStringLiteral("sway is not installed");
    // Wayland programs expect their runtime folder to be accessible to its owner alone.
    if (!m_runtime.isValid() ||
        !QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QStringLiteral("no private runtime folder for sway");
    const QString config = m_runtime.filePath(QStringLiteral("sway.config"));
    QFile file(config);
    // sway runs exec lines once its sockets are up, with their names in the environment.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("output HEADLESS-1 resolution 800x600\n"
                   "exec echo \"sway-ready $WAYLAND_DISPLAY $SWAYSOCK\"\n") < 0)
        return QStringLiteral("cannot write sway's configuration");
    // sway opens the file by its path, so the text has to be flushed to it before sway starts.
    file.close();
    // Not environment(): the socket names it would add are still empty, and sway is the one to
    // create them.
    auto environment = cleanEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    // These let sway run on a machine with no screen, input devices or GPU: a headless output, no
    // complaint about missing input, and rendering in software.
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    QString program = QStringLiteral("sway");
    QStringList arguments = {QStringLiteral("-c"), config};
    if (getuid() == 0) {
        // sway will not run as root; its sockets stay open to us as root all the same.
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || !have("setpriv"))
            return QStringLiteral("sway refuses root, and there is no nobody user or setpriv to run it as");
        // The folder is open to its owner only, so sway needs to own it to create its sockets
        // there, and it must be able to read the configuration too.
        for (const QString& path : {m_runtime.path(), config})
            if (chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
                return QStringLiteral("cannot hand the runtime folder to nobody");
        // The command becomes "setpriv --reuid=N --regid=N --clear-groups sway -c FILE". setpriv
        // replaces itself with sway, so the process in the group is sway itself and stop() reaches
        // it.
        arguments = QStringList{QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                                QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                                QStringLiteral("--clear-groups"), program} +
                    arguments;
        program = QStringLiteral("setpriv");
    }
    QProcess* sway = m_processes.start(program, arguments, environment);
    const std::optional<QString> ready =
        sway ? awaitLine(*sway, QStringLiteral("sway-ready"), scaledTimeout(20s)) : std::nullopt;
    const QStringList names = ready ? ready->split(u' ', Qt::SkipEmptyParts) : QStringList();
    // The prefix is already cut off, so exactly the Wayland display and the sway socket remain. If
    // either variable was empty there is only one name, and the start counts as failed.
    if (names.size() != 2)
        return QStringLiteral("headless sway did not start");
    // A full path reaches the socket from any process, whatever its XDG_RUNTIME_DIR.
    m_waylandDisplay = m_runtime.filePath(names[0]);
    m_swaySocket = names[1];
    return {};
}

// swaymsg finds the compositor through SWAYSOCK, so start() must have succeeded. A timeout or a
// crash gives false, like a non-zero exit status.
bool SwaySession::command(const QString& command) {
    QProcess swaymsg;
    swaymsg.setProcessEnvironment(environment());
    swaymsg.start(QStringLiteral("swaymsg"), {command});
    return swaymsg.waitForFinished(int(scaledTimeout(10s).count())) &&
           swaymsg.exitStatus() == QProcess::NormalExit && swaymsg.exitCode() == 0;
}

QProcessEnvironment KWinSession::environment() const {
    auto environment = cleanEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-kwin"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    // Left out until Xwayland's display is known, since start() calls this before KWin runs.
    if (!m_display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), m_display);
    return environment;
}

QString KWinSession::start() {
    const QString kwin = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
    if (kwin.isEmpty() || !have("dbus-daemon"))
        return QStringLiteral("kwin_wayland or dbus-daemon is not installed");
    if (!m_runtime.isValid() ||
        !QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QStringLiteral("no private runtime folder for KWin");
    // Without forking, the daemon remains the process the group holds and ends with it. Its
    // address is the first line on standard output.
    QProcess* bus = m_processes.start(
        QStringLiteral("dbus-daemon"),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")},
        cleanEnvironment());
    const std::optional<QString> address =
        bus ? awaitLine(*bus, QString(), scaledTimeout(10s)) : std::nullopt;
    if (!address || address->isEmpty())
        return QStringLiteral("no private session bus");
    m_busAddress = *address;

    // KWin starts the trailing program once Xwayland is up, with its DISPLAY.
    const QString displayFile = m_runtime.filePath(QStringLiteral("display"));
    // The display name is written to a second file and then renamed, so once "display" exists its
    // content is complete. start() below relies on that when it waits for the file alone.
    const QStringList arguments = {
        QStringLiteral("--virtual"),
        QStringLiteral("--xwayland"),
        QStringLiteral("--no-lockscreen"),
        QStringLiteral("--socket"),
        QStringLiteral("wayland-kwin"),
        QStringLiteral("--width"),
        QStringLiteral("800"),
        QStringLiteral("--height"),
        QStringLiteral("600"),
        QStringLiteral("sh -c 'echo \"$DISPLAY\" > %1.tmp && mv %1.tmp %1'").arg(displayFile)};
    auto environment = this->environment();
    // This names the socket KWin is about to create, not a compositor it could connect to.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // Its output is discarded, as nothing is read from it: the display comes through the file and
    // readiness through the bus.
    QProcess* server = m_processes.start(kwin, arguments, environment, false);
    if (!server) {
        // Debian gives kwin_wayland a file capability; where the container forbids raising it the
        // exec fails, and a copy without the capability runs the same code.
        const QString copy = m_runtime.filePath(QStringLiteral("kwin_wayland"));
        if (!QFile::copy(kwin, copy))
            return QStringLiteral("kwin_wayland cannot be started here");
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner);
        server = m_processes.start(copy, arguments, environment, false);
    }
    if (!server)
        return QStringLiteral("kwin_wayland cannot be started here");
    auto kwinBus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("orvik-kwin-session-check"));
    // KWin takes its bus name before its scripting object is there.
    auto probe = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                QStringLiteral("org.kde.kwin.Scripting"),
                                                QStringLiteral("isScriptLoaded"));
    // No script of this name needs to exist. Any normal reply, true or false, shows that the
    // scripting object answers; until then the call returns an error.
    probe << QStringLiteral("orvik-probe");
    // The wait also ends when KWin exits, so true does not yet mean success. The running state is
    // therefore checked separately.
    const bool registered = waitUntil(
        [&] {
            return server->state() == QProcess::NotRunning ||
                   kwinBus.call(probe).type() == QDBusMessage::ReplyMessage;
        },
        scaledTimeout(30s));
    const bool running = server->state() == QProcess::Running;
    // The connection is registered under this name for the whole process, so it is dropped before
    // either outcome returns.
    QDBusConnection::disconnectFromBus(QStringLiteral("orvik-kwin-session-check"));
    if (!registered || !running)
        return QStringLiteral("kwin_wayland --virtual did not start");
    QFile display(displayFile);
    if (!waitUntil([&] { return display.exists(); }, scaledTimeout(30s)) ||
        !display.open(QIODevice::ReadOnly))
        return QStringLiteral("kwin_wayland started no Xwayland");
    // Trimming removes the newline of echo. If DISPLAY was unset the file holds just that newline,
    // which leaves an empty name and counts as a failure.
    m_display = QString::fromUtf8(display.readAll()).trimmed();
    return m_display.isEmpty() ? QStringLiteral("kwin_wayland started no Xwayland") : QString();
}

} // namespace orvik::test
