// orvikctl through the kernel: the emulator offered through /dev/uhid becomes a hidraw node that
// hidapi and libudev find as a user's mouse. Runs inside the test guest (tests/kernel/guest.sh),
// where udevd runs and the project's udev rule is installed under /run/udev/rules.d.

#include "../tools/orvikctl_processes.h"

#include <QDirIterator>
#include <QTest>

#include <linux/uhid.h>

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace orvik {
namespace {

// Key presses in the long macro that fills the macro bank to its last byte with the 31 short ones.
constexpr int kLongMacroActions = 100;

// Fixture for the tests that run orvikctl against an emulated mouse behind a real hidraw node. The
// base class starts the processes and owns the work directories; this class selects the kernel
// path and adds two static helpers, which lambdas can call without capturing the fixture.
class KernelPath : public OrvikctlProcess {
protected:
    KernelPath() : OrvikctlProcess(MousePath::Kernel) {}

    // The check comes before the base class's setup because GTEST_SKIP returns from this function
    // at once. Without the device file nothing of that setup runs, and GoogleTest leaves out the
    // test body as well.
    void SetUp() override {
        if (!QFileInfo::exists(QStringLiteral("/dev/uhid")))
            GTEST_SKIP() << "no /dev/uhid: run inside tests/kernel/guest.sh";
        OrvikctlProcess::SetUp();
    }

    // Waits, with the event loop running, until the file holds the text.
    static bool waitForText(const QString& file, const QByteArray& text) {
        // Opens the file afresh on each call, so text added by another process is seen. A file
        // that does not exist yet counts as not holding the text instead of failing the wait.
        const auto holds = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
        };
        // 3000 rounds of 10 ms give the writer at least 30 seconds before the wait gives up.
        for (int i = 0; i < 3000 && !holds(); ++i)
            QTest::qWait(10);
        // Reads once more, so text that arrived during the last pause still counts.
        return holds();
    }

    // Runs a system program to its end and returns its exit code and output. The process inherits
    // the test's own environment, not the fixture's env that the orvikctl processes get.
    static Outcome runTool(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        return finish(p, args);
    }
};

// A HID device of another vendor, made through uhid as the emulator makes the mouse.
class ForeignHidDevice {
public:
    // The kernel keeps a uhid device until the last descriptor for it is closed. O_CLOEXEC keeps
    // the descriptor out of the programs the test starts, so the device goes away with this
    // object.
    ForeignHidDevice() : m_fd(::open("/dev/uhid", O_RDWR | O_CLOEXEC)) {
        // One vendor collection with a 64-byte input report.
        static const std::uint8_t descriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                                                  0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                                                  0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0xC0};
        // The zeroed event leaves the optional fields, such as the serial text and the version,
        // empty.
        uhid_event ev{};
        // This form of the create request carries the report descriptor inside the event, so no
        // pointer has to stay valid after the write.
        ev.type = UHID_CREATE2;
        std::strcpy(reinterpret_cast<char*>(ev.u.create2.name), "Other Vendor Device");
        // The kernel takes only this many bytes of rd_data, which is a larger fixed array.
        ev.u.create2.rd_size = sizeof descriptor;
        // Bus, vendor and product together form the name 0003:046D:C077, by which the rule test
        // finds the node. Change them in both places.
        ev.u.create2.bus = 0x03;
        ev.u.create2.vendor = 0x046D;
        ev.u.create2.product = 0xC077;
        std::memcpy(ev.u.create2.rd_data, descriptor, sizeof descriptor);
        // A failed open leaves m_fd negative and skips the write. A short write counts as a
        // failure too, because the kernel needs the whole event.
        m_created = m_fd >= 0 && ::write(m_fd, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
    }
    ~ForeignHidDevice() {
        if (m_fd >= 0)
            ::close(m_fd); // closing destroys the device
    }
    // A constructor cannot report failure through a return value, so tests must ask here before
    // they use the device. True means that the kernel took the request; the hidraw node may appear
    // later, which is why hidrawOf waits.
    bool created() const { return m_created; }

private:
    int m_fd;
    bool m_created = false;
};

// The hidraw node whose HID device is BUS:VENDOR:PRODUCT (as the kernel names it), or empty.
QString hidrawOf(const QString& hidId) {
    // The node appears some time after the device is created, so the directory is listed anew
    // every 10 ms, for at least 30 seconds in all.
    for (int i = 0; i < 3000; ++i) {
        QDirIterator it(QStringLiteral("/sys/class/hidraw"));
        while (it.hasNext()) {
            const QString entry = it.next();
            // The device link leads to a directory named after the HID id with an instance number
            // behind it, such as 0003:046D:C077.0001, hence contains and not equality. The match
            // is case-sensitive, so hex letters must be capitals. An entry without such a link
            // gives an empty path and matches nothing.
            if (QFileInfo(entry + QStringLiteral("/device")).canonicalFilePath().contains(hidId))
                return QStringLiteral("/dev/") + QFileInfo(entry).fileName();
        }
        QTest::qWait(10);
    }
    return {};
}

// The names of the state file's members that differ (the values are kilobytes of hex).
QStringList differingMembers(const Json& a, const Json& b) {
    QStringList out;
    // Members of a that b lacks or holds with another value. The contains check has to come first,
    // because at throws on a missing key.
    for (const auto& [key, value] : a.items())
        if (!b.contains(key) || b.at(key) != value)
            out << QString::fromStdString(key);
    // Adds only members that a lacks altogether, so a changed member is not named twice.
    for (const auto& [key, value] : b.items())
        if (!a.contains(key))
            out << QString::fromStdString(key);
    return out;
}

// Runs once with the emulator's default arguments and once with --receiver. In both cases list
// must name exactly the node that startMouse returned, and doctor must accept it.
TEST_F(KernelPath, ListAndDoctorFindTheConfigurationNode) {
    for (const QStringList& mouseArgs : {QStringList{}, QStringList{QStringLiteral("--receiver")}}) {
        SCOPED_TRACE(mouseArgs.join(' ').toStdString());
        const QString node = startMouse(mouseArgs);
        ASSERT_TRUE(node.startsWith(QLatin1String("/dev/hidraw"))) << qPrintable(node);

        const Outcome list = run({QStringLiteral("list"), QStringLiteral("--json")});
        ASSERT_EQ(list.code, 0) << qPrintable(list.err);
        const Json devices = Json::parse(list.out.toStdString());
        ASSERT_EQ(devices.size(), 1u) << "the pointer interface is not a configuration interface";
        EXPECT_EQ(devices[0]["node"], node.toStdString());

        const Outcome doctor = run({QStringLiteral("doctor")});
        EXPECT_EQ(doctor.code, 0) << qPrintable(doctor.err);
        EXPECT_TRUE(doctor.out.contains(node)) << qPrintable(doctor.out);
        const Outcome json = run({QStringLiteral("doctor"), QStringLiteral("--json")});
        ASSERT_EQ(json.code, 0) << qPrintable(json.err);
        // Only one entry has to be both the configuration interface and in order, so the report
        // may hold other interfaces with a different result.
        bool configOk = false;
        const Json report = Json::parse(json.out.toStdString());
        for (const Json& i : report["interfaces"])
            configOk = configOk || (i["configInterface"] == true && i["ok"] == true);
        EXPECT_TRUE(configOk) << qPrintable(json.out);
        // The mouse must be gone before the next round, or list would find two devices and the
        // size check would fail.
        stopAll();
    }
}

// Every command gives the same output and leaves the mouse in the same state over hidraw as
// over the socket.
TEST_F(KernelPath, CommandsGiveTheSameResultsAsOverTheSocket) {
    const QString macros = work.filePath(QStringLiteral("bank.json"));
    {
        // 32 macros of one key press each, and one long one that fills the rest of the bank.
        const Json press = Json::parse(R"([{"id":"1","type":1,"webCode":"KeyA","action":"keydown"},)"
                                       R"({"id":"2","type":2,"action":"","delay":30},)"
                                       R"({"id":"3","type":1,"webCode":"KeyA","action":"keyup"}])");
        // 31 short macros and the long one make 32, the count checked at the end of the test.
        Json library = Json::array();
        for (int i = 0; i < 31; ++i)
            library.push_back(Json{{"name", "M" + std::to_string(i)}, {"type", 0}, {"actions", press}});
        Json longActions = Json::array();
        // Repeats key down, delay, key up. With 100 actions that is 33 full rounds and one more
        // entry, since 99 % 3 is 0, so the macro ends with a key going down.
        for (int i = 0; i < kLongMacroActions; ++i)
            longActions.push_back(press[static_cast<std::size_t>(i % 3)]);
        library.push_back(Json{{"name", "Long"}, {"type", 0}, {"actions", longActions}});
        // The file object lives only in this block. Its destructor flushes and closes the file
        // before orvikctl reads it.
        QFile f(macros);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(library.dump()));
    }
    // The order matters because each step works on the state left by the ones before it: the
    // profile is created before it is activated, button 3 is set while profile 1 is active, and
    // the macros are written before they are listed.
    const std::vector<QStringList> steps = {
        {QStringLiteral("info"), QStringLiteral("--json")},
        {QStringLiteral("list")},
        {QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("dpi1_value=1600"),
         QStringLiteral("report_rate=2")},
        {QStringLiteral("config"), QStringLiteral("get")},
        {QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("2"), QStringLiteral("Ctrl + C")},
        {QStringLiteral("dpi"), QStringLiteral("set"), QStringLiteral("2"), QStringLiteral("5000")},
        {QStringLiteral("dpi"), QStringLiteral("select"), QStringLiteral("1")},
        {QStringLiteral("profile"), QStringLiteral("create"), QStringLiteral("Game")},
        {QStringLiteral("profile"), QStringLiteral("activate"), QStringLiteral("1")},
        {QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("3"), QStringLiteral("20 04 00 00")},
        {QStringLiteral("profile"), QStringLiteral("activate"), QStringLiteral("0")},
        {QStringLiteral("macro"), QStringLiteral("write"), macros},
        {QStringLiteral("macro"), QStringLiteral("list")},
        {QStringLiteral("profile"), QStringLiteral("list")},
        {QStringLiteral("button"), QStringLiteral("reset")},
        {QStringLiteral("info")},
    };
    // GoogleTest sets up only the fixture itself, so this second rig needs its own setUp call.
    // Both mice then run side by side, each in its own rig.
    OrvikctlRig socket(MousePath::Socket);
    socket.setUp();
    const QString socketNode = socket.startMouse();
    const QString kernelNode = startMouse();
    for (const QStringList& args : steps) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Outcome overSocket = socket.run(args);
        const Outcome overKernel = run(args);
        EXPECT_EQ(overKernel.code, overSocket.code) << qPrintable(overKernel.err);
        // The two node paths differ by nature, so both are replaced by the same word before the
        // outputs are compared.
        EXPECT_EQ(QString(overKernel.out).replace(kernelNode, QStringLiteral("NODE")),
                  QString(overSocket.out).replace(socketNode, QStringLiteral("NODE")));
        EXPECT_EQ(overKernel.err, overSocket.err);
        // Comparing after every step ties a difference to the command that caused it, which the
        // trace above names.
        EXPECT_EQ(differingMembers(state(), socket.state()), QStringList());
    }
    EXPECT_EQ(storeSnapshot(), socket.storeSnapshot());
    const Json bank = state();
    // Equal results alone would also come from two uploads that failed alike. These fixed numbers
    // show that the single macro write was committed and filled all 32 places.
    EXPECT_EQ(bank["macroCommits"], 1);
    EXPECT_EQ(bank["macros"].size(), 32u);
}

// Drives the emulator through text commands on its standard input. The watch is started before the
// button press, so the notification has a listener.
TEST_F(KernelPath, WatchReportsNotificationsAndEndsWhenTheMouseIsUnplugged) {
    startMouse();
    ASSERT_TRUE(startWatch());
    mouse().write("dpi-button\n");
    ASSERT_TRUE(mouse().waitForBytesWritten(kProcessTimeoutMs));
    QByteArray out;
    // Output can arrive in pieces, so reading goes on until a whole line is there.
    while (!out.contains('\n')) {
        ASSERT_TRUE(watcher->waitForReadyRead(kProcessTimeoutMs)) << out.constData();
        out += watcher->readAllStandardOutput();
    }
    EXPECT_TRUE(out.startsWith("dpi dpi=")) << out.constData();

    mouse().write("unplug\n");
    ASSERT_TRUE(mouse().waitForBytesWritten(kProcessTimeoutMs));
    ASSERT_TRUE(watcher->waitForFinished(kProcessTimeoutMs)) << "watch goes on after the unplug";
    EXPECT_EQ(watcher->exitStatus(), QProcess::NormalExit);
    // Losing the mouse ends watch with an orderly exit and code 1, unlike an interrupted monitor,
    // which returns 0.
    EXPECT_EQ(watcher->exitCode(), 1);
    EXPECT_TRUE(watcher->readAllStandardError().contains("disconnected"));

    mouse().write("plug\n");
    ASSERT_TRUE(mouse().waitForBytesWritten(kProcessTimeoutMs));
    Outcome info;
    for (int i = 0; i < 50 && info.code != 0; ++i)
        info = run({QStringLiteral("info")}); // the node comes back once udev has seen it
    EXPECT_EQ(info.code, 0) << qPrintable(info.err);
}

// Hot-plug as monitor sees it, with udevd and without it (then from the kernel's own events).
TEST_F(KernelPath, MonitorSeesTheMouseGoAndComeBack) {
    // The round with udevd has to come first, because the second round stops the daemon and it is
    // started again only after the loop.
    for (const bool withUdevd : {true, false}) {
        SCOPED_TRACE(withUdevd ? "udevd running" : "udevd stopped");
        if (!withUdevd) {
            ASSERT_EQ(
                runTool(QStringLiteral("udevadm"), {QStringLiteral("control"), QStringLiteral("--exit")})
                    .code,
                0);
        }
        const QString node = startMouse();
        watcher = std::make_unique<QProcess>();
        watcher->setProcessEnvironment(env);
        watcher->start(QStringLiteral(ORVIKCTL_PATH), {QStringLiteral("monitor")});
        QByteArray out;
        // Counts all lines since monitor started, not just new ones. Each read has its own
        // timeout, and false means that one of them ran out.
        const auto waitForLines = [&](int lines) {
            while (out.count('\n') < lines) {
                if (!watcher->waitForReadyRead(kProcessTimeoutMs))
                    return false;
                out += watcher->readAllStandardOutput();
            }
            return true;
        };
        // Unplugging waits for the first line, which shows that monitor is up; an event sent
        // earlier could be missed.
        ASSERT_TRUE(waitForLines(1)) << out.constData();
        for (const char* step : {"unplug\n", "plug\n"}) {
            mouse().write(step);
            ASSERT_TRUE(mouse().waitForBytesWritten(kProcessTimeoutMs));
        }
        // Both interfaces go and come back, in the kernel's order.
        ASSERT_TRUE(waitForLines(5)) << out.constData();
        // The line break in front ties the match to the start of a line, and the two spaces behind
        // the node keep /dev/hidraw1 from matching /dev/hidraw10.
        EXPECT_TRUE(out.contains("\nremove  Orvik  a8a4:0001  " + QFile::encodeName(node) + "  "))
            << out.constData();
        EXPECT_EQ(out.count("\nremove  Orvik  a8a4:0001  /dev/hidraw"), 2) << out.constData();
        // Only the start of the path is compared, because the kernel may number the nodes
        // differently when the mouse returns.
        EXPECT_EQ(out.count("\nconnect  Orvik  a8a4:0001  /dev/hidraw"), 2) << out.constData();
        ::kill(static_cast<pid_t>(watcher->processId()), SIGINT);
        ASSERT_TRUE(watcher->waitForFinished(kProcessTimeoutMs));
        // A process killed by an unhandled SIGINT would count as a crash exit, so this shows that
        // monitor handles the signal and ends by itself.
        EXPECT_EQ(watcher->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(watcher->exitCode(), 0) << watcher->readAllStandardError().constData();
        stopAll();
    }
    // Later tests get their udevd back.
    QProcess::startDetached(QStringLiteral("/lib/systemd/systemd-udevd"), {QStringLiteral("--daemon")});
    runTool(QStringLiteral("udevadm"), {QStringLiteral("settle")});
}

// An unplug in the middle of a macro upload: the command fails saying what may be partly written,
// nothing is committed, and the next command after a re-plug works.
TEST_F(KernelPath, UnplugDuringAMacroUploadFailsHonestly) {
    const QString log = work.filePath(QStringLiteral("frames.log"));
    // The delay of 100 ms stretches the upload, so that the unplug can fall between its first
    // piece and its commit.
    startMouse({QStringLiteral("--frame-log"), log, QStringLiteral("--latency-ms"), QStringLiteral("100")});
    const QString file = work.filePath(QStringLiteral("macros.json"));
    {
        // 150 events, even numbers down and odd ones up, give 75 presses of the key.
        Json actions = Json::array();
        for (int i = 0; i < 150; ++i)
            actions.push_back(Json{{"id", std::to_string(i)},
                                   {"type", 1},
                                   {"webCode", "KeyB"},
                                   {"action", i % 2 ? "keyup" : "keydown"}});
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(
            Json::array({Json{{"name", "Big"}, {"type", 0}, {"actions", actions}}}).dump()));
    }
    // Uses start instead of run, because the test has to act while the command is still at work.
    auto upload = start({QStringLiteral("macro"), QStringLiteral("write"), file});
    // The frame log is the signal that a macro piece has arrived. Unplugging before that would
    // test a failed start, not an interrupted upload.
    ASSERT_TRUE(waitForText(log, "out 55 0d")) << "no macro piece reached the mouse";
    mouse().write("unplug\n");
    ASSERT_TRUE(mouse().waitForBytesWritten(kProcessTimeoutMs));
    const Outcome r = finish(*upload, {});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    EXPECT_TRUE(r.err.contains(QLatin1String("partly"))) << qPrintable(r.err);
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << qPrintable(r.err);
    // Pieces reached the mouse, but the commit that follows them did not.
    EXPECT_EQ(state()["macroCommits"], 0);
}

// Runs doctor as user 65534, who cannot open the node. It must still name the node, mention udev
// and return 1.
TEST_F(KernelPath, AUserWithoutAccessIsToldTheFix) {
    const QString node = startMouse();
    // The test's directories are handed to that user, so that the failure comes from the node and
    // not from files doctor cannot reach. Changing the owner needs root.
    for (const QTemporaryDir* dir : {&runtime, &data, &work})
        ASSERT_EQ(::chown(QFile::encodeName(dir->path()).constData(), 65534, 65534), 0);
    QProcess p;
    p.setProcessEnvironment(env);
    // The supplementary groups are cleared as well, since one inherited from the test could still
    // grant access to the node.
    const QStringList args{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), QStringLiteral(ORVIKCTL_PATH),
                           QStringLiteral("doctor")};
    p.start(QStringLiteral("setpriv"), args);
    const Outcome r = finish(p, args);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains(node)) << qPrintable(r.out);
    EXPECT_TRUE(r.out.contains(QLatin1String("udev"))) << qPrintable(r.out + r.err);
}

// The udev rule tags the mouse's nodes for the seat's user, and no other vendor's.
TEST_F(KernelPath, TheUdevRuleGrantsOnlyOurVendorsNodes) {
    if (!QFileInfo::exists(QStringLiteral("/run/udev/rules.d/70-driver-orvik.rules")))
        GTEST_SKIP() << "the rule is not installed for this udevd";
    const QString ours = startMouse();
    ForeignHidDevice other;
    ASSERT_TRUE(other.created());
    const QString theirs = hidrawOf(QStringLiteral("0003:046D:C077"));
    ASSERT_FALSE(theirs.isEmpty());
    // Lets udevadm play through an add event for the node and returns the tags it prints, or an
    // empty text if there is no such line.
    const auto tags = [](const QString& node) {
        const Outcome r = runTool(QStringLiteral("udevadm"),
                                  {QStringLiteral("test"), QStringLiteral("--action=add"),
                                   QStringLiteral("/sys/class/hidraw/") + QFileInfo(node).fileName()});
        // The line start is part of the pattern so that CURRENT_TAGS= does not match. Group 2
        // holds the value.
        static const QRegularExpression line(QStringLiteral("(^|\\n)TAGS=(\\S*)"));
        return line.match(r.out + r.err).captured(2);
    };
    // udev puts colons around each tag, so this matches the whole tag. It also proves that the
    // lambda finds tags, without which the negative check below would say little.
    EXPECT_TRUE(tags(ours).contains(QLatin1String(":uaccess:"))) << qPrintable(ours);
    EXPECT_FALSE(tags(theirs).contains(QLatin1String("uaccess"))) << qPrintable(theirs);
}

} // namespace
} // namespace orvik
