#pragma once

// The firmware emulator offered as a virtual HID device (over the per-user socket or, with a
// UhidEndpoint, to the kernel): replies with the configured latency, drops or delays replies on
// request, falls silent, sends arbitrary reports, keeps the frame log and the state file.

#include "mouse_firmware.h"
#include "transport/device_endpoint.h"
#include "transport/virtual_device_server.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <QSocketNotifier>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace orvik {

struct VirtualMouseOptions {
    int latencyMs = 0;   // every reply
    int dropEvery = 0;   // no reply to every Nth command (0: never)
    int lateMs = 0;      // with dropEvery: those replies come this late instead; alone: every reply
    bool silent = false; // the mouse takes no command and sends nothing (asleep or off); raw reports still go
    int silentAfter = 0; // falls silent after this many commands (0: never)
    std::optional<std::uint8_t> blankMemory; // set: configuration and button slots erased to this byte
    QString frameLog;                        // empty: none
    QString stateFile;                       // empty: none
};

// The identities the program offers: the mouse on its cable, or its receiver.
VirtualDeviceIdentity wiredIdentity();
VirtualDeviceIdentity receiverIdentity();

class VirtualMouse : public QObject {
    Q_OBJECT
public:
    // Offered over a socket in socketDir (empty: the per-user device folder).
    VirtualMouse(VirtualDeviceIdentity identity, VirtualMouseOptions options, QString socketDir = {},
                 QObject* parent = nullptr);
    VirtualMouse(std::unique_ptr<DeviceEndpoint> endpoint, VirtualMouseOptions options,
                 QObject* parent = nullptr);
    ~VirtualMouse() override;

    MouseFirmware& firmware() { return m_firmware; }
    DeviceEndpoint& endpoint() { return *m_endpoint; }
    const VirtualMouseOptions& options() const { return m_options; }
    void setLatency(int ms) { m_options.latencyMs = ms; }
    // Counts from the next command: with N, the Nth command from now is the first one picked.
    void setDropEvery(int n);
    void setLate(int ms) { m_options.lateMs = ms; }
    // Replies still due when the mouse falls silent are lost.
    void setSilent(bool silent) { m_options.silent = silent; }

    // Builds one of the mouse's own reports when it is sent (so the state it reports is current).
    using ReportMaker = std::function<frame::Frame()>;
    // Sends the report right before the next reply that goes out; several wait in order.
    void notifyBeforeReply(ReportMaker report);
    // Sends exactly these bytes as one input report, also while silent.
    void sendRaw(const Bytes& report);

    bool plug(QString* error = nullptr);
    void unplug();

    // Sends a report of the mouse's own (logged like a reply).
    void notify(const frame::Frame& report);

    // One line of the command language (see the program's --help). False with a message for a
    // line it does not understand.
    bool runCommand(const QString& line, QString* error = nullptr);

    // Rewrites the state file when the state changed since the last write.
    void writeState();

Q_SIGNALS:
    void quitRequested();
    void commandAnswered(int commands); // after each command that got (or will get) a reply

private:
    void onOutput(std::uint8_t reportId, const Bytes& data);
    void sendReply(const frame::Frame& reply);
    void sendReport(std::span<const std::uint8_t> report);
    std::optional<ReportMaker> notification(const QStringList& words, QString* error);
    void logLine(const char* direction, std::span<const std::uint8_t> bytes);
    void schedule(int delayMs, const frame::Frame& reply);
    void armTimer();
    void sendDue();

    VirtualMouseOptions m_options;
    MouseFirmware m_firmware;
    std::unique_ptr<DeviceEndpoint> m_endpoint;
    QFile m_log;
    std::string m_lastState;
    int m_commands = 0;
    int m_received = 0;
    int m_sinceDropSet = 0;
    std::deque<ReportMaker> m_beforeReply;
    // Delayed replies by due time; a timerfd gives the latency sub-millisecond precision.
    std::multimap<std::chrono::steady_clock::time_point, frame::Frame> m_pending;
    int m_timerFd = -1;
    std::unique_ptr<QSocketNotifier> m_timerNotifier;
};

} // namespace orvik
