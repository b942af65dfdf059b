// orvikctl's info, config, restore-factory and watch commands against orvik-virtual-mouse.

#include "orvikctl_processes.h"

#include <csignal>

namespace orvik {
namespace {

// Sets values that can be recognised on the emulator and expects them in the JSON, then compares
// configuration members with the emulator's own state file.
TEST_F(OrvikctlProcess, InfoJsonHoldsTheWholeReadOut) {
    startMouse({QStringLiteral("--firmware"), QStringLiteral("2.1.3"), QStringLiteral("--battery"),
                QStringLiteral("57"), QStringLiteral("--charging"), QStringLiteral("1")});
    const Outcome r = run({QStringLiteral("info"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    // When every read is answered there is nothing to warn about, so stderr must stay empty.
    EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
    const Json info = Json::parse(r.out.toStdString());
    EXPECT_EQ(info["productName"], "Orvik");
    // `connectMode` carries the Chinese text even in English output; the text for display is in
    // `connectModeText`.
    EXPECT_EQ(info["connectMode"], "有线连接");
    EXPECT_EQ(info["connectModeText"], "Wired");
    EXPECT_EQ(info["firmware"], "2.1.3");
    EXPECT_EQ(info["battery"], 57);
    EXPECT_EQ(info["charging"], true);

    ASSERT_EQ(info["buttons"].size(), 6u);
    const Json& middle = info["buttons"][2];
    // The type and the three codes are the slot's four bytes in decimal: 20 04 00 00 in
    // hexadecimal gives 32, 4, 0, 0.
    EXPECT_EQ(middle,
              Json::parse(R"({"slot":2,"name":"Middle Button","type":32,"code1":4,"code2":0,"code3":0})"));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(info["buttons"][static_cast<std::size_t>(i)]["slot"], i);

    const Json& config = info["config"];
    // A configuration that was read must hold each known field, so scripts can rely on their
    // presence.
    for (std::string_view field : MouseConfig::kFields)
        EXPECT_TRUE(config.contains(field)) << field;
    const Json s = state();
    EXPECT_EQ(config["dpi1_value"], configWord(s, 13));
    // The frame holds the rate level plus one, so one is taken off before comparing.
    EXPECT_EQ(config["report_rate"], configByte(s, 10) - 1);

    EXPECT_EQ(info["profiles"], Json::parse(R"([{"name":"Onboard configuration","active":true}])"));

    const Outcome vi = run(
        {QStringLiteral("info"), QStringLiteral("--json"), QStringLiteral("--lang"), QStringLiteral("vi")});
    ASSERT_EQ(vi.code, 0) << qPrintable(vi.err);
    // Only a difference from the English name is required, which leaves the translation free to
    // change.
    EXPECT_NE(Json::parse(vi.out.toStdString())["buttons"][2]["name"], "Middle Button");
}

// Sets four fields in one command, then checks the named bytes, all other bytes in the compared
// range, and the stored active profile.
TEST_F(OrvikctlProcess, ConfigSetChangesOnlyTheNamedFieldsOnMouseAndActiveProfile) {
    startMouse();
    const Json before = state();
    struct Case {
        const char* word;
        // Position of the field in the configuration frame; for a 16-bit value it is the first of
        // two bytes.
        int frameByte;
        bool word16;
        int expected; // as the frame holds it
    };
    const Case cases[] = {
        // The DPI tab's rule: up to the next step of 50, at most the product's 24000; the level
        // typed last becomes the selected one.
        {"dpi1_value=1234", 13, true, 1250},
        {"dpi6_value=60000", 23, true, 24000},
        {"report_rate=1", 10, false, 2}, // the frame holds the level plus one
        {"scroll_flag=1", 48, false, 1},
    };
    QStringList args{QStringLiteral("config"), QStringLiteral("set")};
    for (const auto& c : cases)
        args << QString::fromUtf8(c.word);
    const Outcome r = run(args);
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);

    const Json after = state();
    for (const auto& c : cases)
        EXPECT_EQ(c.word16 ? configWord(after, c.frameByte) : configByte(after, c.frameByte), c.expected)
            << c.word;
    // `dpi6_value` was the last level typed, so level 5 is selected and stored as 6. The levels
    // stay in order here, so no value changes its place.
    EXPECT_EQ(configByte(after, 12), 6);
    EXPECT_NE(r.out.indexOf(QStringLiteral("dpi1_value=1234 stored as 1250")), -1) << qPrintable(r.out);
    // Byte 12 is left out because the selection was meant to change and has just been checked.
    for (int b = 9; b <= 54; ++b) {
        if (b == 12)
            continue;
        // A 16-bit field covers two bytes: `dpi1_value` at 13 accounts for 13 and 14, so both are
        // exempt from the comparison.
        const bool named = std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) {
            return b == c.frameByte || (c.word16 && b == c.frameByte + 1);
        });
        if (!named) {
            EXPECT_EQ(configByte(after, b), configByte(before, b)) << "byte " << b;
        }
    }

    const Json profiles =
        Json::parse(stored(QStringLiteral("vk_mouse_profiles_Orvik")).value().toStdString());
    // The profile stores field values, not frame bytes: `report_rate` is 1 here and 2 in the
    // frame. The DPI values are the adjusted ones, not those typed.
    const Json& active = profiles[0]["defaultConfig"];
    EXPECT_EQ(active["dpi1_value"], 1250);
    EXPECT_EQ(active["dpi6_value"], 24000);
    EXPECT_EQ(active["report_rate"], 1);
}

TEST_F(OrvikctlProcess, ConfigGetShowsTheMousesValues) {
    startMouse();
    // 1650 is a multiple of 50, so it is stored as typed and can be compared exactly below.
    ASSERT_EQ(run({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("dpi1_value=1650")}).code,
              0);
    const Outcome one = run({QStringLiteral("config"), QStringLiteral("get"), QStringLiteral("dpi1_value")});
    ASSERT_EQ(one.code, 0) << qPrintable(one.err);
    // A single named field prints its bare value and a newline, with no label to strip in a
    // script.
    EXPECT_EQ(one.out, QStringLiteral("1650\n"));
    const Outcome all = run({QStringLiteral("config"), QStringLiteral("get"), QStringLiteral("--json")});
    ASSERT_EQ(all.code, 0) << qPrintable(all.err);
    const Json config = Json::parse(all.out.toStdString());
    EXPECT_EQ(config["dpi1_value"], 1650);
    EXPECT_EQ(config["report_rate"], configByte(state(), 10) - 1);
    const Outcome text = run({QStringLiteral("config"), QStringLiteral("get")});
    // The field may stand on the first line or a later one, and the padding before its value is
    // not pinned.
    EXPECT_TRUE(text.out.contains(QRegularExpression(QStringLiteral("(^|\n)dpi1_value +1650\n"))))
        << qPrintable(text.out);
}

TEST_F(OrvikctlProcess, RestoreFactoryNeedsConfirmationThenRestores) {
    startMouse();
    // Read from the mouse before any change, so the test does not depend on a particular factory
    // value.
    const int factoryDpi = configWord(state(), 13);
    ASSERT_EQ(run({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("dpi1_value=4321")}).code,
              0);
    const Outcome refused = run({QStringLiteral("restore-factory")}); // standard input is no terminal here
    expectOneLineFailure(refused, 1, QStringLiteral("--yes"));
    // Without confirmation the changed DPI must remain. 4321 is stored as 4350, so the check is
    // against the factory value rather than the number typed.
    EXPECT_NE(configWord(state(), 13), factoryDpi);

    const Outcome restored = run({QStringLiteral("restore-factory"), QStringLiteral("--yes")});
    ASSERT_EQ(restored.code, 0) << qPrintable(restored.err);
    EXPECT_EQ(configWord(state(), 13), factoryDpi);
}

TEST_F(OrvikctlProcess, WatchPrintsOneLinePerNotificationUntilInterrupted) {
    startMouse();
    // The watcher has to be running before the notifications are sent, or it could miss them.
    ASSERT_TRUE(startWatch());
    // The emulator takes commands on its standard input, one a line; each of these two makes it
    // send one notification.
    mouse().write("battery 42 1\ndpi-button\n");
    ASSERT_TRUE(mouse().waitForBytesWritten(kProcessTimeoutMs));
    QByteArray out = watcher->readAllStandardOutput();
    // Output may arrive in pieces, so it is collected until two complete lines are there. Each
    // wait has its own time limit, and the test ends if one runs out.
    while (out.count('\n') < 2) {
        ASSERT_TRUE(watcher->waitForReadyRead(kProcessTimeoutMs)) << out.constData();
        out += watcher->readAllStandardOutput();
    }
    const QList<QByteArray> lines = out.trimmed().split('\n');
    EXPECT_EQ(lines[0], "battery battery=42 charge_flag=1");
    // Only the start is compared, because the DPI after the button press depends on the emulator's
    // levels.
    EXPECT_TRUE(lines[1].startsWith("dpi dpi=")) << lines[1].constData();
    ::kill(static_cast<pid_t>(watcher->processId()), SIGINT);
    ASSERT_TRUE(watcher->waitForFinished(kProcessTimeoutMs));
    // Being interrupted is the regular way to end a watch: the process must handle SIGINT and exit
    // with 0, not be killed by the signal.
    EXPECT_EQ(watcher->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watcher->exitCode(), 0);
}

} // namespace
} // namespace orvik
