// orvikctl's macro commands against orvik-virtual-mouse.

#include "orvikctl_processes.h"

namespace orvik {
namespace {

// Runs `macro write`, `macro list` and `macro delete` as separate processes and checks three
// things against each other: the exit code and printed text, the emulator's state file, and the
// settings store. Input reaches the command as a JSON file in the work folder or as a library
// stored beforehand. The emulator must be started before a command that talks to it and before
// state() is read. Its macroCommits count shows whether a command changed the macro area, so a
// refused command must leave that count as it was.
TEST_F(OrvikctlProcess, MacroWriteFillsTheMacroAreaAndLeavesTheLibraryAlone) {
    startMouse();
    const QString file = work.filePath(QStringLiteral("macros.json"));
    // The QFile is local to the lambda, so it is closed and flushed on return, before orvikctl is
    // started to read it. A failed ASSERT here leaves just the lambda, not the test.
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
    // The library lives in the settings store under this key. Writing a file to the mouse must not
    // create it.
    EXPECT_FALSE(stored(QStringLiteral("macro_Orvik")).has_value());

    Json many = Json::array();
    Json longActions = Json::array();
    // Cycles through press, delay and release: 200 actions hold 67 presses, 67 delays and 66
    // releases, so 133 key events per macro.
    for (int i = 0; i < 200; ++i)
        longActions.push_back(press[static_cast<std::size_t>(i % 3)]);
    // 32 macros is the highest count the mouse accepts, so the count check passes and the size has
    // to cause the refusal: 32 * 133 = 4256 key events cannot fit in 2,048 bytes.
    for (int i = 0; i < 32; ++i)
        many.push_back(Json{{"name", "M" + std::to_string(i)}, {"type", 0}, {"actions", longActions}});
    write(many);
    const Outcome full = run({QStringLiteral("macro"), QStringLiteral("write"), file});
    expectOneLineFailure(full, 1, QStringLiteral("macro memory"));
    // Still the one commit of the first write: the oversized library was turned down before
    // anything reached the macro area.
    EXPECT_EQ(state()["macroCommits"], 1);
}

// Each file has a single fault, and the whole file must be refused with a reason that points at
// it, even where the actions before the fault are valid.
TEST_F(OrvikctlProcess, MacroFilesTheMouseCouldNotPlayAsWrittenAreRefusedWhole) {
    startMouse();
    const QString file = work.filePath(QStringLiteral("macros.json"));
    // Puts a valid key press in front of the given action, so the action under test has index 1,
    // which is the number the expected messages name.
    const auto macroWith = [](const std::string& action) {
        return R"({"name":"Bad","type":0,"actions":[{"type":1,"webCode":"KeyA","action":"keydown"},)" +
               action + "]}";
    };
    std::string forty = "[";
    // The comma goes before every element but the first. The 40 macros are valid one by one, so
    // their number is the sole reason to refuse the file.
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
        // Truncate matters because the texts differ in length: the short last one follows the
        // 40-macro text and would otherwise keep its tail.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(text));
        // f stays in scope until the end of the loop body, so it is closed by hand. Otherwise
        // orvikctl could read the file before the buffered bytes are in it.
        f.close();
        const Outcome r = run({QStringLiteral("macro"), QStringLiteral("write"), file});
        expectOneLineFailure(r, 1, reason);
        EXPECT_TRUE(r.err.contains(QStringLiteral("nothing was written"))) << qPrintable(r.err);
        // One emulator serves all cases, so a commit made by any of them fails this check here and
        // in the cases after it.
        EXPECT_EQ(state()["macroCommits"], 0);
    }
}

TEST_F(OrvikctlProcess, MacroDeleteRenumbersTheButtonsAndTheMouseHoldsTheLibrary) {
    // Three actions but two key events: the delay between press and release is not counted as an
    // event in the listing.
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
    // The mode text follows the stored type: 0, 2 and 3 give the three texts below.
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
    // In these four bytes the second is the macro's position and the fourth its type: B is at
    // position 1 with type 2, hence 70 01 00 02.
    for (const auto& [slot, bytes] : bindings)
        ASSERT_EQ(run({QStringLiteral("button"), QStringLiteral("set"), QString::fromLatin1(slot),
                       QString::fromLatin1(bytes)})
                      .code,
                  0);
    expectOneLineFailure(run({QStringLiteral("macro"), QStringLiteral("delete"), QStringLiteral("0")}), 1,
                         QStringLiteral("--yes"));
    // Positions count from 0, so with three macros stored 3 is the first one out of range.
    expectOneLineFailure(run({QStringLiteral("macro"), QStringLiteral("delete"), QStringLiteral("3"),
                              QStringLiteral("--yes")}),
                         1, QStringLiteral("no macro 3: 3 stored"));
    // Neither binding buttons nor the two refused deletes may touch the macro area.
    EXPECT_EQ(state()["macroCommits"], 0);

    const Outcome deleted = run(
        {QStringLiteral("macro"), QStringLiteral("delete"), QStringLiteral("0"), QStringLiteral("--yes")});
    ASSERT_EQ(deleted.code, 0) << qPrintable(deleted.err);
    // The button bound to A loses its macro, while those bound to B and C follow them down one
    // place. The area shrinks from 92 to 84 bytes.
    EXPECT_EQ(deleted.out, QStringLiteral("macro 0 (A) deleted; 1 button back to the default, 2 moved to the "
                                          "macro's new position; macro area 84 / 2,048 bytes\n"));
    const Json s = state();
    // Slot 2 goes from position 1 to 0 and slot 4 from 2 to 1. Their type bytes, 2 and 3, stay.
    // Slot 3 pointed at the deleted macro and holds its default again.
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
        // The library's delay action has no record of its own: its 40 is carried by the press
        // before it. The release, with no delay after it, is expected with 2.
        EXPECT_EQ(m["records"],
                  Json::parse(R"([{"delay":40,"kind":2,"down":true,"code":)" + std::to_string(codes[i]) +
                              R"(},{"delay":2,"kind":2,"down":false,"code":)" + std::to_string(codes[i]) +
                              "}]"));
    }
    // The local variable hides the member function of the same name, even in its own initializer,
    // hence this->.
    const Json stored = Json::parse(this->stored(QStringLiteral("macro_Orvik"))->toStdString());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["name"], "B");
    const Outcome after = run({QStringLiteral("macro"), QStringLiteral("list")});
    EXPECT_TRUE(after.out.startsWith(QStringLiteral("0  B  "))) << qPrintable(after.out);
}

} // namespace
} // namespace orvik
