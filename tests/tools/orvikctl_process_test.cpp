// The orvikctl program against the orvik-virtual-mouse program: each a process of its own, with a
// private runtime folder (where the virtual device's socket lives) and a private data folder (the
// program's settings store).

#include "data/app_identity.h"
#include "data/records.h"
#include "state/web_storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace orvik {
namespace {

constexpr int kProcessTimeoutMs = 60000; // generous: sanitizer builds start slowly

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Configuration bytes 9 to 54 as the emulator's state file holds them, two hex digits each.
int configByte(const Json& state, int frameByte) {
    const std::string hex = state.at("config").get<std::string>();
    return std::stoi(hex.substr(static_cast<std::size_t>(frameByte - 9) * 2, 2), nullptr, 16);
}
int configWord(const Json& state, int lowByte) { return configByte(state, lowByte) + 256 * configByte(state, lowByte + 1); }

class OrvikctlProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid() && data.isValid() && work.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
    }

    void TearDown() override {
        for (auto* p : {watcher.get(), mouse.get()}) {
            if (!p || p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(kProcessTimeoutMs)) p->kill();
        }
    }

    QString statePath() const { return work.filePath(QStringLiteral("state.json")); }
    QString storageFolder() const { return QDir(data.path()).filePath(QStringLiteral("com.quillmark.DriverOrvik")); }

    // Starts the emulator and waits until its device socket exists.
    void startMouse(const QStringList& extra = {}) {
        mouse = std::make_unique<QProcess>();
        mouse->setProcessEnvironment(env);
        mouse->setProcessChannelMode(QProcess::SeparateChannels);
        mouse->start(QStringLiteral(VIRTUAL_MOUSE_PATH), QStringList{QStringLiteral("--state-file"), statePath()} + extra);
        ASSERT_TRUE(mouse->waitForStarted(kProcessTimeoutMs));
        QByteArray announced;
        while (!announced.contains('\n')) {
            ASSERT_TRUE(mouse->waitForReadyRead(kProcessTimeoutMs)) << mouse->readAllStandardError().constData();
            announced += mouse->readAllStandardOutput();
        }
        const auto m = QRegularExpression(QStringLiteral(" at (\\S+)\\n")).match(QString::fromUtf8(announced));
        ASSERT_TRUE(m.hasMatch()) << announced.constData();
        ASSERT_TRUE(QFileInfo::exists(m.captured(1))) << "no device socket at " << qPrintable(m.captured(1));
    }

    Outcome run(QStringList args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORVIKCTL_PATH), args << QStringLiteral("--virtual-only"));
        p.closeWriteChannel();
        Outcome r;
        if (!p.waitForFinished(kProcessTimeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "orvikctl " << qPrintable(args.join(' ')) << " did not finish";
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    Json state() const {
        QFile f(statePath());
        if (!f.open(QIODevice::ReadOnly)) return Json::object();
        return Json::parse(f.readAll().toStdString());
    }

    std::optional<QString> stored(const QString& key) const { return WebStorage(storageFolder()).getItem(key); }
    void store(const QString& key, const QString& value) const { WebStorage(storageFolder()).setItem(key, value); }

    QTemporaryDir runtime, data, work;
    QProcessEnvironment env;
    std::unique_ptr<QProcess> mouse;
    std::unique_ptr<QProcess> watcher;
};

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
        std::string name, vendorId, productId, connectMode;
        QString line;
    };
    const Case cases[] = {
        {{}, "Orvik", "0xa8a4", "0x0001", "有线连接", QStringLiteral("Orvik\t0xa8a4\t0x0001\t")},
        {{QStringLiteral("--receiver")}, "USB DONGLE", "0xa8a5", "0x0002", "2.4G连接",
         QStringLiteral("USB DONGLE\t0xa8a5\t0x0002\t")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startMouse(c.mouseArgs);
        const Outcome text = run({QStringLiteral("list")});
        EXPECT_EQ(text.code, 0);
        EXPECT_TRUE(text.out.startsWith(c.line)) << qPrintable(text.out);
        EXPECT_EQ(text.out.count(QLatin1Char('\n')), 1);
        EXPECT_TRUE(text.out.trimmed().endsWith(c.connectMode == "有线连接" ? QStringLiteral("Wired") : QStringLiteral("2.4G")));

        const Outcome json = run({QStringLiteral("list"), QStringLiteral("--json")});
        ASSERT_EQ(json.code, 0) << qPrintable(json.err);
        const Json list = Json::parse(json.out.toStdString());
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["productName"], c.name);
        EXPECT_EQ(list[0]["vendorId"], c.vendorId);
        EXPECT_EQ(list[0]["productId"], c.productId);
        EXPECT_EQ(list[0]["connectMode"], c.connectMode);
        TearDown();
    }
}

TEST_F(OrvikctlProcess, InfoJsonHoldsTheWholeReadOut) {
    startMouse({QStringLiteral("--firmware"), QStringLiteral("2.1.3"), QStringLiteral("--battery"), QStringLiteral("57"),
                QStringLiteral("--charging"), QStringLiteral("1")});
    const Outcome r = run({QStringLiteral("info"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
    const Json info = Json::parse(r.out.toStdString());
    EXPECT_EQ(info["productName"], "Orvik");
    EXPECT_EQ(info["connectMode"], "有线连接");
    EXPECT_EQ(info["firmware"], "2.1.3");
    EXPECT_EQ(info["battery"], 57);
    EXPECT_EQ(info["charging"], true);

    ASSERT_EQ(info["buttons"].size(), 6u);
    const Json& middle = info["buttons"][2];
    EXPECT_EQ(middle, Json::parse(R"({"slot":2,"name":"Middle Button","type":32,"code1":4,"code2":0,"code3":0})"));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(info["buttons"][static_cast<std::size_t>(i)]["slot"], i);

    const Json& config = info["config"];
    for (std::string_view field : MouseConfig::kFields) EXPECT_TRUE(config.contains(field)) << field;
    const Json s = state();
    EXPECT_EQ(config["dpi1_value"], configWord(s, 13));
    EXPECT_EQ(config["report_rate"], configByte(s, 10) - 1);

    EXPECT_EQ(info["profiles"], Json::parse(R"([{"name":"Onboard configuration","active":true}])"));
    // The read-out stored the product's profile list, as the window's first connection does.
    EXPECT_TRUE(stored(QStringLiteral("vk_mouse_profiles_Orvik")).has_value());

    const Outcome vi = run({QStringLiteral("info"), QStringLiteral("--json"), QStringLiteral("--lang"), QStringLiteral("vi")});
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
        {"dpi1_value=1600", 13, true, 1600},
        {"dpi2_value=60000", 15, true, 50000}, // clamped
        {"report_rate=1", 10, false, 2},       // the frame holds the level plus one
        {"scroll_flag=1", 48, false, 1},
    };
    QStringList args{QStringLiteral("config"), QStringLiteral("set")};
    for (const auto& c : cases) args << QString::fromUtf8(c.word);
    const Outcome r = run(args);
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);

    const Json after = state();
    for (const auto& c : cases)
        EXPECT_EQ(c.word16 ? configWord(after, c.frameByte) : configByte(after, c.frameByte), c.expected) << c.word;
    for (int b = 9; b <= 54; ++b) {
        const bool named = std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) {
            return b == c.frameByte || (c.word16 && b == c.frameByte + 1);
        });
        if (!named) {
            EXPECT_EQ(configByte(after, b), configByte(before, b)) << "byte " << b;
        }
    }

    const Json profiles = Json::parse(stored(QStringLiteral("vk_mouse_profiles_Orvik")).value().toStdString());
    const Json& active = profiles[0]["defaultConfig"];
    EXPECT_EQ(active["dpi1_value"], 1600);
    EXPECT_EQ(active["dpi2_value"], 50000);
    EXPECT_EQ(active["report_rate"], 1);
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
        {"2", {QStringLiteral("Ctrl"), QStringLiteral("+"), QStringLiteral("C")}, {0x10, 0x01, 0x06, 0}, "Ctrl + C"},
        {"3", {QStringLiteral("DPI +")}, {0xF0, 0x01, 0x01, 0}, "DPI +"},
        {"5", {QStringLiteral("30 e9 00 00")}, {0x30, 0xE9, 0, 0}, "Volume +"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(QStringList{QStringLiteral("button"), QStringLiteral("set"), QString::fromUtf8(c.slot)} + c.action);
        ASSERT_EQ(r.code, 0) << c.slot << qPrintable(r.err);
        // The next command's read-out names the slot by the program's own rule, so look now.
        const auto slot = static_cast<std::size_t>(std::stoi(c.slot));
        const Json profiles = Json::parse(stored(QStringLiteral("vk_mouse_profiles_Orvik")).value().toStdString());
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
    const Outcome r = run({QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("0"), QStringLiteral("Middle Button")});
    expectOneLineFailure(r, 1, QStringLiteral("Left button modification not allowed"));
    EXPECT_EQ(state()["buttons"], before["buttons"]);
}

TEST_F(OrvikctlProcess, ProfileExportWritesTheStoredRecordUnchanged) {
    // A second profile with a non-ASCII name and a member the program does not know.
    const QString second = QStringLiteral(
        R"({"name":"Bàn chơi 游戏","active":false,"mouseKeys":[],"defaultConfig":{"report_rate":2,"dpi1_value":900},"note":"kept"})");
    const QString list = QStringLiteral(
        R"([{"name":"onboardConfig","active":true,"mouseKeys":[],"defaultConfig":{"report_rate":3}},%1])").arg(second);
    store(QStringLiteral("vk_mouse_profiles_Orvik"), list);
    startMouse();

    const QString file = work.filePath(QStringLiteral("export.json"));
    const Outcome r = run({QStringLiteral("profile"), QStringLiteral("export"), QStringLiteral("1"), file});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), (QStringLiteral(R"({"deviceModel":"Orvik","profileData":%1})").arg(second)).toUtf8());

    const Outcome listed = run({QStringLiteral("profile"), QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(listed.code, 0) << qPrintable(listed.err);
    EXPECT_EQ(Json::parse(listed.out.toStdString()),
              Json::parse(R"([{"name":"Onboard configuration","active":true},{"name":"Bàn chơi 游戏","active":false}])"));
    EXPECT_EQ(stored(QStringLiteral("vk_mouse_profiles_Orvik")), list);
}

TEST_F(OrvikctlProcess, ProfileActivateLoadsTheProfileIntoTheMouse) {
    store(QStringLiteral("vk_mouse_profiles_Orvik"),
          QStringLiteral(R"([{"name":"onboardConfig","active":true,"mouseKeys":[],"defaultConfig":{}},)"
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
    const Json profiles = Json::parse(stored(QStringLiteral("vk_mouse_profiles_Orvik")).value().toStdString());
    EXPECT_FALSE(profiles[0]["active"].get<bool>());
    EXPECT_TRUE(profiles[1]["active"].get<bool>());

    const Outcome again = run({QStringLiteral("profile"), QStringLiteral("activate"), QStringLiteral("7")});
    expectOneLineFailure(again, 1, QStringLiteral("no profile 7"));
}

TEST_F(OrvikctlProcess, RestoreFactoryNeedsConfirmationThenRestores) {
    startMouse();
    const int factoryDpi = configWord(state(), 13);
    ASSERT_EQ(run({QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("dpi1_value=4321")}).code, 0);
    const Outcome refused = run({QStringLiteral("restore-factory")}); // standard input is no terminal here
    expectOneLineFailure(refused, 1, QStringLiteral("--yes"));
    EXPECT_EQ(configWord(state(), 13), 4321);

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
    for (int i = 0; i < 200; ++i) longActions.push_back(press[static_cast<std::size_t>(i % 3)]);
    for (int i = 0; i < 32; ++i) many.push_back(Json{{"name", "M" + std::to_string(i)}, {"type", 0}, {"actions", longActions}});
    write(many);
    const Outcome full = run({QStringLiteral("macro"), QStringLiteral("write"), file});
    expectOneLineFailure(full, 1, QStringLiteral("macro memory"));
    EXPECT_EQ(state()["macroCommits"], 1);
}

TEST_F(OrvikctlProcess, WatchPrintsOneLinePerNotificationUntilInterrupted) {
    startMouse();
    watcher = std::make_unique<QProcess>();
    watcher->setProcessEnvironment(env);
    watcher->start(QStringLiteral(ORVIKCTL_PATH), {QStringLiteral("watch"), QStringLiteral("--virtual-only")});
    QByteArray err;
    watcher->setReadChannel(QProcess::StandardError);
    while (!err.contains("watching")) {
        ASSERT_TRUE(watcher->waitForReadyRead(kProcessTimeoutMs)) << err.constData();
        err += watcher->readAllStandardError();
    }
    mouse->write("battery 42 1\ndpi-button\n");
    ASSERT_TRUE(mouse->waitForBytesWritten(kProcessTimeoutMs));
    watcher->setReadChannel(QProcess::StandardOutput);
    QByteArray out = watcher->readAllStandardOutput();
    while (out.count('\n') < 2) {
        ASSERT_TRUE(watcher->waitForReadyRead(kProcessTimeoutMs)) << out.constData();
        out += watcher->readAllStandardOutput();
    }
    const QList<QByteArray> lines = out.trimmed().split('\n');
    EXPECT_EQ(lines[0], "battery battery=42 charge_flag=1");
    EXPECT_TRUE(lines[1].startsWith("statu dpi=")) << lines[1].constData();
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

TEST_F(OrvikctlProcess, DeviceCommandsRefuseWhileTheWindowRuns) {
    startMouse();
    QLockFile window(app_identity::instanceLockPath(app_identity::kAppId, runtime.path()));
    ASSERT_TRUE(window.tryLock(0));
    const Outcome refused = run({QStringLiteral("info")});
    expectOneLineFailure(refused, 1, QStringLiteral("--force"));
    EXPECT_EQ(run({QStringLiteral("list")}).code, 0); // lists only; talks to no mouse
    const Outcome forced = run({QStringLiteral("info"), QStringLiteral("--force")});
    EXPECT_EQ(forced.code, 0) << qPrintable(forced.err);
}

TEST_F(OrvikctlProcess, BadUsageExitsWithTwo) {
    const QStringList cases[] = {
        {},
        {QStringLiteral("bogus")},
        {QStringLiteral("button")},
        {QStringLiteral("config"), QStringLiteral("set")},
        {QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("nosuch=1")},
        {QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("report_rate=4")},
        {QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("x"), QStringLiteral("Middle Button")},
        {QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("2"), QStringLiteral("No Such Action")},
        {QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("2")},
        {QStringLiteral("profile"), QStringLiteral("export"), QStringLiteral("0")},
        {QStringLiteral("info"), QStringLiteral("extra")},
        {QStringLiteral("info"), QStringLiteral("--lang"), QStringLiteral("xx")},
        {QStringLiteral("info"), QStringLiteral("--lang")},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    }
}

TEST_F(OrvikctlProcess, HelpOnEveryLevel) {
    const QStringList cases[] = {
        {QStringLiteral("--help")},
        {QStringLiteral("button"), QStringLiteral("--help")},
        {QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("--help")},
        {QStringLiteral("info"), QStringLiteral("-h")},
    };
    for (const auto& args : cases) {
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 0) << qPrintable(args.join(' '));
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("usage: orvikctl"))) << qPrintable(r.out);
    }
}

TEST_F(OrvikctlProcess, NoDeviceIsOneClearLine) {
    const QStringList cases[] = {
        {QStringLiteral("info")},
        {QStringLiteral("info"), QStringLiteral("--json")},
        {QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("dpi1_value=800")},
        {QStringLiteral("button"), QStringLiteral("set"), QStringLiteral("2"), QStringLiteral("Middle Button")},
        {QStringLiteral("profile"), QStringLiteral("activate"), QStringLiteral("0")},
        {QStringLiteral("watch")},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        expectOneLineFailure(run(args), 1, QStringLiteral("no device found"));
    }
    startMouse();
    expectOneLineFailure(run({QStringLiteral("info"), QStringLiteral("--device"), QStringLiteral("Other Mouse")}), 1,
                         QStringLiteral("no device named \"Other Mouse\""));
}

} // namespace
} // namespace orvik
