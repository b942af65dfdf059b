// orvikctl against orvik-virtual-mouse over the virtual device's socket.

#include "orvikctl_processes.h"

#include "transport/device_lock.h"

#include <QCoreApplication>

#include <csignal>

namespace orvik {
namespace {

// One stderr line, and nothing on stdout.
void expectOneLineFailure(const Outcome& r, int code, const QString& containing) {
    EXPECT_EQ(r.code, code);
    EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(containing)) << qPrintable(r.err);
}

TEST_F(OrvikctlProcess, ListShowsNameIdsAndConnectionMode) {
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
        TearDown();
    }
}

TEST_F(OrvikctlProcess, InfoJsonHoldsTheWholeReadOut) {
    startMouse({QStringLiteral("--firmware"), QStringLiteral("2.1.3"), QStringLiteral("--battery"),
                QStringLiteral("57"), QStringLiteral("--charging"), QStringLiteral("1")});
    const Outcome r = run({QStringLiteral("info"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
    const Json info = Json::parse(r.out.toStdString());
    EXPECT_EQ(info["productName"], "Orvik");
    EXPECT_EQ(info["connectMode"], "有线连接");
    EXPECT_EQ(info["connectModeText"], "Wired");
    EXPECT_EQ(info["firmware"], "2.1.3");
    EXPECT_EQ(info["battery"], 57);
    EXPECT_EQ(info["charging"], true);

    ASSERT_EQ(info["buttons"].size(), 6u);
    const Json& middle = info["buttons"][2];
    EXPECT_EQ(middle,
              Json::parse(R"({"slot":2,"name":"Middle Button","type":32,"code1":4,"code2":0,"code3":0})"));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(info["buttons"][static_cast<std::size_t>(i)]["slot"], i);

    const Json& config = info["config"];
    for (std::string_view field : MouseConfig::kFields)
        EXPECT_TRUE(config.contains(field)) << field;
    const Json s = state();
    EXPECT_EQ(config["dpi1_value"], configWord(s, 13));
    EXPECT_EQ(config["report_rate"], configByte(s, 10) - 1);

    EXPECT_EQ(info["profiles"], Json::parse(R"([{"name":"Onboard configuration","active":true}])"));

    const Outcome vi = run(
        {QStringLiteral("info"), QStringLiteral("--json"), QStringLiteral("--lang"), QStringLiteral("vi")});
    ASSERT_EQ(vi.code, 0) << qPrintable(vi.err);
    EXPECT_NE(Json::parse(vi.out.toStdString())["buttons"][2]["name"], "Middle Button");
}

TEST_F(OrvikctlProcess, ConfigSetChangesOnlyTheNamedFieldsOnMouseAndActiveProfile) {
    startMouse();
    const Json before = state();
    struct Case {
        const char* word;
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
    EXPECT_EQ(configByte(after, 12), 6);
    EXPECT_NE(r.out.indexOf(QStringLiteral("dpi1_value=1234 stored as 1250")), -1) << qPrintable(r.out);
    for (int b = 9; b <= 54; ++b) {
        if (b == 12)
            continue;
        const bool named = std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) {
            return b == c.frameByte || (c.word16 && b == c.frameByte + 1);
        });
        if (!named) {
            EXPECT_EQ(configByte(after, b), configByte(before, b)) << "byte " << b;
        }
    }

    const Json profiles =
        Json::parse(stored(QStringLiteral("vk_mouse_profiles_Orvik")).value().toStdString());
    const Json& active = profiles[0]["defaultConfig"];
    EXPECT_EQ(active["dpi1_value"], 1250);
    EXPECT_EQ(active["dpi6_value"], 24000);
    EXPECT_EQ(active["report_rate"], 1);
}

TEST_F(OrvikctlProcess, DpiCommandsApplyTheDpiTabsRules) {
    startMouse();
    const auto levels = [&] {
        std::vector<int> out;
        const Json s = state();
        for (int level = 0; level < 6; ++level)
            out.push_back(configWord(s, 13 + 2 * level));
        return out;
    };
    const auto ok = [&](const QStringList& args) {
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 0) << qPrintable(args.join(' ')) << ": " << qPrintable(r.err);
        return r.out;
    };
    const QString dpi = QStringLiteral("dpi");

    // The window's example: 5000 in level 2 of the default levels moves the selection to level 3.
    QString out = ok({dpi, QStringLiteral("set"), QStringLiteral("2"), QStringLiteral("5000")});
    EXPECT_EQ(levels(), (std::vector<int>{1200, 2400, 4800, 5000, 6400, 12000}));
    EXPECT_EQ(configByte(state(), 12), 4);
    EXPECT_NE(out.indexOf(QStringLiteral("level 3 selected")), -1) << qPrintable(out);
    const Json profiles =
        Json::parse(stored(QStringLiteral("vk_mouse_profiles_Orvik")).value().toStdString());
    EXPECT_EQ(profiles[0]["defaultConfig"]["dpi4_value"], 5000);
    EXPECT_EQ(profiles[0]["defaultConfig"]["dpi_index"], 3);

    out = ok({dpi, QStringLiteral("set"), QStringLiteral("0"), QStringLiteral("1234")});
    EXPECT_NE(out.indexOf(QStringLiteral("1234 stored as 1250")), -1) << qPrintable(out);
    EXPECT_EQ(levels(), (std::vector<int>{1250, 2400, 4800, 5000, 6400, 12000}));
    ok({dpi, QStringLiteral("set"), QStringLiteral("5"), QStringLiteral("99999")});
    EXPECT_EQ(levels().back(), 24000);

    // Selecting changes the index byte only.
    const Json before = state();
    ok({dpi, QStringLiteral("select"), QStringLiteral("1")});
    const Json after = state();
    for (int b = 9; b <= 54; ++b)
        EXPECT_EQ(configByte(after, b), b == 12 ? 2 : configByte(before, b)) << "byte " << b;

    ok({dpi, QStringLiteral("reset")});
    EXPECT_EQ(levels(), (std::vector<int>{1200, 2400, 3200, 4800, 6400, 12000}));
    EXPECT_EQ(configByte(state(), 11), 6);
    EXPECT_EQ(configByte(state(), 12), 3);

    // Levels the mouse does not use, and values that are no number.
    ok({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("dpi_count=3"),
        QStringLiteral("dpi_index=0")});
    const Json three = state();
    expectOneLineFailure(run({dpi, QStringLiteral("select"), QStringLiteral("4")}), 1,
                         QStringLiteral("not in use"));
    expectOneLineFailure(run({dpi, QStringLiteral("set"), QStringLiteral("3"), QStringLiteral("800")}), 1,
                         QStringLiteral("not in use"));
    expectOneLineFailure(run({dpi, QStringLiteral("set"), QStringLiteral("0"), QStringLiteral("fast")}), 2,
                         QStringLiteral("VALUE must be a number"));
    expectOneLineFailure(run({dpi, QStringLiteral("select"), QStringLiteral("6")}), 2,
                         QStringLiteral("LEVEL must be 0 to 5"));
    EXPECT_EQ(state()["config"], three["config"]);
}

TEST_F(OrvikctlProcess, ButtonSetWritesTheActionToMouseAndProfile) {
    startMouse();
    struct Case {
        const char* slot;
        QStringList action;
        std::array<int, 4> bytes;
        std::string keyName;
    };
    const Case cases[] = {
        {"1", {QStringLiteral("Middle Button")}, {0x20, 0x04, 0, 0}, "Middle Button"},
        {"2",
         {QStringLiteral("Ctrl"), QStringLiteral("+"), QStringLiteral("C")},
         {0x10, 0x01, 0x06, 0},
         "Ctrl + C"},
        {"3", {QStringLiteral("DPI +")}, {0xF0, 0x01, 0x01, 0}, "DPI +"},
        {"5", {QStringLiteral("30 e9 00 00")}, {0x30, 0xE9, 0, 0}, "Volume +"},
    };
    for (const auto& c : cases) {
        const Outcome r =
            run(QStringList{QStringLiteral("button"), QStringLiteral("set"), QString::fromUtf8(c.slot)} +
                c.action);
        ASSERT_EQ(r.code, 0) << c.slot << qPrintable(r.err);
        // The next command's read-out names the slot by the program's own rule, so look now.
        const auto slot = static_cast<std::size_t>(std::stoi(c.slot));
        const Json profiles =
            Json::parse(stored(QStringLiteral("vk_mouse_profiles_Orvik")).value().toStdString());
        EXPECT_EQ(profiles[0]["mouseKeys"][slot]["keyName"], c.keyName) << "slot " << slot;
    }
    const Json buttons = state()["buttons"];
    for (const auto& c : cases) {
        const auto slot = static_cast<std::size_t>(std::stoi(c.slot));
        EXPECT_EQ(buttons[slot], Json(c.bytes)) << "slot " << slot;
    }
    EXPECT_EQ(buttons[4], Json::parse("[32,16,0,0]")); // untouched
}

TEST_F(OrvikctlProcess, LeftButtonIsRefusedWithTheProgramsText) {
    startMouse();
    const Json before = state();
    const Outcome r = run({QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("0"),
                           QStringLiteral("Middle Button")});
    expectOneLineFailure(r, 1, QStringLiteral("Left button modification not allowed"));
    EXPECT_EQ(state()["buttons"], before["buttons"]);
}

TEST_F(OrvikctlProcess, ProfileExportWritesTheStoredRecordUnchanged) {
    // A second profile with a non-ASCII name and a member the program does not know.
    const QString second = QStringLiteral(
        R"({"name":"Bàn chơi 游戏","active":false,"mouseKeys":[],"defaultConfig":{"report_rate":2,"dpi1_value":900},"note":"kept"})");
    const QString list =
        QStringLiteral(
            R"([{"name":"onboardConfig","active":true,"mouseKeys":[],"defaultConfig":{"report_rate":3}},%1])")
            .arg(second);
    store(QStringLiteral("vk_mouse_profiles_Orvik"), list);
    startMouse();

    const QString file = work.filePath(QStringLiteral("export.json"));
    const Outcome r = run({QStringLiteral("profile"), QStringLiteral("export"), QStringLiteral("1"), file});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(),
              (QStringLiteral(R"({"deviceModel":"Orvik","profileData":%1})").arg(second)).toUtf8());

    const Outcome listed = run({QStringLiteral("profile"), QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(listed.code, 0) << qPrintable(listed.err);
    EXPECT_EQ(
        Json::parse(listed.out.toStdString()),
        Json::parse(
            R"([{"name":"Onboard configuration","active":true},{"name":"Bàn chơi 游戏","active":false}])"));
    EXPECT_EQ(stored(QStringLiteral("vk_mouse_profiles_Orvik")), list);
}

TEST_F(OrvikctlProcess, ProfileActivateLoadsTheProfileIntoTheMouse) {
    store(
        QStringLiteral("vk_mouse_profiles_Orvik"),
        QStringLiteral(
            R"([{"name":"onboardConfig","active":true,"mouseKeys":[],"defaultConfig":{}},)"
            R"({"name":"Game","active":false,"mouseKeys":[)"
            R"({"index":0,"keyValue":0,"keyName":"leftButton","lang":"102","type":32,"code1":1,"code2":0,"code3":0},)"
            R"({"index":1,"keyValue":1,"keyName":"rightButton","lang":"104","type":32,"code1":2,"code2":0,"code3":0},)"
            R"({"index":2,"keyValue":2,"keyName":"Ctrl + C","lang":"105","type":16,"code1":1,"code2":6,"code3":0},)"
            R"({"index":3,"keyValue":3,"keyName":"backward","lang":"107","type":32,"code1":8,"code2":0,"code3":0},)"
            R"({"index":4,"keyValue":4,"keyName":"forward","lang":"106","type":32,"code1":16,"code2":0,"code3":0},)"
            R"({"index":5,"keyValue":5,"keyName":"110_dpi","lang":"110_dpi","type":33,"code1":85,"code2":0,"code3":0}],)"
            R"("defaultConfig":{"light_mode":0,"report_rate":1,"dpi_count":3,"dpi_index":0,"dpi1_value":2000,)"
            R"("dpi2_value":3000,"dpi3_value":4000,"dpi4_value":5000,"dpi5_value":6000,"dpi6_value":7000}}])"));
    startMouse();
    const Outcome r = run({QStringLiteral("profile"), QStringLiteral("activate"), QStringLiteral("1")});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    const Json s = state();
    EXPECT_EQ(s["buttons"][2], Json::parse("[16,1,6,0]"));
    EXPECT_EQ(configWord(s, 13), 2000);
    EXPECT_EQ(configByte(s, 10), 2);
    EXPECT_EQ(configByte(s, 11), 3);
    const Json profiles =
        Json::parse(stored(QStringLiteral("vk_mouse_profiles_Orvik")).value().toStdString());
    EXPECT_FALSE(profiles[0]["active"].get<bool>());
    EXPECT_TRUE(profiles[1]["active"].get<bool>());

    const Outcome again = run({QStringLiteral("profile"), QStringLiteral("activate"), QStringLiteral("7")});
    expectOneLineFailure(again, 1, QStringLiteral("no profile 7"));
}

// The sidebar's rules from the shell: the same refusals, the same results in the store.
TEST_F(OrvikctlProcess, ProfileCreateImportRenameAndDeleteFollowTheSidebarsRules) {
    startMouse();
    const auto names = [&] {
        QStringList out;
        for (const auto& p :
             Json::parse(stored(QStringLiteral("vk_mouse_profiles_Orvik")).value().toStdString()))
            out << QString::fromStdString(p["name"].get<std::string>());
        return out;
    };
    const auto ok = [&](const QStringList& args) {
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 0) << qPrintable(args.join(' ')) << ": " << qPrintable(r.err);
    };
    const QString file = work.filePath(QStringLiteral("game.json"));
    ok({QStringLiteral("profile"), QStringLiteral("create"), QStringLiteral("Game")});
    ok({QStringLiteral("profile"), QStringLiteral("export"), QStringLiteral("1"), file});
    ok({QStringLiteral("profile"), QStringLiteral("import"), file});
    ok({QStringLiteral("profile"), QStringLiteral("rename"), QStringLiteral("2"), QStringLiteral("x/y")});
    EXPECT_EQ(names(), (QStringList{"onboardConfig", "Game", "x/y"}));

    QFile other(work.filePath(QStringLiteral("other.json")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(R"({"deviceModel":"Orvik Pro","profileData":{"name":"q"}})");
    other.close();
    const struct {
        QStringList args;
        const char* line;
    } refusals[] = {
        {{"profile", "create", "Game"}, "The name already exists, please re-enter"},
        {{"profile", "create", "a/b"}, "配置名称不能包含特殊字符"},
        {{"profile", "create", "   "}, "The name cannot be left blank"},
        {{"profile", "create", QString(21, QLatin1Char('x'))},
         "Configuration name length should be 1-20 characters"},
        {{"profile", "rename", "1", "x/y"}, "IsHave"},
        {{"profile", "rename", "0", "Mine"}, "The onboard profile cannot be renamed or deleted"},
        {{"profile", "import", other.fileName()}, "Not applicable"},
        {{"profile", "delete", "0", "--yes"}, "Can't delete in-use configuration schemes"},
        {{"profile", "delete", "2"}, "--yes"}, // no terminal to ask on
    };
    for (const auto& r : refusals)
        expectOneLineFailure(run(r.args), 1, QString::fromUtf8(r.line));
    EXPECT_EQ(names(), (QStringList{"onboardConfig", "Game", "x/y"}));

    ok({QStringLiteral("profile"), QStringLiteral("delete"), QStringLiteral("1"), QStringLiteral("--yes")});
    EXPECT_EQ(names(), (QStringList{"onboardConfig", "x/y"}));
    for (int i = 0; i < 4; ++i)
        ok({QStringLiteral("profile"), QStringLiteral("create"), QStringLiteral("P%1").arg(i)});
    expectOneLineFailure(run({QStringLiteral("profile"), QStringLiteral("import"), file}), 1,
                         QStringLiteral("Import fail: Max limit"));
}

TEST_F(OrvikctlProcess, RestoreFactoryNeedsConfirmationThenRestores) {
    startMouse();
    const int factoryDpi = configWord(state(), 13);
    ASSERT_EQ(run({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("dpi1_value=4321")}).code,
              0);
    const Outcome refused = run({QStringLiteral("restore-factory")}); // standard input is no terminal here
    expectOneLineFailure(refused, 1, QStringLiteral("--yes"));
    EXPECT_NE(configWord(state(), 13), factoryDpi);

    const Outcome restored = run({QStringLiteral("restore-factory"), QStringLiteral("--yes")});
    ASSERT_EQ(restored.code, 0) << qPrintable(restored.err);
    EXPECT_EQ(configWord(state(), 13), factoryDpi);
}

TEST_F(OrvikctlProcess, MacroWriteFillsTheMacroAreaAndLeavesTheLibraryAlone) {
    startMouse();
    const QString file = work.filePath(QStringLiteral("macros.json"));
    const auto write = [&](const Json& library) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(library.dump()));
    };
    const Json press = Json::parse(R"([{"id":"1","type":1,"webCode":"KeyA","action":"keydown"},)"
                                   R"({"id":"2","type":2,"action":"","delay":30},)"
                                   R"({"id":"3","type":1,"webCode":"KeyA","action":"keyup"}])");
    write(Json::array({Json{{"name", "A"}, {"type", 0}, {"actions", press}}}));
    const Outcome r = run({QStringLiteral("macro"), QStringLiteral("write"), file});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    const Json s = state();
    EXPECT_EQ(s["macroCommits"], 1);
    ASSERT_EQ(s["macros"].size(), 1u);
    EXPECT_FALSE(stored(QStringLiteral("macro_Orvik")).has_value());

    Json many = Json::array();
    Json longActions = Json::array();
    for (int i = 0; i < 200; ++i)
        longActions.push_back(press[static_cast<std::size_t>(i % 3)]);
    for (int i = 0; i < 32; ++i)
        many.push_back(Json{{"name", "M" + std::to_string(i)}, {"type", 0}, {"actions", longActions}});
    write(many);
    const Outcome full = run({QStringLiteral("macro"), QStringLiteral("write"), file});
    expectOneLineFailure(full, 1, QStringLiteral("macro memory"));
    EXPECT_EQ(state()["macroCommits"], 1);
}

TEST_F(OrvikctlProcess, MacroFilesTheMouseCouldNotPlayAsWrittenAreRefusedWhole) {
    startMouse();
    const QString file = work.filePath(QStringLiteral("macros.json"));
    const auto macroWith = [](const std::string& action) {
        return R"({"name":"Bad","type":0,"actions":[{"type":1,"webCode":"KeyA","action":"keydown"},)" +
               action + "]}";
    };
    std::string forty = "[";
    for (int i = 0; i < 40; ++i)
        forty += (i ? "," : "") + macroWith(R"({"type":1,"webCode":"KeyA","action":"keyup"})");
    forty += "]";
    const std::pair<std::string, QString> cases[] = {
        {"[" + macroWith(R"({"type":2,"delay":-5})") + "]",
         QStringLiteral("macro 0 (\"Bad\"), action 1: delay -5")},
        {"[" + macroWith(R"({"type":2,"delay":1.5e12})") + "]",
         QStringLiteral("macro 0 (\"Bad\"), action 1: delay")},
        {"[" + macroWith(R"({"type":1,"webCode":"NoSuchKey","action":"keyup"})") + "]",
         QStringLiteral("action 1: unknown key code \"NoSuchKey\"")},
        {"[" + macroWith(R"({"type":3,"webCode":"9","action":"mousedown"})") + "]",
         QStringLiteral("action 1: mouse button \"9\" is not 0 to 4")},
        {"[" + macroWith(R"({"type":"abc","webCode":"KeyA","action":"keyup"})") + "]",
         QStringLiteral("action 1: type \"abc\"")},
        {forty, QStringLiteral("40 macros, but the mouse holds at most 32")},
        {R"({"name":"not a list"})", QStringLiteral("not a JSON array of macros")},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(reason.toStdString());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(text));
        f.close();
        const Outcome r = run({QStringLiteral("macro"), QStringLiteral("write"), file});
        expectOneLineFailure(r, 1, reason);
        EXPECT_TRUE(r.err.contains(QStringLiteral("nothing was written"))) << qPrintable(r.err);
        EXPECT_EQ(state()["macroCommits"], 0);
    }
}

TEST_F(OrvikctlProcess, WatchPrintsOneLinePerNotificationUntilInterrupted) {
    startMouse();
    ASSERT_TRUE(startWatch());
    mouse().write("battery 42 1\ndpi-button\n");
    ASSERT_TRUE(mouse().waitForBytesWritten(kProcessTimeoutMs));
    QByteArray out = watcher->readAllStandardOutput();
    while (out.count('\n') < 2) {
        ASSERT_TRUE(watcher->waitForReadyRead(kProcessTimeoutMs)) << out.constData();
        out += watcher->readAllStandardOutput();
    }
    const QList<QByteArray> lines = out.trimmed().split('\n');
    EXPECT_EQ(lines[0], "battery battery=42 charge_flag=1");
    EXPECT_TRUE(lines[1].startsWith("dpi dpi=")) << lines[1].constData();
    ::kill(static_cast<pid_t>(watcher->processId()), SIGINT);
    ASSERT_TRUE(watcher->waitForFinished(kProcessTimeoutMs));
    EXPECT_EQ(watcher->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watcher->exitCode(), 0);
}

TEST_F(OrvikctlProcess, DoctorOpensEveryInterface) {
    startMouse();
    const Outcome r = run({QStringLiteral("doctor"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    const Json report = Json::parse(r.out.toStdString());
    ASSERT_EQ(report["interfaces"].size(), 1u);
    EXPECT_EQ(report["interfaces"][0]["ok"], true);
    EXPECT_EQ(report["interfaces"][0]["configInterface"], true);
}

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
        EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    }
    // An option is named as one, not as a command.
    EXPECT_TRUE(run({QStringLiteral("--bogus")}).err.contains(QStringLiteral("unknown option: --bogus")));
    EXPECT_TRUE(run({QStringLiteral("info"), QStringLiteral("--bogus")})
                    .err.contains(QStringLiteral("unknown option")));
}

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
    for (const auto& [args, start] : cases) {
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 0) << qPrintable(args.join(' '));
        EXPECT_TRUE(r.out.startsWith(start)) << qPrintable(args.join(' ')) << "\n" << qPrintable(r.out);
    }
    const Outcome version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^orvikctl \\d+\\.\\d+\\.\\d+\\n$")).match(version.out).hasMatch())
        << qPrintable(version.out);
}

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
    startMouse();
    expectOneLineFailure(
        run({QStringLiteral("info"), QStringLiteral("--device"), QStringLiteral("Other Mouse")}), 1,
        QStringLiteral("no device \"Other Mouse\" found"));
}

TEST_F(OrvikctlProcess, WritesTheMouseNeverAcknowledgedFailWithWhatMayBePartlyWritten) {
    startMouse({QStringLiteral("--drop-every"), QStringLiteral("1")});
    const QString file = work.filePath(QStringLiteral("macros.json"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"([{"name":"A","type":0,"actions":[{"type":1,"webCode":"KeyA","action":"keydown"},)"
                R"({"type":1,"webCode":"KeyA","action":"keyup"}]}])");
    }
    const std::pair<QStringList, QString> cases[] = {
        {{QStringLiteral("button"), QStringLiteral("reset")},
         QStringLiteral("the mouse did not acknowledge the button reset")},
        {{QStringLiteral("macro"), QStringLiteral("write"), file},
         QStringLiteral(
             "the mouse did not acknowledge the macro upload: its macro area may now be partly written")},
        {{QStringLiteral("restore-factory"), QStringLiteral("--yes")},
         QStringLiteral("the mouse did not acknowledge the factory restore: of its two frames")},
    };
    for (const auto& [args, line] : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        expectOneLineFailure(run(args), 1, line);
    }
}

TEST_F(OrvikctlProcess, WhatASilentMouseDidNotReportShowsAsNotRead) {
    startMouse({QStringLiteral("--drop-every"), QStringLiteral("1")});

    const Outcome text = run({QStringLiteral("info")});
    ASSERT_EQ(text.code, 0) << qPrintable(text.err);
    EXPECT_TRUE(text.out.contains(QRegularExpression(QStringLiteral("battery +not read\n"))))
        << qPrintable(text.out);
    EXPECT_TRUE(text.out.contains(QRegularExpression(QStringLiteral("\nbuttons +not read\n"))))
        << qPrintable(text.out);
    EXPECT_TRUE(text.out.contains(QRegularExpression(QStringLiteral("\nconfiguration +not read\n"))))
        << qPrintable(text.out);
    const Outcome json = run({QStringLiteral("info"), QStringLiteral("--json")});
    ASSERT_EQ(json.code, 0) << qPrintable(json.err);
    const Json info = Json::parse(json.out.toStdString());
    for (const char* member : {"battery", "charging", "buttons", "config"})
        EXPECT_TRUE(info[member].is_null()) << member;
}

TEST_F(OrvikctlProcess, WhatASilentMouseDidNotReportIsNeverWrittenOver) {
    startMouse({QStringLiteral("--drop-every"), QStringLiteral("1")});
    const Json before = state();

    const std::pair<QStringList, QString> refused[] = {
        {{QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("2"), QStringLiteral("Ctrl + C")},
         QStringLiteral("did not answer the button map read; nothing was written")},
        {{QStringLiteral("button"), QStringLiteral("reset"), QStringLiteral("3")},
         QStringLiteral("did not answer the button map read; nothing was written")},
        {{QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("dpi1_value=1600")},
         QStringLiteral("did not answer the configuration read; nothing was written")},
        {{QStringLiteral("config"), QStringLiteral("get")},
         QStringLiteral("did not answer the configuration read")},
    };
    for (const auto& [args, line] : refused) {
        SCOPED_TRACE(args.join(' ').toStdString());
        expectOneLineFailure(run(args), 1, line);
    }
    EXPECT_EQ(state()["buttons"], before["buttons"]);
    EXPECT_EQ(state()["config"], before["config"]);
}

class LossyMouse : public OrvikctlProcess {
protected:
    // How many commands a read-out takes, from the frame log of a plain emulator's.
    int readOutCommands() {
        const QString log = work.filePath(QStringLiteral("frames.log"));
        startMouse({QStringLiteral("--frame-log"), log});
        EXPECT_EQ(run({QStringLiteral("info")}).code, 0);
        QFile f(log);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const int replies = static_cast<int>(f.readAll().count("\nin "));
        EXPECT_GT(replies, 0);
        TearDown();
        return replies;
    }
};

// A write whose reply is lost is read back: holding the change, the mouse took it (said on
// stderr); asleep from the write on, it did not, and nothing counts as done.
TEST_F(LossyMouse, AWriteWithoutItsReplyIsReadBackBeforeItCounts) {
    const struct {
        QStringList args;
        QString refused;
        std::string changed; // the state file member the write changes
    } cases[] = {
        {{QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("2"), QStringLiteral("Ctrl + C")},
         QStringLiteral("the mouse did not acknowledge the button write: slot 2 may not hold Ctrl + C (the "
                        "active profile keeps what it had)"),
         "buttons"},
        {{QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("dpi1_value=1600")},
         QStringLiteral(
             "the mouse did not acknowledge the configuration write: it may not hold the new values"),
         "config"},
        {{QStringLiteral("button"), QStringLiteral("reset"), QStringLiteral("2")},
         QStringLiteral(
             "the mouse did not acknowledge the button write: slot 2 may not have its default action"),
         ""},
    };
    const int readOut = readOutCommands();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        startMouse({QStringLiteral("--drop-every"), QString::number(readOut + 1)});
        const Outcome taken = run(c.args);
        EXPECT_EQ(taken.code, 0) << qPrintable(taken.err);
        EXPECT_TRUE(taken.err.contains(QStringLiteral("did not acknowledge the write; reading it back")))
            << qPrintable(taken.err);
        TearDown();

        startMouse({QStringLiteral("--silent-after"), QString::number(readOut)});
        const Json before = state();
        expectOneLineFailure(run(c.args), 1, c.refused);
        if (!c.changed.empty()) {
            EXPECT_EQ(state()[c.changed], before[c.changed]);
        }
        TearDown();
    }
}

TEST_F(LossyMouse, AButtonChangeNeverResetsTheOtherButtons) {
    // Every seventh reply is lost: over the runs it falls on the button map read, on the write, on
    // other reads and on none.
    startMouse({QStringLiteral("--drop-every"), QStringLiteral("7")});
    struct Step {
        int slot;
        QString action;
        Json bytes;
    };
    const Step steps[] = {
        {3, QStringLiteral("Volume -"), Json::parse("[48,234,0,0]")},
        {2, QStringLiteral("Ctrl + C"), Json::parse("[16,1,6,0]")},
        {4, QStringLiteral("DPI +"), Json::parse("[240,1,1,0]")},
        {1, QStringLiteral("Middle Button"), Json::parse("[32,4,0,0]")},
        {5, QStringLiteral("Volume +"), Json::parse("[48,233,0,0]")},
        {2, QStringLiteral("A"), Json::parse("[16,0,4,0]")},
    };
    std::map<QString, int> outcomes;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.action.toStdString());
        const Json before = state()["buttons"];
        const Outcome r =
            run({QStringLiteral("button"), QStringLiteral("set"), QString::number(step.slot), step.action});
        const Json after = state()["buttons"];
        for (std::size_t slot = 0; slot < 6; ++slot) {
            if (static_cast<int>(slot) != step.slot) {
                EXPECT_EQ(after[slot], before[slot]) << "slot " << slot;
            }
        }
        if (r.code == 0) {
            EXPECT_EQ(after[static_cast<std::size_t>(step.slot)], step.bytes);
            ++outcomes[QStringLiteral("done")];
        } else {
            expectOneLineFailure(r, 1, QStringLiteral("the mouse did not"));
            ++outcomes[r.err.contains(QStringLiteral("acknowledge")) ? QStringLiteral("unacknowledged")
                                                                     : QStringLiteral("not read")];
        }
    }
    EXPECT_GT(outcomes[QStringLiteral("done")], 0);
    EXPECT_GT(outcomes[QStringLiteral("not read")] + outcomes[QStringLiteral("unacknowledged")], 0);
}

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

    const auto firmware = [this](const QString& selector) {
        const Outcome r =
            run({QStringLiteral("info"), QStringLiteral("--json"), QStringLiteral("--device"), selector});
        EXPECT_EQ(r.code, 0) << qPrintable(selector) << qPrintable(r.err);
        return r.code == 0
                   ? QString::fromStdString(Json::parse(r.out.toStdString())["firmware"].get<std::string>())
                   : QString();
    };
    for (int repeat = 0; repeat < 2; ++repeat) {
        EXPECT_EQ(firmware(QStringLiteral("0")), firmwareOfFirst);
        EXPECT_EQ(firmware(QStringLiteral("2")), QStringLiteral("2.1.0"));
        EXPECT_EQ(firmware(QStringLiteral("a8a4:0003")), QStringLiteral("2.1.0"));
        EXPECT_EQ(firmware(QStringLiteral("0xA8A4:0x3")), QStringLiteral("2.1.0"));
        EXPECT_EQ(firmware(QStringLiteral("Orvik Pro")), QStringLiteral("1.2.3"));
        const Outcome none = run({QStringLiteral("info"), QStringLiteral("--json")});
        ASSERT_EQ(none.code, 0) << qPrintable(none.err);
        EXPECT_EQ(Json::parse(none.out.toStdString())["firmware"],
                  firmwareOfFirst.toStdString()); // the first listed
    }

    const Outcome ambiguous =
        run({QStringLiteral("info"), QStringLiteral("--device"), QStringLiteral("Orvik")});
    expectOneLineFailure(ambiguous, 1,
                         QStringLiteral("2 devices match \"Orvik\"; pick one with --device INDEX"));
    EXPECT_TRUE(
        ambiguous.err.contains(QStringLiteral("%1  Orvik  a8a4:0001  %2").arg(indexOfFirst).arg(first)))
        << qPrintable(ambiguous.err);
    EXPECT_TRUE(ambiguous.err.contains(QStringLiteral("2  Orvik  a8a4:0003  ") + second));
    expectOneLineFailure(
        run({QStringLiteral("info"), QStringLiteral("--device"), QStringLiteral("a8a4:0001")}), 1,
        QStringLiteral("2 devices match \"a8a4:0001\""));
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
    for (const Json& i : report["interfaces"])
        EXPECT_EQ(i["node"], list[i["index"].get<std::size_t>()]["node"]);
}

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
    ASSERT_EQ(lines.size(), 3) << qPrintable(r.out);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("0  Evil\\x1b[31m\\x0aName  a8a4:0001")))
        << qPrintable(lines[0]);
    // The id column starts at one terminal column in every line: CJK characters take two.
    const auto idColumn = [](const QString& line) {
        const qsizetype at = line.indexOf(QStringLiteral("a8a4:"));
        int width = 0;
        for (qsizetype i = 0; i < at; ++i)
            width += line[i].unicode() >= 0x4E00 && line[i].unicode() <= 0x9FFF ? 2 : 1;
        return width;
    };
    EXPECT_EQ(idColumn(lines[1]), idColumn(lines[0]));
    EXPECT_EQ(idColumn(lines[2]), idColumn(lines[0]));

    const Outcome info = run({QStringLiteral("info"), QStringLiteral("--device"), QStringLiteral("0")});
    ASSERT_EQ(info.code, 0) << qPrintable(info.err);
    EXPECT_TRUE(info.out.startsWith(QStringLiteral("Evil\\x1b[31m\\x0aName\n"))) << qPrintable(info.out);
}

TEST_F(OrvikctlProcess, ConfigGetShowsTheMousesValues) {
    startMouse();
    ASSERT_EQ(run({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("dpi1_value=1650")}).code,
              0);
    const Outcome one = run({QStringLiteral("config"), QStringLiteral("get"), QStringLiteral("dpi1_value")});
    ASSERT_EQ(one.code, 0) << qPrintable(one.err);
    EXPECT_EQ(one.out, QStringLiteral("1650\n"));
    const Outcome all = run({QStringLiteral("config"), QStringLiteral("get"), QStringLiteral("--json")});
    ASSERT_EQ(all.code, 0) << qPrintable(all.err);
    const Json config = Json::parse(all.out.toStdString());
    EXPECT_EQ(config["dpi1_value"], 1650);
    EXPECT_EQ(config["report_rate"], configByte(state(), 10) - 1);
    const Outcome text = run({QStringLiteral("config"), QStringLiteral("get")});
    EXPECT_TRUE(text.out.contains(QRegularExpression(QStringLiteral("(^|\n)dpi1_value +1650\n"))))
        << qPrintable(text.out);
}

class DeviceLockProcess : public OrvikctlProcess {
protected:
    // The lock of the one emulator's device, as the window would take it.
    std::unique_ptr<DeviceLock> windowLock(const QString& node) {
        return std::make_unique<DeviceLock>(DeviceLock::keyFor(0xA8A4, 0x0001, node), runtime.path());
    }
};

TEST_F(DeviceLockProcess, CommandsSideBySideTakeTurnsOnTheMouse) {
    startMouse({QStringLiteral("--firmware"), QStringLiteral("2.1.0")});
    ASSERT_EQ(run({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("dpi1_value=1650")}).code,
              0);
    const auto wait = QStringList{QStringLiteral("--wait"), QStringLiteral("120")};

    std::vector<std::unique_ptr<QProcess>> readers;
    for (int i = 0; i < 6; ++i)
        readers.push_back(start(QStringList{QStringLiteral("info"), QStringLiteral("--json")} + wait));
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
        const Outcome r = finish(*p, {QStringLiteral("button set")});
        EXPECT_EQ(r.code, 0) << qPrintable(r.err);
    }
    const Json buttons = state()["buttons"];
    EXPECT_EQ(buttons[1], Json::parse("[32,4,0,0]"));
    EXPECT_EQ(buttons[2], Json::parse("[16,1,6,0]"));
    EXPECT_EQ(buttons[3], Json::parse("[240,1,1,0]"));
    EXPECT_EQ(buttons[4], Json::parse("[48,233,0,0]"));
    EXPECT_EQ(buttons[5], Json::parse("[16,0,4,0]"));
}

TEST_F(DeviceLockProcess, AHeldMouseIsRefusedNamingTheHolderAndForceGoesAhead) {
    const QString node = startMouse();
    auto lock = windowLock(node);
    ASSERT_TRUE(lock->tryLock());
    const Outcome refused = run({QStringLiteral("info"), QStringLiteral("--wait"), QStringLiteral("0")});
    expectOneLineFailure(refused, 1, QStringLiteral("Orvik is in use by "));
    EXPECT_TRUE(refused.err.contains(QStringLiteral("(pid %1)").arg(QCoreApplication::applicationPid())))
        << qPrintable(refused.err);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--force"))) << qPrintable(refused.err);
    expectOneLineFailure(
        run({QStringLiteral("button"), QStringLiteral("reset"), QStringLiteral("--wait=0.05")}), 1,
        QStringLiteral("is in use by"));
    EXPECT_EQ(run({QStringLiteral("list")}).code, 0); // talks to no mouse
    const Outcome forced = run({QStringLiteral("info"), QStringLiteral("--force")});
    EXPECT_EQ(forced.code, 0) << qPrintable(forced.err);

    const Outcome doctor = run({QStringLiteral("doctor"), QStringLiteral("--json")});
    const Json report = Json::parse(doctor.out.toStdString());
    EXPECT_TRUE(QString::fromStdString(report["interfaces"][0]["inUseBy"].get<std::string>())
                    .contains(QStringLiteral("(pid %1)").arg(QCoreApplication::applicationPid())));

    lock.reset();
    EXPECT_EQ(run({QStringLiteral("info"), QStringLiteral("--wait"), QStringLiteral("0")}).code, 0);
}

TEST_F(DeviceLockProcess, AHolderThatDiedLeavesTheMouseFree) {
    const QString node = startMouse();
    ASSERT_TRUE(startWatch());
    EXPECT_FALSE(windowLock(node)->tryLock()); // the watch holds it for its whole run
    ::kill(static_cast<pid_t>(watcher->processId()), SIGKILL);
    ASSERT_TRUE(watcher->waitForFinished(kProcessTimeoutMs));
    const Outcome r = run({QStringLiteral("info"), QStringLiteral("--wait"), QStringLiteral("0")});
    EXPECT_EQ(r.code, 0) << qPrintable(r.err);
}

TEST_F(OrvikctlProcess, ReadOnlyCommandsNeverWriteTheStore) {
    startMouse();
    startMouse({QStringLiteral("--receiver")});
    // Before anything is stored, reading creates no store at all.
    const QStringList readers[] = {
        {QStringLiteral("list")},
        {QStringLiteral("info"), QStringLiteral("--device"), QStringLiteral("0")},
        {QStringLiteral("profile"), QStringLiteral("list")},
    };
    for (const auto& args : readers)
        run(args);
    EXPECT_FALSE(storeSnapshot().has_value());

    store(QStringLiteral("vk_mouse_profiles_Orvik"), QStringLiteral("{not json"));
    const QString dongle =
        QStringLiteral(R"([{"name":"onboardConfig","active":true,"mouseKeys":[],"defaultConfig":{}}])");
    store(QStringLiteral("vk_mouse_profiles_USB DONGLE"), dongle);
    store(QStringLiteral("macro_Orvik"), QStringLiteral("[]"));
    store(QStringLiteral("language"), QStringLiteral("vi_VN"));
    const auto before = storeSnapshot();
    ASSERT_TRUE(before.has_value());

    struct Case {
        QStringList args;
        int code;
        QString err; // part of the one line of a failure
    };
    const Case cases[] = {
        {{QStringLiteral("list")}, 0, {}},
        {{QStringLiteral("list"), QStringLiteral("--json")}, 0, {}},
        {{QStringLiteral("info"), QStringLiteral("--device"), QStringLiteral("Orvik")}, 0, {}},
        {{QStringLiteral("info"), QStringLiteral("--json"), QStringLiteral("--device"), QStringLiteral("1")},
         0,
         {}},
        {{QStringLiteral("config"), QStringLiteral("get")}, 0, {}},
        {{QStringLiteral("doctor")}, 0, {}},
        {{QStringLiteral("profile"), QStringLiteral("list"), QStringLiteral("--device"),
          QStringLiteral("Typo")},
         1,
         QStringLiteral("no profiles stored for Typo")},
        {{QStringLiteral("profile"), QStringLiteral("export"), QStringLiteral("0"), QStringLiteral("-"),
          QStringLiteral("--device"), QStringLiteral("Typo")},
         1,
         QStringLiteral("no profiles stored for Typo")},
        {{QStringLiteral("profile"), QStringLiteral("list"), QStringLiteral("--device"),
          QStringLiteral("Orvik")},
         1,
         QStringLiteral("the profiles stored for Orvik cannot be read")},
        // The receiver's name as the device gives it: its profiles are the normalised name's.
        {{QStringLiteral("profile"), QStringLiteral("list"), QStringLiteral("--device"),
          QStringLiteral("2.4G USB DONGLE")},
         0,
         {}},
        {{QStringLiteral("profile"), QStringLiteral("export"), QStringLiteral("0"), QStringLiteral("-"),
          QStringLiteral("--device"), QStringLiteral("a8a5:0002")},
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome r = run(c.args);
        if (c.code == 0)
            EXPECT_EQ(r.code, 0) << qPrintable(r.err);
        else
            expectOneLineFailure(r, c.code, c.err);
        EXPECT_EQ(storeSnapshot(), before);
    }
    const Outcome exported = run({QStringLiteral("profile"), QStringLiteral("export"), QStringLiteral("0"),
                                  QStringLiteral("-"), QStringLiteral("--device"), QStringLiteral("1")});
    EXPECT_EQ(exported.out, QStringLiteral(R"({"deviceModel":"USB DONGLE","profileData":%1})")
                                .arg(dongle.mid(1, dongle.size() - 2)));
}

TEST_F(OrvikctlProcess, MacroDeleteRenumbersTheButtonsAndTheMouseHoldsTheLibrary) {
    const auto keyMacro = [](const std::string& name, const std::string& code, int type) {
        return Json{{"name", name},
                    {"type", type},
                    {"actions",
                     Json::array({Json{{"id", "1"}, {"type", 1}, {"webCode", code}, {"action", "keydown"}},
                                  Json{{"id", "2"}, {"type", 2}, {"action", ""}, {"delay", 40}},
                                  Json{{"id", "3"}, {"type", 1}, {"webCode", code}, {"action", "keyup"}}})}};
    };
    store(QStringLiteral("macro_Orvik"),
          QString::fromStdString(
              Json::array({keyMacro("A", "KeyA", 0), keyMacro("B", "KeyB", 2), keyMacro("C", "KeyC", 3)})
                  .dump()));
    startMouse();
    const Outcome listed = run({QStringLiteral("macro"), QStringLiteral("list")});
    ASSERT_EQ(listed.code, 0) << qPrintable(listed.err);
    EXPECT_EQ(listed.out, QStringLiteral("0  A  Repeatedly loop  2 events\n"
                                         "1  B  Hold down to the loop  2 events\n"
                                         "2  C  Loop until another key is pressed  2 events\n"
                                         "3 of 32 macros; macro area 92 / 2,048 bytes\n"));
    const Outcome json = run({QStringLiteral("macro"), QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(json.code, 0) << qPrintable(json.err);
    const Json j = Json::parse(json.out.toStdString());
    EXPECT_EQ(j["bankBytes"], 92);
    EXPECT_EQ(j["macros"][1], (Json{{"position", 1}, {"name", "B"}, {"type", 2}, {"events", 2}}));

    // Middle bound to B, back to A, forward to C.
    const std::pair<const char*, const char*> bindings[] = {
        {"2", "70 01 00 02"}, {"3", "70 00 00 00"}, {"4", "70 02 00 03"}};
    for (const auto& [slot, bytes] : bindings)
        ASSERT_EQ(run({QStringLiteral("button"), QStringLiteral("set"), QString::fromLatin1(slot),
                       QString::fromLatin1(bytes)})
                      .code,
                  0);
    expectOneLineFailure(run({QStringLiteral("macro"), QStringLiteral("delete"), QStringLiteral("0")}), 1,
                         QStringLiteral("--yes"));
    expectOneLineFailure(run({QStringLiteral("macro"), QStringLiteral("delete"), QStringLiteral("3"),
                              QStringLiteral("--yes")}),
                         1, QStringLiteral("no macro 3: 3 stored"));
    EXPECT_EQ(state()["macroCommits"], 0);

    const Outcome deleted = run(
        {QStringLiteral("macro"), QStringLiteral("delete"), QStringLiteral("0"), QStringLiteral("--yes")});
    ASSERT_EQ(deleted.code, 0) << qPrintable(deleted.err);
    EXPECT_EQ(deleted.out, QStringLiteral("macro 0 (A) deleted; 1 button back to the default, 2 moved to the "
                                          "macro's new position; macro area 84 / 2,048 bytes\n"));
    const Json s = state();
    EXPECT_EQ(s["buttons"][2], Json::array({0x70, 0, 0, 2}));
    EXPECT_EQ(s["buttons"][3], Json::array({0x20, 0x08, 0, 0}));
    EXPECT_EQ(s["buttons"][4], Json::array({0x70, 1, 0, 3}));
    // The macro area is the library: B (KeyB, usage 5) at 0, C (KeyC, 6) at 1.
    ASSERT_EQ(s["macros"].size(), 2u);
    const int codes[] = {5, 6};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Json& m = s["macros"][i];
        EXPECT_EQ(m["index"], i);
        EXPECT_EQ(m["records"],
                  Json::parse(R"([{"delay":40,"kind":2,"down":true,"code":)" + std::to_string(codes[i]) +
                              R"(},{"delay":2,"kind":2,"down":false,"code":)" + std::to_string(codes[i]) +
                              "}]"));
    }
    const Json stored = Json::parse(this->stored(QStringLiteral("macro_Orvik"))->toStdString());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["name"], "B");
    const Outcome after = run({QStringLiteral("macro"), QStringLiteral("list")});
    EXPECT_TRUE(after.out.startsWith(QStringLiteral("0  B  "))) << qPrintable(after.out);
}

} // namespace
} // namespace orvik
