// orvikctl's profile commands against orvik-virtual-mouse and the settings store the window uses.

#include "orvikctl_processes.h"

#include "state/profile_manager.h"
#include "state/profile_store.h"

#include <sqlite3.h>

namespace orvik {
namespace {

// Runs orvikctl's profile commands and checks their exit code, their output and the profile list
// left in the settings store under vk_mouse_profiles_ plus the device name. Where particular
// profiles are needed, the JSON list is stored before startMouse(). A profile is addressed by its
// position in that stored array, counted from 0, with the onboard profile first. Failures must be
// a single line, with code 1 for a refused request and 2 for arguments that do not parse. Cases in
// a loop share one store, so their order matters: each starts from what the earlier ones left
// there.
TEST_F(OrvikctlProcess, ProfileExportWritesTheStoredRecordUnchanged) {
    // A second profile with a non-ASCII name and a member the program does not know.
    const QString second = QStringLiteral(
        R"({"name":"Bàn chơi 游戏","active":false,"mouseKeys":[],"defaultConfig":{"report_rate":2,"dpi1_value":900},"note":"kept"})");
    // The second record is inserted as text, not rebuilt from parsed JSON, so the same string can
    // serve later as the exact expected export.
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
    // Compared as bytes, not as parsed JSON: reordering the members, escaping the non-ASCII name
    // or dropping the unknown "note" would each fail here, although the parsed values might still
    // look right.
    EXPECT_EQ(f.readAll(),
              (QStringLiteral(R"({"deviceModel":"Orvik","profileData":%1})").arg(second)).toUtf8());

    const Outcome listed = run({QStringLiteral("profile"), QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(listed.code, 0) << qPrintable(listed.err);
    // Here only the content counts, so both sides are parsed. The onboard profile is listed under
    // a display name, while the store keeps "onboardConfig".
    EXPECT_EQ(
        Json::parse(listed.out.toStdString()),
        Json::parse(
            R"([{"name":"Onboard configuration","active":true},{"name":"Bàn chơi 游戏","active":false}])"));
    // Neither exporting nor listing may rewrite the record, not even into equivalent JSON.
    EXPECT_EQ(stored(QStringLiteral("vk_mouse_profiles_Orvik")), list);
}

// Stored bytes that are not UTF-8 (a damaged store, another program's write): orvikctl exports
// the profile as the window does, byte for byte.
TEST_F(OrvikctlProcess, AStoredNameThatIsNotUtf8ExportsAsFromTheWindow) {
    const QString key = QStringLiteral("vk_mouse_profiles_Orvik");
    // Creates the store and a row for the key. The UPDATE below changes existing rows only, so
    // without this step it would match nothing.
    store(key, QStringLiteral("[]"));
    // 0xFF can never occur in UTF-8, and 0xC3 opens a two-byte sequence that the following space
    // breaks off. The second piece is an ordinary literal because a raw string would keep \xff as
    // four characters.
    const QByteArray list =
        R"([{"name":"onboardConfig","active":true,"mouseKeys":[],"defaultConfig":{}},)"
        "{\"name\":\"Bad\xff\xc3 name\",\"active\":false,\"mouseKeys\":[],\"defaultConfig\":{}}]";
    {
        const QByteArray path =
            QFile::encodeName(QDir(storageFolder()).filePath(QLatin1String(WebStorage::kFileName)));
        // The value is written through SQLite directly because a QString holds UTF-16 and could
        // not carry these malformed bytes to the store unchanged.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.constData(), &db), SQLITE_OK);
        sqlite3_stmt* update = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE items SET value = ?1 WHERE key = ?2", -1, &update, nullptr),
                  SQLITE_OK);
        const QByteArray keyBytes = key.toUtf8();
        // The lengths are passed explicitly, and SQLITE_TRANSIENT makes SQLite take its own copy.
        // Binding does not check that the text is valid UTF-8, which is what lets the damaged name
        // through.
        sqlite3_bind_text(update, 1, list.constData(), static_cast<int>(list.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, keyBytes.constData(), static_cast<int>(keyBytes.size()),
                          SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
        // An UPDATE that matches no row also ends with SQLITE_DONE, so the count of changed rows
        // is what proves that the bad bytes went in.
        EXPECT_EQ(sqlite3_changes(db), 1);
        // The statement has to go first: sqlite3_close refuses to close a connection that still
        // has unfinalized statements. The connection is closed before the mouse and orvikctl
        // start, so it cannot hold the database during their runs.
        sqlite3_finalize(update);
        sqlite3_close(db);
    }
    startMouse();
    // The same profile is exported twice, to a file and to standard output with "-", since both
    // ways must give the same bytes.
    const QString file = work.filePath(QStringLiteral("bad.json"));
    const Outcome written =
        run({QStringLiteral("profile"), QStringLiteral("export"), QStringLiteral("1"), file});
    ASSERT_EQ(written.code, 0) << qPrintable(written.err);
    const Outcome printed =
        run({QStringLiteral("profile"), QStringLiteral("export"), QStringLiteral("1"), QStringLiteral("-")});
    ASSERT_EQ(printed.code, 0) << qPrintable(printed.err);

    // Loads the same store in this process with the classes the window uses, so the expected bytes
    // come from the shared export code and not from a hand-written copy.
    WebStorage storage(storageFolder());
    ProfileStore window(storage);
    window.initProfiles(QStringLiteral("Orvik"));
    ASSERT_EQ(window.profiles().size(), 2u);
    const QByteArray expected = profiles::exportFile(window.profiles()[1], QStringLiteral("Orvik"));
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. Checking it in the expected
    // text first makes sure the damaged name was really loaded, so the equalities below compare
    // the intended case.
    EXPECT_TRUE(expected.contains("\"name\":\"Bad\xEF\xBF\xBD")) << expected.constData();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), expected);
    // Turning the captured output back into UTF-8 loses nothing here, because the invalid bytes
    // have already become valid replacement characters.
    EXPECT_EQ(printed.out.toUtf8(), expected);
}

// Activation has two effects that must agree: the profile's keys and settings reach the mouse, and
// the active flag moves in the store. Both are checked after one command.
TEST_F(OrvikctlProcess, ProfileActivateLoadsTheProfileIntoTheMouse) {
    // The values of the "Game" profile are distinct enough to be recognised in the mouse
    // afterwards; the onboard entry starts as the active one so that the change of flag is
    // visible.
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
    // The button at index 2 is stored with type 16 and codes 1, 6 and 0, and the mouse must hold
    // those four numbers in that order.
    EXPECT_EQ(s["buttons"][2], Json::parse("[16,1,6,0]"));
    // 2000 is the stored dpi1_value. It does not fit in one byte, so it is read back as a word,
    // unlike the two settings after it.
    EXPECT_EQ(configWord(s, 13), 2000);
    EXPECT_EQ(configByte(s, 10), 2);
    EXPECT_EQ(configByte(s, 11), 3);
    const Json profiles =
        Json::parse(stored(QStringLiteral("vk_mouse_profiles_Orvik")).value().toStdString());
    // Activating must also clear the previous flag; setting only the new one would leave two
    // active profiles.
    EXPECT_FALSE(profiles[0]["active"].get<bool>());
    EXPECT_TRUE(profiles[1]["active"].get<bool>());

    // 7 is a well-formed position but only 0 and 1 exist, so this is a refused request with code
    // 1, not a usage error.
    const Outcome again = run({QStringLiteral("profile"), QStringLiteral("activate"), QStringLiteral("7")});
    expectOneLineFailure(again, 1, QStringLiteral("no profile 7"));
}

// The sidebar's rules from the shell: the same refusals, the same results in the store.
TEST_F(OrvikctlProcess, ProfileCreateImportRenameAndDeleteFollowTheSidebarsRules) {
    // No profiles are stored beforehand. The first create therefore also has to produce the list
    // with the onboard entry in front, as the first check of the names shows.
    startMouse();
    // Reads the names from the store itself, so the onboard entry appears as "onboardConfig" and
    // not under its display name. The key has to exist, so call this only after a command has
    // written the list.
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
    // The steps build on each other: create puts "Game" at 1, export writes it to a file, import
    // appends a copy at 2, and rename then changes that copy.
    ok({QStringLiteral("profile"), QStringLiteral("create"), QStringLiteral("Game")});
    ok({QStringLiteral("profile"), QStringLiteral("export"), QStringLiteral("1"), file});
    ok({QStringLiteral("profile"), QStringLiteral("import"), file});
    // A slash is accepted when renaming, although the table below shows create refusing "a/b". The
    // two commands follow different rules, and both are pinned here.
    ok({QStringLiteral("profile"), QStringLiteral("rename"), QStringLiteral("2"), QStringLiteral("x/y")});
    EXPECT_EQ(names(), (QStringList{"onboardConfig", "Game", "x/y"}));

    // The model "Orvik Pro" merely begins with the connected mouse's name, so a comparison by
    // prefix would wrongly accept this file.
    QFile other(work.filePath(QStringLiteral("other.json")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(R"({"deviceModel":"Orvik Pro","profileData":{"name":"q"}})");
    // Closing flushes the buffered text to disk; orvikctl opens the file by name and would
    // otherwise find it empty.
    other.close();
    // Each line is text the failure must contain. The name of 21 characters is one past the limit
    // of 20, and "x/y" is refused for profile 1 because the profile at 2 already has it. Profile 0
    // gives different reasons for rename and delete: it is the onboard profile, and it is also the
    // active one.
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
    // Nothing a refused command did may have reached the store, so the names are the same as
    // before the table.
    EXPECT_EQ(names(), (QStringList{"onboardConfig", "Game", "x/y"}));

    // Deleting position 1 moves "x/y" down from 2 to 1: positions are not lasting identifiers.
    ok({QStringLiteral("profile"), QStringLiteral("delete"), QStringLiteral("1"), QStringLiteral("--yes")});
    EXPECT_EQ(names(), (QStringList{"onboardConfig", "x/y"}));
    // Two profiles remain, and four more make six. The import would be the seventh and is refused
    // for the limit, although the same file was accepted earlier.
    for (int i = 0; i < 4; ++i)
        ok({QStringLiteral("profile"), QStringLiteral("create"), QStringLiteral("P%1").arg(i)});
    expectOneLineFailure(run({QStringLiteral("profile"), QStringLiteral("import"), file}), 1,
                         QStringLiteral("Import fail: Max limit"));
}

// An application may belong to one profile at a time. Names are compared without regard to case
// but stored as they were typed, apart from surrounding spaces.
TEST_F(OrvikctlProcess, ProfileBindUnbindAndBindingsFollowTheWindowsRules) {
    // The "note" member is unknown to the program. It has to survive the rewriting of the record
    // that every bind and unbind of this profile causes.
    store(QStringLiteral("vk_mouse_profiles_Orvik"),
          QStringLiteral(R"([{"name":"onboardConfig","active":true,"mouseKeys":[],"defaultConfig":{}},)"
                         R"({"name":"Game","active":false,"mouseKeys":[],"defaultConfig":{},"note":"kept"},)"
                         R"({"name":"Work","active":false,"mouseKeys":[],"defaultConfig":{}}])"));
    startMouse();
    // Parses the store again on each call, so it shows the current state. The plain auto return
    // type copies the element out of the temporary array, which is gone when the lambda returns.
    const auto stored1 = [&] {
        return Json::parse(stored(QStringLiteral("vk_mouse_profiles_Orvik")).value().toStdString())[1];
    };
    // The order matters, as each command works on the result of the one before. The spaces around
    // steam_app_730 are trimmed, and "firefox" removes the binding made as "Firefox" while the
    // message repeats the spelling given.
    const struct {
        QStringList args;
        const char* out; // the one line of a success
    } successes[] = {
        {{"profile", "bind", "1", " steam_app_730 "}, "profile 1 (Game) is used for steam_app_730"},
        {{"profile", "bind", "1", "Firefox"}, "profile 1 (Game) is used for Firefox"},
        {{"profile", "bind", "0", "editor"}, "profile 0 (Onboard configuration) is used for editor"},
        {{"profile", "unbind", "1", "firefox"}, "profile 1 (Game) is no longer used for firefox"},
    };
    for (const auto& c : successes) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, 0) << qPrintable(c.args.join(' ')) << ": " << qPrintable(r.err);
        // Compares the whole output, so an additional line or a missing newline fails as well.
        EXPECT_EQ(r.out, QString::fromUtf8(c.out) + QLatin1Char('\n'));
    }
    // Of the two applications bound to profile 1, Firefox was removed again, which leaves the
    // trimmed steam_app_730 alone.
    EXPECT_EQ(stored1()["applications"], Json::array({"steam_app_730"}));
    EXPECT_EQ(stored1()["note"], "kept");

    // These run against the bindings left by the successes above. STEAM_APP_730 collides with
    // Game's entry despite its case, position 3 is one past the last of three profiles, and 256
    // characters is one over the limit. The last two rows end with code 2 because a position that
    // is no number, or a missing APP, is an error in the arguments.
    const struct {
        QStringList args;
        int code;
        const char* line;
    } refusals[] = {
        {{"profile", "bind", "2", "STEAM_APP_730"},
         1,
         "STEAM_APP_730 is already used for Game; remove it there first"},
        {{"profile", "bind", "1", "steam_app_730"}, 1, "steam_app_730 is already in the list"},
        {{"profile", "bind", "3", "editor2"}, 1, "no profile 3: 3 stored"},
        {{"profile", "unbind", "2", "editor"}, 1, "editor is not used for this profile"},
        {{"profile", "bind", "2", "   "}, 1, "The application's name cannot be left blank"},
        {{"profile", "bind", "2", "a\x01b"}, 1, "cannot contain control characters"},
        {{"profile", "bind", "2", QString(256, QLatin1Char('x'))}, 1, "at most 255 characters"},
        {{"profile", "bind", "x", "editor"}, 2, "N must be a profile position"},
        {{"profile", "bind", "1"}, 2, "APP"},
    };
    for (const auto& r : refusals)
        expectOneLineFailure(run(r.args), r.code, QString::fromUtf8(r.line));
    // The refused binds must leave the list as it was, without duplicates or partly added names.
    EXPECT_EQ(stored1()["applications"], Json::array({"steam_app_730"}));

    const Outcome listed = run({QStringLiteral("profile"), QStringLiteral("bindings")});
    ASSERT_EQ(listed.code, 0) << qPrintable(listed.err);
    // The plain form has one tab-separated line per application, so "Work", which has none, does
    // not appear.
    EXPECT_EQ(listed.out, QStringLiteral("editor\t0\tOnboard configuration\nsteam_app_730\t1\tGame\n"));
    const Outcome json =
        run({QStringLiteral("profile"), QStringLiteral("bindings"), QStringLiteral("--json")});
    ASSERT_EQ(json.code, 0) << qPrintable(json.err);
    // The JSON form has one entry per profile instead, so "Work" is present with an empty array.
    EXPECT_EQ(Json::parse(json.out.toStdString()),
              Json::parse(R"([{"profile":0,"name":"Onboard configuration","applications":["editor"]},)"
                          R"({"profile":1,"name":"Game","applications":["steam_app_730"]},)"
                          R"({"profile":2,"name":"Work","applications":[]}])"));
}

TEST_F(OrvikctlProcess, ReadOnlyCommandsNeverWriteTheStore) {
    startMouse();
    // The second device stands for a receiver. Later cases reach it as position 1, as a8a5:0002
    // and by its name.
    startMouse({QStringLiteral("--receiver")});
    // Before anything is stored, reading creates no store at all.
    const QStringList readers[] = {
        {QStringLiteral("list")},
        {QStringLiteral("info"), QStringLiteral("--device"), QStringLiteral("0")},
        {QStringLiteral("profile"), QStringLiteral("list")},
    };
    // The results are ignored on purpose: whether a command succeeds without stored profiles is
    // not the question here, only whether it leaves a store behind.
    for (const auto& args : readers)
        run(args);
    EXPECT_FALSE(storeSnapshot().has_value());

    // A record that cannot be parsed is the tempting one to repair or replace with defaults. A
    // reading command has to report it and leave it as it is.
    store(QStringLiteral("vk_mouse_profiles_Orvik"), QStringLiteral("{not json"));
    const QString dongle =
        QStringLiteral(R"([{"name":"onboardConfig","active":true,"mouseKeys":[],"defaultConfig":{}}])");
    // The key uses the normalised name "USB DONGLE", without the "2.4G" prefix the device reports.
    store(QStringLiteral("vk_mouse_profiles_USB DONGLE"), dongle);
    // Entries of other kinds are stored too, so that a write outside the profile lists would also
    // show in the snapshot.
    store(QStringLiteral("macro_Orvik"), QStringLiteral("[]"));
    store(QStringLiteral("language"), QStringLiteral("vi_VN"));
    const auto before = storeSnapshot();
    ASSERT_TRUE(before.has_value());

    struct Case {
        QStringList args;
        int code;
        QString err; // part of the one line of a failure
    };
    // The damaged Orvik record fails only the command that needs it; list, info, config get and
    // doctor still succeed. "Typo" must be reported as having no profiles, not be given a new
    // default list.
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
        // Compared after every command, not once at the end, so the trace names the command that
        // wrote.
        EXPECT_EQ(storeSnapshot(), before);
    }
    // Here --device 1 is a position in the device list. The expected profile is the stored array
    // without its first and last character, the brackets, which leaves its single element byte for
    // byte.
    const Outcome exported = run({QStringLiteral("profile"), QStringLiteral("export"), QStringLiteral("0"),
                                  QStringLiteral("-"), QStringLiteral("--device"), QStringLiteral("1")});
    EXPECT_EQ(exported.out, QStringLiteral(R"({"deviceModel":"USB DONGLE","profileData":%1})")
                                .arg(dongle.mid(1, dongle.size() - 2)));
}

} // namespace
} // namespace orvik
