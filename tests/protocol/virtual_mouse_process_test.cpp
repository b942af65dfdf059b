// orvik-virtual-mouse as its own process, reached by this program through the virtual-device
// backend, the registry and openMouseDevice; its faults as the platform's device object sees them.

#include "protocol/frames.h"
#include "protocol/mouse_device.h"
#include "transport/hid_registry.h"
#include "transport/hid_transport.h"
#include "transport/system_hid_platform.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace orvik;
using namespace std::chrono_literals;

namespace {

// Gives a null value if the file cannot be opened and a discarded one if its text is not valid
// JSON; parsing does not throw.
Json readState(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Json();
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}

// The program in a private runtime folder, driven on standard input, and the platform's object
// for its device with every input report that reached it.
class Program {
public:
    // Asks the program to end and waits for it before the members go, so the runtime folder is
    // still there while it shuts down. Its error output is printed only if the running test has
    // failed by then.
    ~Program() {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            proc.waitForFinished(5000);
        }
        if (::testing::Test::HasFailure())
            std::fprintf(stderr, "program's errors:\n%s", err.constData());
    }

    // Starts the process and waits for two separate things: the line saying it offers its device,
    // then the device showing up in the platform's list. Returns false after recording a failure,
    // so callers wrap it in ASSERT_TRUE. On success the device is found but not yet opened.
    bool start(const QStringList& args) {
        // Connected before the process starts, so its first lines are collected as well.
        QObject::connect(&proc, &QProcess::readyReadStandardOutput,
                         [this] { out += proc.readAllStandardOutput(); });
        QObject::connect(&proc, &QProcess::readyReadStandardError,
                         [this] { err += proc.readAllStandardError(); });
        proc.start(QStringLiteral(ORVIK_VIRTUAL_MOUSE), args);
        if (!proc.waitForStarted(5000) || !test::waitUntil([&] { return out.contains("offering"); }, 5s)) {
            ADD_FAILURE() << "the program did not start";
            return false;
        }
        platform = createSystemHidPlatform(nullptr, runtime.deviceDir(), false);
        if (!test::waitUntil([&] {
                // Takes the first device listed, which is enough because the folder is private to
                // this one program.
                const auto devices = test::run(platform->getDevices());
                device = devices.empty() ? nullptr : devices.front();
                return device != nullptr;
            })) {
            ADD_FAILURE() << "the device never appeared";
            return false;
        }
        return true;
    }

    // Needs a successful start(). Reports are collected only from here on, so index 0 is the first
    // report after opening.
    bool open() {
        test::run(device->open());
        QObject::connect(device.get(), &HidDevice::inputReport,
                         [this](const Bytes& r) { reports.push_back(r); });
        return device->opened();
    }

    // One line on standard input, taken once the program confirms it.
    bool command(const QString& line) {
        // The newlines on both sides make the match cover a whole line, so a confirmed "light 2"
        // does not pass for "light".
        const QByteArray ack = "\nok " + line.toUtf8() + "\n";
        // The same line may have been confirmed earlier, as with "drop-every 0", so what counts is
        // that the number of confirmations grows.
        const auto before = out.count(ack);
        proc.write(line.toUtf8() + "\n");
        const bool taken = test::waitUntil([&] { return out.count(ack) > before; });
        if (!taken)
            ADD_FAILURE() << "not confirmed: " << line.toStdString();
        return taken;
    }

    void send(const frame::Frame& f) { test::run(device->sendReport(0, Bytes(f.begin(), f.end()))); }

    // Every report from `from` on, each as its bytes in hex; waits until there are `n`.
    std::vector<std::string> reportsFrom(std::size_t from, std::size_t n) {
        // The outcome of the wait is ignored: on a timeout the shorter list is returned and the
        // caller's comparison shows what came. Reports beyond `n` that have already arrived are
        // returned too, so surplus ones also show.
        test::waitUntil([&] { return reports.size() >= from + n; });
        std::vector<std::string> out;
        for (std::size_t i = from; i < reports.size(); ++i)
            out.push_back(frame::hexLine(reports[i]));
        return out;
    }

    // First member, so the folder is removed last, after the device, the platform and the process
    // object are gone.
    test::TempRuntimeDir runtime;
    QProcess proc;
    // Begins with a newline so that command() can also match a confirmation on the very first
    // line.
    QByteArray out{"\n"};
    QByteArray err;
    std::unique_ptr<HidPlatform> platform;
    HidDevicePtr device;
    std::vector<Bytes> reports;
};

// The first bytes of each report, as hex.
std::vector<std::string> heads(const std::vector<std::string>& reports, std::size_t bytes = 2) {
    std::vector<std::string> out;
    // Two bytes take 2 * 3 - 1 = 5 characters, as in "aa 03". A shorter report is kept whole, so a
    // one-byte report stays "ee".
    for (const auto& r : reports)
        out.push_back(r.substr(0, bytes * 3 - 1));
    return out;
}

using Heads = std::vector<std::string>;

// n times the byte, as hexLine writes bytes.
std::string repeated(const std::string& byte, int n, const char* separator = " ") {
    // repeated("ff", 3) gives "ff ff ff", and with an empty separator "ffffff".
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? separator : "") + byte;
    return s;
}

} // namespace

TEST(VirtualMouseProcess, SecondProgramConnectsAndStateFileFollows) {
    test::TempRuntimeDir runtime;
    const QString stateFile = QDir(runtime.path()).filePath(QStringLiteral("state.json"));
    const QString frameLog = QDir(runtime.path()).filePath(QStringLiteral("frames.log"));

    QProcess proc;
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.start(QStringLiteral(ORVIK_VIRTUAL_MOUSE),
               {QStringLiteral("--receiver"), QStringLiteral("--firmware"), QStringLiteral("2.0.7"),
                QStringLiteral("--battery"), QStringLiteral("42"), QStringLiteral("--charging"),
                QStringLiteral("1"), QStringLiteral("--state-file"), stateFile, QStringLiteral("--frame-log"),
                frameLog});
    ASSERT_TRUE(proc.waitForStarted(5000));
    QByteArray out;
    // Output can arrive in pieces, so it is gathered across polls before the word is searched for.
    ASSERT_TRUE(
        test::waitUntil([&] { return (out += proc.readAllStandardOutput()).contains("offering"); }, 5s));
    // The state file must already say connected when the line is printed, as there is no waiting
    // here. The default of false makes an absent key fail.
    EXPECT_TRUE(readState(stateFile).value("connected", false));

    auto platform = createSystemHidPlatform(nullptr, runtime.deviceDir(), false);
    HidRegistry registry(platform.get());
    HidTransport transport(registry);
    MouseDevicePtr device;
    // Repeated until it succeeds, since the registry may not know the device at the first attempt.
    ASSERT_TRUE(test::waitUntil([&] {
        device = test::run(openMouseDevice(transport, kConfigInterfaceFilters, QStringLiteral("USB DONGLE")));
        return device != nullptr;
    }));
    EXPECT_EQ(device->vendorId, 0xA8A5);
    EXPECT_EQ(device->productName, QStringLiteral("USB DONGLE"));
    EXPECT_EQ(test::run(device->getConnectMode()), kReceiverConnection);
    EXPECT_EQ(test::run(device->getVersionInfo()).version, "2.0.7");
    const auto battery = test::run(device->getBatteryInfo());
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->battery_value, 42);
    EXPECT_EQ(battery->charge_flag, 1);

    KeyList keys;
    // Six keys with the codes 4 to 9, so each slot can be told apart: slot 5 gets 4 + 5 = 9.
    for (int i = 0; i < 6; ++i)
        keys.push_back(KeyAssignment::make(i, i, "", "", 0x10, 0, 4 + i, 0));
    test::run(device->setMouseKeys(keys));
    // Read without waiting: once the write has completed, the file has to show it.
    const Json state = readState(stateFile);
    EXPECT_EQ(state["buttons"][5], Json::array({0x10, 0, 9, 0}));
    // Slot 9 lies beyond the six keys written and must keep its own assignment.
    EXPECT_EQ(state["buttons"][9], Json::array({0x21, 0x61, 0, 0}));
    EXPECT_EQ(state["firmware"], "2.0.7");

    Json status;
    // The record stays null until the listener is called, which is what the wait below looks for.
    device->onListeners.push_back({"statu", [&](const Json& r) { status = r; }});
    proc.write("dpi-button\n");
    ASSERT_TRUE(test::waitUntil([&] { return !status.is_null(); }));
    // Both raw values are 4, as the last line of the frame log shows, and the decoder gives one
    // less.
    EXPECT_EQ(status, (Json{{"dpi", 3}, {"reportRate", 3}}));

    QFile log(frameLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Fatal, because the lines are indexed below.
    ASSERT_GE(lines.size(), 7);
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("out 55 03 00")));
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("in aa 03")));
    // The prefix "out " has 4 characters and 64 bytes in hex take 64 * 3 - 1 = 191, so a full
    // frame makes a line of 195.
    EXPECT_EQ(lines[0].size(), 4 + 64 * 3 - 1);
    EXPECT_TRUE(lines.last().startsWith(QLatin1String("in aa fa 00 00 00 00 00 00 10 04 04")));

    // The running program keeps exactly one entry in the device folder. After it has ended that
    // entry must be gone, so the folder is listed again below.
    const QStringList sockets = QDir(runtime.deviceDir()).entryList(QDir::System | QDir::Files);
    EXPECT_EQ(sockets.size(), 1);
    // A termination request has to lead to an orderly end: normal exit, code 0, no socket left and
    // the state file updated.
    proc.terminate();
    ASSERT_TRUE(test::waitUntil([&] { return proc.state() == QProcess::NotRunning; }, 5s));
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc.exitCode(), 0);
    EXPECT_TRUE(QDir(runtime.deviceDir()).entryList(QDir::System | QDir::Files).isEmpty());
    // The default is true here, so the program must really have written false; an absent key would
    // fail.
    EXPECT_FALSE(readState(stateFile).value("connected", true));
}

TEST(VirtualMouseProcess, RawSendsExactlyTheGivenBytes) {
    Program p;
    ASSERT_TRUE(p.start({}));
    ASSERT_TRUE(p.open());
    // 70 bytes, more than a 64-byte report holds, to show that raw neither cuts nor pads.
    std::string seventy;
    for (int i = 0; i < 70; ++i)
        seventy += i ? " 5a" : "5a";
    const std::pair<QString, std::string> cases[] = {
        {QStringLiteral("raw aa 08 01"), "aa 08 01"},
        {QStringLiteral("raw aa0801"), "aa 08 01"},
        {QStringLiteral("raw 13E2 00"), "13 e2 00"},
        {QStringLiteral("raw"), ""},
        {QStringLiteral("raw ") + QString::fromStdString(seventy), seventy},
    };
    for (const auto& [line, bytes] : cases) {
        // Remembers how many reports there were, so each case looks only at what its own line
        // caused.
        const auto from = p.reports.size();
        ASSERT_TRUE(p.command(line));
        EXPECT_EQ(p.reportsFrom(from, 1), std::vector<std::string>{bytes}) << line.toStdString();
    }

    // Lines that are not bytes send nothing.
    const auto from = p.reports.size();
    // Written directly rather than through command(), which would wait for a confirmation these
    // lines do not get.
    for (const char* bad : {"raw a", "raw zz", "raw 0x12", "raw aa 8"})
        p.proc.write(QByteArray(bad) + "\n");
    // Lines are taken in order, so when this report is the only new one, the four lines before it
    // sent nothing.
    ASSERT_TRUE(p.command(QStringLiteral("raw ee")));
    EXPECT_EQ(p.reportsFrom(from, 1), std::vector<std::string>{"ee"});
    // The errors come through a different pipe than the confirmations and may arrive later, hence
    // the wait. One message is expected for each bad line.
    EXPECT_TRUE(test::waitUntil([&] { return p.err.count("raw wants hexadecimal bytes") == 4; }))
        << p.err.constData();
}

TEST(VirtualMouseProcess, NotificationRightBeforeTheNextReply) {
    Program p;
    ASSERT_TRUE(p.start({}));
    ASSERT_TRUE(p.open());
    struct Case {
        QString kind;
        std::string head; // marker, code and, for 0xFA, bytes 2 to 9
    };
    // The order matters, because the mouse keeps its state between cases: the bare "light" repeats
    // mode 2 only because the case before it set that mode. Battery 50 appears as 0x32.
    const Case cases[] = {
        {QStringLiteral("dpi"), "aa fa 00 00 00 00 00 00 10 04"}, // the product's level 3 stepped to 4
        {QStringLiteral("light 2"), "aa fa 00 00 00 00 00 00 11 02"},
        {QStringLiteral("light"), "aa fa 00 00 00 00 00 00 11 02"}, // the current mode
        {QStringLiteral("battery 50 1"), "aa 30 00 00 00 00 00 00 32 01"},
        {QStringLiteral("status"), "aa ed 00 00 00 00 00 00 01"},
        {QStringLiteral("match"), "13 e2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        const auto from = p.reports.size();
        // The command only queues the notification; it goes out when the version query below is
        // answered.
        ASSERT_TRUE(p.command(QStringLiteral("notify-before-reply ") + c.kind));
        p.send(frame::versionQuery());
        const auto got = p.reportsFrom(from, 2);
        ASSERT_EQ(got.size(), 2u);
        // Compares just as many characters as the case gives, so heads of different lengths share
        // one check.
        EXPECT_EQ(got[0].substr(0, c.head.size()), c.head);
        EXPECT_EQ(heads(got)[1], "aa 03");
    }

    // Several wait in order; each goes once.
    const auto from = p.reports.size();
    ASSERT_TRUE(p.command(QStringLiteral("notify-before-reply match")));
    ASSERT_TRUE(p.command(QStringLiteral("notify-before-reply status 0")));
    p.send(frame::versionQuery());
    p.send(frame::buttonMapRead());
    // Both waiting notifications go out before the first reply. The button map reply then comes
    // alone, which shows that neither was sent again.
    EXPECT_EQ(heads(p.reportsFrom(from, 4)), (Heads{"13 e2", "aa ed", "aa 03", "aa 08"}));
}

// Faults changed while the program runs, one after the other, each undone before the next.
TEST(VirtualMouseProcess, RepliesFollowTheFaultsSetAtRunTime) {
    Program p;
    ASSERT_TRUE(p.start({}));
    ASSERT_TRUE(p.open());
    // Either a frame sent to the device or, if there is none, a line for the program's standard
    // input.
    struct Step {
        std::optional<frame::Frame> send;
        QString line; // when nothing is sent
    };
    const auto send = [](frame::Frame f) { return Step{f, {}}; };
    const auto line = [](const char* l) { return Step{std::nullopt, QString::fromLatin1(l)}; };
    const Step version = send(frame::versionQuery()), battery = send(frame::batteryQuery()),
               map = send(frame::buttonMapRead());
    struct Case {
        std::vector<const char*> faults;
        std::vector<Step> steps;
        Heads expected;
    };
    // With "drop-every 2" the second of three replies, the battery one, is left out, and the map
    // reply behind it proves that it was not just slow. Adding "late 1000" delays that same reply
    // instead, so it comes last. The case without faults checks that the undoing worked.
    const Case cases[] = {
        {{"drop-every 2"}, {version, battery, map}, {"aa 03", "aa 08"}},
        {{}, {version, battery, map, version}, {"aa 03", "aa 30", "aa 08", "aa 03"}},
        // Counted from when it is set; a late reply arrives after the next command's.
        {{"drop-every 2", "late 1000"}, {version, battery, map}, {"aa 03", "aa 08", "aa 30"}},
        // Every reply held back: a report sent after the command overtakes it.
        {{"late 1000"}, {version, line("raw ee")}, {"ee", "aa 03"}},
        {{"latency 1000"}, {version, line("raw ee")}, {"ee", "aa 03"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults.empty() ? "none" : c.faults.back());
        // Resets all three settings even where the last case did not use them, so each case starts
        // from the same state. The confirmations make sure that this has happened before the new
        // faults are set.
        for (const char* undo : {"latency 0", "late 0", "drop-every 0"})
            ASSERT_TRUE(p.command(QString::fromLatin1(undo)));
        for (const char* fault : c.faults)
            ASSERT_TRUE(p.command(QString::fromLatin1(fault)));
        // Taken after the faults are in place and before the first step, so replies of this case
        // alone are counted.
        const auto from = p.reports.size();
        for (const auto& step : c.steps) {
            if (step.send)
                p.send(*step.send);
            else
                ASSERT_TRUE(p.command(step.line));
        }
        // Waits for the expected number and compares in order; a reply that should have been
        // dropped would shift the ones after it.
        EXPECT_EQ(heads(p.reportsFrom(from, c.expected.size())), c.expected);
    }
}

TEST(VirtualMouseProcess, SilentMouseTakesAndSendsNothing) {
    Program p;
    const QString stateFile = QDir(p.runtime.path()).filePath(QStringLiteral("state.json"));
    ASSERT_TRUE(p.start({QStringLiteral("--silent"), QStringLiteral("--state-file"), stateFile}));
    ASSERT_TRUE(p.open());
    KeyList keys;
    // Differs from the reset map in the first slot, so a write that was carried out would be seen.
    for (int i = 0; i < 6; ++i)
        keys.push_back(KeyAssignment::make(i, i, "", "", 0x10, 0, 4 + i, 0));

    // Silent from the start: the write is not carried out, nothing answers, the DPI button reports nothing.
    p.send(frame::buttonMapWrite(keys));
    p.send(frame::versionQuery());
    ASSERT_TRUE(p.command(QStringLiteral("dpi-button")));
    ASSERT_TRUE(p.command(QStringLiteral("raw ee"))); // once it is out, the commands before it were taken
    ASSERT_TRUE(p.command(QStringLiteral("silent off")));
    p.send(frame::buttonMapRead());
    const auto got = p.reportsFrom(0, 2);
    EXPECT_EQ(heads(got), (Heads{"ee", "aa 08"}));
    ASSERT_EQ(got.size(), 2u);
    // Character 8 * 3 is where byte 8 begins, and 11 characters are the four bytes of the first
    // slot. Had the write been taken, they would be "10 00 04 00".
    EXPECT_EQ(got[1].substr(8 * 3, 11), "20 01 00 00"); // still the reset map

    ASSERT_TRUE(p.command(QStringLiteral("silent on")));
    p.send(frame::versionQuery());
    ASSERT_TRUE(p.command(QStringLiteral("raw ef")));
    ASSERT_TRUE(p.command(QStringLiteral("silent off")));
    p.send(frame::batteryQuery());
    // Starts at 2 because two reports were checked above. The version query sent while silent gets
    // no answer afterwards either, so the battery reply follows "ef" directly.
    EXPECT_EQ(heads(p.reportsFrom(2, 2)), (Heads{"ef", "aa 30"}));
    // The state file must agree with what the mouse answered: the first slot is unchanged.
    EXPECT_EQ(readState(stateFile)["buttons"][0], Json::array({0x20, 0x01, 0, 0}));
}

TEST(VirtualMouseProcess, BlankMemoryReadsAsErased) {
    for (const std::string fill : {"00", "ff"}) {
        SCOPED_TRACE(fill);
        Program p;
        const QString stateFile = QDir(p.runtime.path()).filePath(QStringLiteral("state.json"));
        ASSERT_TRUE(p.start({QStringLiteral("--blank-memory"), QString::fromStdString(fill),
                             QStringLiteral("--state-file"), stateFile}));
        ASSERT_TRUE(p.open());
        p.send(frame::configRead());
        p.send(frame::buttonMapRead());
        const auto got = p.reportsFrom(0, 2);
        // Fatal, so that both replies exist and are the right ones before they are cut up below.
        ASSERT_EQ(heads(got), (Heads{"aa 0e", "aa 08"}));
        // The configuration fills 46 bytes from byte 9, so it ends before byte 55. The 9 bytes
        // left of the 64 are padding and stay zero even if the memory is filled with ff.
        EXPECT_EQ(got[0].substr(9 * 3, 46 * 3 - 1), repeated(fill, 46));
        EXPECT_EQ(got[0].substr(55 * 3), repeated("00", 9));
        // The reply carries 24 bytes of button map from byte 8, six slots of four bytes.
        EXPECT_EQ(got[1].substr(8 * 3, 24 * 3 - 1), repeated(fill, 24));

        const Json state = readState(stateFile);
        // The state file writes the same 46 bytes without separators, as 92 hex digits.
        EXPECT_EQ(state["config"], repeated(fill, 46, ""));
        const int b = std::stoi(fill, nullptr, 16);
        // Covers every slot in the file, also those that the 24 bytes of the reply do not reach.
        for (const auto& slot : state["buttons"])
            EXPECT_EQ(slot, Json::array({b, b, b, b}));
    }
}

TEST(VirtualMouseProcess, OpenFailsWithTheGivenText) {
    Program p;
    // start() still succeeds: the device is listed as usual, and only opening it fails.
    ASSERT_TRUE(p.start({QStringLiteral("--open-error"), QStringLiteral("held by another program")}));
    try {
        // If open() returns normally, the next line records the failure; otherwise the exception
        // must carry the text given on the command line, possibly with more around it.
        test::run(p.device->open());
        ADD_FAILURE() << "the device opened";
    } catch (const HidError& e) {
        EXPECT_NE(std::string(e.what()).find("held by another program"), std::string::npos) << e.what();
    }
    // A failed open must not leave the device marked as opened.
    EXPECT_FALSE(p.device->opened());
}

TEST(VirtualMouseProcess, RefusesBadFaultOptions) {
    test::TempRuntimeDir runtime;
    // A fill value other than the 00 and ff used above, a negative number and a word in place of a
    // number.
    const QStringList cases[] = {
        {QStringLiteral("--blank-memory"), QStringLiteral("12")},
        {QStringLiteral("--latency-ms"), QStringLiteral("-1")},
        {QStringLiteral("--drop-every"), QStringLiteral("x")},
    };
    for (const auto& args : cases) {
        QProcess proc;
        proc.start(QStringLiteral(ORVIK_VIRTUAL_MOUSE), args);
        // The program has to end by itself; one that accepted the option would keep running and
        // fail this wait.
        ASSERT_TRUE(proc.waitForFinished(5000));
        // Exit code 2 marks the refusal, and the empty folder below shows that no device was left
        // behind.
        EXPECT_EQ(proc.exitCode(), 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(QDir(runtime.deviceDir()).entryList(QDir::System | QDir::Files).isEmpty());
    }
}
