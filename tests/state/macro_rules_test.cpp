// Which macro libraries go to the mouse as they stand, and where the others fail.

#include "state/macro_rules.h"

#include "protocol/macro_image.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

// Both arguments are pasted in as raw JSON text, so a caller chooses the JSON type as well as the
// value: "7" becomes the number 7, while a string has to bring its own quotes. The actions come as
// a comma-separated run without brackets, and an empty run gives an empty actions array.
Json macroOf(const std::string& actions, const std::string& type = "0") {
    return Json::parse(R"({"name":"M","type":)" + type + R"(,"actions":[)" + actions + "]}");
}

// A matching press and release of one key. The tests join them with commas, and often use the
// press alone as a valid action 0 so that the fault under test lands on action 1.
const std::string kDown = R"({"id":"1","type":1,"webCode":"KeyA","action":"keydown"})";
const std::string kUp = R"({"id":"3","type":1,"webCode":"KeyA","action":"keyup"})";
// The delay is taken as text rather than as a number, so that values such as -5, 2.5, 1.5e12 or a
// quoted word can be put in its place.
std::string delay(const std::string& ms) {
    return R"({"id":"2","type":2,"action":"","delay":)" + ms + "}";
}

TEST(MacroRules, LibrariesThatAreWrittenAsTheyStand) {
    // Each entry is a whole library. Several actions carry no id and one delay has no action
    // member, so neither is needed to pass. In the longest-pause entry the two delays of 65535
    // stand on either side of the press, so they are not added together.
    const std::string cases[] = {
        "[]",
        "[" + macroOf(kDown + "," + delay("30") + "," + kUp).dump() + "]",
        "[" + macroOf("").dump() + "]", // an empty macro is an empty table entry
        // Mouse buttons by number or as recorded text; a delay of 0 plays as the default.
        R"([{"name":"B","type":2,"actions":[{"type":3,"webCode":4,"action":"mousedown"},)"
        R"({"type":2,"action":"time","delay":0},{"type":3,"webCode":"4","action":"mouseup"}]}])",
        // The longest pause, and a delay before the first event (which has nothing to lengthen).
        "[" + macroOf(delay("65535") + "," + kDown + "," + delay("65535") + "," + kUp).dump() + "]",
        // Numbers as text, as stored records may hold them; integral floats.
        "[" +
            macroOf(R"({"type":"1","webCode":"ShiftLeft","action":"keydown"},{"type":2,"delay":"250"},)"
                    R"({"type":1.0,"webCode":"ShiftLeft","action":"keyup"})")
                .dump() +
            "]",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        const auto faults = checkMacroLibrary(Json::parse(text));
        // A failure prints the first fault in words. The inner empty check keeps front() from
        // being called on an empty list.
        EXPECT_TRUE(faults.empty()) << (faults.empty() ? std::string() : describeMacroFault(faults.front()));
    }
}

// Each library carries exactly one fault and is otherwise acceptable, so a second reported fault
// fails the case too. Many cases press KeyA and never release it, which shows that an unmatched
// press is not counted as a fault.
TEST(MacroRules, EachFaultIsNamedWithItsPlaceAndReason) {
    struct Case {
        std::string library;
        MacroFaultKind kind;
        // Positions count from 0. An action of -1 means the fault belongs to the macro as a whole,
        // and a macro of -1 as well means it belongs to the whole library.
        int macro, action;
        std::string text; // the whole description
    };
    // A good macro placed ahead of the bad entry, so that the expected position is 1 and a checker
    // that reported 0 regardless would be caught.
    const std::string ok = macroOf(kDown + "," + kUp).dump();
    // The expected text quotes the macro's name where there is one; the bare 7 has none, so only
    // its position is given. An empty key code shares its kind with an unknown one but has its own
    // wording. In the last case 60000 fits by itself, and adding 6000 makes 66000, over 65535, so
    // the fault is placed on action 2, the delay that passes the limit, and not on the first
    // delay.
    const Case cases[] = {
        {R"({"actions":[]})", MacroFaultKind::NotAList, -1, -1, "the library is not a JSON array of macros"},
        {"[" + ok + ",7]", MacroFaultKind::NotAMacro, 1, -1, "macro 1: not an object with an actions array"},
        {R"([{"name":"N","actions":{}}])", MacroFaultKind::NotAMacro, 0, -1,
         "macro 0 (\"N\"): not an object with an actions array"},
        {"[" + macroOf(kDown + "," + kUp, "7").dump() + "]", MacroFaultKind::BadPlayMode, 0, -1,
         "macro 0 (\"M\"): type 7 is not a macro type (0, 2, 3 or 4)"},
        {"[" + macroOf(kDown + ",\"x\"").dump() + "]", MacroFaultKind::NotAnAction, 0, 1,
         "macro 0 (\"M\"), action 1: not an object"},
        {"[" + macroOf(kDown + R"(,{"type":"abc","webCode":"KeyB","action":"keydown"})").dump() + "]",
         MacroFaultKind::BadActionType, 0, 1,
         "macro 0 (\"M\"), action 1: type \"abc\": not 1 (key), 2 (delay) or 3 (mouse button)"},
        {"[" + macroOf(R"({"type":4,"webCode":"KeyB","action":"keydown"})").dump() + "]",
         MacroFaultKind::BadActionType, 0, 0,
         "macro 0 (\"M\"), action 0: type \"4\": not 1 (key), 2 (delay) or 3 (mouse button)"},
        {"[" + macroOf(R"({"type":1,"webCode":"NoSuchKey","action":"keydown"})").dump() + "]",
         MacroFaultKind::UnknownKey, 0, 0, "macro 0 (\"M\"), action 0: unknown key code \"NoSuchKey\""},
        {"[" + macroOf(R"({"type":1,"webCode":"","action":"keydown"})").dump() + "]",
         MacroFaultKind::UnknownKey, 0, 0, "macro 0 (\"M\"), action 0: no key chosen"},
        {"[" + macroOf(R"({"type":3,"webCode":"9","action":"mousedown"})").dump() + "]",
         MacroFaultKind::NotAMouseButton, 0, 0,
         "macro 0 (\"M\"), action 0: mouse button \"9\" is not 0 to 4"},
        {"[" + macroOf(R"({"type":3,"webCode":1,"action":"keydown"})").dump() + "]",
         MacroFaultKind::BadDirection, 0, 0,
         "macro 0 (\"M\"), action 0: action \"keydown\" is not mousedown or mouseup"},
        {"[" + macroOf(R"({"type":1,"webCode":"KeyQ","action":"press"})").dump() + "]",
         MacroFaultKind::BadDirection, 0, 0,
         "macro 0 (\"M\"), action 0: action \"press\" is not keydown or keyup"},
        {"[" + macroOf(kDown + "," + delay("-5")).dump() + "]", MacroFaultKind::BadDelay, 0, 1,
         "macro 0 (\"M\"), action 1: delay -5 is not a whole number of milliseconds from 0 to 65535"},
        {"[" + macroOf(kDown + "," + delay("1.5e12")).dump() + "]", MacroFaultKind::BadDelay, 0, 1,
         "macro 0 (\"M\"), action 1: delay 1500000000000.0 is not a whole number of milliseconds from 0 to "
         "65535"},
        {"[" + macroOf(kDown + "," + delay("2.5")).dump() + "]", MacroFaultKind::BadDelay, 0, 1,
         "macro 0 (\"M\"), action 1: delay 2.5 is not a whole number of milliseconds from 0 to 65535"},
        {"[" + macroOf(kDown + "," + delay("\"soon\"")).dump() + "]", MacroFaultKind::BadDelay, 0, 1,
         "macro 0 (\"M\"), action 1: delay soon is not a whole number of milliseconds from 0 to 65535"},
        {"[" + macroOf(kDown + "," + delay("60000") + "," + delay("6000") + "," + kUp).dump() + "]",
         MacroFaultKind::DelayTooLong, 0, 2,
         "macro 0 (\"M\"), action 2: the delays after one event add up to 66000 ms, more than the 65535 one "
         "pause holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        const auto faults = checkMacroLibrary(Json::parse(c.library));
        // This has to be an ASSERT: the lines below index faults[0], which must not be reached
        // when the list is empty.
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].kind, c.kind);
        EXPECT_EQ(faults[0].macro, c.macro);
        EXPECT_EQ(faults[0].action, c.action);
        EXPECT_EQ(describeMacroFault(faults[0]), c.text);
    }
}

TEST(MacroRules, MoreMacrosThanTheTableHoldsAreRefusedAndEveryFaultIsListed) {
    // Filled to exactly the table size first, to show that the limit is inclusive: 32 macros pass,
    // and only what is added afterwards can cause a fault.
    Json library = Json::array();
    for (std::size_t i = 0; i < macro::kTableEntries; ++i)
        library.push_back(macroOf(kDown + "," + kUp));
    EXPECT_TRUE(checkMacroLibrary(library).empty());

    // These two land at positions 32 and 33, past the end of the table. They are faulty in
    // different ways, so the result shows that checking goes on beyond the limit and does not stop
    // at the first bad macro.
    library.push_back(macroOf(R"({"type":1,"webCode":"Nope","action":"keyup"})"));
    library.push_back(macroOf(R"({"type":3,"webCode":"7","action":"mouseup"})"));
    const auto faults = checkMacroLibrary(library);
    ASSERT_EQ(faults.size(), 3u);
    // The count fault leads the list and the faults of single macros follow in library order. The
    // count given is the full 34, not the number over the limit.
    EXPECT_EQ(faults[0].kind, MacroFaultKind::TooManyMacros);
    EXPECT_EQ(describeMacroFault(faults[0]), "34 macros, but the mouse holds at most 32");
    EXPECT_EQ(faults[1].macro, 32);
    EXPECT_EQ(faults[1].kind, MacroFaultKind::UnknownKey);
    EXPECT_EQ(faults[2].macro, 33);
    EXPECT_EQ(faults[2].kind, MacroFaultKind::NotAMouseButton);
}

TEST(MacroRules, ARecordListIsCheckedLikeItsJson) {
    // The second macro opens with its bad delay. A delay before the first event lengthens nothing,
    // yet its range is still checked. The two adjacent literals are joined by the compiler before
    // the + is applied, so the sum is text plus std::string.
    MacroList library{Macro(macroOf(kDown)), Macro(macroOf(R"({"type":2,"delay":-1})"
                                                           "," +
                                                           kUp))};
    const auto faults = checkMacroLibrary(library);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].kind, MacroFaultKind::BadDelay);
    EXPECT_EQ(faults[0].macro, 1);
}

} // namespace
} // namespace orvik
