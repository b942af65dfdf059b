#pragma once

// Real desktops for the focus tests and the idle bench, each in private folders: Xvfb with openbox,
// headless sway, and kwin_wayland --virtual with Xwayland on a private session bus. start() returns an empty
// string on success, else one line saying what could not start.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace orvik::test {

// Processes that are ended (terminate, then kill) with the session.
class ProcessGroup {
public:
    ~ProcessGroup();
    // Started with `environment`; nullptr when it could not start. Standard output is kept for
    // awaitLine() only when `readOutput`: a chatty server would otherwise fill the pipe and stall.
    QProcess* start(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment, bool readOutput = true);
    void stop(QProcess* process);

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// Reads lines from the process's standard output until one starts with `prefix`, while the event
// loop runs; the rest of that line, or nothing when the process ended or time ran out.
std::optional<QString> awaitLine(QProcess& process, const QString& prefix, std::chrono::milliseconds timeout);

class XSession {
public:
    QString start();
    QString display() const { return m_display; }
    QProcessEnvironment environment() const;
    // Runs a client in the session; nullptr when it could not start.
    QProcess* run(const QString& program, const QStringList& arguments) {
        return m_processes.start(program, arguments, environment());
    }

private:
    QString m_display;
    ProcessGroup m_processes;
};

class SwaySession {
public:
    QString start();
    // The compositor's socket as a full path (WAYLAND_DISPLAY takes one too).
    QString waylandDisplay() const { return m_waylandDisplay; }
    QProcessEnvironment environment() const;
    QProcess* run(const QString& program, const QStringList& arguments) {
        return m_processes.start(program, arguments, environment());
    }
    // swaymsg's exit status is 0.
    bool command(const QString& command);

private:
    QTemporaryDir m_runtime;
    QString m_waylandDisplay;
    QString m_swaySocket;
    ProcessGroup m_processes;
};

class KWinSession {
public:
    QString start();
    QString busAddress() const { return m_busAddress; }
    // KWin's Xwayland, for X clients.
    QString display() const { return m_display; }
    QProcessEnvironment environment() const;
    QProcess* run(const QString& program, const QStringList& arguments) {
        return m_processes.start(program, arguments, environment());
    }

private:
    QTemporaryDir m_runtime;
    QString m_busAddress;
    QString m_display;
    ProcessGroup m_processes;
};

} // namespace orvik::test
