#include "commands.h"

#include "transport/async.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace orvik::ctl {

DeviceLayer& CommandContext::devices() {
    if (!m_devices)
        m_devices = std::make_unique<DeviceLayer>(m_options);
    return *m_devices;
}

bool CommandContext::takeFlag(const QString& flag) {
    return args.removeAll(flag) > 0;
}

void CommandContext::expectNoMoreArgs() const {
    if (!args.isEmpty())
        throw CommandError(kBadUsage, QStringLiteral("unexpected argument: %1").arg(args.first()));
}

namespace {

// Ends on SIGINT or SIGTERM, through a socket pair so that the handler only writes a byte.
class StopSignal {
public:
    StopSignal() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_fds) != 0)
            throw CommandError(kFailure, QStringLiteral("cannot watch for signals"));
        m_notifier = std::make_unique<QSocketNotifier>(s_fds[1], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
            char c;
            [[maybe_unused]] auto n = ::read(s_fds[1], &c, 1);
            m_stopped.resolve();
        });
        struct sigaction sa {};
        sa.sa_handler = [](int) {
            char c = 1;
            [[maybe_unused]] auto n = ::write(s_fds[0], &c, 1);
        };
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &sa, nullptr);
        ::sigaction(SIGTERM, &sa, nullptr);
    }
    ~StopSignal() {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        m_notifier.reset();
        ::close(s_fds[0]);
        ::close(s_fds[1]);
    }
    Completion<> stopped() const { return m_stopped; }

private:
    static inline int s_fds[2] = {-1, -1}; // the signal handler can reach only static state
    std::unique_ptr<QSocketNotifier> m_notifier;
    Completion<> m_stopped;
};

QString hexId(int id) {
    return id < 0 ? QString() : QStringLiteral("0x%1").arg(id, 4, 16, QLatin1Char('0'));
}

nlohmann::ordered_json toJson(const HidDeviceEntry& e) {
    nlohmann::ordered_json j;
    j["productName"] = e.productName ? nlohmann::ordered_json(e.productName->toStdString())
                                     : nlohmann::ordered_json(nullptr);
    j["vendorId"] = e.vendorId < 0 ? nlohmann::ordered_json(nullptr)
                                   : nlohmann::ordered_json(hexId(e.vendorId).toStdString());
    j["productId"] = e.productId < 0 ? nlohmann::ordered_json(nullptr)
                                     : nlohmann::ordered_json(hexId(e.productId).toStdString());
    j["address"] = e.address.toStdString();
    return j;
}

QCoro::Task<std::vector<HidDeviceEntry>> listMice(DeviceLayer& layer) {
    co_return co_await layer.registry().devices(false, kConfigInterfaceFilters);
}

QCoro::Task<int> listCommand(CommandContext& ctx) {
    const bool json = ctx.takeFlag(QStringLiteral("--json"));
    ctx.expectNoMoreArgs();
    QTextStream& out = ctx.out;
    auto entries = co_await listMice(ctx.devices());
    if (json) {
        auto array = nlohmann::ordered_json::array();
        for (const auto& e : entries)
            array.push_back(toJson(e));
        out << QString::fromStdString(array.dump(2)) << '\n';
    } else {
        for (const auto& e : entries)
            out << describe(e) << '\n';
    }
    out.flush();
    co_return kSuccess;
}

QCoro::Task<int> monitorCommand(CommandContext& ctx) {
    ctx.expectNoMoreArgs();
    QTextStream& out = ctx.out;
    DeviceLayer& layer = ctx.devices();
    StopSignal stop;
    auto entries = co_await listMice(layer);
    for (const auto& e : entries)
        out << describe(e) << '\n';
    if (entries.empty())
        out << "no mouse configuration interface found; waiting for devices (Ctrl+C ends)\n";
    out.flush();

    HidRegistry& registry = layer.registry();
    auto print = [&out, &registry](const char* kind, const HidDevicePtr& device) {
        out << kind << '\t' << describe(registry.registerDevice(device)) << '\t'
            << deviceTypeText(registry.getDeviceType(*device)) << '\n';
        out.flush();
    };
    HidMonitor& monitor = layer.monitor();
    const int onConnect =
        monitor.on(QStringLiteral("connect"), [print](const HidDevicePtr& d) { print("connect", d); });
    const int onRemove =
        monitor.on(QStringLiteral("remove"), [print](const HidDevicePtr& d) { print("remove", d); });
    monitor.startMonitoring();
    co_await stop.stopped();
    monitor.off(QStringLiteral("connect"), onConnect);
    monitor.off(QStringLiteral("remove"), onRemove);
    monitor.stopMonitoring();
    co_return kSuccess;
}

QString usageText() {
    QString text = QStringLiteral("usage: orvikctl <command> [arguments]\n\ncommands:\n");
    for (const auto& c : commands())
        text += QStringLiteral("  %1 %2\n      %3\n").arg(c.name, c.usage, c.summary);
    text += QStringLiteral("\nexit status: 0 success, 1 failure, 2 bad usage\n");
    return text;
}

QCoro::Task<void> runCommand(const Command& command, CommandContext& ctx, QTextStream& err, int& status) {
    try {
        status = co_await command.run(ctx);
    } catch (const CommandError& e) {
        err << "orvikctl " << command.name << ": " << e.what() << '\n';
        status = e.code;
    } catch (const std::exception& e) {
        err << "orvikctl " << command.name << ": " << e.what() << '\n';
        status = kFailure;
    }
    err.flush();
    QCoreApplication::exit(status);
}

} // namespace

const std::vector<Command>& commands() {
    static const std::vector<Command> table{
        {QStringLiteral("list"), QStringLiteral("[--json]"),
         QStringLiteral("the present mouse configuration interfaces: name, vendor id, product id, address"),
         listCommand},
        {QStringLiteral("monitor"), QString(),
         QStringLiteral("the list, then one line per connect or remove event until interrupted"),
         monitorCommand},
    };
    return table;
}

int runMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Device-layer chatter stays out of the tool's output unless QT_LOGGING_RULES asks for it.
    QLoggingCategory::setFilterRules(QStringLiteral("orvik.*.debug=false"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);

    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h") ||
        args.first() == QLatin1String("help")) {
        (args.isEmpty() ? err : out) << usageText();
        return args.isEmpty() ? kBadUsage : kSuccess;
    }
    const QString name = args.takeFirst();
    const auto& table = commands();
    auto it = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
    if (it == table.end()) {
        err << "orvikctl: unknown command: " << name << " (see orvikctl --help)\n";
        return kBadUsage;
    }
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        out << "usage: orvikctl " << it->name << ' ' << it->usage << "\n    " << it->summary << '\n';
        return kSuccess;
    }

    CommandContext ctx(args, out, {});
    int status = kFailure;
    // Started from the loop: a command that ends at once must still find the loop running to stop it.
    QTimer::singleShot(0, &app, [&] { startDetached(runCommand(*it, ctx, err, status), "orvikctl"); });
    app.exec();
    return status;
}

} // namespace orvik::ctl
