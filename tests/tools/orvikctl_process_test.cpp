// orvikctl as a whole against orvik-virtual-mouse over the virtual device's socket: listing and
// selecting mice, usage and help, names from devices on a terminal, and the device lock.

#include "orvikctl_processes.h"

#include "transport/device_lock.h"

#include <QCoreApplication>

#include <csignal>

namespace orvik {
namespace {

// Runs orvikctl as a process of its own against one or more emulators and checks its exit code,
// stdout and stderr. Exit code 0 means success, 1 a failure to find, choose or get hold of a
// mouse, and 2 arguments that make no sense. Tests start the emulators first, since startMouse()
// gives the node path that listings, selectors and locks are checked against. The lock tests also
// take the device lock from the test process itself, or start several commands before awaiting any
// of them.
TEST_F(OrvikctlProcess, ListShowsNameIdsAndConnectionMode) {
    // mouseArgs go to the emulator, and the rest is what orvikctl must report. line stops before
    // the node path, which is known only once the emulator runs.
    struct Case {
        QStringList mouseArgs;
        std::string name, vendorId, productId, connectMode, modeText;
        QString line;
    };
    const Case cases[] = {
        {{},
         "Orvik",
         "0xa8a4",
         "0x0001",
         "有线连接",
         "Wired",
         QStringLiteral("0  Orvik  a8a4:0001  Wired  ")},
        {{QStringLiteral("--receiver")},
         "USB DONGLE",
         "0xa8a5",
         "0x0002",
         "2.4G连接",
         "2.4G",
         QStringLiteral("0  USB DONGLE  a8a5:0002  2.4G  ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString node = startMouse(c.mouseArgs);
        const Outcome text = run({QStringLiteral("list")});
        EXPECT_EQ(text.code, 0);
        EXPECT_EQ(text.out, c.line + node + QLatin1Char('\n'));

        const Outcome json = run({QStringLiteral("list"), QStringLiteral("--json")});
        ASSERT_EQ(json.code, 0) << qPrintable(json.err);
        const Json list = Json::parse(json.out.toStdString());
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["productName"], c.name);
        EXPECT_EQ(list[0]["vendorId"], c.vendorId);
        EXPECT_EQ(list[0]["productId"], c.productId);
        EXPECT_EQ(list[0]["connectMode"], c.connectMode);
        EXPECT_EQ(list[0]["connectModeText"], c.modeText);
        EXPECT_EQ(list[0]["index"], 0);
        EXPECT_EQ(list[0]["node"], node.toStdString());
        // Stops this case's emulator so that the next case again lists one mouse, at index 0. The
        // fixture calls TearDown() once more at the end, which is harmless because the list of
        // mice is empty by then.
        TearDown();
    }
}

// With one emulator running, the report must hold exactly one interface, which could be opened and
// is the one used for configuration.
TEST_F(OrvikctlProcess, DoctorOpensEveryInterface) {
    startMouse();
    const Outcome r = run({QStringLiteral("doctor"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    const Json report = Json::parse(r.out.toStdString());
    ASSERT_EQ(report["interfaces"].size(), 1u);
    EXPECT_EQ(report["interfaces"][0]["ok"], true);
    EXPECT_EQ(report["interfaces"][0]["configInterface"], true);
}

// No mouse is started here, and a missing mouse gives exit code 1. Getting 2 therefore shows that
// the arguments are judged before a device is looked for.
TEST_F(OrvikctlProcess, BadUsageExitsWithTwo) {
    const QStringList cases[] = {
        {},
        {QStringLiteral("bogus")},
        {QStringLiteral("button")},
        {QStringLiteral("config"), QStringLiteral("set")},
        {QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("nosuch=1")},
        {QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("report_rate=4")},
        {QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("x"),
         QStringLiteral("Middle Button")},
        {QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("2"),
         QStringLiteral("No Such Action")},
        {QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("2")},
        {QStringLiteral("profile"), QStringLiteral("export"), QStringLiteral("0")},
        {QStringLiteral("info"), QStringLiteral("extra")},
        {QStringLiteral("info"), QStringLiteral("--lang"), QStringLiteral("xx")},
        {QStringLiteral("info"), QStringLiteral("--lang")},
        {QStringLiteral("--bogus")},
        {QStringLiteral("info"), QStringLiteral("--bogus")},
        {QStringLiteral("info"), QStringLiteral("--wait"), QStringLiteral("soon")},
        {QStringLiteral("info"), QStringLiteral("--wait=-1")},
        {QStringLiteral("help"), QStringLiteral("nosuch")},
        {QStringLiteral("config"), QStringLiteral("get"), QStringLiteral("nosuch")},
        // Four bytes whose type is not in the action table.
        {QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("2"), QStringLiteral("ff ff ff ff")},
        {QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("2"), QStringLiteral("99 01 02 03")},
        {QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("2"), QStringLiteral("00 00 00 00")},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_FALSE(r.err.isEmpty());
        // Complaints belong on stderr alone, so a script reading stdout gets nothing it could take
        // for a result.
        EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    }
    // An option is named as one, not as a command.
    EXPECT_TRUE(run({QStringLiteral("--bogus")}).err.contains(QStringLiteral("unknown option: --bogus")));
    // The same holds for an option after a valid command.
    EXPECT_TRUE(run({QStringLiteral("info"), QStringLiteral("--bogus")})
                    .err.contains(QStringLiteral("unknown option")));
}

// Help needs no mouse, so none is started. `--help` after a command and `help` before it must lead
// to the same text, at the top, group and command level.
TEST_F(OrvikctlProcess, HelpOnEveryLevel) {
    const std::pair<QStringList, QString> cases[] = {
        {{QStringLiteral("--help")}, QStringLiteral("usage: orvikctl <command>")},
        {{QStringLiteral("help")}, QStringLiteral("usage: orvikctl <command>")},
        {{QStringLiteral("button"), QStringLiteral("--help")},
         QStringLiteral("usage: orvikctl button <command>")},
        {{QStringLiteral("help"), QStringLiteral("button")},
         QStringLiteral("usage: orvikctl button <command>")},
        {{QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("--help")},
         QStringLiteral("usage: orvikctl button set SLOT")},
        {{QStringLiteral("help"), QStringLiteral("button"), QStringLiteral("set")},
         QStringLiteral("usage: orvikctl button set SLOT")},
        {{QStringLiteral("help"), QStringLiteral("config"), QStringLiteral("get")},
         QStringLiteral("usage: orvikctl config get [FIELD]")},
        {{QStringLiteral("info"), QStringLiteral("-h")}, QStringLiteral("usage: orvikctl info [--json]")},
    };
    // Just the start is compared, so the rest of a help text can change without touching this
    // table.
    for (const auto& [args, start] : cases) {
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 0) << qPrintable(args.join(' '));
        EXPECT_TRUE(r.out.startsWith(start)) << qPrintable(args.join(' ')) << "\n" << qPrintable(r.out);
    }
    // The pattern is anchored at both ends: a single line with a three-part number and nothing
    // else.
    const Outcome version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^orvikctl \\d+\\.\\d+\\.\\d+\\n$")).match(version.out).hasMatch())
        << qPrintable(version.out);
}

// The arguments are all valid, so the missing mouse is what stops each command, including those
// that would write and the long-running watch.
TEST_F(OrvikctlProcess, NoDeviceIsOneClearLine) {
    const QStringList cases[] = {
        {QStringLiteral("info")},
        {QStringLiteral("info"), QStringLiteral("--json")},
        {QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("dpi1_value=800")},
        {QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("2"),
         QStringLiteral("Middle Button")},
        {QStringLiteral("profile"), QStringLiteral("activate"), QStringLiteral("0")},
        {QStringLiteral("watch")},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        expectOneLineFailure(run(args), 1, QStringLiteral("no device found"));
    }
    // With a mouse present but not the one asked for, the message quotes the selector instead of
    // claiming there is no device at all.
    startMouse();
    expectOneLineFailure(
        run({QStringLiteral("info"), QStringLiteral("--device"), QStringLiteral("Other Mouse")}), 1,
        QStringLiteral("no device \"Other Mouse\" found"));
}

// Each emulator gets its own firmware version, which serves as its mark: the version `info` prints
// tells which mouse a selector reached.
TEST_F(OrvikctlProcess, TwoMiceOfOneNameHaveStableSelectors) {
    const QString first = startMouse({QStringLiteral("--firmware"), QStringLiteral("1.0.1")});
    const QString second = startMouse({QStringLiteral("--firmware"), QStringLiteral("2.1.0"),
                                       QStringLiteral("--product-id"), QStringLiteral("0003")});
    // A third of another name and the same ids as the first: told apart by its node.
    const QString third = startMouse({QStringLiteral("--name"), QStringLiteral("Orvik Pro"),
                                      QStringLiteral("--firmware"), QStringLiteral("1.2.3")});
    const Outcome listed = run({QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(listed.code, 0) << qPrintable(listed.err);
    const Json list = Json::parse(listed.out.toStdString());
    ASSERT_EQ(list.size(), 3u);
    // vendor, product, node
    const auto [low, high] = std::minmax(first, third);
    EXPECT_EQ(list[0]["node"], low.toStdString());
    EXPECT_EQ(list[1]["node"], high.toStdString());
    EXPECT_EQ(list[2]["node"], second.toStdString());
    const Outcome text = run({QStringLiteral("list")});
    EXPECT_EQ(run({QStringLiteral("list")}).out, text.out); // the same every run
    const QString firmwareOfFirst =
        low == first ? QStringLiteral("1.0.1") : QStringLiteral("1.2.3"); // of index 0
    const int indexOfFirst = low == first ? 0 : 1;

    // On a failed command it returns an empty string instead of parsing, since Json::parse would
    // throw on the empty stdout. The caller's comparison then fails with the selector shown.
    const auto firmware = [this](const QString& selector) {
        const Outcome r =
            run({QStringLiteral("info"), QStringLiteral("--json"), QStringLiteral("--device"), selector});
        EXPECT_EQ(r.code, 0) << qPrintable(selector) << qPrintable(r.err);
        return r.code == 0
                   ? QString::fromStdString(Json::parse(r.out.toStdString())["firmware"].get<std::string>())
                   : QString();
    };
    // The second round checks that asking has not changed the numbering. A mouse can be picked by
    // index, by ids or by name; ids are hexadecimal, with case, 0x and leading zeros ignored, so
    // 0xA8A4:0x3 is a8a4:0003.
    for (int repeat = 0; repeat < 2; ++repeat) {
        EXPECT_EQ(firmware(QStringLiteral("0")), firmwareOfFirst);
        EXPECT_EQ(firmware(QStringLiteral("2")), QStringLiteral("2.1.0"));
        EXPECT_EQ(firmware(QStringLiteral("a8a4:0003")), QStringLiteral("2.1.0"));
        EXPECT_EQ(firmware(QStringLiteral("0xA8A4:0x3")), QStringLiteral("2.1.0"));
        EXPECT_EQ(firmware(QStringLiteral("Orvik Pro")), QStringLiteral("1.2.3"));
        // Without --device several mice are no error, and the first listed is used. An explicit
        // selector that fits more than one is refused, as below.
        const Outcome none = run({QStringLiteral("info"), QStringLiteral("--json")});
        ASSERT_EQ(none.code, 0) << qPrintable(none.err);
        EXPECT_EQ(Json::parse(none.out.toStdString())["firmware"],
                  firmwareOfFirst.toStdString()); // the first listed
    }

    // Names are compared whole: "Orvik" fits two of the three mice, and "Orvik Pro" is not among
    // them.
    const Outcome ambiguous =
        run({QStringLiteral("info"), QStringLiteral("--device"), QStringLiteral("Orvik")});
    expectOneLineFailure(ambiguous, 1,
                         QStringLiteral("2 devices match \"Orvik\"; pick one with --device INDEX"));
    // The candidates are listed with their index, so the message itself gives the value to retry
    // with. They share the one line that expectOneLineFailure allows.
    EXPECT_TRUE(
        ambiguous.err.contains(QStringLiteral("%1  Orvik  a8a4:0001  %2").arg(indexOfFirst).arg(first)))
        << qPrintable(ambiguous.err);
    EXPECT_TRUE(ambiguous.err.contains(QStringLiteral("2  Orvik  a8a4:0003  ") + second));
    // Here the first and third match, whose names differ but whose ids are equal.
    expectOneLineFailure(
        run({QStringLiteral("info"), QStringLiteral("--device"), QStringLiteral("a8a4:0001")}), 1,
        QStringLiteral("2 devices match \"a8a4:0001\""));
    // Three mice have indexes 0 to 2, so 3 names none.
    expectOneLineFailure(run({QStringLiteral("info"), QStringLiteral("--device"), QStringLiteral("3")}), 1,
                         QStringLiteral("no device \"3\" found"));
    expectOneLineFailure(
        run({QStringLiteral("info"), QStringLiteral("--device"), QStringLiteral("a8a5:0001")}), 1,
        QStringLiteral("no device \"a8a5:0001\" found"));

    // doctor names each interface the way --device takes it.
    const Outcome doctor = run({QStringLiteral("doctor")});
    EXPECT_EQ(doctor.code, 0) << qPrintable(doctor.err);
    EXPECT_TRUE(doctor.out.contains(QStringLiteral("--device 2  Orvik  a8a4:0003  ") + second))
        << qPrintable(doctor.out);
    const Json report =
        Json::parse(run({QStringLiteral("doctor"), QStringLiteral("--json")}).out.toStdString());
    // Looks up each interface's index in the earlier `list` output, which proves that both
    // commands number the mice alike.
    for (const Json& i : report["interfaces"])
        EXPECT_EQ(i["node"], list[i["index"].get<std::size_t>()]["node"]);
}

// The first name carries an escape character and a line break, the second wide characters, the
// third a single letter. Rising product ids fix the order of the lines, so they can be addressed
// by position below.
TEST_F(OrvikctlProcess, NamesArePrintedEscapedAndColumnsStayAligned) {
    startMouse({QStringLiteral("--name"), QStringLiteral("Evil\x1b[31m\nName")});
    startMouse({QStringLiteral("--name"), QStringLiteral("游戏鼠标"), QStringLiteral("--product-id"),
                QStringLiteral("0002")});
    startMouse({QStringLiteral("--name"), QStringLiteral("M"), QStringLiteral("--product-id"),
                QStringLiteral("0003")});
    const Outcome r = run({QStringLiteral("list")});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    EXPECT_FALSE(r.out.contains(QChar(0x1b)));
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // An unescaped line break in the first name would give a fourth line here.
    ASSERT_EQ(lines.size(), 3) << qPrintable(r.out);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("0  Evil\\x1b[31m\\x0aName  a8a4:0001")))
        << qPrintable(lines[0]);
    // The id column starts at one terminal column in every line: CJK characters take two.
    const auto idColumn = [](const QString& line) {
        // If the ids are missing, indexOf gives -1, the loop does not run and the width is 0,
        // which cannot equal that of a well-formed first line.
        const qsizetype at = line.indexOf(QStringLiteral("a8a4:"));
        int width = 0;
        for (qsizetype i = 0; i < at; ++i)
            width += line[i].unicode() >= 0x4E00 && line[i].unicode() <= 0x9FFF ? 2 : 1;
        return width;
    };
    // The first line's ids start at column 25: 3 for the index, 20 for the escaped name, 2 for the
    // gap. The second name has 4 characters but takes 8 columns, so it needs 12 columns of padding
    // to get there, not 16.
    EXPECT_EQ(idColumn(lines[1]), idColumn(lines[0]));
    EXPECT_EQ(idColumn(lines[2]), idColumn(lines[0]));

    // `info` prints the name as its heading and must escape it in the same way as `list`.
    const Outcome info = run({QStringLiteral("info"), QStringLiteral("--device"), QStringLiteral("0")});
    ASSERT_EQ(info.code, 0) << qPrintable(info.err);
    EXPECT_TRUE(info.out.startsWith(QStringLiteral("Evil\\x1b[31m\\x0aName\n"))) << qPrintable(info.out);
}

// Lets the test process compete with orvikctl for a mouse. Both sides use the same private runtime
// folder, orvikctl through its environment and the test through runtime.path(), so they meet at
// the same lock.
class DeviceLockProcess : public OrvikctlProcess {
protected:
    // The lock of the one emulator's device, as the window would take it.
    std::unique_ptr<DeviceLock> windowLock(const QString& node) {
        // The ids are those of an emulator started with defaults. One started with --receiver or
        // --product-id would have another key, and this lock would not stand in its way. Creating
        // the object does not take the lock; that needs tryLock().
        return std::make_unique<DeviceLock>(DeviceLock::keyFor(0xA8A4, 0x0001, node), runtime.path());
    }
};

TEST_F(DeviceLockProcess, CommandsSideBySideTakeTurnsOnTheMouse) {
    startMouse({QStringLiteral("--firmware"), QStringLiteral("2.1.0")});
    // Stores a known value first, so each reader below can be checked for a complete and correct
    // answer, not just for a clean exit.
    ASSERT_EQ(run({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("dpi1_value=1650")}).code,
              0);
    // Long enough for a command to wait out all the others instead of giving up with "in use".
    const auto wait = QStringList{QStringLiteral("--wait"), QStringLiteral("120")};

    // All readers are started before the first is awaited. With run() they would go one after
    // another and never meet at the lock.
    std::vector<std::unique_ptr<QProcess>> readers;
    for (int i = 0; i < 6; ++i)
        readers.push_back(start(QStringList{QStringLiteral("info"), QStringLiteral("--json")} + wait));
    // The order of awaiting need not match the order in which they get the lock, since each
    // process keeps its own exit code and output.
    for (auto& p : readers) {
        const Outcome r = finish(*p, {QStringLiteral("info")});
        ASSERT_EQ(r.code, 0) << qPrintable(r.err);
        const Json info = Json::parse(r.out.toStdString());
        EXPECT_EQ(info["firmware"], "2.1.0");
        EXPECT_EQ(info["config"]["dpi1_value"], 1650);
    }

    // Each command writes the whole button list as it read it: without turns, one would undo another.
    const std::pair<int, QString> changes[] = {{1, QStringLiteral("Middle Button")},
                                               {2, QStringLiteral("Ctrl + C")},
                                               {3, QStringLiteral("DPI +")},
                                               {4, QStringLiteral("Volume +")},
                                               {5, QStringLiteral("A")}};
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const auto& [slot, action] : changes)
        writers.push_back(start(
            QStringList{QStringLiteral("button"), QStringLiteral("set"), QString::number(slot), action} +
            wait));
    for (auto& p : writers) {
        // The list passed here is just the text for the message if the process does not finish.
        const Outcome r = finish(*p, {QStringLiteral("button set")});
        EXPECT_EQ(r.code, 0) << qPrintable(r.err);
    }
    // Read after the last writer has ended. All five changes must be present together; one missing
    // would mean that a command wrote back a list it had read before another's change. The values
    // are decimal: 233 is 0xE9.
    const Json buttons = state()["buttons"];
    EXPECT_EQ(buttons[1], Json::parse("[32,4,0,0]"));
    EXPECT_EQ(buttons[2], Json::parse("[16,1,6,0]"));
    EXPECT_EQ(buttons[3], Json::parse("[240,1,1,0]"));
    EXPECT_EQ(buttons[4], Json::parse("[48,233,0,0]"));
    EXPECT_EQ(buttons[5], Json::parse("[16,0,4,0]"));
}

// The test process plays the part of the window and holds the lock while commands try to get at
// the mouse.
TEST_F(DeviceLockProcess, AHeldMouseIsRefusedNamingTheHolderAndForceGoesAhead) {
    const QString node = startMouse();
    auto lock = windowLock(node);
    ASSERT_TRUE(lock->tryLock());
    // A wait of 0 makes the command give up at once instead of hoping that the holder lets go.
    const Outcome refused = run({QStringLiteral("info"), QStringLiteral("--wait"), QStringLiteral("0")});
    expectOneLineFailure(refused, 1, QStringLiteral("Orvik is in use by "));
    // The lock was taken in this process, so the pid named must be the test's own.
    EXPECT_TRUE(refused.err.contains(QStringLiteral("(pid %1)").arg(QCoreApplication::applicationPid())))
        << qPrintable(refused.err);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--force"))) << qPrintable(refused.err);
    // Covers a fractional wait in the --wait=VALUE form. It runs out while the lock is still held,
    // so the reset is refused too.
    expectOneLineFailure(
        run({QStringLiteral("button"), QStringLiteral("reset"), QStringLiteral("--wait=0.05")}), 1,
        QStringLiteral("is in use by"));
    EXPECT_EQ(run({QStringLiteral("list")}).code, 0); // talks to no mouse
    // The lock has not been released yet: --force has to succeed in spite of the holder.
    const Outcome forced = run({QStringLiteral("info"), QStringLiteral("--force")});
    EXPECT_EQ(forced.code, 0) << qPrintable(forced.err);

    // doctor reports the holder as part of its findings, in the inUseBy field of the interface.
    const Outcome doctor = run({QStringLiteral("doctor"), QStringLiteral("--json")});
    const Json report = Json::parse(doctor.out.toStdString());
    EXPECT_TRUE(QString::fromStdString(report["interfaces"][0]["inUseBy"].get<std::string>())
                    .contains(QStringLiteral("(pid %1)").arg(QCoreApplication::applicationPid())));

    // Destroying the lock object releases it, after which a command without --force and without
    // waiting must get through.
    lock.reset();
    EXPECT_EQ(run({QStringLiteral("info"), QStringLiteral("--wait"), QStringLiteral("0")}).code, 0);
}

// startWatch() returns once the watch has announced itself, so the lock is known to be held when
// it is tested. SIGKILL then ends the holder with no chance to release anything itself.
TEST_F(DeviceLockProcess, AHolderThatDiedLeavesTheMouseFree) {
    const QString node = startMouse();
    ASSERT_TRUE(startWatch());
    EXPECT_FALSE(windowLock(node)->tryLock()); // the watch holds it for its whole run
    ::kill(static_cast<pid_t>(watcher->processId()), SIGKILL);
    // The holder must really be gone before the next command, which does not wait: with --wait 0 a
    // lock still held at that moment would fail it.
    ASSERT_TRUE(watcher->waitForFinished(kProcessTimeoutMs));
    const Outcome r = run({QStringLiteral("info"), QStringLiteral("--wait"), QStringLiteral("0")});
    EXPECT_EQ(r.code, 0) << qPrintable(r.err);
}

} // namespace
} // namespace orvik
