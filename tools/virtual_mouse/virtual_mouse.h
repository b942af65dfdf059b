#pragma once

// The firmware emulator offered as a virtual HID device: replies with the configured latency,
// drops or delays replies on request, keeps the frame log and the state file.

#include "mouse_firmware.h"
#include "transport/virtual_device_server.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <QSocketNotifier>

#include <chrono>
#include <map>
#include <memory>

namespace orvik {

struct VirtualMouseOptions {
    int latencyMs = 0;  // every reply
    int dropEvery = 0;  // no reply to every Nth command (0: never)
    int lateMs = 0;     // with dropEvery: those replies come this late instead; alone: every reply
    QString frameLog;   // empty: none
    QString stateFile;  // empty: none
};

// The identities the program offers: the mouse on its cable, or its receiver.
VirtualDeviceIdentity wiredIdentity();
VirtualDeviceIdentity receiverIdentity();

class VirtualMouse : public QObject {
    Q_OBJECT
public:
    VirtualMouse(VirtualDeviceIdentity identity, VirtualMouseOptions options, QString socketDir = {},
                 QObject* parent = nullptr);
    ~VirtualMouse() override;

    MouseFirmware& firmware() { return m_firmware; }
    VirtualDeviceServer& server() { return *m_server; }
    const VirtualMouseOptions& options() const { return m_options; }
    void setLatency(int ms) { m_options.latencyMs = ms; }

    bool plug(QString* error = nullptr);
    void unplug();

    // Sends a report of the mouse's own (logged like a reply).
    void notify(const frame::Frame& report);

    // One line of the command language (dpi-button, battery L C, light N, status N, match,
    // unplug, plug, quit). False with a message for a line it does not understand.
    bool runCommand(const QString& line, QString* error = nullptr);

    // Rewrites the state file when the state changed since the last write.
    void writeState();

Q_SIGNALS:
    void quitRequested();
    void commandAnswered(int commands); // after each command that got (or will get) a reply

private:
    void onOutput(std::uint8_t reportId, const Bytes& data);
    void sendReply(const frame::Frame& reply);
    void logLine(const char* direction, std::span<const std::uint8_t> bytes);
    void schedule(int delayMs, const frame::Frame& reply);
    void armTimer();
    void sendDue();

    VirtualMouseOptions m_options;
    MouseFirmware m_firmware;
    std::unique_ptr<VirtualDeviceServer> m_server;
    QFile m_log;
    std::string m_lastState;
    int m_commands = 0;
    // Delayed replies by due time; a timerfd gives the latency sub-millisecond precision.
    std::multimap<std::chrono::steady_clock::time_point, frame::Frame> m_pending;
    int m_timerFd = -1;
    std::unique_ptr<QSocketNotifier> m_timerNotifier;
};

} // namespace orvik
