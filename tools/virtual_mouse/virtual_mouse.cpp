/*
 * Runs a simulated mouse behind a device endpoint: output reports go to the firmware state
 * machine, and its replies go back at once, late or not at all, as the options say. Delayed
 * replies wait in a time-ordered queue served by a single timerfd. Text commands change the
 * faults, plug or unplug the endpoint and send notifications, which are built by small callables
 * so that they can also be held back until just before a reply. Traffic in both directions can be
 * logged, and the firmware's state is written to a file after the steps that may change it.
 */
#include "virtual_mouse.h"

#include "data/device_definition.h"
#include "data/product_registry.h"
#include "transport/hid_registry.h"
#include "virtual_mouse_log.h"

#include <QLoggingCategory>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>

#include <sys/timerfd.h>
#include <unistd.h>

namespace orvik {

Q_LOGGING_CATEGORY(lcVirtualMouse, "orvik.virtualmouse")

namespace {

constexpr int kWiredProductId = 0x0001;
constexpr int kReceiverProductId = 0x0002;

// ASCII digits only. QByteArray::fromHex skips characters it does not know, so runCommand() tests
// each word with this first.
bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Fresh memory holds the listed product's definition defaults; the built-in copy covers a
// definition that cannot be read.
MouseConfig freshConfig() {
    const auto loaded = loadDefinition(findProduct(QStringLiteral("Orvik")));
    if (loaded.ok()) {
        const auto summary = summarizeDefinition(*loaded.definition);
        if (summary.ok())
            return summary.summary->config;
    }
    qCWarning(lcVirtualMouse) << "product definition unavailable; using built-in defaults";
    return MouseFirmware::productDefaults();
}

} // namespace

namespace {
// Both collections sit in one identity, so a host tells the configuration interface from the
// pointer by usage page and usage.
VirtualDeviceIdentity identity(int vendorId, int productId, const QString& name) {
    VirtualDeviceIdentity id;
    id.vendorId = vendorId;
    id.productId = productId;
    id.productName = name;
    id.collections = std::vector<HidCollection>{{HidUsagePage::GENERIC_DESKTOP, HidUsage::MOUSE},
                                                {kConfigUsagePage, kConfigUsage}};
    return id;
}
} // namespace

// Differs from receiverIdentity() in vendor id, product id and name; the collections are the same.
VirtualDeviceIdentity wiredIdentity() {
    return identity(kMouseVendorIds[0], kWiredProductId, QStringLiteral("Orvik"));
}

VirtualDeviceIdentity receiverIdentity() {
    return identity(kMouseVendorIds[1], kReceiverProductId, QStringLiteral("2.4G USB DONGLE"));
}

// Convenience form that builds a socket server as the endpoint and leaves the rest to the
// constructor below.
VirtualMouse::VirtualMouse(VirtualDeviceIdentity identity, VirtualMouseOptions options, QString socketDir,
                           QObject* parent)
    : VirtualMouse(std::make_unique<VirtualDeviceServer>(std::move(identity), std::move(socketDir)),
                   std::move(options), parent) {}

// Takes ownership of the endpoint but does not start it; plug() does. The problem callback is set
// before anything reaches the firmware, so refused frames are logged from the first one.
VirtualMouse::VirtualMouse(std::unique_ptr<DeviceEndpoint> endpoint, VirtualMouseOptions options,
                           QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_firmware(freshConfig()),
      m_endpoint(std::move(endpoint)) {
    m_firmware.onProblem = [](const std::string& p) { qCWarning(lcVirtualMouse) << p.c_str(); };
    // Replaces the fresh configuration and button map loaded above.
    if (m_options.blankMemory)
        m_firmware.erase(*m_options.blankMemory);
    connect(m_endpoint.get(), &DeviceEndpoint::outputReport, this, &VirtualMouse::onOutput);
    if (!m_options.frameLog.isEmpty()) {
        m_log.setFileName(m_options.frameLog);
        // A log that cannot be opened is no reason to stop: logLine() does nothing while the file
        // is closed.
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            qCWarning(lcVirtualMouse) << "cannot write the frame log" << m_options.frameLog;
    }
}

VirtualMouse::~VirtualMouse() {
    // The notifier must go before the descriptor it watches is closed.
    m_timerNotifier.reset();
    if (m_timerFd >= 0)
        ::close(m_timerFd);
}

// Queues a reply for delayMs from now. The timer and its notifier are made on first use, so a
// mouse without delays never opens one.
void VirtualMouse::schedule(int delayMs, const frame::Frame& reply) {
    if (m_timerFd < 0) {
        m_timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_timerFd < 0) { // no timerfd: millisecond timers will do
            // The timer is bound to this object, so it cannot fire after destruction. m_timerFd
            // stays negative, and the next call tries timerfd again.
            QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [this, reply] { sendReply(reply); });
            return;
        }
        m_timerNotifier = std::make_unique<QSocketNotifier>(m_timerFd, QSocketNotifier::Read);
        connect(m_timerNotifier.get(), &QSocketNotifier::activated, this, &VirtualMouse::sendDue);
    }
    // The key is an absolute time, so a reply with a shorter delay can overtake an earlier one;
    // armTimer() then moves the timer forward.
    m_pending.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), reply);
    armTimer();
}

// Sets the one timer to the earliest entry. Called after each change to the queue; a time already
// past makes it fire at once.
void VirtualMouse::armTimer() {
    if (m_pending.empty())
        return;
    // steady_clock is CLOCK_MONOTONIC on Linux.
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(m_pending.begin()->first.time_since_epoch());
    // Seconds and remainder: 5250000000 ns becomes 5 s and 250000000 ns. The interval stays zero,
    // so the timer fires once.
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(ns.count() / 1000000000);
    due.it_value.tv_nsec = static_cast<long>(ns.count() % 1000000000);
    // An all-zero time would disarm the timer instead of firing it.
    if (due.it_value.tv_sec == 0 && due.it_value.tv_nsec == 0)
        due.it_value.tv_nsec = 1;
    ::timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &due, nullptr);
}

void VirtualMouse::sendDue() {
    std::uint64_t expirations = 0;
    // Reading clears the expiry; otherwise the descriptor stays readable and the notifier keeps
    // firing. The count is not needed, since the queue tells what is due.
    [[maybe_unused]] auto n = ::read(m_timerFd, &expirations, sizeof expirations);
    const auto now = std::chrono::steady_clock::now();
    // One expiry may cover several replies, so everything due by now goes out, earliest first.
    while (!m_pending.empty() && m_pending.begin()->first <= now) {
        // Copied and removed before sending, so the queue is already consistent if sending leads
        // back into schedule().
        const frame::Frame reply = m_pending.begin()->second;
        m_pending.erase(m_pending.begin());
        sendReply(reply);
    }
    armTimer();
}

// Starts the endpoint and records the outcome in the firmware and state file. When already running
// it changes nothing.
bool VirtualMouse::plug(QString* error) {
    if (m_endpoint->isRunning())
        return true;
    const bool ok = m_endpoint->start(error);
    m_firmware.setConnected(ok);
    writeState();
    return ok;
}

// Replies still queued are not cleared; sendReport() discards those that fall due while the
// endpoint is stopped.
void VirtualMouse::unplug() {
    m_endpoint->stop();
    m_firmware.setConnected(false);
    writeState();
}

void VirtualMouse::logLine(const char* direction, std::span<const std::uint8_t> bytes) {
    if (!m_log.isOpen())
        return;
    const std::string line = std::string(direction) + ' ' + frame::hexLine(bytes) + '\n';
    m_log.write(line.data(), static_cast<qint64>(line.size()));
    // Flushed per line, so the log can be followed while the mouse runs.
    m_log.flush();
}

// The common way out for replies, notifications and raw bytes. The check comes before the log, so
// the log holds no report that was discarded for a stopped endpoint.
void VirtualMouse::sendReport(std::span<const std::uint8_t> report) {
    if (!m_endpoint->isRunning())
        return;
    logLine("in", report);
    m_endpoint->sendInputReport(Bytes(report.begin(), report.end()));
}

void VirtualMouse::sendReply(const frame::Frame& reply) {
    // Tested when the reply is due, so turning silence on also swallows replies already scheduled.
    // Held-back notifications stay queued for a later reply.
    if (m_options.silent)
        return;
    if (!m_beforeReply.empty()) {
        while (!m_beforeReply.empty()) {
            const ReportMaker make = std::move(m_beforeReply.front());
            // Taken off the queue before it runs, so each maker is used once.
            m_beforeReply.pop_front();
            sendReport(make());
        }
        // Makers can change the firmware, as the DPI button does, so the state file is brought up
        // to date before the reply follows.
        writeState();
    }
    sendReport(reply);
}

// The report was built by the caller, so its effect on the firmware stands and is saved even when
// silence keeps it from being sent.
void VirtualMouse::notify(const frame::Frame& report) {
    if (!m_options.silent)
        sendReport(report);
    writeState();
}

// Stores the maker, not a report: it runs when the reply goes out and so shows the firmware's
// state at that moment.
void VirtualMouse::notifyBeforeReply(ReportMaker report) {
    m_beforeReply.push_back(std::move(report));
}

void VirtualMouse::sendRaw(const Bytes& report) {
    sendReport(report);
}

void VirtualMouse::setDropEvery(int n) {
    m_options.dropEvery = n;
    // Counting starts afresh: after setting 3, the third, sixth and ninth answered commands from
    // now on are picked.
    m_sinceDropSet = 0;
}

// Path of one host report: log, silence check, firmware, state file, then the fate of the reply.
// Dropping or delaying touches only the reply; the command itself has already taken effect.
void VirtualMouse::onOutput(std::uint8_t reportId, const Bytes& data) {
    logLine("out", data);
    // With silentAfter at 3, reports 1 to 3 are handled and the fourth turns silence on before the
    // firmware sees it.
    if (m_options.silentAfter > 0 && ++m_received > m_options.silentAfter)
        m_options.silent = true;
    if (m_options.silent)
        return; // the receiver took it, the mouse never sees it
    const auto reply = m_firmware.handle(reportId, data);
    writeState();
    if (!reply)
        return;
    const int n = ++m_commands;
    const int nth = ++m_sinceDropSet;
    // With dropEvery at 3 and latency 5, a late time of 0 loses every third reply, while 100 sends
    // it after 105 ms and the others after 5. With dropEvery at 0, the late time applies to every
    // reply, so all take 105 ms.
    const bool picked = m_options.dropEvery > 0 && nth % m_options.dropEvery == 0;
    int delay = m_options.latencyMs;
    if (picked) {
        if (m_options.lateMs <= 0) {
            qCInfo(lcVirtualMouse) << "dropping the reply to command" << n;
            return;
        }
        delay += m_options.lateMs;
    } else if (m_options.dropEvery == 0) {
        delay += m_options.lateMs;
    }
    if (delay <= 0) {
        sendReply(*reply);
    } else {
        schedule(delay, *reply);
    }
    // Emitted once the reply is sent or scheduled, so a delayed one may still be waiting. Dropped
    // replies return earlier and emit nothing.
    Q_EMIT commandAnswered(n);
}

// Turns words into a callable that builds the report later. Nothing in the firmware changes until
// it is called, and it must not outlive this object, which it captures.
std::optional<VirtualMouse::ReportMaker> VirtualMouse::notification(const QStringList& words,
                                                                    QString* error) {
    const auto fail = [&](const QString& why) -> std::optional<ReportMaker> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (words.isEmpty())
        return fail(QStringLiteral("no notification named"));
    const QString& kind = words.front();
    std::vector<int> args;
    for (qsizetype i = 1; i < words.size(); ++i) {
        bool ok = false;
        // Base 0 follows C prefixes: 0x10 is 16 and 010 is 8.
        args.push_back(words[i].toInt(&ok, 0));
        if (!ok)
            return fail(QStringLiteral("not a number: ") + words[i]);
    }
    const auto argc = args.size();
    if ((kind == QLatin1String("dpi") || kind == QLatin1String("dpi-button")) && argc == 0)
        return ReportMaker([this] { return m_firmware.pressDpiButton(); });
    if (kind == QLatin1String("battery") && (argc == 0 || argc == 2)) {
        if (argc == 0)
            return ReportMaker([this] { return m_firmware.batteryReport(); });
        // The new level and charging flag are set when the maker runs, so a held-back battery
        // notice leaves the old values in place until then.
        return ReportMaker([this, level = args[0], charging = args[1] != 0] {
            m_firmware.setBattery(level, charging);
            return m_firmware.batteryReport();
        });
    }
    if (kind == QLatin1String("light") && argc <= 1) {
        // -1 means none given; the mode is then read from the configuration when the report is
        // built.
        const int mode = argc == 1 ? args[0] : -1;
        return ReportMaker([this, mode] {
            return m_firmware.lightReport(mode >= 0 ? mode : m_firmware.configValue("light_mode"));
        });
    }
    if (kind == QLatin1String("status") && argc <= 1)
        return ReportMaker(
            [this, status = argc == 1 ? args[0] : 1] { return m_firmware.statusReport(status); });
    if (kind == QLatin1String("match") && argc == 0)
        return ReportMaker([this] { return m_firmware.matchReport(); });
    return fail(QStringLiteral("unknown notification: ") + words.join(QLatin1Char(' ')));
}

// Runs one line of text; a blank line succeeds and does nothing. Commands with the wrong words
// fall through to notification() and end as unknown.
bool VirtualMouse::runCommand(const QString& line, QString* error) {
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return true;
    const QString& cmd = words.front();
    const QStringList rest = words.mid(1);
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Milliseconds and counts as the command line takes them.
    const auto count = [&](int& out) {
        bool ok = false;
        // A missing or extra word leaves ok false, so it fails like a word that is no number; out
        // is written only on success.
        const int v = rest.size() == 1 ? rest[0].toInt(&ok, 10) : -1;
        if (!ok || v < 0 || v > 60000)
            return false;
        out = v;
        return true;
    };
    int n = 0;
    if (cmd == QLatin1String("latency") || cmd == QLatin1String("late") ||
        cmd == QLatin1String("drop-every")) {
        if (!count(n))
            return fail(cmd + QStringLiteral(" wants one number from 0 to 60000"));
        if (cmd == QLatin1String("latency"))
            setLatency(n);
        else if (cmd == QLatin1String("late"))
            setLate(n);
        else
            setDropEvery(n);
    } else if (cmd == QLatin1String("silent") && rest.size() == 1 &&
               (rest[0] == QLatin1String("on") || rest[0] == QLatin1String("off"))) {
        setSilent(rest[0] == QLatin1String("on"));
    } else if (cmd == QLatin1String("raw")) {
        Bytes report;
        for (const QString& word : rest) {
            const bool hex = std::all_of(word.begin(), word.end(), [](QChar c) { return isHexDigit(c); });
            // An odd number of digits would leave half a byte. Words may hold several bytes: 04a1
            // ff gives three.
            if (!hex || word.size() % 2 != 0)
                return fail(QStringLiteral("raw wants hexadecimal bytes, not ") + word);
            const QByteArray bytes = QByteArray::fromHex(word.toLatin1());
            report.insert(report.end(), bytes.begin(), bytes.end());
        }
        QString why;
        // Asked first because the limits belong to the endpoint, and sendRaw() returns no result.
        if (!m_endpoint->canSend(report.size(), &why))
            return fail(QStringLiteral("raw: ") + why);
        sendRaw(report);
    } else if (cmd == QLatin1String("notify-before-reply")) {
        auto report = notification(rest, error);
        if (!report)
            return false;
        notifyBeforeReply(std::move(*report));
    } else if (cmd == QLatin1String("unplug") && rest.isEmpty()) {
        unplug();
    } else if (cmd == QLatin1String("plug") && rest.isEmpty()) {
        QString why;
        if (!plug(&why))
            return fail(why);
    } else if (cmd == QLatin1String("quit") && rest.isEmpty()) {
        // Only a signal; whoever owns the mouse decides how to end.
        Q_EMIT quitRequested();
    } else if (auto report = notification(words, nullptr)) {
        // The maker runs right here, before notify() looks at silence.
        notify((*report)());
    } else {
        return fail(QStringLiteral("unknown command: ") + line.trimmed());
    }
    return true;
}

void VirtualMouse::writeState() {
    if (m_options.stateFile.isEmpty())
        return;
    std::string text = m_firmware.stateJson().dump(2) + '\n';
    // Skips the disk when nothing changed, which matters because this runs after each handled
    // command.
    if (text == m_lastState)
        return;
    // Written to a temporary file and renamed on commit, so a reader finds the old content or the
    // new, not half of it.
    QSaveFile file(m_options.stateFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
        !file.commit()) {
        qCWarning(lcVirtualMouse) << "cannot write the state file" << m_options.stateFile;
        return;
    }
    // Remembered only after a successful commit, so a failed write is tried again at the next
    // call.
    m_lastState = std::move(text);
}

} // namespace orvik
