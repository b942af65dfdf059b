// The recorder's rules (what an input adds, when, with which gap) and the event list's edits.

#include "state/macro_editing.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace orvik;
using namespace orvik::macros;
using Kind = InputEvent::Kind;

namespace {

// Ids "1", "2", ... so a test names the actions it expects.
IdSource counter() {
    // The count sits behind a shared_ptr, so copies of the returned function go on from the same
    // number, while another call to counter() starts again at "1".
    auto n = std::make_shared<int>(0);
    return [n] { return std::to_string(++*n); };
}

// Compact text of a list: "KeyA down", "50", "0 mouseup", "time 0".
std::string text(const Actions& actions) {
    // Key actions have type 1 and mouse actions type 3; whatever else comes is written as a delay.
    // A key action that is neither press nor release shows as "?", so it can't pass for one of
    // them. The text doesn't tell a button stored as the number 2 from one stored as "2"; tests
    // that care look at the JSON.
    std::string out;
    for (const auto& a : actions) {
        if (!out.empty())
            out += ", ";
        switch (a.type()) {
        case 1:
            out += a.webCode() + (a.action() == "keydown" ? " down" : a.action() == "keyup" ? " up" : " ?");
            break;
        case 3:
            out += a.webCode() + " " + a.action();
            break;
        default:
            out += (a.action().empty() ? "" : a.action() + " ") + std::to_string(a.delay());
        }
    }
    return out;
}

// Most cases leave value at "a" whatever the code is, so a list such as "KeyB down" comes out
// right only if the name is taken from the code. The value matters where the code is empty.
InputEvent key(Kind kind, std::string code, double at, std::string value = "a", bool repeat = false) {
    InputEvent e;
    e.kind = kind;
    e.code = std::move(code);
    e.key = std::move(value);
    e.repeat = repeat;
    e.timeStamp = at;
    return e;
}
// A key pressed while the stop control has the focus.
InputEvent onStop(InputEvent e) {
    // The event is taken by value, so this marks and returns a copy and can wrap key(...) right
    // inside a table row.
    e.onControl = true;
    return e;
}
InputEvent button(Kind kind, int number, double at, bool onControl = false) {
    InputEvent e;
    e.kind = kind;
    e.button = number;
    e.onControl = onControl;
    e.timeStamp = at;
    return e;
}

// One recording from start to end: the inputs are fed in order to a recorder started at 1000, and
// the list that results is compared as text. With standard false the delays come from the time
// stamps and standardMs has no effect on the result.
struct Session {
    const char* what;
    bool standard;
    int standardMs;
    std::vector<InputEvent> inputs;
    std::string recorded;
    const char* startWith = ""; // a list that is there before Record / Resume
};

TEST(MacroRecorder, InputsBecomeActionsWithTheirGaps) {
    // In the real gaps row, 1083.99 - 1000.9 = 83.09 gives 83 and 1283.5 - 1083.99 = 199.51 gives
    // 199. The difference is floored, not the stamps: 1283 - 1083 would give 200. An ignored input
    // adds no delay either, so the release of button 7 leaves a single 50 between the press and
    // the release of button 4.
    const Session sessions[] = {
        {"standard delay, first event without a delay before it",
         true,
         50,
         {key(Kind::KeyDown, "KeyA", 1200.7), key(Kind::KeyUp, "KeyA", 1900.2)},
         "KeyA down, 50, KeyA up"},
        {"another standard delay",
         true,
         120,
         {key(Kind::KeyDown, "KeyA", 10), key(Kind::KeyUp, "KeyA", 11)},
         "KeyA down, 120, KeyA up"},
        {"real gaps, floored, the first measured from the click at 1000",
         false,
         50,
         {key(Kind::KeyDown, "KeyA", 1000.9), key(Kind::KeyUp, "KeyA", 1083.99),
          button(Kind::MouseDown, 2, 1283.5)},
         "KeyA down, 83, KeyA up, 199, 2 mousedown"},
        {"resume on a list puts a delay before the first new event",
         false,
         50,
         {key(Kind::KeyDown, "KeyB", 1033.4)},
         "KeyA down, 33, KeyB down",
         "KeyA down"},
        {"repeats are ignored: a held key is one press",
         true,
         50,
         {key(Kind::KeyDown, "KeyA", 1), key(Kind::KeyDown, "KeyA", 30, "a", true),
          key(Kind::KeyDown, "KeyA", 60, "a", true), key(Kind::KeyUp, "KeyA", 90)},
         "KeyA down, 50, KeyA up"},
        {"an empty code with the key Shift is the right Shift",
         true,
         50,
         {key(Kind::KeyDown, "", 1, "Shift"), key(Kind::KeyUp, "", 2, "Shift")},
         "ShiftRight down, 50, ShiftRight up"},
        {"an empty code with another key, or a code without usage, records nothing",
         true,
         50,
         {key(Kind::KeyDown, "", 1, "Unidentified"), key(Kind::KeyDown, "Fn", 2, "Fn"),
          key(Kind::KeyDown, "KeyQ", 3)},
         "KeyQ down"},
        {"clicks on buttons and vector graphics (Pause and its icon) are ignored, and move no clock",
         false,
         50,
         {button(Kind::MouseDown, 0, 1100, true), button(Kind::MouseUp, 0, 1150, true),
          button(Kind::MouseDown, 1, 1200)},
         "1 mousedown"},
        {"Enter and Space press the focused stop control, unrecorded (the release of the Enter that "
         "started recording too); other keys on it and those keys elsewhere are recorded",
         true,
         50,
         {onStop(key(Kind::KeyUp, "Enter", 1)), onStop(key(Kind::KeyDown, "KeyA", 2)),
          onStop(key(Kind::KeyUp, "KeyA", 3)), onStop(key(Kind::KeyDown, "NumpadEnter", 4)),
          onStop(key(Kind::KeyUp, "Space", 5)), key(Kind::KeyDown, "Enter", 6),
          key(Kind::KeyDown, "Space", 7)},
         "KeyA down, 50, KeyA up, 50, Enter down, 50, Space down"},
        {"mouse buttons by number as text; other numbers are none the mouse has",
         true,
         50,
         {button(Kind::MouseDown, 4, 1), button(Kind::MouseUp, 7, 2), button(Kind::MouseUp, 4, 3),
          button(Kind::MouseDown, 3, 4), button(Kind::MouseUp, 0, 5)},
         "4 mousedown, 50, 4 mouseup, 50, 3 mousedown, 50, 0 mouseup"},
        {"a gap longer than one record holds is the longest it holds",
         false,
         50,
         {key(Kind::KeyDown, "KeyA", 1000), key(Kind::KeyUp, "KeyA", 1000 + 70000.0)},
         "KeyA down, 65535, KeyA up"},
        {"a clock that goes back gives a gap of 0",
         false,
         50,
         {key(Kind::KeyDown, "KeyA", 1000), key(Kind::KeyUp, "KeyA", 990)},
         "KeyA down, 0, KeyA up"},
    };
    // Each row gets its own recorder, list and ids, so no time stamp or setting carries over from
    // the row before.
    for (const auto& s : sessions) {
        SCOPED_TRACE(s.what);
        Recorder r;
        r.standardDelay = s.standard;
        r.standardDelayMs = s.standardMs;
        Actions list;
        const IdSource ids = counter();
        // Only whether startWith is empty counts here: with any text, the list starts with this
        // one press of KeyA. The text itself just keeps the row readable.
        if (*s.startWith)
            list.push_back(
                MacroAction(Json{{"id", "x"}, {"type", 1}, {"webCode", "KeyA"}, {"action", "keydown"}}));
        // The start time is the reference for the first gap on a list that already has events: in
        // the resume row, 1033.4 - 1000 = 33.4 gives the delay of 33.
        startRecording(r, 1000);
        // list.empty() is asked again for every input. If the first inputs are ignored, the list
        // is still empty at the first recorded one, which then comes without a delay before it.
        for (const auto& input : s.inputs)
            for (auto& a : record(r, input, list.empty(), ids))
                list.push_back(std::move(a));
        EXPECT_EQ(text(list), s.recorded);
    }
}

// Follows one recorder through its three states: not yet started, recording, and stopped. Only in
// the middle one does record return actions.
TEST(MacroRecorder, NothingIsRecordedWhilePausedAndEveryActionGetsItsOwnId) {
    Recorder r;
    const IdSource ids = counter();
    EXPECT_TRUE(record(r, key(Kind::KeyDown, "KeyA", 5), true, ids).empty()) << "before Record";
    startRecording(r, 0);
    const Actions first = record(r, key(Kind::KeyDown, "KeyA", 5), true, ids);
    // The false says that the list already has events, so this release returns two actions, the
    // delay and then the key.
    const Actions second = record(r, key(Kind::KeyUp, "KeyA", 9), false, ids);
    stopRecording(r);
    EXPECT_TRUE(record(r, button(Kind::MouseDown, 0, 12), false, ids).empty()) << "after Pause";
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 2u);
    // The id is "1" although record was already called before the start: an input that is dropped
    // takes no id from the source.
    EXPECT_EQ(first[0].id(), "1");
    EXPECT_EQ(second[0].id(), "2");
    EXPECT_EQ(second[1].id(), "3");
    // The stamps are 4 ms apart, yet the delay is 50. A recorder left at its defaults uses the
    // standard delay of 50 ms and not the real gap.
    EXPECT_EQ(second[0].json(), (Json{{"id", "2"}, {"type", 2}, {"action", ""}, {"delay", 50}}));
    EXPECT_EQ(first[0].json(), (Json{{"id", "1"}, {"type", 1}, {"webCode", "KeyA"}, {"action", "keydown"}}));

    // The fixed 4 is the version digit of a random UUID, and the fourth group must start with 8,
    // 9, a or b, its variant bits.
    static const QRegularExpression v4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    const std::string a = newActionId(), b = newActionId();
    EXPECT_TRUE(v4.match(QString::fromStdString(a)).hasMatch()) << a;
    EXPECT_NE(a, b);
}

TEST(MacroRecorder, OnlyAPressOfEnterOrSpaceOnTheStopControlStopsRecording) {
    // To stop, an event must be a key press, not a repeat, on the stop control, and of one of
    // three codes. Not stopping doesn't mean being recorded: the release of Enter on the control
    // stops nothing here and is also left out of the list in the sessions above.
    const std::pair<InputEvent, bool> cases[] = {
        {onStop(key(Kind::KeyDown, "Enter", 1)), true},
        {onStop(key(Kind::KeyDown, "NumpadEnter", 1)), true},
        {onStop(key(Kind::KeyDown, "Space", 1, " ")), true},
        {onStop(key(Kind::KeyUp, "Enter", 1)), false},                  // the release of the start
        {onStop(key(Kind::KeyDown, "Enter", 1, "Enter", true)), false}, // held since the start
        {onStop(key(Kind::KeyDown, "Escape", 1)), false},
        {onStop(key(Kind::KeyDown, "Tab", 1)), false},
        {key(Kind::KeyDown, "Enter", 1), false},      // the focus is elsewhere
        {button(Kind::MouseDown, 0, 1, true), false}, // a click does it as a click
    };
    for (const auto& [event, stops] : cases)
        EXPECT_EQ(stopsRecording(event), stops)
            << event.code << (event.onControl ? " on the stop control" : "");
}

Actions listOf(const std::string& ids) {
    // Each letter becomes a delay action with that letter as its id and its place in the alphabet
    // as its length, so "abc" has delays of 1, 2 and 3 ms. Ids must be one character long for
    // order() to be readable.
    Actions out;
    for (char c : ids)
        out.push_back(MacroAction(
            Json{{"id", std::string(1, c)}, {"type", 2}, {"action", ""}, {"delay", c - 'a' + 1}}));
    return out;
}
std::string order(const Actions& actions) {
    std::string out;
    for (const auto& a : actions)
        out += a.id();
    return out;
}

TEST(MacroEventList, InsertsBeforeOrAfterEachKind) {
    // A new key or mouse chip starts as a press with an empty code, still to be picked, and a new
    // delay starts at 0 ms. The whole JSON is compared, so an extra or missing field fails too.
    const std::pair<InsertKind, Json> kinds[] = {
        {InsertKind::MouseButton, Json{{"id", "n"}, {"type", 3}, {"webCode", ""}, {"action", "mousedown"}}},
        {InsertKind::KeyboardKey, Json{{"id", "n"}, {"type", 1}, {"webCode", ""}, {"action", "keydown"}}},
        {InsertKind::Delay, Json{{"id", "n"}, {"type", 2}, {"action", "time"}, {"delay", 0}}},
    };
    for (const auto& [kind, json] : kinds) {
        SCOPED_TRACE(json.dump());
        const MacroAction a = inserted(kind, "n");
        EXPECT_EQ(a.json(), json);
        // The left plus inserts at the chip's position, the right one after it.
        const std::pair<int, std::string> places[] = {{0, "nabc"}, {1, "anbc"}, {2, "abnc"}, {3, "abcn"}};
        for (const auto& [at, expected] : places)
            EXPECT_EQ(order(insertAt(listOf("abc"), at, a)), expected) << at;
        // An empty list has just one place to insert at, position 0, which is also its end.
        EXPECT_EQ(order(insertAt({}, 0, a)), "n");
    }
}

TEST(MacroEventList, DeletesAndReordersByIds) {
    // An id that isn't in the list removes nothing and is no error.
    EXPECT_EQ(order(removeAction(listOf("abc"), "b")), "ac");
    EXPECT_EQ(order(removeAction(listOf("abc"), "z")), "abc");
    // The dragged event ends up at the index its target had before the move. Dragging a onto c in
    // "abcd" takes a out, leaving "bcd", and puts it at index 2: "bcad". Dragging d onto b puts it
    // at index 1: "adbc". An unknown or empty id on either side leaves the order alone.
    const std::tuple<const char*, const char*, const char*> moves[] = {
        {"a", "c", "bcad"}, // forward: the ones between move back by one
        {"d", "b", "adbc"}, // backward
        {"b", "c", "acbd"}, // neighbours swap
        {"b", "b", "abcd"}, // dropped on itself
        {"b", "", "abcd"},  // dropped outside every event
        {"z", "a", "abcd"},
    };
    for (const auto& [dragged, target, expected] : moves)
        EXPECT_EQ(order(moveAction(listOf("abcd"), dragged, target)), expected) << dragged << "->" << target;
}

TEST(MacroEventList, ChipEditsChangeOnlyTheirKind) {
    // One chip of each kind, with the key and the button still unpicked, so each edit below can be
    // tried on its own kind and on a wrong one.
    Actions list{MacroAction(Json{{"id", "k"}, {"type", 1}, {"webCode", ""}, {"action", "keydown"}}),
                 MacroAction(Json{{"id", "m"}, {"type", 3}, {"webCode", ""}, {"action", "mousedown"}}),
                 MacroAction(Json{{"id", "d"}, {"type", 2}, {"action", "time"}, {"delay", 0}})};
    // Each edit returns the changed list, which has to be assigned back for the next to build on
    // it. The refused edits leave no trace: m keeps button 2 after the 9, and d keeps its action
    // "time" through the toggle.
    list = setKey(list, "k", "KeyZ");
    list = setKey(list, "m", "KeyZ"); // not a key chip
    list = setMouseButton(list, "m", 2);
    list = setMouseButton(list, "m", 9); // no such button
    list = toggleDirection(list, "k");
    list = toggleDirection(list, "m");
    list = toggleDirection(list, "d");
    list = setDelay(list, "d", 250);
    EXPECT_EQ(text(list), "KeyZ up, 2 mouseup, time 250");
    EXPECT_TRUE(list[1].json()["webCode"].is_number()) << "picked on the pad: a number";
    EXPECT_EQ(text(toggleDirection(toggleDirection(list, "k"), "m")), "KeyZ down, 2 mousedown, time 250");
}

TEST(MacroEventList, TheMouseChipStepsRoundTheMouseButtonsByKeyboard) {
    // The buttons form a ring from 0 to 4, so 4 + 1 gives 0 and 0 - 1 gives 4. A chip with no
    // button, or with a number such as 9 that the mouse lacks, enters the ring at its near end: 0
    // going forward, and from the empty code 4 going back. The code may be a number or text.
    const std::tuple<Json, int, int> cases[] = {
        {"", 1, 0}, {"", -1, 4}, {0, 1, 1}, {"3", 1, 4}, {4, 1, 0}, {0, -1, 4}, {"2", -1, 1}, {9, 1, 0},
    };
    for (const auto& [code, step, expected] : cases) {
        SCOPED_TRACE(code.dump() + " step " + std::to_string(step));
        const Actions list{
            MacroAction(Json{{"id", "m"}, {"type", 3}, {"webCode", code}, {"action", "mouseup"}})};
        const Actions stepped = stepMouseButton(list, "m", step);
        EXPECT_EQ(mouseButtonOf(stepped[0]), expected);
        EXPECT_EQ(stepped[0].action(), "mouseup");
    }
    const Actions keys{
        MacroAction(Json{{"id", "k"}, {"type", 1}, {"webCode", "KeyA"}, {"action", "keydown"}})};
    EXPECT_EQ(text(stepMouseButton(keys, "k", 1)), "KeyA down") << "not a mouse chip";
    const Actions mouse{
        MacroAction(Json{{"id", "m"}, {"type", 3}, {"webCode", "1"}, {"action", "mousedown"}})};
    // A step of 3 is not taken as three steps or cut to one; the chip stays as it was.
    EXPECT_EQ(text(stepMouseButton(mouse, "m", 3)), "1 mousedown") << "one step at a time";
}

TEST(MacroEventList, ADelayFieldTakesWholeMillisecondsThatOneRecordHoldsAndNothingElse) {
    // The accepted range is 1 to 65535, with spaces around the number ignored. 0 can't be typed,
    // although a newly inserted delay starts at 0. The last row overflows an int and must come
    // back as no value, not as a wrapped number.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"12", 12},
        {" 7 ", 7},
        {"1", 1},
        {"65535", 65535},
        {"", std::nullopt},
        {"0", std::nullopt},
        {"abc", std::nullopt},
        {"-3", std::nullopt},
        {"1.5", std::nullopt},
        {"65536", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [typed, taken] : cases)
        EXPECT_EQ(typedDelay(QString::fromLatin1(typed)), taken) << typed;
}

TEST(MacroEventList, InputsStillHeldAtTheEndAreFoundAndReleasedLastPressedFirst) {
    // These two lambdas hide the helpers of the same names above: they build finished list
    // actions, not input events.
    const auto key = [](const char* id, const char* code, const char* action) {
        return MacroAction(Json{{"id", id}, {"type", 1}, {"webCode", code}, {"action", action}});
    };
    const auto button = [](const char* id, Json code, const char* action) {
        return MacroAction(Json{{"id", id}, {"type", 3}, {"webCode", std::move(code)}, {"action", action}});
    };
    const auto pause = MacroAction(Json{{"id", "p"}, {"type", 2}, {"action", ""}, {"delay", 50}});
    struct Case {
        const char* what;
        Actions actions;
        std::vector<HeldInput> held;
        std::string released; // the list after withReleases
    };
    // A held input is its action type and its code, listed in the order of the presses. The
    // releases go in reverse: Control then Shift pressed gives Shift up, Control up, with no delay
    // between. A second press of a held button adds no second entry, and 2 and "2" count as the
    // same button.
    const Case cases[] = {
        {"Alt+Tab with the window manager taking Tab and the Alt release",
         {key("1", "AltLeft", "keydown")},
         {{1, "AltLeft"}},
         "AltLeft down, AltLeft up"},
        {"two keys left down",
         {key("1", "ControlLeft", "keydown"), pause, key("2", "ShiftLeft", "keydown")},
         {{1, "ControlLeft"}, {1, "ShiftLeft"}},
         "ControlLeft down, 50, ShiftLeft down, ShiftLeft up, ControlLeft up"},
        {"every press released",
         {key("1", "KeyA", "keydown"), pause, key("2", "KeyA", "keyup")},
         {},
         "KeyA down, 50, KeyA up"},
        {"a button pressed on the pad as a number and released as recorded text",
         {button("1", 2, "mousedown"), button("2", "2", "mouseup")},
         {},
         "2 mousedown, 2 mouseup"},
        {"a button left down, pressed twice",
         {button("1", "0", "mousedown"), button("2", "0", "mousedown")},
         {{3, "0"}},
         "0 mousedown, 0 mousedown, 0 mouseup"},
        {"a release with no press, and a chip without its key",
         {key("1", "ShiftLeft", "keyup"), key("2", "", "keydown")},
         {},
         "ShiftLeft up,  down"},
        {"a key pressed again after its release",
         {key("1", "KeyB", "keydown"), key("2", "KeyB", "keyup"), key("3", "KeyB", "keydown")},
         {{1, "KeyB"}},
         "KeyB down, KeyB up, KeyB down, KeyB up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(heldAtEnd(c.actions), c.held);
        const Actions released = withReleases(c.actions, counter());
        EXPECT_EQ(text(released), c.released);
        // Finding nothing held in the completed list shows that the added releases really match
        // their presses, in code and in type.
        EXPECT_TRUE(heldAtEnd(released).empty());
    }
    const Actions button0 = withReleases({button("1", 4, "mousedown")}, counter());
    ASSERT_EQ(button0.size(), 2u);
    EXPECT_TRUE(button0[1].json()["webCode"].is_number()) << "the release names the button as its press";
    EXPECT_EQ(button0[1].id(), "1");
}

} // namespace
