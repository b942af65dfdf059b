#include "virtual_mouse.h"

#include "data/device_definition.h"
#include "data/product_registry.h"
#include "transport/hid_registry.h"

#include <QLoggingCategory>
#include <QSaveFile>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

namespace orvik {

Q_LOGGING_CATEGORY(lcVirtualMouse, "orvik.virtualmouse")

namespace {

constexpr int kWiredProductId = 0x0001;
constexpr int kReceiverProductId = 0x0002;

// Fresh memory holds the listed product's definition defaults; the built-in copy covers a
// definition that cannot be read.
MouseConfig freshConfig() {
    const auto loaded = loadDefinition(findProduct(QStringLiteral("Orvik")));
    if (loaded.ok()) {
        const auto summary = summarizeDefinition(*loaded.definition);
        if (summary.ok()) return summary.summary->config;
    }
    qCWarning(lcVirtualMouse) << "product definition unavailable; using built-in defaults";
    return MouseFirmware::productDefaults();
}

} // namespace

namespace {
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

VirtualDeviceIdentity wiredIdentity() { return identity(kMouseVendorIds[0], kWiredProductId, QStringLiteral("Orvik")); }

VirtualDeviceIdentity receiverIdentity() {
    return identity(kMouseVendorIds[1], kReceiverProductId, QStringLiteral("2.4G USB DONGLE"));
}

VirtualMouse::VirtualMouse(VirtualDeviceIdentity identity, VirtualMouseOptions options, QString socketDir,
                           QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_firmware(freshConfig()),
      m_server(std::make_unique<VirtualDeviceServer>(std::move(identity), std::move(socketDir))) {
    m_firmware.onProblem = [](const std::string& p) { qCWarning(lcVirtualMouse) << p.c_str(); };
    connect(m_server.get(), &VirtualDeviceServer::outputReport, this, &VirtualMouse::onOutput);
    if (!m_options.frameLog.isEmpty()) {
        m_log.setFileName(m_options.frameLog);
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            qCWarning(lcVirtualMouse) << "cannot write the frame log" << m_options.frameLog;
    }
}

VirtualMouse::~VirtualMouse() {
    m_timerNotifier.reset();
    if (m_timerFd >= 0) ::close(m_timerFd);
}

void VirtualMouse::schedule(int delayMs, const frame::Frame& reply) {
    if (m_timerFd < 0) {
        m_timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_timerFd < 0) { // no timerfd: millisecond timers will do
            QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [this, reply] { sendReply(reply); });
            return;
        }
        m_timerNotifier = std::make_unique<QSocketNotifier>(m_timerFd, QSocketNotifier::Read);
        connect(m_timerNotifier.get(), &QSocketNotifier::activated, this, &VirtualMouse::sendDue);
    }
    m_pending.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), reply);
    armTimer();
}

void VirtualMouse::armTimer() {
    if (m_pending.empty()) return;
    // steady_clock is CLOCK_MONOTONIC on Linux.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(m_pending.begin()->first.time_since_epoch());
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(ns.count() / 1000000000);
    due.it_value.tv_nsec = static_cast<long>(ns.count() % 1000000000);
    if (due.it_value.tv_sec == 0 && due.it_value.tv_nsec == 0) due.it_value.tv_nsec = 1;
    ::timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &due, nullptr);
}

void VirtualMouse::sendDue() {
    std::uint64_t expirations = 0;
    [[maybe_unused]] auto n = ::read(m_timerFd, &expirations, sizeof expirations);
    const auto now = std::chrono::steady_clock::now();
    while (!m_pending.empty() && m_pending.begin()->first <= now) {
        const frame::Frame reply = m_pending.begin()->second;
        m_pending.erase(m_pending.begin());
        sendReply(reply);
    }
    armTimer();
}

bool VirtualMouse::plug(QString* error) {
    if (m_server->isRunning()) return true;
    const bool ok = m_server->start(error);
    m_firmware.setConnected(ok);
    writeState();
    return ok;
}

void VirtualMouse::unplug() {
    m_server->stop();
    m_firmware.setConnected(false);
    writeState();
}

void VirtualMouse::logLine(const char* direction, std::span<const std::uint8_t> bytes) {
    if (!m_log.isOpen()) return;
    const std::string line = std::string(direction) + ' ' + frame::hexLine(bytes) + '\n';
    m_log.write(line.data(), static_cast<qint64>(line.size()));
    m_log.flush();
}

void VirtualMouse::sendReply(const frame::Frame& reply) {
    if (!m_server->isRunning()) return;
    logLine("in", reply);
    m_server->sendInputReport(Bytes(reply.begin(), reply.end()));
}

void VirtualMouse::notify(const frame::Frame& report) {
    sendReply(report);
    writeState();
}

void VirtualMouse::onOutput(std::uint8_t reportId, const Bytes& data) {
    logLine("out", data);
    const auto reply = m_firmware.handle(reportId, data);
    writeState();
    if (!reply) return;
    const int n = ++m_commands;
    const bool picked = m_options.dropEvery > 0 && n % m_options.dropEvery == 0;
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
    Q_EMIT commandAnswered(n);
}

bool VirtualMouse::runCommand(const QString& line, QString* error) {
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return true;
    const QString& cmd = words.front();
    const auto number = [&](int i, int& out) {
        bool ok = false;
        out = i < words.size() ? words[i].toInt(&ok, 0) : 0;
        return ok;
    };
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    int a = 0, b = 0;
    if (cmd == QLatin1String("dpi-button") && words.size() == 1) {
        notify(m_firmware.pressDpiButton());
    } else if (cmd == QLatin1String("battery") && words.size() == 3 && number(1, a) && number(2, b)) {
        m_firmware.setBattery(a, b != 0);
        notify(m_firmware.batteryReport());
    } else if (cmd == QLatin1String("light") && words.size() == 2 && number(1, a)) {
        notify(m_firmware.lightReport(a));
    } else if (cmd == QLatin1String("status") && words.size() == 2 && number(1, a)) {
        notify(m_firmware.statusReport(a));
    } else if (cmd == QLatin1String("match") && words.size() == 1) {
        notify(m_firmware.matchReport());
    } else if (cmd == QLatin1String("unplug") && words.size() == 1) {
        unplug();
    } else if (cmd == QLatin1String("plug") && words.size() == 1) {
        QString why;
        if (!plug(&why)) return fail(why);
    } else if (cmd == QLatin1String("quit") && words.size() == 1) {
        Q_EMIT quitRequested();
    } else {
        return fail(QStringLiteral("unknown command: ") + line.trimmed());
    }
    return true;
}

void VirtualMouse::writeState() {
    if (m_options.stateFile.isEmpty()) return;
    std::string text = m_firmware.stateJson().dump(2) + '\n';
    if (text == m_lastState) return;
    QSaveFile file(m_options.stateFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
        !file.commit()) {
        qCWarning(lcVirtualMouse) << "cannot write the state file" << m_options.stateFile;
        return;
    }
    m_lastState = std::move(text);
}

} // namespace orvik
